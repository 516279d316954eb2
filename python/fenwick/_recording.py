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

from . import _abi, _arguments, _loads, _tiller
from ._errors import RecordingError, Status
from ._library import decode_text
from ._stimulus import Stimulus
from ._tiller import Format, SampleFormat

_EPOCH = datetime.datetime(1899, 12, 30)
_ALL = _abi.TILLER_ALL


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


# ---- Containers -------------------------------------------------------------------------------------------------

class _Children:
    """A container of the tree (Recording.groups, Group.series, Series.sweeps, Sweep.traces): the children of its
    holder as a tuple, made from the recording's tree view on first use, once, under the recording's lock. Any use
    after the recording is closed raises ValueError.

    `level` names the tree view's array of the children and the kind's class for them; the holder keeps the tuple
    in its attribute "_" + level. `span(holder)` gives the index of the first child in that array and the number
    of children."""

    def __init__(self, level, span, doc):
        self._level = level
        self._slot = "_" + level
        self._span = span
        self.__doc__ = doc

    def __get__(self, holder, owner=None):
        if holder is None:
            return self
        rec = holder._rec
        children = getattr(holder, self._slot, None)
        if children is not None and not rec._closed:
            return children
        rec._check()
        with rec._building:
            children = getattr(holder, self._slot, None)
            if children is None:
                children = self._make(rec, holder)
                setattr(holder, self._slot, children)
        return children

    def __set__(self, holder, value):
        raise AttributeError("the %s of a %s are read-only" % (self._level, type(holder).__name__))

    def __delete__(self, holder):
        self.__set__(holder, None)

    def _make(self, rec, holder):
        first, count = self._span(holder)
        infos = getattr(rec._tree, self._level)[first:first + count]
        make = getattr(rec._kind, self._level)
        parent = None if holder is rec else holder
        return tuple([make(rec, index, info, parent) for index, info in enumerate(infos)])


class _Holder:
    """len(), iteration and indexing over the children of a holder (its container ``_children``)."""

    __slots__ = ()

    def __len__(self):
        return len(self._children)

    def __iter__(self):
        return iter(self._children)

    def __getitem__(self, index):
        return self._children[index]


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
        return bool(tree.groups) and _group_has_first_sweep(tree, tree.groups[0])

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


def _most_traces(tree, series):
    """The most traces that a sweep of the series holds: series loads take a trace that some sweep holds."""
    sweeps = tree.sweeps[series.first_sweep:series.first_sweep + series.sweep_count]
    return max((sweep.trace_count for sweep in sweeps), default=0)


def _group_has_first_sweep(tree, group):
    return group.series_count > 0 and tree.series[group.first_series].sweep_count > 0


# ---- Tree objects: common part ------------------------------------------------------------------------------------

class _Node:
    __slots__ = ("_rec", "_info", "index", "_parent")
    _level = None
    _record_type = None

    def __init__(self, recording, index, info, parent=None):
        self._rec = recording
        self._info = info
        self.index = index
        self._parent = parent

    @property
    def recording(self):
        return self._rec

    @property
    def record(self):
        """The library's in-memory record (a ctypes structure, borrowed: valid until the recording closes)."""
        return self._rec._record(self._level, self._indices(), self._record_type)

    def _fields(self):
        return self.record

    def _values(self):
        """The info structure, after checking that the recording is open."""
        if self._rec._closed:
            raise self._rec._closed_error()
        return self._info

    def __repr__(self):
        try:
            return "<%s %s %r>" % (type(self).__name__, self._path(), self.name)
        except (RecordingError, ValueError):
            return "<%s %s>" % (type(self).__name__, self._path())


class _Sweeps(_Node):
    """A group or a series: loads of one trace over its sweeps."""

    __slots__ = ()

    def length(self, trace=0):
        """Number of samples of `trace` over the sweeps that hold it (of every series, for a group)."""
        return _loads.value_count(self._rec, self._sweeps_request(trace, 1, 1.0))

    def load(self, trace=0, compression=1, factor=1.0, as_numpy=False, *, out=None):
        """Values of one trace over every sweep that holds it (of every series, for a group), back to back
        (array('d'), or NumPy)."""
        return _loads.run(self, "tiller_load_values", lambda: self._sweeps_request(trace, compression, factor),
                          out, as_numpy, False)

    def points(self, trace=0, compression=1, factor=1.0, as_numpy=False, *, out=None):
        """(time, value) pairs of one trace over every sweep that holds it, flat in an array('d') (NumPy: shape
        (n, 2))."""
        return _loads.run(self, "tiller_load_points", lambda: self._sweeps_request(trace, compression, factor),
                          out, as_numpy, True)


class Group(_Sweeps, _Holder):
    """A group of series."""

    __slots__ = ("_series",)
    _level = _tiller.LEVEL_GROUP

    def _path(self):
        return "g%d" % self.index

    def _indices(self):
        return (self.index,)

    @property
    def name(self):
        return self.label

    @property
    def label(self):
        return _text(self._values().label)

    series = _children = _Children("series", lambda group: (group._info.first_series, group._info.series_count),
                                   "The group's series (a tuple of Series).")

    @property
    def seconds(self):
        """Start of the group (its first series' first sweep) as stored, or None when there is no such sweep."""
        info = self._values()
        return info.time if _group_has_first_sweep(self._rec._tree, info) else None

    @property
    def time(self):
        """Start of the group as a datetime, or None when its first series has no sweep."""
        seconds = self.seconds
        return None if seconds is None else self._rec._datetime(seconds)

    def _check_trace(self, trace):
        """A trace index that no series of the group takes is refused, as a series refuses it."""
        info = self._values()
        first = info.first_series
        tree = self._rec._tree
        with_sweeps = [s for s in tree.series[first:first + info.series_count] if s.sweep_count]
        if with_sweeps and all(trace >= _most_traces(tree, s) for s in with_sweeps):
            raise self._rec._refusal(Status.TRACE_INDEX)

    def _sweeps_request(self, trace, compression, factor):
        _arguments.index(trace, "trace index")
        self._check_trace(trace)
        return _loads.request(self._rec, self.index, _ALL, _ALL, trace, compression, factor)


class Series(_Sweeps, _Holder):
    """A series of sweeps. Parameters that come from a trace are those of trace 0 of the first sweep."""

    __slots__ = ("_sweeps", "_compression")
    _level = _tiller.LEVEL_SERIES

    def __init__(self, recording, index, info, group):
        super().__init__(recording, index, info, group)
        self._compression = None

    def _path(self):
        return "g%d/s%d" % (self._parent.index, self.index)

    def _indices(self):
        return (self._parent.index, self.index)

    @property
    def group(self):
        return self._parent

    sweeps = _children = _Children("sweeps", lambda series: (series._info.first_sweep, series._info.sweep_count),
                                   "The series' sweeps (a tuple of Sweep).")

    def _first_sweep_info(self):
        info = self._values()
        return self._rec._tree.sweeps[info.first_sweep] if info.sweep_count else None

    def _trace0(self):
        """Trace 0 of the first sweep, which the series-wide values come from (code 1 when there is none)."""
        info = self._values()
        sweep = self._first_sweep_info()
        if sweep is None or info.trace_count == 0 or sweep.trace_count == 0:
            raise self._rec._refusal(Status.TRACE_INDEX)
        return self._rec._tree.traces[sweep.first_trace]

    @property
    def time(self):
        """Start of the series as a datetime (None for a Pulse series without sweeps)."""
        seconds = self.seconds
        return None if seconds is None else self._rec._datetime(seconds)

    @property
    def name(self):
        return _text(self._values().name)

    @property
    def label(self):
        return self.name

    @property
    def trace_count(self):
        """The trace indices that the series' loads take (PatchMaster: its TraceCount; Pulse: of its first
        sweep)."""
        return self._values().trace_count

    @property
    def mode(self):
        """Recording mode name ("Whole-cell", "V-Clamp", ...) of trace 0 (GetSeriesModeString)."""
        return _text(self._values().mode)

    @property
    def bandwidth(self):
        return self._values().bandwidth

    @property
    def sampling_rate(self):
        return self._values().sampling_rate

    @property
    def holding(self):
        """Holding level (GetSeriesVHold)."""
        return self._values().holding

    @property
    def gain(self):
        return self._values().gain

    @property
    def offset(self):
        return self._values().offset

    @property
    def rs(self):
        """Series resistance (1 / conductance)."""
        return self._values().rs

    @property
    def temperature(self):
        return self._values().temperature

    @property
    def clipping(self):
        return self._values().clipping

    @property
    def compression(self):
        """The series' stored compression setting (a byte); the loaders take their own compression argument.

        The recording is read-only: a value set here is kept by this object only."""
        info = self._values()
        return info.compression if self._compression is None else self._compression

    @compression.setter
    def compression(self, value):
        if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= 255:
            raise ValueError("compression setting must be 0..255, not %r" % (value,))
        self._rec._check()
        self._compression = value

    def _sweeps_request(self, trace, compression, factor):
        _arguments.index(trace, "trace index")
        info = self._values()
        if info.sweep_count and trace >= _most_traces(self._rec._tree, info):
            raise self._rec._refusal(Status.TRACE_INDEX)
        return _loads.request(self._rec, self._parent.index, self.index, _ALL, trace, compression, factor)


class Sweep(_Node, _Holder, Stimulus):
    """One sweep. Parameters that come from a trace are those of trace 0; each Trace has its own."""

    __slots__ = ("_traces",)
    _level = _tiller.LEVEL_SWEEP

    def _path(self):
        return "g%d/s%d/w%d" % (self._parent._parent.index, self._parent.index, self.index)

    @property
    def series(self):
        return self._parent

    def _indices(self):
        return (self._parent._parent.index, self._parent.index, self.index)

    traces = _children = _Children("traces", lambda sweep: (sweep._info.first_trace, sweep._info.trace_count),
                                   "The sweep's traces (a tuple of Trace).")

    def _trace_info(self, trace):
        """Info of the sweep's trace `trace`, or None when the sweep does not hold it."""
        info = self._values()
        return self._rec._tree.traces[info.first_trace + trace] if trace < info.trace_count else None

    @property
    def name(self):
        return _text(self._values().name)

    @property
    def number(self):
        """The sweep's stored (1-based) number."""
        return self._values().number

    @property
    def trace_count(self):
        """Traces per sweep as the library counts them (GetSweepTraceCount)."""
        return self._values().trace_count

    @property
    def time(self):
        """Start of the sweep as a datetime."""
        return self._rec._datetime(self.seconds)

    @property
    def seconds(self):
        """The sweep's start as stored: seconds on the recording program's clock (GetSweepTime)."""
        return self._values().time

    def _sweep_request(self, trace, compression, factor, start=0, count=None):
        _arguments.index(trace, "trace index")
        self._check_trace(trace)
        first, samples = _arguments.sample_range(start, count)
        return _loads.request(self._rec, *self._indices(), trace, compression, factor, first, samples)

    def _check_trace(self, trace):
        pass

    def length(self, trace=0):
        """Number of samples of `trace` in this sweep (GetSweepLength)."""
        _arguments.index(trace, "trace index")
        self._check_trace(trace)
        info = self._trace_info(trace)
        return 0 if info is None else info.point_count

    def load(self, trace=0, compression=1, factor=1.0, as_numpy=False, *, start=0, count=None, out=None):
        """The trace's values in physical units times `factor`, averaged in blocks of `compression` samples.

        ``start`` and ``count`` (None: to the end) take a range of the trace's samples; ``out`` is a writable
        buffer of doubles that receives the values (the result is then its filled part)."""
        return _loads.run(self, "tiller_load_values",
                          lambda: self._sweep_request(trace, compression, factor, start, count), out, as_numpy, False)

    def points(self, trace=0, compression=1, factor=1.0, as_numpy=False, *, start=0, count=None, out=None):
        """(time, value) pairs, flat in an array('d') as t0, v0, t1, v1, ... (NumPy: shape (n, 2))."""
        return _loads.run(self, "tiller_load_points",
                          lambda: self._sweep_request(trace, compression, factor, start, count), out, as_numpy, True)

    def stored(self, trace=0, *, start=0, count=None, out=None, as_numpy=False):
        """The trace's stored samples, unscaled, in the host's byte order: an array of the stored type ('h', 'i',
        'f' or 'd'; NumPy int16, int32, float32, float64). ``start``, ``count`` and ``out`` as in load()."""
        info = self._trace_info(trace) if isinstance(trace, int) and trace >= 0 else None
        sample_format = SampleFormat.NONE if info is None else _sample_format(info)
        return _loads.run(self, "tiller_load_stored", lambda: self._sweep_request(trace, 1, 1.0, start, count),
                          out, as_numpy, False, sample_format)



def _sample_format(info):
    try:
        return SampleFormat(info.format)
    except ValueError:
        return SampleFormat.NONE


def _info_field(name, doc=None):
    """A property that gives a field of the node's info structure."""
    def get(self):
        return getattr(self._values(), name)
    return property(get, doc=doc)


def _info_text(name, doc=None):
    """A property that gives a text field of the node's info structure."""
    def get(self):
        return _text(getattr(self._values(), name))
    return property(get, doc=doc)


class Trace(_Node):
    """One trace of a sweep: its parameters, its sample layout and its samples."""

    __slots__ = ()
    _level = _tiller.LEVEL_TRACE

    def _path(self):
        return self._parent._path() + "/t%d" % self.index

    def _indices(self):
        return self._parent._indices() + (self.index,)

    @property
    def sweep(self):
        return self._parent

    @property
    def length(self):
        """Number of samples."""
        return self._values().point_count

    def load(self, compression=1, factor=1.0, as_numpy=False, *, start=0, count=None, out=None):
        """The trace's values (see Sweep.load)."""
        return self._parent.load(self.index, compression, factor, as_numpy, start=start, count=count, out=out)

    def points(self, compression=1, factor=1.0, as_numpy=False, *, start=0, count=None, out=None):
        """The trace's (time, value) pairs (see Sweep.points)."""
        return self._parent.points(self.index, compression, factor, as_numpy, start=start, count=count, out=out)

    @property
    def stimulus_channel(self):
        """The stimulus channel (from 0) of the sweep's stimulation that drove this trace, or None where the
        records name none."""
        channel = ctypes.c_int32()
        self._rec._call("tiller_trace_stimulus_channel", *self._indices(), ctypes.byref(channel))
        return None if channel.value < 0 else channel.value

    def stored(self, *, start=0, count=None, out=None, as_numpy=False):
        """The trace's stored samples (see Sweep.stored)."""
        return self._parent.stored(self.index, start=start, count=count, out=out, as_numpy=as_numpy)

    # -- parameters
    label = _info_text("label", "The stored trace name (Pulse data sets store none: empty).")
    x_unit = _info_text("x_unit")
    y_unit = _info_text("y_unit")
    mode = _info_text("mode", 'Recording mode name ("Whole-cell", "V-Clamp", ...).')
    range = _info_field("y_range")
    resolution = _info_field("resolution")
    holding = _info_field("holding", "Holding level of the stimulus channel that drove the trace (GetTraceVHold; "
                                     "Pulse: of the series).")
    voltage = _info_field("voltage", "The sweep's stimulus voltage on this trace's stimulus channel.")
    zero_current = _info_field("zero_offset")
    c_slow = _info_field("cslow")
    bandwidth = _info_field("bandwidth")
    recording_mode = _info_field("recording_mode")
    sampling_rate = _info_field("sampling_rate")
    x_interval = _info_field("x_interval", "Seconds between samples.")
    x_start = _info_field("x_start", "Time of the first sample within the sweep, in seconds (PatchMaster's XStart "
                                     "where set; else 0).")

    # -- sample layout
    data_scale = _info_field("scale", "A stored sample r is worth r * data_scale (the loaders apply no zero "
                                      "offset).")
    zero_offset = _info_field("zero_offset", "The stored zero offset (ZeroOffset; the same as zero_current).")
    data_offset = _info_field("data_offset", "File position of the first sample (of its interleave block).")
    sample_width = _info_field("sample_width", "Bytes per stored sample (0 for SampleFormat.NONE).")
    interleave_size = _info_field("interleave_size", "Bytes of each interleave block (0: the samples lie "
                                                     "contiguously).")
    interleave_skip = _info_field("interleave_skip", "Bytes from the start of one interleave block to the start "
                                                     "of the next.")
    point_count = _info_field("point_count", "Number of stored samples (0 for a negative stored count).")

    @property
    def sample_format(self):
        """The stored sample format (a fenwick.SampleFormat; NONE for a format code that stores nothing)."""
        return _sample_format(self._values())

    @property
    def big_endian(self):
        """True when integer samples are stored big-endian."""
        return bool(self._values().big_endian)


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
