"""Sweeps and traces: their parameters, the layout of a trace's samples, and loads of one sweep."""

import ctypes
import datetime
from typing import Any, Optional, Union

from . import _abi, _arguments, _arrays, _deprecated, _loads, _tiller
from ._enums import RecordingMode, recording_mode
from ._errors import RecordingError, Status
from ._groups import Series
from ._library import decode_text as _text
from ._nodes import _Children, _Holder, _Node, info_field, info_text, sample_format_of
from ._stimulus import Stimulus
from ._tiller import SampleFormat

Trace_ = Union[int, str]  # a trace index, or a trace label


class Sweep(_Node, _Holder, Stimulus):
    """One sweep (``sweep.traces``; also ``len(sweep)``, iteration and ``sweep[k]`` or ``sweep["I-mon"]``).
    Parameters that come from a trace are those of trace 0; each Trace has its own."""

    __slots__ = ("_traces",)
    _level = _tiller.LEVEL_SWEEP

    def _path(self):
        return "g%d/s%d/w%d" % (self._parent._parent.index, self._parent.index, self.index)

    @property
    def series(self) -> Series:
        """The series the sweep belongs to."""
        return self._parent

    def _indices(self):
        return (self._parent._parent.index, self._parent.index, self.index)

    traces = _children = _Children("traces", lambda sweep: (sweep._info.first_trace, sweep._info.trace_count),
                                   "The sweep's traces (Nodes: a tuple that also indexes by label).")

    def _trace_info(self, trace):
        """Info of the sweep's trace `trace`, or None when the sweep does not hold it."""
        info = self._values()
        return self._rec._tree.traces[info.first_trace + trace] if 0 <= trace < info.trace_count else None

    def _trace(self, trace):
        """A trace argument (an index, negative from the end, or a label) as the index passed to the library."""
        if type(trace) is int and 0 <= trace <= _arguments.MAX_U32:
            return trace
        if isinstance(trace, str):
            return self.traces.position(trace)
        index = _arguments.position(trace, "trace index", lambda: self._values().trace_count)
        if index < 0:
            raise self._rec._refusal(Status.TRACE_INDEX)
        return index

    @property
    def name(self) -> str:
        """The sweep's name as GetSweepName makes it: the series' label, ".Sweep", its number and its own label
        ("IV.Sweep3")."""
        return _text(self._values().name)

    @property
    def label(self) -> str:
        """The sweep's own stored label (often empty; Pulse data sets store none: empty)."""
        return _text(self._values().label)

    @property
    def number(self) -> int:
        """The sweep's stored number, from 1."""
        return self._values().number

    @property
    def trace_count(self) -> int:
        """Traces per sweep as the library counts them (GetSweepTraceCount)."""
        return self._values().trace_count

    @property
    def time(self) -> Optional[datetime.datetime]:
        """Start of the sweep as a datetime; None where no datetime can hold the stored time (a damaged time
        stamp: NaN, infinite or out of range), which ``seconds`` still gives."""
        return self._rec._datetime(self.seconds)

    @property
    def seconds(self) -> float:
        """The sweep's start as stored: seconds on the recording program's clock (GetSweepTime)."""
        return self._values().time

    @property
    def stimulation(self) -> str:
        """The name of the sweep's stimulation (its stimulus protocol, as the stimulus tree stores it); empty where
        the records name none."""
        return self._rec._stimulation_name(self._values().stim_index)

    @property
    def length(self) -> int:
        """Number of values that a load of trace 0 gives with compression 1 (0 for a sweep without traces): its
        samples that the data file holds, which is ``sample_count`` but for a damaged file whose stored count
        reaches past its end. ``.traces[t].length`` gives it for trace t. (Calling it as length(trace), as before
        version 1.2, still works but is deprecated: it gives the stored count.)"""
        return _deprecated.Length(self.traces[0].length if self._trace_info(0) is not None else 0, self,
                                  self._length_of)

    def _length_of(self, trace):
        info = self._trace_info(self._trace(trace))
        return 0 if info is None else info.point_count

    def _held_counts(self):
        """For each trace, the values that a load of it gives with compression 1: the samples the data file holds
        (Tiller's count; 0 where Tiller refuses the trace). The neo reader asks this of every sweep."""
        request = _abi.TillerRequest(*self._indices(), 0, 0, _abi.TILLER_ALL_SAMPLES, 1, 0, 1.0)
        counts = _loads.trace_counts(self._rec, request, range(self._values().trace_count))
        return [0 if count is None else count for count in counts]

    @property
    def sample_count(self) -> int:
        """Number of samples of trace 0 in this sweep (0 for a sweep without traces), as stored."""
        info = self._trace_info(0)
        return 0 if info is None else info.point_count

    @property
    def duration(self) -> float:
        """Seconds that trace 0 spans: sample_count × its sampling interval (0 without traces)."""
        info = self._trace_info(0)
        return 0.0 if info is None else info.point_count * info.x_interval

    @property
    def zero_offset(self) -> float:
        """The stored zero offset (ZeroOffset) of trace 0, in its y_unit (0 without traces)."""
        info = self._trace_info(0)
        return 0.0 if info is None else info.zero_offset

    zero_current = _deprecated.alias("Sweep", "zero_current", "zero_offset")

    def _sweep_request(self, trace, compression, factor, start=0, count=None):
        trace = self._trace(trace)
        first, samples = _arguments.sample_range(start, count, lambda: self._length_of(trace))
        return _loads.request(self._rec, *self._indices(), trace, compression, factor, first, samples)

    def load(self, trace: Trace_ = 0, compression: int = 1, factor: float = 1.0, as_numpy: Optional[bool] = None, *,
             start: int = 0, count: Optional[int] = None, out: Any = None):
        """The trace's values in physical units (its y_unit) times `factor`, averaged in blocks of `compression`
        samples: a NumPy float64 array where NumPy is installed (``as_numpy=False``: an array('d')).

        `trace` is an index (negative from the end) or a label. ``start`` and ``count`` (None: to the end) take a
        range of the trace's samples (a negative start counts from the end); ``out`` is a writable buffer of
        doubles that receives the values (the result is then its filled part)."""
        return _loads.run(self, "tiller_load_values",
                          lambda: self._sweep_request(trace, compression, factor, start, count), out, as_numpy, False)

    def points(self, trace: Trace_ = 0, compression: int = 1, factor: float = 1.0, as_numpy: Optional[bool] = None,
               *, start: int = 0, count: Optional[int] = None, out: Any = None):
        """(time, value) pairs: a NumPy array of shape (n, 2) (``as_numpy=False``: an array('d') t0, v0, t1, v1,
        ...). Times in seconds from the recording's time base; a block's time is that of its first sample."""
        return _loads.run(self, "tiller_load_points",
                          lambda: self._sweep_request(trace, compression, factor, start, count), out, as_numpy, True)

    def times(self, trace: Trace_ = 0, compression: int = 1, *, start: int = 0, count: Optional[int] = None,
              as_numpy: Optional[bool] = None):
        """The time of every value that load() gives with the same arguments, in seconds from the start of the
        sweep: x_start + i × x_interval for sample i (for a block of `compression` samples, its first sample's).
        A NumPy float64 array where NumPy is installed (``as_numpy=False``: an array('d'))."""
        request = self._sweep_request(trace, compression, 1.0, start, count)
        info = self._trace_info(request.trace)
        return _arrays.times(self._rec, request, info, as_numpy)

    def stored(self, trace: Trace_ = 0, *, start: int = 0, count: Optional[int] = None, out: Any = None,
               as_numpy: Optional[bool] = None):
        """The trace's stored samples, unscaled, in the host's byte order: a NumPy array of the stored type
        (int16, int32, float32 or float64; ``as_numpy=False``: an array of 'h', 'i', 'f' or 'd'). ``start``,
        ``count`` and ``out`` as in load(); a stored sample r is worth r × data_scale."""
        stored_format = SampleFormat.NONE  # the format of a trace that the sweep does not hold
        try:
            request = self._sweep_request(trace, 1, 1.0, start, count)
        except RecordingError as error:
            error.partial = _loads.empty(stored_format, False, as_numpy)
            raise
        info = self._trace_info(request.trace)
        if info is not None:
            stored_format = sample_format_of(info)
        return _loads.load(self._rec, "tiller_load_stored", request, out, as_numpy, stored_format)


class Trace(_Node):
    """One trace of a sweep: its parameters, its sample layout and its samples. Units are those the files store:
    values in ``y_unit`` (A, V), times in s, levels in V in the voltage-clamp modes."""

    __slots__ = ()
    _level = _tiller.LEVEL_TRACE

    def _path(self):
        return self._parent._path() + "/t%d" % self.index

    def _indices(self):
        return self._parent._indices() + (self.index,)

    @property
    def sweep(self) -> Sweep:
        """The sweep the trace belongs to."""
        return self._parent

    @property
    def name(self) -> str:
        """The trace's label (a Pulse trace, which stores none: "trace N")."""
        return self.label

    @property
    def length(self) -> int:
        """Number of values that load() gives with compression 1: the trace's samples that the data file holds
        (``sample_count``, but for a damaged file whose stored count reaches past its end)."""
        request = _loads.request(self._rec, *self._indices(), 1, 1.0)
        try:
            return _loads.value_count(self._rec, request)
        except RecordingError:
            return 0

    @property
    def sample_count(self) -> int:
        """Number of samples as stored (0 for a negative stored count); ``length`` is what the data file holds of
        them."""
        return self._values().point_count

    point_count = _deprecated.alias("Trace", "point_count", "sample_count")

    @property
    def duration(self) -> float:
        """Seconds that the trace spans: sample_count × x_interval."""
        info = self._values()
        return info.point_count * info.x_interval

    def load(self, compression: int = 1, factor: float = 1.0, as_numpy: Optional[bool] = None, *, start: int = 0,
             count: Optional[int] = None, out: Any = None):
        """The trace's values (see Sweep.load)."""
        return self._parent.load(self.index, compression, factor, as_numpy, start=start, count=count, out=out)

    def points(self, compression: int = 1, factor: float = 1.0, as_numpy: Optional[bool] = None, *, start: int = 0,
               count: Optional[int] = None, out: Any = None):
        """The trace's (time, value) pairs (see Sweep.points)."""
        return self._parent.points(self.index, compression, factor, as_numpy, start=start, count=count, out=out)

    def times(self, compression: int = 1, *, start: int = 0, count: Optional[int] = None,
              as_numpy: Optional[bool] = None):
        """The time of every value in seconds from the start of the sweep (see Sweep.times)."""
        return self._parent.times(self.index, compression, start=start, count=count, as_numpy=as_numpy)

    def stored(self, *, start: int = 0, count: Optional[int] = None, out: Any = None,
               as_numpy: Optional[bool] = None):
        """The trace's stored samples (see Sweep.stored)."""
        return self._parent.stored(self.index, start=start, count=count, out=out, as_numpy=as_numpy)

    @property
    def stimulus_channel(self) -> Optional[int]:
        """The stimulus channel (from 0) of the sweep's stimulation that drove this trace; None where the records
        name none."""
        channel = ctypes.c_int32()
        try:
            self._rec._call("tiller_trace_stimulus_channel", *self._indices(), ctypes.byref(channel))
        except RecordingError:
            return None
        return None if channel.value < 0 else channel.value

    @property
    def mode(self) -> RecordingMode:
        """The recording mode (a RecordingMode; ``mode.label`` is the program's name of it, "Whole-cell")."""
        return recording_mode(self._values().recording_mode)

    recording_mode = _deprecated.alias("Trace", "recording_mode", "mode")

    # -- parameters
    label = info_text("label", "The stored trace name, e.g. \"I-mon\" (Pulse data sets store none: empty).")
    x_unit = info_text("x_unit", "Unit of the time axis as stored (\"s\"; Pulse data sets store none: empty).")
    y_unit = info_text("y_unit", "Unit of the values as stored (\"A\", \"V\"; Pulse data sets store none: empty).")
    range = info_field("y_range", "The stored range of the values (YRange), in y_unit.")
    resolution = info_field("resolution", "The range divided into 16-bit steps (GetTraceResolution), in y_unit.")
    holding = info_field("holding", "Holding level of the stimulus channel that drove the trace (GetTraceVHold: "
                                    "volts in the voltage-clamp modes; rounded to 32 bits; Pulse: of the series).")
    voltage = info_field("voltage", "The sweep's stimulus voltage on this trace's stimulus channel (the level of its "
                                    "voltage segment: volts in the voltage-clamp modes).")
    c_slow = info_field("cslow", "C-slow in F (GetSweepCSlow of this trace: its own, else its series').")
    bandwidth = info_field("bandwidth", "Filter bandwidth in Hz.")
    sampling_rate = info_field("sampling_rate", "Samples per second: 1 / x_interval (0 for an interval of 0).")
    x_interval = info_field("x_interval", "Seconds between two samples, as stored.")
    x_start = info_field("x_start", "Time of the first sample within the sweep, in seconds (PatchMaster's XStart "
                                    "where set; else 0).")

    # -- sample layout
    data_scale = info_field("scale", "A stored sample r is worth r × data_scale, in y_unit (the loaders apply no "
                                     "zero offset).")
    zero_offset = info_field("zero_offset", "The stored zero offset (ZeroOffset), in y_unit; not applied by the "
                                            "loaders.")
    zero_current = _deprecated.alias("Trace", "zero_current", "zero_offset")
    data_offset = info_field("data_offset", "File position of the first sample (of its interleave block), in "
                                            "bytes.", int)
    sample_width = info_field("sample_width", "Bytes per stored sample (0 for SampleFormat.NONE).", int)
    interleave_size = info_field("interleave_size", "Bytes of each interleave block (0: the samples lie "
                                                    "contiguously).", int)
    interleave_skip = info_field("interleave_skip", "Bytes from the start of one interleave block to the start "
                                                    "of the next.", int)

    @property
    def sample_format(self) -> SampleFormat:
        """The stored sample format (a fenwick.SampleFormat; NONE for a format code that stores nothing)."""
        return sample_format_of(self._values())

    @property
    def big_endian(self) -> bool:
        """True when integer samples are stored big-endian."""
        return bool(self._values().big_endian)
