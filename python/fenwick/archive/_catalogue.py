"""The catalogue of an archive: one row per trace of every sweep of every recording, the recording's file facts
beside them, and one row per file that could not be read.

The machine that asks plans the work (it finds the files and looks at their size and modification time); the
tasks open the recordings, each on the worker it runs on, and return DataFrames.
"""

import os

from .. import _recording
from . import _files, _rows, _tasks
from ._failures import error_text

FILE_KINDS = {"path": "text", "size": "int", "mtime": "utc", "tree_hash": "text"}
FILE_COLUMNS = tuple(FILE_KINDS)
ERROR_COLUMN = "error"


def catalogue(paths_or_globs, *, client=None, on_error="record", previous=None, progress=None,
              scheduler="processes"):
    """A pandas DataFrame with one row per trace of every sweep of every recording found.

    Columns: ``path`` (the data file, absolute), ``size`` (bytes of the data file and its sibling tree files),
    ``mtime`` (their latest modification, a UTC Timestamp), ``tree_hash`` (SHA-256 of the stored trees, see
    below), then the columns of ``Recording.table()``, then ``error``: None, or for a file that could not be read
    the status name and message ("PULSE_TREE_READ: ..."); such a file gives one row, with only its path, size and
    modification time beside the error. A recording without traces gives one row with empty trace columns.

    `paths_or_globs` is a path, a glob pattern or a list of them: folders stand for every ".dat" file below them
    (see find_recordings). `client` is a dask.distributed.Client: the files are read in tasks on its workers, each
    task some dozens of files (tens of milliseconds of work or more); without one they are read on this machine
    by Dask's `scheduler`: "processes" (a pool of the machine's processors), "threads" or "sync" (one after
    another). `on_error="raise"` raises the first failure instead of recording it.

    `previous` (a catalogue made before, e.g. read back with read_catalogue) makes a refresh: a file whose size
    and modification time are those of its rows there keeps those rows without being read; a changed file whose
    tree hash is that of its rows keeps them too (only its trees' bytes are read); every other file is read anew,
    and so is every file that had failed before. Files that are gone leave the catalogue.

    `progress` draws Dask's progress display (None: when standard output is a terminal).
    """
    import pandas

    if on_error not in ("record", "raise"):
        raise ValueError("on_error must be 'record' or 'raise', not %r" % (on_error,))
    _tasks.check_scheduler(client, scheduler)
    paths = _files.find_recordings(paths_or_globs)
    kept, facts = _usable_rows(pandas, previous)
    # Only a refresh needs the files' states here (the tasks take their own when they read).
    unchanged = {path for path in paths if path in facts and facts[path][:2] == _files.file_state(path)}
    entries = [(path, facts.get(path, (None, None, None))[2]) for path in paths if path not in unchanged]
    runs = _tasks.batches(entries, _tasks.worker_count(client))
    results = _tasks.run(_Batch(on_error), runs, client=client, scheduler=scheduler, name="fenwick-catalogue",
                         progress=progress)
    frames, same_trees = [_rows_of(kept, unchanged)], {}
    for run, result in zip(runs, results):
        if isinstance(result, BaseException):
            if on_error == "raise":
                raise result
            frames.append(_failed_task_rows(run, result))
            continue
        frames.append(result[0])
        same_trees.update(result[1])
    frames.append(_refreshed(pandas, _rows_of(kept, same_trees), same_trees))
    return _assemble(pandas, frames, conformed=True)


def _usable_rows(pandas, previous):
    """The rows of a previous catalogue that can be kept (those of files that were read: failures are read again),
    of the catalogue's kinds, and the (size, mtime_ns, tree hash) of each of their files; nothing where its columns
    are not those of this version."""
    if previous is None or len(previous) == 0 or tuple(previous.columns) != columns():
        return None, {}
    kept = _conformed(pandas, previous[previous[ERROR_COLUMN].isna()])
    firsts = kept.drop_duplicates("path")
    facts = {path: (int(size), int(mtime.value), digest)
             for path, size, mtime, digest in zip(firsts["path"], firsts["size"], firsts["mtime"], firsts["tree_hash"])}
    return kept, facts


def _rows_of(kept, paths):
    """The kept rows of these files."""
    return _empty() if kept is None else kept[kept["path"].isin(paths)]


def _empty():
    import pandas

    return _conformed(pandas, pandas.DataFrame(columns=list(columns())))


def _refreshed(pandas, rows, states):
    """Kept rows with the new size and modification time of their files (whose trees did not change)."""
    if not len(rows):
        return rows
    rows = rows.copy()
    rows["size"] = pandas.array([states[p][0] for p in rows["path"]], dtype="Int64")
    rows["mtime"] = _timestamps(pandas, [states[p][1] for p in rows["path"]]).values
    return rows


class _Batch:
    """The task: reads a run of (path, previous tree hash) entries; returns their rows, and {path: (size, mtime_ns)}
    of those whose trees are those of the previous catalogue."""

    def __init__(self, on_error):
        self.on_error = on_error

    def __call__(self, entries):
        import pandas

        records, read, failed, same_trees = [], [], [], {}
        for path, previous_hash in entries:
            state = _files.file_state(path)
            try:
                digest = _files.tree_hash(path)
                if digest == previous_hash:
                    same_trees[path] = state
                    continue
                rows = _recording_records(path)
                records.extend(rows)
                read.append((path, state, digest, len(rows)))
            except Exception as e:
                if self.on_error == "raise":
                    raise
                failed.append((path, state, error_text(e)))
        frames = [_read_rows(pandas, records, read)] if read else []
        if failed:
            frames.append(_error_rows(pandas, *zip(*failed)))
        return _assemble(pandas, frames), same_trees


def _recording_records(path):
    """The recording's table as records; one empty record for a recording without traces."""
    with _recording.open(path) as rec:
        return _rows.records(rec) or [{}]


def _read_rows(pandas, records, read):
    """The rows of the files read: each file's facts in front of its table's records."""
    import numpy

    paths, states, digests, counts = zip(*read)
    facts = pandas.DataFrame({
        "path": numpy.repeat(numpy.array(paths, dtype=object), counts),
        "size": numpy.repeat([s[0] for s in states], counts),
        "mtime": _timestamps(pandas, numpy.repeat([s[1] for s in states], counts)),
        "tree_hash": numpy.repeat(numpy.array(digests, dtype=object), counts)})
    rows = pandas.concat([facts, pandas.DataFrame.from_records(records, columns=list(_rows.NAMES))], axis=1)
    rows[ERROR_COLUMN] = None
    return rows


def _error_rows(pandas, paths, states, errors):
    return pandas.DataFrame({"path": list(paths), "size": [s[0] for s in states],
                             "mtime": _timestamps(pandas, [s[1] for s in states]), "tree_hash": None,
                             ERROR_COLUMN: list(errors)})


def _failed_task_rows(run, error):
    """One error row per file of a task that did not end (its workers died while it ran, as often as the
    scheduler allows): which of its files is to blame is not known."""
    import pandas

    paths = [path for path, _ in run]
    return _error_rows(pandas, paths, [_files.file_state(p) for p in paths], [error_text(error)] * len(paths))


def _timestamps(pandas, mtimes_ns):
    return pandas.to_datetime(pandas.array(list(mtimes_ns), dtype="Int64"), unit="ns", utc=True)


def columns():
    """The catalogue's columns, in order."""
    return FILE_COLUMNS + _rows.NAMES + (ERROR_COLUMN,)


def kinds():
    """What each column of the catalogue holds: "text", "int" (pandas' nullable Int64, empty in error rows),
    "float", "time" (a datetime), "utc" (a UTC datetime)."""
    return dict(FILE_KINDS, **_rows.KINDS, **{ERROR_COLUMN: "text"})


_DTYPES = {"int": "Int64", "float": "float64", "time": "datetime64[ns]", "utc": "datetime64[ns, UTC]"}


def _conformed(pandas, frame):
    """The frame with the catalogue's columns, in order, each of its kind. Text is str, or None where empty; the
    text of a recording's table is never None in the rows of a file that was read (a CSV file, which cannot tell an
    empty text from a missing one, reads back the same)."""
    frame = frame.reindex(columns=list(columns()))
    read = frame[ERROR_COLUMN].isna()
    for name, kind in kinds().items():
        column = frame[name]
        if kind == "text":
            given = column.notna()
            if column.dtype == object and given.all():
                continue
            present = given | read if name in _rows.KINDS else given
            frame[name] = column.astype(object).where(given, "").where(present, None)
        elif str(column.dtype) == _DTYPES[kind]:
            continue
        elif kind in ("time", "utc"):
            frame[name] = pandas.to_datetime(column, utc=kind == "utc")
        else:
            frame[name] = column.astype(_DTYPES[kind])
    return frame


def _assemble(pandas, frames, conformed=False):
    """The frames as one catalogue, in path order, its columns of their kinds (`conformed`: each frame's are
    already, as those of the tasks are)."""
    frames = [f for f in frames if len(f)]
    if not frames:
        return _empty()
    result = pandas.concat(frames, ignore_index=True, sort=False)
    if not conformed or not _of_kinds(result):
        result = _conformed(pandas, result)
    if not result["path"].is_monotonic_increasing:
        result = result.sort_values("path", kind="stable", ignore_index=True)
    return result


def _of_kinds(frame):
    """Whether the frame's columns are the catalogue's, of their kinds' types (text: object)."""
    if tuple(frame.columns) != columns():
        return False
    return all(str(frame[name].dtype) == _DTYPES.get(kind, "object") for name, kind in kinds().items())


def read_catalogue(path):
    """A catalogue written with write_catalogue (".csv", or ".parquet" where pandas has a parquet engine), its
    columns of their kinds again (see kinds()), e.g. for catalogue(..., previous=...)."""
    import pandas

    if is_parquet(path):
        require_parquet()
        return _conformed(pandas, pandas.read_parquet(path))
    text = [name for name, kind in kinds().items() if kind != "float"]
    frame = pandas.read_csv(path, keep_default_na=False, na_values={name: [""] for name in columns()},
                            dtype={name: str for name in text})
    return _conformed(pandas, frame)


def write_catalogue(frame, path):
    """Writes a catalogue to `path`: parquet for ".parquet" (which needs pyarrow or fastparquet), else CSV."""
    if is_parquet(path):
        require_parquet()
        frame.to_parquet(path, index=False)
    else:
        frame.to_csv(path, index=False)


def is_parquet(path):
    return os.fspath(path).lower().endswith((".parquet", ".pq"))


def parquet_available():
    """Whether pandas can read and write parquet here (it needs pyarrow or fastparquet)."""
    import importlib.util

    return any(importlib.util.find_spec(name) is not None for name in ("pyarrow", "fastparquet"))


def require_parquet():
    if not parquet_available():
        raise ImportError("a .parquet catalogue needs pyarrow or fastparquet, which are not installed (pip install "
                          "pyarrow; Debian 12 packages neither): write a .csv catalogue instead")
