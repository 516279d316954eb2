"""Recordings and their tree: groups, series, sweeps and traces over Fenwick or Halyard."""

import array
import ctypes
import datetime
import gc
import os
import weakref

from . import _abi
from ._errors import RecordingBusyError, RecordingError
from . import _library
from ._library import decode_text, make_name

_EPOCH = datetime.datetime(1899, 12, 30)
_MAX_TRACE = 0xFFFF
_MAX_U32 = 0xFFFFFFFF


def days_to_datetime(days):
    """A day count since 1899-12-30 (HEKATimeToDateTime's result) as a naive datetime.

    The libraries build the day count from a whole number of seconds, so the nearest whole second is exact.
    Raises ValueError for a day count that no datetime can hold (a damaged time stamp).
    """
    try:
        return _EPOCH + datetime.timedelta(seconds=round(days * 86400.0))
    except (OverflowError, ValueError) as e:
        raise ValueError("day count %r is not a representable time" % (days,)) from e


def _index(value, what, limit=_MAX_U32):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError("%s must be an int, not %s" % (what, type(value).__name__))
    if not 0 <= value <= limit:
        raise IndexError("%s %d is outside 0..%d" % (what, value, limit))
    return value


def _compression(value):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError("compression must be an int, not %s" % type(value).__name__)
    if not 1 <= value <= _MAX_U32:
        raise ValueError("compression must be at least 1, not %d" % value)
    return value


def _address(pointer):
    return ctypes.cast(pointer, ctypes.c_void_p).value


def _element(first, index, record):
    """Pointer to element `index` of a packed array whose first element is `first`."""
    return ctypes.cast(_address(first) + index * ctypes.sizeof(record), ctypes.POINTER(record))


def _array_length(first):
    """Element count of a library array: the 32-bit word before the first element holds the count minus one."""
    if not first:
        return 0
    return ctypes.c_int32.from_address(_address(first) - 4).value + 1


def _as_numpy(values, points):
    try:
        import numpy
    except ImportError as e:
        raise ImportError("as_numpy=True needs NumPy (Debian: python3-numpy)") from e
    result = numpy.frombuffer(values, dtype=numpy.float64)
    return result.reshape(-1, 2) if points else result


# ---- Opening ----------------------------------------------------------------------------------------------------

def open(path, library=None):  # noqa: A001 - the package's entry point is fenwick.open
    """Opens a recording and returns a Recording (a context manager).

    Without ``library`` the library is picked by the recording: Fenwick (PatchMaster) is tried first and,
    when it reports code 14 (the trees were written by the Pulse program), Halyard opens the ".dat" file and
    loads the ".pul" tree of the same name (with the ".pgf" beside it). ``library`` "fenwick" or "halyard"
    uses that library only.

    Each library holds one recording at a time for the whole process: opening a second recording that needs a
    library whose recording is still open raises RecordingBusyError (the first one is not closed behind your back).
    A PatchMaster and a Pulse recording can be open at the same time.
    """
    path = os.fspath(path)
    if library not in (None, "fenwick", "halyard"):
        raise ValueError("library must be None, 'fenwick' or 'halyard', not %r" % (library,))
    if library is not None:
        opener = _open_fenwick if library == "fenwick" else _open_halyard
        return opener(_library.library(library), path)

    fenwick_lib = _library.library("fenwick")
    fenwick_failure = None
    fenwick_busy = not _free(fenwick_lib)
    if not fenwick_busy:
        try:
            return _open_fenwick(fenwick_lib, path)
        except RecordingBusyError:
            fenwick_busy = True
        except RecordingError as e:
            if e.code != 14:
                raise
            fenwick_failure = e
    halyard_lib = _library.library("halyard")
    try:
        return _open_halyard(halyard_lib, path)
    except RecordingBusyError:
        raise
    except RecordingError as e:
        if fenwick_busy:
            raise _busy_error(fenwick_lib, path) from e
        raise e from fenwick_failure


def _free(lib):
    """Whether the library has no open recording; a recording that is only unreachable is released first."""
    if lib.session is None:
        return True
    gc.collect()  # a forgotten recording caught in a reference cycle releases the library when collected
    return lib.session is None


def _busy_error(lib, path):
    owner = lib.owner() if lib.owner is not None else None
    holder = repr(owner.path) if owner is not None else "another recording"
    return RecordingBusyError("%s already has %s open (one recording per library at a time); close it before "
                              "opening %r" % (lib.name.capitalize(), holder, path), lib.name)


def _reset(lib):
    """Puts the library's module-wide settings into the state a new recording starts from."""
    for export, args in (("DisposePulseTree", ()), ("DisposeStimRecords", ()), ("SetTimeBase", (0,)),
                         ("SetTraceOfInterest", (0,))):
        lib.attempt(export, *args)


def _release(lib, session):
    """Closes the data file and releases the trees of the recording `session` (if it still holds the library)."""
    with lib.lock:
        if lib.session is not session:
            return
        lib.session = None
        lib.owner = None
        closed, code, message = lib.attempt("CloseDATFile")
        lib.attempt("DisposePulseTree")
        lib.attempt("DisposeStimRecords")
    if code or not closed:
        raise RecordingError(code, message or "closing the data file failed", lib.name, "CloseDATFile")


def _discard(lib):
    """Undoes a failed open: closes a data file it left open and releases what it loaded."""
    lib.attempt("CloseDATFile")
    lib.attempt("DisposePulseTree")
    lib.attempt("DisposeStimRecords")


def _open_fenwick(lib, path):
    name = make_name(path)
    with lib.lock:
        if not _free(lib):
            raise _busy_error(lib, path)
        _reset(lib)
        opened, code, message = lib.attempt("OpenDATFile", name)
        if opened and not code:
            return Recording(lib, path)
        # A pending code after a successful open (a pulse tree that could not be read completely) is a failure
        # too: the tree would be partial.
        _discard(lib)
    if not code:
        message = "the recording could not be opened (no stimulation or no tree in it)"
    raise RecordingError(code, message, lib.name, "OpenDATFile")


def _pulse_names(path):
    """The ".dat" and ".pul" files of a Pulse data set named by any of its files."""
    stem, extension = os.path.splitext(path)
    if extension.lower() in (".pul", ".pgf"):
        return stem + ".dat", stem + ".pul"
    return path, stem + ".pul"


def _open_halyard(lib, path):
    dat, pul = _pulse_names(path)
    with lib.lock:
        if not _free(lib):
            raise _busy_error(lib, path)
        _reset(lib)
        opened, code, message = lib.attempt("OpenDATFile", make_name(dat))
        export = "OpenDATFile"
        if opened and not code:
            export = "LoadPul"
            groups, code, message = lib.attempt("LoadPul", make_name(pul))
            if groups and not code:
                return Recording(lib, path)
        _discard(lib)
    if not code:
        message = "the data set could not be opened"
    raise RecordingError(code, message, lib.name, export)


# ---- The recording ------------------------------------------------------------------------------------------------

class Recording:
    """An open recording. Use it as a context manager, or call close().

    ``groups`` lists its groups; each group lists its ``series``, each series its ``sweeps``, each sweep its
    ``traces``. Objects of the tree stay usable until the recording is closed; after that every access raises
    ValueError. ``time_base`` (0 recording, 1 group, 2 series, 3 sweep) chooses time zero of marker and point times.
    """

    def __init__(self, lib, path):
        self._lib = lib
        self.path = path
        self._time_base = 0
        self._groups = None
        session = object()
        lib.session = session
        lib.owner = weakref.ref(self)
        self._finalizer = weakref.finalize(self, _release, lib, session)
        self._kind = _FENWICK if lib.name == "fenwick" else _HALYARD

    # -- lifetime
    @property
    def library(self):
        """"fenwick" for a PatchMaster recording, "halyard" for a Pulse data set."""
        return self._lib.name

    @property
    def closed(self):
        return not self._finalizer.alive

    def close(self):
        """Closes the data file and releases the trees; closing twice does nothing."""
        if self._finalizer.alive:
            self._finalizer()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __repr__(self):
        state = "closed" if self.closed else "%d groups" % len(self.groups)
        return "<fenwick.Recording %r (%s, %s)>" % (self.path, self.library, state)

    # -- calls
    def _check(self):
        if not self._finalizer.alive:
            raise ValueError("the recording %r is closed" % (self.path,))

    def _call(self, export, *args):
        with self._lib.lock:
            self._check()
            return self._lib.call(export, *args)

    def _text(self, export, *args):
        with self._lib.lock:
            self._check()
            return self._lib.text(export, *args)

    def _with_trace(self, trace, export, *args, text=False):
        """Calls an export that reports on the trace of interest, with that set to `trace`."""
        with self._lib.lock:
            self._check()
            self._lib.call("SetTraceOfInterest", trace)
            if text:
                return self._lib.text(export, *args)
            return self._lib.call(export, *args)

    def _with_time_base(self, export, *args):
        with self._lib.lock:
            self._check()
            self._lib.call("SetTimeBase", self._time_base)
            return self._lib.call(export, *args)

    def _days(self, heka_time):
        return self._call("HEKATimeToDateTime", ctypes.byref(ctypes.c_double(heka_time)))

    def _datetime(self, heka_time):
        return days_to_datetime(self._days(heka_time))

    def _load(self, export, indices, trace, compression, factor, bound, points, as_numpy):
        """Runs a loader into a fresh array('d') sized by bound() (samples); returns the values or points."""
        _index(trace, "trace index", _MAX_TRACE)
        compression = _compression(compression)
        factor = float(factor)
        per = 2 if points else 1
        lib = self._lib
        with lib.lock:
            self._check()
            lib.call("SetTimeBase", self._time_base)
            capacity = max(bound(), 1) * per  # a cursor must never hold null, even for no values
            values = array.array("d", bytes(8 * capacity))
            start = values.buffer_info()[0]
            cursor = ctypes.cast(ctypes.c_void_p(start), ctypes.POINTER(ctypes.c_double))
            count, code, message = lib.attempt(export, ctypes.byref(cursor), *indices, trace, compression, factor)
            moved = _address(cursor) - start if cursor else -1
        if count < 0 or count * per > capacity or moved != 8 * per * count:
            raise RuntimeError("%s.%s returned %d %s but moved the cursor by %d bytes (room for %d doubles)"
                               % (lib.name, export, count, "points" if points else "values", moved, capacity))
        del values[count * per:]
        result = _as_numpy(values, points) if as_numpy else values
        if code:
            raise RecordingError(code, message, lib.name, export, partial=result)
        return result

    # -- contents
    @property
    def groups(self):
        """The recording's groups (a tuple of Group)."""
        self._check()
        if self._groups is None:
            count = self._call("GroupsCount")
            self._groups = tuple(self._kind.group(self, self._call("GetGroup", g), g) for g in range(count))
        return self._groups

    def __len__(self):
        return len(self.groups)

    def __iter__(self):
        return iter(self.groups)

    def __getitem__(self, index):
        return self.groups[index]

    @property
    def file_name(self):
        """The recording's file name as the library reports it (GetRecFileName)."""
        return self._text("GetRecFileName")

    def _first_sweep(self):
        for group in self.groups[:1]:
            return group._first_sweep()
        return None

    @property
    def seconds(self):
        """Start of the recording as stored (GetRecTime), or None when the tree has no sweep."""
        if self._first_sweep() is None:
            return None
        return self._call("GetRecTime")

    @property
    def time(self):
        """Start of the recording (the first sweep of the first series), or None when the tree has no sweep."""
        seconds = self.seconds
        return None if seconds is None else self._datetime(seconds)

    @property
    def stimulation_count(self):
        """Number of stimulation records in the stimulus tree (StimRecordsCount)."""
        return self._call("StimRecordsCount")

    @property
    def root(self):
        """A copy of the pulse tree's root buffer (bytes), or None when the tree has no group."""
        address = self._call("PulRootPTR")
        if not address:
            return None
        return ctypes.string_at(address, self._kind.root_size)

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


# ---- Tree objects: common part ------------------------------------------------------------------------------------

class _Node:
    _record_type = None

    def __init__(self, recording, pointer, index, parent=None):
        self._rec = recording
        self._ptr = pointer
        self.index = index
        self._parent = parent

    @property
    def recording(self):
        return self._rec

    @property
    def record(self):
        """The library's in-memory record (a ctypes structure, borrowed: valid until the recording closes)."""
        self._rec._check()
        return self._ptr.contents

    def _fields(self):
        self._rec._check()
        return self._ptr.contents

    def __repr__(self):
        try:
            return "<%s %s %r>" % (type(self).__name__, self._path(), self.name)
        except (RecordingError, ValueError):
            return "<%s %s>" % (type(self).__name__, self._path())


class Group(_Node):
    """A group of series."""

    def __init__(self, recording, pointer, index):
        super().__init__(recording, pointer, index)
        self._series = None

    def _path(self):
        return "g%d" % self.index

    @property
    def name(self):
        return self.label

    @property
    def label(self):
        return self._rec._text("GetGroupLabel", self._ptr)

    @property
    def series(self):
        """The group's series (a tuple of Series)."""
        if self._series is None:
            rec = self._rec
            count = rec._call("GetGroupSeriesCount", self._ptr)
            self._series = tuple(rec._kind.series(rec, rec._call("GetGroupSeries", self._ptr, s), s, self)
                                 for s in range(count))
        else:
            self._rec._check()
        return self._series

    def __len__(self):
        return len(self.series)

    def __iter__(self):
        return iter(self.series)

    def __getitem__(self, index):
        return self.series[index]

    def _first_sweep(self):
        for series in self.series[:1]:
            return series._first_sweep()
        return None

    @property
    def time(self):
        """Start of the group as a datetime, or None when its first series has no sweep."""
        seconds = self.seconds
        return None if seconds is None else self._rec._datetime(seconds)

    def _bound(self, trace):
        return sum(series._bound(trace) for series in self.series)

    def length(self, trace=0):
        """Number of samples of `trace` over the group, as the library counts them."""
        return self._rec._kind.group_length(self, _index(trace, "trace index", _MAX_TRACE))

    def load(self, trace=0, compression=1, factor=1.0, as_numpy=False):
        """Values of one trace over every sweep of every series, back to back (array('d'), or NumPy)."""
        return self._rec._load("LoadGroupTrace", (self.index,), trace, compression, factor,
                               lambda: self._bound(trace), False, as_numpy)

    def points(self, trace=0, compression=1, factor=1.0, as_numpy=False):
        """(time, value) pairs of the group's trace, flat in an array('d') (NumPy: shape (n, 2))."""
        return self._rec._load("LoadGroupPoints", (self.index,), trace, compression, factor,
                               lambda: self._bound(trace), True, as_numpy)


class Series(_Node):
    """A series of sweeps. Parameters that come from a trace are those of trace 0 of the first sweep."""

    def __init__(self, recording, pointer, index, group):
        super().__init__(recording, pointer, index, group)
        self._sweeps = None

    def _path(self):
        return "g%d/s%d" % (self._parent.index, self.index)

    @property
    def group(self):
        return self._parent

    @property
    def sweeps(self):
        """The series' sweeps (a tuple of Sweep)."""
        if self._sweeps is None:
            rec = self._rec
            count = rec._call("GetSeriesSweepsCount", self._ptr)
            self._sweeps = tuple(rec._kind.sweep(rec, rec._call("GetSeriesSweep", self._ptr, w), w, self)
                                 for w in range(count))
        else:
            self._rec._check()
        return self._sweeps

    def __len__(self):
        return len(self.sweeps)

    def __iter__(self):
        return iter(self.sweeps)

    def __getitem__(self, index):
        return self.sweeps[index]

    def _first_sweep(self):
        for sweep in self.sweeps[:1]:
            return sweep
        return None

    @property
    def time(self):
        """Start of the series as a datetime (None for a Pulse series without sweeps)."""
        seconds = self.seconds
        return None if seconds is None else self._rec._datetime(seconds)

    def _bound(self, trace):
        return sum(sweep._bound(trace) for sweep in self.sweeps)

    @property
    def name(self):
        return self._rec._text("GetSeriesName", self._ptr)

    @property
    def mode(self):
        """Recording mode name ("Whole-cell", "V-Clamp", ...)."""
        return self._rec._with_trace(0, "GetSeriesModeString", self._ptr, text=True)

    @property
    def bandwidth(self):
        return self._rec._with_trace(0, "GetSeriesBandWidth", self._ptr)

    @property
    def sampling_rate(self):
        return self._rec._with_trace(0, "GetSeriesSamplingRate", self._ptr)

    @property
    def gain(self):
        return self._rec._call("GetSeriesGain", self._ptr)

    @property
    def holding(self):
        """Holding level (GetSeriesVHold)."""
        return self._rec._with_trace(0, "GetSeriesVHold", self._ptr)

    @property
    def offset(self):
        return self._rec._call("GetSeriesOffset", self._ptr)

    @property
    def rs(self):
        """Series resistance (1 / conductance)."""
        return self._rec._call("GetSeriesRs", self._ptr)

    @property
    def temperature(self):
        """Temperature (of the first sweep in PatchMaster recordings); None for a series without sweeps."""
        if self._rec._kind is _FENWICK and self._first_sweep() is None:
            return None
        return self._rec._call("GetSeriesTemperature", self._ptr)

    @property
    def clipping(self):
        return self._rec._call("GetSeriesClipping", self._ptr)

    @property
    def compression(self):
        """The series' stored compression setting (a byte); the loaders take their own compression argument."""
        return self._rec._call("GetSeriesCompression", self._ptr)

    @compression.setter
    def compression(self, value):
        if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= 255:
            raise ValueError("compression setting must be 0..255, not %r" % (value,))
        self._rec._call("SetSeriesCompression", self._ptr, value)

    def length(self, trace=0):
        """Number of samples of `trace` over the series' sweeps, as the library counts them."""
        return self._rec._kind.series_length(self, _index(trace, "trace index", _MAX_TRACE))

    def load(self, trace=0, compression=1, factor=1.0, as_numpy=False):
        """Values of one trace over every sweep, back to back (array('d'), or NumPy)."""
        return self._rec._load("LoadSeriesTrace", (self._parent.index, self.index), trace, compression, factor,
                               lambda: self._bound(trace), False, as_numpy)

    def points(self, trace=0, compression=1, factor=1.0, as_numpy=False):
        """(time, value) pairs of one trace over every sweep, flat in an array('d') (NumPy: shape (n, 2))."""
        return self._rec._load("LoadSeriesPoints", (self._parent.index, self.index), trace, compression, factor,
                               lambda: self._bound(trace), True, as_numpy)


class Sweep(_Node):
    """One sweep. Parameters that come from a trace are those of trace 0; each Trace has its own."""

    def __init__(self, recording, pointer, index, series):
        super().__init__(recording, pointer, index, series)
        self._traces = None

    def _path(self):
        return "g%d/s%d/w%d" % (self._parent._parent.index, self._parent.index, self.index)

    @property
    def series(self):
        return self._parent

    def _indices(self):
        return (self._parent._parent.index, self._parent.index, self.index)

    @property
    def traces(self):
        """The sweep's traces (a tuple of Trace)."""
        if self._traces is None:
            self._traces = tuple(self._rec._kind.traces(self))
        else:
            self._rec._check()
        return self._traces

    def __len__(self):
        return len(self.traces)

    def __iter__(self):
        return iter(self.traces)

    def __getitem__(self, index):
        return self.traces[index]

    def _bound(self, trace):
        count = self._rec._with_trace(trace, "GetSweepLength", self._ptr) if trace < self.trace_count else 0
        return max(count, 0)

    @property
    def name(self):
        return self._rec._text("GetSweepName", self._ptr)

    @property
    def number(self):
        """The sweep's stored (1-based) number."""
        return self._fields().SweepNumber

    @property
    def trace_count(self):
        """Traces per sweep as the library counts them (GetSweepTraceCount)."""
        return self._rec._call("GetSweepTraceCount", self._ptr)

    @property
    def time(self):
        """Start of the sweep as a datetime."""
        return self._rec._datetime(self.seconds)

    @property
    def seconds(self):
        """The sweep's start as stored: seconds on the recording program's clock (GetSweepTime)."""
        return self._rec._call("GetSweepTime", self._ptr)

    @property
    def c_slow(self):
        return self._rec._with_trace(0, "GetSweepCSlow", self._ptr)

    @property
    def range(self):
        return self._rec._with_trace(0, "GetSweepRange", self._ptr)

    @property
    def resolution(self):
        return self._rec._with_trace(0, "GetSweepResolution", self._ptr)

    @property
    def voltage(self):
        """The sweep's stimulus voltage (GetSweepVoltage)."""
        return self._rec._with_trace(0, "GetSweepVoltage", self._ptr)

    @property
    def zero_current(self):
        return self._rec._with_trace(0, "GetSweepZeroCurrent", self._ptr)

    @property
    def data_format(self):
        """Sample format code (DataFormat): 0 int16, 1 int32, 2 float32, 3 float64."""
        return self._rec._with_trace(0, "DataFormat", self._ptr)

    def length(self, trace=0):
        """Number of samples of `trace` in this sweep (GetSweepLength)."""
        return self._rec._with_trace(_index(trace, "trace index", _MAX_TRACE), "GetSweepLength", self._ptr)

    def load(self, trace=0, compression=1, factor=1.0, as_numpy=False):
        """The trace's values in physical units times `factor`, averaged in blocks of `compression` samples."""
        return self._rec._load("LoadSweepTrace", self._indices(), trace, compression, factor,
                               lambda: self._bound(trace), False, as_numpy)

    def points(self, trace=0, compression=1, factor=1.0, as_numpy=False):
        """(time, value) pairs, flat in an array('d') as t0, v0, t1, v1, ... (NumPy: shape (n, 2))."""
        return self._rec._load("LoadSweepPoints", self._indices(), trace, compression, factor,
                               lambda: self._bound(trace), True, as_numpy)


class Trace(_Node):
    """One trace of a sweep."""

    def _path(self):
        return self._parent._path() + "/t%d" % self.index

    @property
    def sweep(self):
        return self._parent

    @property
    def length(self):
        """Number of samples (GetSweepLength for this trace)."""
        return self._parent.length(self.index)

    def load(self, compression=1, factor=1.0, as_numpy=False):
        return self._parent.load(self.index, compression, factor, as_numpy)

    def points(self, compression=1, factor=1.0, as_numpy=False):
        return self._parent.points(self.index, compression, factor, as_numpy)


# ---- Fenwick (PatchMaster) ------------------------------------------------------------------------------------------

class FenwickGroup(Group):
    @property
    def seconds(self):
        """Start of the group as stored (GetGroupTime), or None when its first series has no sweep."""
        if self._first_sweep() is None:
            return None
        return self._rec._call("GetGroupTime", self.index)


class FenwickSeries(Series):
    @property
    def label(self):
        return decode_text(self._fields().Label)

    @property
    def seconds(self):
        """Start of the series as stored (SeriesTime)."""
        return self._fields().SeriesTime

    @property
    def x_unit(self):
        return self._rec._with_trace(0, "GetSeriesXUnit", self._ptr, text=True)

    @property
    def y_unit(self):
        return self._rec._with_trace(0, "GetSeriesYUnit", self._ptr, text=True)


class FenwickSweep(Sweep):
    @property
    def label(self):
        return decode_text(self._fields().Label)

    @property
    def stim_index(self):
        return self._fields().StimIndex

    @property
    def temperature(self):
        return self._fields().Temperature

    @property
    def markers(self):
        """The four sweep marker times, shifted to the recording's time base."""
        rec = self._rec
        with rec._lib.lock:
            return tuple(rec._with_time_base("GetSweepMarker", self._ptr, i) for i in range(4))


class FenwickTrace(Trace):
    def _sweep_value(self, export, text=False):
        return self._rec._with_trace(self.index, export, self._parent._ptr, text=text)

    @property
    def name(self):
        return self._rec._text("GetTraceName", self._ptr)

    @property
    def x_unit(self):
        return self._rec._text("GetTraceXUnit", self._ptr)

    @property
    def y_unit(self):
        return self._rec._text("GetTraceYUnit", self._ptr)

    @property
    def range(self):
        return self._rec._call("GetTraceRange", self._ptr)

    @property
    def resolution(self):
        return self._rec._call("GetTraceResolution", self._ptr)

    @property
    def holding(self):
        """Holding level of the stimulus channel that drove the trace (GetTraceVHold)."""
        return self._rec._call("GetTraceVHold", self._ptr)

    @property
    def markers(self):
        """The ten trace marker times, shifted to the recording's time base."""
        rec = self._rec
        with rec._lib.lock:
            return tuple(rec._with_time_base("GetTraceMarker", self._ptr, i) for i in range(10))

    @property
    def voltage(self):
        """The sweep's stimulus voltage on this trace's stimulus channel."""
        return self._sweep_value("GetSweepVoltage")

    @property
    def zero_current(self):
        return self._sweep_value("GetSweepZeroCurrent")

    @property
    def c_slow(self):
        return self._sweep_value("GetSweepCSlow")

    @property
    def data_format(self):
        return self._sweep_value("DataFormat")

    @property
    def recording_mode(self):
        return self._fields().RecordingMode

    @property
    def x_interval(self):
        return self._fields().XInterval

    @property
    def bandwidth(self):
        return self._fields().Bandwidth


def _fenwick_traces(sweep):
    first = sweep._fields().Traces
    count = min(_array_length(first), sweep.trace_count)
    return [FenwickTrace(sweep._rec, _element(first, t, _abi.TpmTraceRecord), t, sweep) for t in range(count)]


def _fenwick_series_length(series, trace):
    if not series.sweeps:
        return 0  # a series without sweeps has no traces: the library would call any trace out of range
    return series._rec._call("SeriesPtrTraceLength", series._ptr, trace)


def _fenwick_group_length(group, trace):
    # The sum of the series' lengths rather than GroupPtrTraceLength, which also reports a trace index out of range
    # for every series without sweeps.
    return sum(_fenwick_series_length(series, trace) for series in group.series)


# ---- Halyard (Pulse) ------------------------------------------------------------------------------------------------

class HalyardGroup(Group):
    @property
    def seconds(self):
        """Start of the group (its first series' first sweep), or None when it has no sweep there."""
        sweep = self._first_sweep()
        return None if sweep is None else sweep.seconds


class HalyardSeries(Series):
    @property
    def label(self):
        return self.name

    @property
    def seconds(self):
        """Start of the series (its first sweep), or None without sweeps."""
        sweep = self._first_sweep()
        return None if sweep is None else sweep.seconds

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
    @property
    def has_leading_block(self):
        return bool(self._fields().HasLeadingBlock)


class HalyardTrace(Trace):
    """A trace of a Pulse sweep; the sweep record describes its traces, so a trace has no record of its own."""

    @property
    def name(self):
        return "trace %d" % self.index

    @property
    def record(self):
        raise AttributeError("a Pulse trace has no record of its own; see sweep.record")


def _halyard_traces(sweep):
    return [HalyardTrace(sweep._rec, None, t, sweep) for t in range(sweep.trace_count)]


def _halyard_series_length(series, trace):
    return series._rec._call("SeriesPTRLength", series._ptr)


def _halyard_group_length(group, trace):
    return group._rec._call("GroupPtrLength", group._ptr)


class _Kind:
    def __init__(self, group, series, sweep, traces, series_length, group_length, root_size):
        self.group = group
        self.series = series
        self.sweep = sweep
        self.traces = traces
        self.series_length = series_length
        self.group_length = group_length
        self.root_size = root_size


_FENWICK = _Kind(FenwickGroup, FenwickSeries, FenwickSweep, _fenwick_traces, _fenwick_series_length,
                 _fenwick_group_length, _abi.FENWICK_PUL_ROOT_SIZE)
_HALYARD = _Kind(HalyardGroup, HalyardSeries, HalyardSweep, _halyard_traces, _halyard_series_length,
                 _halyard_group_length, _abi.HALYARD_PUL_ROOT_SIZE)
