"""Batch conversion: one task per recording, each writing its outputs into a partial folder of its own beside
their place and moving them into place when they are complete, so that a run stopped at any moment leaves
complete outputs only, and the next run converts what is missing."""

import os
import shutil
import time
import uuid

from . import _files, _tasks
from ._failures import error_text
from ._writers import WRITERS

PARTIAL_PREFIX = ".fenwick-partial-"
RESULT_COLUMNS = ("path", "outputs", "seconds", "bytes", "skipped", "error")


def convert(catalogue_or_paths, out_dir, *, to="nwb", client=None, skip_existing=True, root=None, progress=None,
            scheduler="processes", **options):
    """Converts every recording: a catalogue's files (its ``path`` column), or the recordings that paths, folders
    and glob patterns name (see find_recordings). Returns a pandas DataFrame, one row per recording, in path
    order: ``path``, ``outputs`` (a list of the files written or found), ``seconds`` (the task's time), ``bytes``
    (of its outputs), ``skipped`` (True when existing outputs were kept) and ``error`` (None, or the status name
    and message of a failure; the other recordings go on).

    `to` is "nwb" (``fenwick.nwb.convert`` for each recording, with `options`: ``per``, ``exact``,
    ``compression``, ``metadata``) or "npy" (a folder per recording with one ``.npy`` per series and trace, sweeps
    × samples as ``Series.array`` gives them, and ``table.json``: the recording's table and what each array
    holds). The outputs of a recording go to the folder under `out_dir` that mirrors the recording's own folder
    under `root` (by default the deepest folder that holds all the recordings; give it to convert a part of an
    archive into the layout of the whole).

    Outputs are written under a partial name and moved into place when complete. With `skip_existing`, a recording
    whose outputs are all there and carry the SHA-256 of the recording's files as it is now (see source_hash) and
    the same options is not converted again; a changed recording is, and its outputs are replaced. `client` runs the tasks on a Dask
    cluster (the workers must see the files and `out_dir` at the same paths); without one they run here on Dask's
    `scheduler` ("processes", "threads" or "sync"). `progress` as in catalogue().
    """
    import pandas

    if to not in WRITERS:
        raise ValueError("to must be one of %s, not %r" % (", ".join(map(repr, sorted(WRITERS))), to))
    WRITERS[to].check_options(options)
    _tasks.check_scheduler(client, scheduler)
    paths = _paths_of(catalogue_or_paths)
    out_dir = os.path.abspath(out_dir)
    root = _common_folder(paths) if root is None else os.path.abspath(root)
    outside = [path for path in paths if not path.startswith(os.path.join(root, ""))]
    if outside:
        raise ValueError("%s is not below root=%r" % (outside[0], root))
    run_tag = uuid.uuid4().hex[:12]
    jobs = [(path, os.path.normpath(os.path.join(out_dir, os.path.relpath(os.path.dirname(path), root))))
            for path in paths]
    task = _Convert(to, options, skip_existing, run_tag)
    results = _tasks.run(task, jobs, client=client, scheduler=scheduler, name="fenwick-convert",
                         progress=progress)
    rows = [r if not isinstance(r, BaseException) else _row(path, error=error_text(r))
            for (path, _), r in zip(jobs, results)]
    _tidy({folder for _, folder in jobs}, out_dir)
    return pandas.DataFrame.from_records(rows, columns=RESULT_COLUMNS)


def _paths_of(catalogue_or_paths):
    columns = getattr(catalogue_or_paths, "columns", None)
    if columns is not None:
        if "path" not in columns:
            raise ValueError("a catalogue has a 'path' column; this DataFrame has none")
        return sorted({os.path.abspath(p) for p in catalogue_or_paths["path"]})
    return _files.find_recordings(catalogue_or_paths)


def _common_folder(paths):
    if not paths:
        return os.getcwd()
    return os.path.commonpath([os.path.dirname(p) for p in paths])


def _row(path, outputs=(), seconds=0.0, size=0, skipped=False, error=None):
    return {"path": path, "outputs": list(outputs), "seconds": seconds, "bytes": size, "skipped": skipped,
            "error": error}


class _Convert:
    """The task: converts one recording into its folder (job: path, folder)."""

    def __init__(self, to, options, skip_existing, run_tag):
        self.to = to
        self.options = options
        self.skip_existing = skip_existing
        self.run_tag = run_tag

    def __call__(self, job):
        path, folder = job
        started = time.perf_counter()
        writer = WRITERS[self.to]
        partial = None
        try:
            digest = _files.source_hash(path)
            if self.skip_existing:
                existing = writer.existing(path, folder, digest, self.options)
                if existing is not None:
                    return _row(path, existing, time.perf_counter() - started, _bytes(existing), skipped=True)
            os.makedirs(folder, exist_ok=True)
            partial = os.path.join(folder, "%s%s-%s" % (PARTIAL_PREFIX, self.run_tag, uuid.uuid4().hex[:8]))
            os.mkdir(partial)
            outputs = writer.write(path, partial, folder, digest, self.options)
            return _row(path, outputs, time.perf_counter() - started, _bytes(outputs))
        except Exception as e:
            return _row(path, seconds=time.perf_counter() - started, error=error_text(e))
        finally:
            if partial is not None:
                shutil.rmtree(partial, ignore_errors=True)


def _bytes(outputs):
    total = 0
    for output in outputs:
        if os.path.isdir(output):
            total += sum(os.path.getsize(os.path.join(output, name)) for name in os.listdir(output))
        else:
            total += os.path.getsize(output)
    return total


def _tidy(folders, out_dir):
    """Removes the partial folders that the run's tasks left behind (a worker that died while it wrote) and those
    of runs that were stopped, and the folders that were made for recordings that failed and hold nothing: when the
    run ends, none of its tasks is writing (two runs into one folder at the same time are not supported)."""
    for folder in folders:
        try:
            names = os.listdir(folder)
        except OSError:
            continue
        for name in names:
            if name.startswith(PARTIAL_PREFIX):
                shutil.rmtree(os.path.join(folder, name), ignore_errors=True)
        while folder != out_dir and folder.startswith(out_dir + os.sep):
            try:
                os.rmdir(folder)  # only where it is empty
            except OSError:
                break
            folder = os.path.dirname(folder)
