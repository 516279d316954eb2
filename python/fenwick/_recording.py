"""Recordings and their tree: groups, series, sweeps and traces, over libtiller.

A recording is a libtiller handle. Its tree comes from one call (tiller_get_tree) and is copied into memory that
Python owns, so that the parameters of every object are read without a call into the library and stay readable
from any thread; records, markers and samples are asked of the handle. Loads run without the interpreter's lock,
so several threads load at the same time, on one recording or on several.
"""

import contextlib
import ctypes
import datetime
import os
import threading
import weakref

from . import _abi, _tiller
from ._errors import Status
from ._groups import Group, Series, group_has_first_sweep
from ._library import decode_text
from ._nodes import _Children, _Holder
from ._sweeps import Sweep, Trace
from ._tiller import Format, SampleFormat

_EPOCH = datetime.datetime(1899, 12, 30)


def days_to_datetime(days):
    """A day count since 1899-12-30 (HEKATimeToDateTime's result) as a naive datetime.

    The libraries build the day count from a whole number of seconds, so the nearest whole second is exact.
    Raises ValueError for a day count that no datetime can hold (a damaged time stamp).
    """
    try:
        return _EPOCH + datetime.timedelta(seconds=round(days * 86400.0))
    except (OverflowError, ValueError) as e:
        raise ValueError("day count %r is not a representable time" % (days,)) from e


_text = decode_text  # c_char fields read as bytes up to the first zero byte


# ---- Opening ----------------------------------------------------------------------------------------------------

def open(path, library=None):  # noqa: A001 - the package's entry point is fenwick.open
    """Opens a recording and returns a Recording (a context manager).

    The layout is found from the files: a PatchMaster bundle, a PatchMaster data file with its sibling ".pgf" and
    ".pul" files, or a Pulse data set (".dat", ".pul", ".pgf"); a path that names one of the tree files opens its
    data file's recording. ``rec.library`` then says "fenwick" (PatchMaster) or "halyard" (Pulse).

    ``library`` ("fenwick" or "halyard") is accepted for older callers: a recording of the other kind is then
    refused with the code the named library gave for it (14 for a Pulse data set, 20 for PatchMaster trees).

    Any number of recordings may be open at once, also the same file more than once.
    """
    path = os.fspath(path)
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
        raise _tiller.refusal(Status.PULSE_FILE if library == "fenwick" else Status.PATCHMASTER_FILE)
    return recording


# ---- The recording ------------------------------------------------------------------------------------------------

class _Tree:
    """The recording's tree as libtiller lists it, copied: one array per level, in depth-first order."""

    __slots__ = ("groups", "series", "sweeps", "traces")

    def __init__(self, address):
        pointer = ctypes.POINTER(_abi.TillerTree)()
        status = _tiller.functions()["tiller_get_tree"](address, ctypes.byref(pointer))
        if status:
            raise _tiller.failure(status, "tiller_get_tree")
        tree = pointer.contents
        self.groups = _tiller.copy_array(tree.groups, tree.group_count, _abi.TillerGroupInfo)
        self.series = _tiller.copy_array(tree.series, tree.series_count, _abi.TillerSeriesInfo)
        self.sweeps = _tiller.copy_array(tree.sweeps, tree.sweep_count, _abi.TillerSweepInfo)
        self.traces = _tiller.copy_array(tree.traces, tree.trace_count, _abi.TillerTraceInfo)


class Recording(_Holder):
    """An open recording. Use it as a context manager, or call close().

    ``groups`` lists its groups; each group lists its ``series``, each series its ``sweeps``, each sweep its
    ``traces``. Objects of the tree stay usable until the recording is closed; after that every access raises
    ValueError. ``time_base`` (0 recording, 1 group, 2 series, 3 sweep) chooses time zero of marker and point times.
    """

    def __init__(self, handle, path):
        self.path = path
        self._handle = handle
        info = _abi.TillerRecordingInfo()
        status = _tiller.functions()["tiller_get_recording_info"](handle.address, ctypes.byref(info))
        if status:
            raise _tiller.failure(status, "tiller_get_recording_info")
        self._info = info
        self._tree = _Tree(handle.address)
        self._format = Format(info.format)
        self._kind = _HALYARD if self._format == Format.PULSE else _FENWICK
        self._time_base = 0
        self._closed = False
        self._building = threading.Lock()
        self._finalizer = weakref.finalize(self, _tiller.forget, handle)

    # -- lifetime
    @property
    def library(self):
        """"fenwick" for a PatchMaster recording, "halyard" for a Pulse data set."""
        return self._kind.name

    @property
    def format(self):
        """How the recording is stored (a fenwick.Format)."""
        return self._format

    @property
    def version(self):
        """Version of the program that wrote the pulse tree."""
        return self._info.version

    @property
    def closed(self):
        return self._closed

    def close(self):
        """Closes the files and releases the tree; closing twice does nothing. Waits for calls that other threads
        are making on the recording."""
        self._closed = True
        self._finalizer.detach()
        self._handle.close()
        _tiller.close_forgotten()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __repr__(self):
        state = "closed" if self.closed else "%d groups" % len(self._tree.groups)
        return "<fenwick.Recording %r (%s, %s)>" % (self.path, self.library, state)

    # -- calls
    def _check(self):
        if self._closed:
            raise self._closed_error()

    def _closed_error(self):
        return ValueError("the recording %r is closed" % (self.path,))

    @contextlib.contextmanager
    def _entered(self):
        """The handle's address while calls run on it (ValueError once the recording is closed)."""
        address = self._handle.enter()
        if address is None:
            raise self._closed_error()
        try:
            yield address
        finally:
            self._handle.leave()

    def _call(self, function, *args, accept=()):
        """Calls a libtiller function on the handle and returns its status: a failed status raises RecordingError,
        except the statuses in `accept`."""
        with self._entered() as address:
            status = _tiller.functions()[function](address, *args)
            if status and status not in accept:
                raise _tiller.failure(status, function, self.library)
            return status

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
        return _tiller.refusal(status, self.library, partial)

    def _datetime(self, seconds):
        return days_to_datetime(_tiller.functions()["tiller_date_time"](seconds))

    # -- contents
    groups = _children = _Children("groups", lambda rec: (0, len(rec._tree.groups)),
                                   "The recording's groups (a tuple of Group).")

    @property
    def _rec(self):
        """The recording that its groups' container belongs to: itself."""
        return self

    @property
    def file_name(self):
        """The data file's name as the recording stores it (GetRecFileName)."""
        self._check()
        return _text(self._info.file_name)

    def _has_first_sweep(self):
        tree = self._tree
        return bool(tree.groups) and group_has_first_sweep(tree, tree.groups[0])

    @property
    def seconds(self):
        """Start of the recording as stored (GetRecTime), or None when the tree has no sweep."""
        self._check()
        return self._info.time if self._has_first_sweep() else None

    @property
    def time(self):
        """Start of the recording (the first sweep of the first series), or None when the tree has no sweep."""
        seconds = self.seconds
        return None if seconds is None else self._datetime(seconds)

    @property
    def stimulation_count(self):
        """Number of stimulation records in the stimulus tree (StimRecordsCount)."""
        self._check()
        return self._info.stimulation_count

    @property
    def root(self):
        """A copy of the pulse tree's root buffer (bytes)."""
        root = ctypes.c_void_p()
        size = ctypes.c_size_t()
        with self._entered() as address:
            status = _tiller.functions()["tiller_tree_root"](address, _tiller.TREE_PULSE, ctypes.byref(root),
                                                             ctypes.byref(size))
            if status:
                raise _tiller.failure(status, "tiller_tree_root", self.library)
            return ctypes.string_at(root.value, size.value)

    @property
    def time_base(self):
        """Time zero of marker and point times: 0 recording, 1 group, 2 series, 3 sweep (initially 0)."""
        return self._time_base

    @time_base.setter
    def time_base(self, value):
        if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= 3:
            raise ValueError("time_base must be 0, 1, 2 or 3, not %r" % (value,))
        self._check()
        self._time_base = value


# ---- Fenwick (PatchMaster) ------------------------------------------------------------------------------------------

class FenwickGroup(Group):
    __slots__ = ()
    _record_type = _abi.TpmGroupRecord


class FenwickSeries(Series):
    __slots__ = ()
    _record_type = _abi.TpmSeriesRecord

    @property
    def seconds(self):
        """Start of the series as stored (SeriesTime)."""
        return self._values().time

    @property
    def temperature(self):
        """Temperature of the first sweep; None for a series without sweeps."""
        sweep = self._first_sweep_info()
        return None if sweep is None else self._values().temperature

    @property
    def x_unit(self):
        return _text(self._trace0().x_unit)

    @property
    def y_unit(self):
        return _text(self._trace0().y_unit)


class FenwickSweep(Sweep):
    __slots__ = ()
    _record_type = _abi.TpmSweepRecord

    @property
    def trace_count(self):
        """Traces per sweep as Fenwick counts them (GetSweepTraceCount: its series' TraceCount, that of the series'
        last sweep). `traces` holds every trace the sweep itself holds, which may be more."""
        return self._parent.trace_count

    def _selected(self):
        """Trace 0, which the sweep-wide values come from (code 1 when there is none)."""
        self._check_trace(0)
        info = self._trace_info(0)
        if info is None:
            raise self._rec._refusal(Status.TRACE_INDEX)
        return info

    def _checked(self):
        """Trace 0 for values that are 0.0 when the sweep lacks it (code 1 when its series has no traces)."""
        self._check_trace(0)
        return self._trace_info(0)

    @property
    def label(self):
        return _text(self._values().label)

    @property
    def stim_index(self):
        return self._values().stim_index

    @property
    def temperature(self):
        return self._values().temperature

    @property
    def c_slow(self):
        info = self._trace_info(0) if self._parent.trace_count > 0 else None
        return self._parent._values().cslow if info is None else info.cslow

    @property
    def range(self):
        return self._selected().y_range

    @property
    def resolution(self):
        return self._selected().resolution

    @property
    def voltage(self):
        """The sweep's stimulus voltage (GetSweepVoltage)."""
        info = self._checked()
        return 0.0 if info is None else info.voltage

    @property
    def zero_current(self):
        info = self._checked()
        return 0.0 if info is None else info.zero_offset

    @property
    def data_format(self):
        """Sample format code (DataFormat) of trace 0: 0 int16, 1 int32, 2 float32, 3 float64."""
        self._selected()
        return self.traces[0].data_format

    @property
    def markers(self):
        """The four sweep marker times, shifted to the recording's time base."""
        return self._rec._marker_times("tiller_sweep_marker_times", self._indices(), 4)


class FenwickTrace(Trace):
    __slots__ = ()
    _record_type = _abi.TpmTraceRecord

    name = Trace.label

    @property
    def stim_channel(self):
        """The 1-based stimulus channel that drove the trace."""
        return self._values().stim_channel

    @property
    def data_format(self):
        """Sample format code (DataFormat): 0 int16, 1 int32, 2 float32, 3 float64; other codes store nothing."""
        info = self._values()
        return info.format if info.format != SampleFormat.NONE else self.record.DataFormat

    @property
    def markers(self):
        """The ten trace marker times, shifted to the recording's time base."""
        return self._rec._marker_times("tiller_trace_marker_times", self._indices(), 10)


# ---- Halyard (Pulse) ------------------------------------------------------------------------------------------------

class HalyardGroup(Group):
    __slots__ = ()
    _record_type = _abi.TGroupRecord


class HalyardSeries(Series):
    """A Pulse series. Its recording mode, bandwidth and holding level are stored with the series."""

    __slots__ = ()
    _record_type = _abi.TSeriesRecord

    @property
    def seconds(self):
        """Start of the series (its first sweep), or None without sweeps."""
        sweep = self._first_sweep_info()
        return None if sweep is None else sweep.time

    @property
    def recording_mode(self):
        return self._fields().RecordingMode

    @property
    def gain_code(self):
        return self._fields().GainCode

    @property
    def base_voltage(self):
        return self._fields().BaseVoltage


class HalyardSweep(Sweep):
    __slots__ = ()
    _record_type = _abi.TSweepRecord

    def _trace0(self):
        return self._trace_info(0)

    @property
    def has_leading_block(self):
        return bool(self._fields().HasLeadingBlock)

    @property
    def c_slow(self):
        return self._trace0().cslow

    @property
    def range(self):
        return self._trace0().y_range

    @property
    def resolution(self):
        return self._trace0().resolution

    @property
    def voltage(self):
        """The sweep's stimulus voltage (GetSweepVoltage)."""
        return self._trace0().voltage

    @property
    def zero_current(self):
        return self._trace0().zero_offset

    @property
    def data_format(self):
        """The stored format code (DataFormat where SweepFlags bit 2 says it is set, else 0); Pulse samples
        are 16-bit whatever it says."""
        record = self._fields()
        return record.DataFormat if record.SweepFlags & 4 else 0


class HalyardTrace(Trace):
    """A trace of a Pulse sweep; the sweep record describes its traces, so a trace has no record of its own.
    Pulse data sets store no trace names and no units: ``label``, ``x_unit`` and ``y_unit`` are empty."""

    __slots__ = ()

    @property
    def name(self):
        return "trace %d" % self.index

    @property
    def record(self):
        raise AttributeError("a Pulse trace has no record of its own; see sweep.record")

    @property
    def data_format(self):
        """The sweep's stored format code (see HalyardSweep.data_format)."""
        return self._parent.data_format


class _Kind:
    """The classes of one program's recordings, named by the tree's levels whose objects they make."""

    def __init__(self, name, groups, series, sweeps, traces):
        self.name = name
        self.groups = groups
        self.series = series
        self.sweeps = sweeps
        self.traces = traces


_FENWICK = _Kind("fenwick", FenwickGroup, FenwickSeries, FenwickSweep, FenwickTrace)
_HALYARD = _Kind("halyard", HalyardGroup, HalyardSeries, HalyardSweep, HalyardTrace)
