"""Recordings over libtiller: opening and closing one, the calls on its handle, and its tree.

A recording is a libtiller handle. Its tree comes from one call (tiller_get_tree) and is copied into memory that
Python owns, so that the parameters of every object are read without a call into the library and stay readable
from any thread; records, markers and samples are asked of the handle. Loads run without the interpreter's lock,
so several threads load at the same time, on one recording or on several.

The tree's objects are in _nodes (what they share), _groups and _sweeps, those of each program in _patchmaster
and _pulse; _kinds chooses between the two. Loads are in _loads and _arrays, the stimulus in _stimulus, the table
in _table.
"""

import ctypes
import datetime
import os
import re
import threading
import weakref
from typing import Optional, Tuple, Union

from . import _abi, _arguments, _table, _tiller
from ._errors import RecordingError, Status
from ._groups import group_has_first_sweep
from ._kinds import kind_of
from ._library import decode_text as _text  # c_char fields read as bytes up to the first zero byte
from ._nodes import _Children, _Holder
from ._tiller import Format

_EPOCH = datetime.datetime(1899, 12, 30)

# The program's version text lies in the PatchMaster pulse tree's root record from its byte 8 (byte 4 of the root
# buffer, which starts after the 4-byte version): "v2x90.5, 09-Apr-2019", zero-terminated within 32 bytes.
_PROGRAM_TEXT = slice(4, 36)
_PROGRAM_VERSION = re.compile(r"v?(\d+)x(\d+)(?:\.(\d+))?")

# Where a stimulation record stores its name: (offset, bytes) in PatchMaster's and in Pulse's records.
_STIMULATION_NAMES = {"fenwick": (_abi.TpmStimulationRecord, 4, 32), "halyard": (_abi.TStimulationRecord, 14, 14)}
TREE_STIMULUS = 2  # tiller_tree_kind: the stimulus tree and the amplifier tree
TREE_AMPLIFIER = 3


def days_to_datetime(days: float) -> datetime.datetime:
    """A day count since 1899-12-30 (HEKATimeToDateTime's result) as a naive datetime.

    The libraries build the day count from a whole number of seconds, so the nearest whole second is exact.
    Raises ValueError for a day count that no datetime can hold (a damaged time stamp).
    """
    try:
        return _EPOCH + datetime.timedelta(seconds=round(days * 86400.0))
    except (OverflowError, ValueError) as e:
        raise ValueError("day count %r is not a representable time" % (days,)) from e


# ---- Opening ----------------------------------------------------------------------------------------------------

def open(path: Union[str, bytes, "os.PathLike[str]"], library: Optional[str] = None) -> "Recording":  # noqa: A001
    """Opens a recording and returns a Recording (a context manager).

    The layout is found from the files: a PatchMaster bundle, a PatchMaster data file with its sibling ".pgf" and
    ".pul" files, or a Pulse data set (".dat", ".pul", ".pgf"); a path that names one of the tree files opens its
    data file's recording. ``rec.library`` then says "fenwick" (PatchMaster) or "halyard" (Pulse).

    A failure raises RecordingError, whose subclasses are also the built-in exceptions that fit: a missing file a
    FileNotFoundError (fenwick.NotFoundError), a directory an IsADirectoryError, a file the system refuses a
    PermissionError, a file held exclusively by Fenwick or Halyard a BlockingIOError (fenwick.LockedError), a
    file of neither format a fenwick.FormatError (a ValueError), a tree or data file cut short a
    fenwick.TruncatedError.

    ``library`` ("fenwick" or "halyard") is accepted for older callers: a recording of the other kind is then
    refused with the code the named library gave for it (14 for a Pulse data set, 20 for PatchMaster trees).

    Any number of recordings may be open at once, also the same file more than once.
    """
    path = os.fspath(path)
    if isinstance(path, bytes):
        path = os.fsdecode(path)
    if library not in (None, "fenwick", "halyard"):
        raise ValueError("library must be None, 'fenwick' or 'halyard', not %r" % (library,))
    handle = _tiller.open_handle(path)
    try:
        recording = Recording(handle, path)
    except BaseException:
        handle.close()
        raise
    if library is not None and recording.library != library:
        recording.close()
        raise _tiller.refusal(Status.PULSE_FILE if library == "fenwick" else Status.PATCHMASTER_FILE, path=path)
    return recording


def _reopen(path, time_base):
    recording = open(path)
    recording.time_base = time_base
    return recording


# ---- The recording ------------------------------------------------------------------------------------------------

class _Tree:
    """The recording's tree as libtiller lists it, copied: one array per level, in depth-first order."""

    __slots__ = ("groups", "series", "sweeps", "traces")

    def __init__(self, address, path):
        pointer = ctypes.POINTER(_abi.TillerTree)()
        status = _tiller.functions()["tiller_get_tree"](address, ctypes.byref(pointer))
        if status:
            raise _tiller.failure(status, "tiller_get_tree", path=path)
        tree = pointer.contents
        self.groups = _tiller.copy_array(tree.groups, tree.group_count, _abi.TillerGroupInfo)
        self.series = _tiller.copy_array(tree.series, tree.series_count, _abi.TillerSeriesInfo)
        self.sweeps = _tiller.copy_array(tree.sweeps, tree.sweep_count, _abi.TillerSweepInfo)
        self.traces = _tiller.copy_array(tree.traces, tree.trace_count, _abi.TillerTraceInfo)


class _Entered:
    """The handle of a recording entered for calls (Handle.enter and leave), as a context manager."""

    __slots__ = ("_rec",)

    def __init__(self, rec):
        self._rec = rec

    def __enter__(self):
        address = self._rec._handle.enter()
        if address is None:
            raise self._rec._closed_error()
        return address

    def __exit__(self, *exc):
        self._rec._handle.leave()
        return False


class Recording(_Holder):
    """An open recording. Use it as a context manager, or call close().

    ``groups`` lists its groups (by position or label: ``rec.groups["E-1"]``); each group lists its ``series``,
    each series its ``sweeps``, each sweep its ``traces``. Objects of the tree stay usable until the recording is
    closed; after that every access raises ValueError. ``table()`` gives every trace of every sweep as a table.
    ``time_base`` (0 recording, 1 group, 2 series, 3 sweep) chooses time zero of marker and point times.
    """

    def __init__(self, handle, path):
        self._path_given = path
        self._handle = handle
        info = _abi.TillerRecordingInfo()
        status = _tiller.functions()["tiller_get_recording_info"](handle.address, ctypes.byref(info))
        if status:
            raise _tiller.failure(status, "tiller_get_recording_info", path=path)
        self._info = info
        self._tree = _Tree(handle.address, path)
        self._format = Format(info.format)
        self._kind = kind_of(self._format)
        self._time_base = 0
        self._closed = False
        self._building = threading.Lock()
        self._stimulations = None
        self._finalizer = weakref.finalize(self, _tiller.forget, handle)

    # -- the files
    @property
    def path(self) -> str:
        """The path that was opened, in full, as it was given to fenwick.open."""
        return self._path_given

    @property
    def file_name(self) -> str:
        """The base name of the path that was opened ("cell1.dat"); ``stored_file_name`` is the name that the
        recording itself stores."""
        return os.path.basename(self._path_given)

    @property
    def stored_file_name(self) -> str:
        """The data file's name as the recording stores it (GetRecFileName: at most 14 characters, so often cut:
        "pv-190604s1c2r")."""
        self._check()
        return _text(self._info.file_name)

    @property
    def library(self) -> str:
        """"fenwick" for a PatchMaster recording, "halyard" for a Pulse data set."""
        return self._kind.name

    @property
    def format(self) -> Format:
        """How the recording is stored (a fenwick.Format)."""
        return self._format

    @property
    def version(self) -> int:
        """The version number at the start of the pulse tree's root record: the tree's format (PatchMaster: 9 or
        more, e.g. 1000; Pulse: 8 or less), not the program's version (``program``)."""
        return self._info.version

    @property
    def program(self) -> Optional[str]:
        """The version text of the program that wrote the recording, as PatchMaster stores it in the pulse tree's
        root ("v2x90.5, 09-Apr-2019"); None where the recording stores none (Pulse data sets, as far as this
        project knows)."""
        if self.library != "fenwick":
            return None
        try:
            root = self.root
        except RecordingError:
            return None
        text = root[_PROGRAM_TEXT].split(b"\0", 1)[0]
        return _text(text) or None

    @property
    def program_version(self) -> Optional[Tuple[int, ...]]:
        """The program's version as numbers, from ``program``: "v2x90.5" is (2, 90, 5); None where there is no
        version text or it has no numbers of that form."""
        program = self.program
        found = _PROGRAM_VERSION.match(program) if program else None
        if found is None:
            return None
        return tuple(int(part) for part in found.groups() if part is not None)

    @property
    def closed(self) -> bool:
        """True once the recording is closed."""
        return self._closed

    def close(self) -> None:
        """Closes the files and releases the tree; closing twice does nothing. Waits for calls that other threads
        are making on the recording."""
        self._closed = True
        self._finalizer.detach()
        self._handle.close()
        _tiller.close_forgotten()

    def __enter__(self) -> "Recording":
        return self

    def __exit__(self, *exc) -> bool:
        self.close()
        return False

    def __reduce__(self):
        """A recording pickles as a reference by its path: unpickling opens the file again (in another process or
        on another machine, at the same path), with the same time base. Handles are never sent."""
        return (_reopen, (os.path.abspath(self.path), self._time_base))

    def __repr__(self):
        state = "closed" if self.closed else "%d groups" % len(self._tree.groups)
        return "<fenwick.Recording %r (%s, %s)>" % (self._path_given, self.library, state)

    # -- calls
    def _check(self):
        if self._closed:
            raise self._closed_error()

    def _closed_error(self):
        return ValueError("the recording %r is closed" % (self._path_given,))

    def _entered(self):
        """A context in which calls run on the handle: its address (ValueError once the recording is closed)."""
        return _Entered(self)

    def _call(self, function, *args, accept=()):
        """Calls a libtiller function on the handle and returns its status: a failed status raises RecordingError,
        except the statuses in `accept`."""
        handle = self._handle
        address = handle.enter()
        if address is None:
            raise self._closed_error()
        try:
            status = _tiller.functions()[function](address, *args)
            if status and status not in accept:
                raise _tiller.failure(status, function, self.library, self._path_given)
            return status
        finally:
            handle.leave()

    def _record(self, level, indices, record_type):
        """The library's packed record of one group, series, sweep or trace (a borrowed ctypes structure)."""
        g, s, w, t = (tuple(indices) + (0, 0, 0))[:4]
        address = ctypes.c_void_p()
        self._call("tiller_record", level, g, s, w, t, ctypes.byref(address))
        record = ctypes.cast(address, ctypes.POINTER(record_type)).contents
        record._recording = self  # the record lives in the recording's memory: keep it open while referenced
        return record

    def _marker_times(self, function, indices, count):
        times = (ctypes.c_double * count)()
        self._call(function, *indices, self._time_base, times)
        return tuple(times)

    def _refusal(self, status, partial=None):
        return _tiller.refusal(status, self.library, partial, self._path_given)

    def _datetime(self, seconds):
        """Stored seconds as a datetime, or None where no datetime can hold them."""
        try:
            return days_to_datetime(_tiller.functions()["tiller_date_time"](seconds))
        except ValueError:
            return None

    def _stimulation_name(self, number):
        """The name of the stimulation of stored number `number` (from 1); empty where there is none."""
        if self._stimulations is None:
            self._stimulations = self._stimulation_names()
        return self._stimulations[number - 1] if 0 < number <= len(self._stimulations) else ""

    def _stimulation_names(self):
        record_type, offset, width = _STIMULATION_NAMES[self.library]
        first, count = self._tree_list(TREE_STIMULUS)
        size = ctypes.sizeof(record_type)
        return tuple(_text(ctypes.string_at(first + k * size + offset, width).split(b"\0", 1)[0])
                     for k in range(count))

    def _tree_list(self, tree):
        """The top-level list of one of the recording's trees (TREE_STIMULUS, TREE_AMPLIFIER): the address of its
        first record and its count; (0, 0) where the list is empty or the recording has no such tree."""
        first, count = ctypes.c_void_p(), ctypes.c_uint32()
        status = self._call("tiller_tree_list", tree, ctypes.byref(first), ctypes.byref(count),
                            accept=(Status.NOT_SUPPORTED,))
        if status or not first.value:
            return 0, 0
        return first.value, count.value

    # -- contents
    groups = _children = _Children("groups", lambda rec: (0, len(rec._tree.groups)),
                                   "The recording's groups (Nodes: a tuple that also indexes by label).")

    @property
    def _rec(self):
        """The recording that its groups' container belongs to: itself."""
        return self

    def _has_first_sweep(self):
        tree = self._tree
        return bool(tree.groups) and group_has_first_sweep(tree, tree.groups[0])

    @property
    def seconds(self) -> Optional[float]:
        """Start of the recording as stored (GetRecTime: seconds on the recording program's clock), or None when
        the first series of the first group has no sweep."""
        self._check()
        return self._info.time if self._has_first_sweep() else None

    @property
    def time(self) -> Optional[datetime.datetime]:
        """Start of the recording (the first sweep of the first series) as a datetime; None when there is no such
        sweep or no datetime can hold its stored time (``seconds`` still gives it)."""
        seconds = self.seconds
        return None if seconds is None else self._datetime(seconds)

    @property
    def stimulation_count(self) -> int:
        """Number of stimulation records in the stimulus tree (StimRecordsCount)."""
        self._check()
        return self._info.stimulation_count

    @property
    def root(self) -> bytes:
        """A copy of the pulse tree's root buffer (bytes: the root record after its version)."""
        root = ctypes.c_void_p()
        size = ctypes.c_size_t()
        with self._entered() as address:
            status = _tiller.functions()["tiller_tree_root"](address, _tiller.TREE_PULSE, ctypes.byref(root),
                                                             ctypes.byref(size))
            if status:
                raise _tiller.failure(status, "tiller_tree_root", self.library, self._path_given)
            return ctypes.string_at(root.value, size.value)

    @property
    def time_base(self) -> int:
        """Time zero of marker and point times: 0 recording, 1 group, 2 series, 3 sweep (initially 0)."""
        return self._time_base

    @time_base.setter
    def time_base(self, value: int) -> None:
        value = _arguments.integer(value, "time_base")
        if not 0 <= value <= 3:
            raise ValueError("time_base must be 0, 1, 2 or 3, not %d" % value)
        self._check()
        self._time_base = value

    def table(self, *, as_pandas: Optional[bool] = None):
        """One row per trace of every sweep of the recording, with the columns of fenwick/_table.py COLUMNS
        (indices, labels, times, rate, sample count, units, mode, holding, Rs, C-slow, gain, stimulation and
        stimulus channel; units in the column names, as the files store them): a pandas DataFrame where pandas is
        installed, else (or with ``as_pandas=False``) a list of dicts. Never raises on a recording that opened: a
        time that no datetime holds is NaT (None), a value the file does not store NaN."""
        return _table.table(self, [series for group in self.groups for series in group.series], as_pandas)
