"""Sweeps and traces: their parameters, the layout of a trace's samples, and loads of one sweep."""

import ctypes

from . import _arguments, _loads, _tiller
from ._library import decode_text as _text
from ._nodes import _Children, _Holder, _Node, info_field, info_text, sample_format_of
from ._stimulus import Stimulus
from ._tiller import SampleFormat


class Sweep(_Node, _Holder, Stimulus):
    """One sweep. Parameters that come from a trace are those of trace 0; each Trace has its own."""

    __slots__ = ("_traces",)
    _level = _tiller.LEVEL_SWEEP

    def __init__(self, recording, index, info, series):
        super().__init__(recording, index, info, series)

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
        stored_format = SampleFormat.NONE if info is None else sample_format_of(info)
        return _loads.run(self, "tiller_load_stored", lambda: self._sweep_request(trace, 1, 1.0, start, count),
                          out, as_numpy, False, stored_format)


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
    label = info_text("label", "The stored trace name (Pulse data sets store none: empty).")
    x_unit = info_text("x_unit")
    y_unit = info_text("y_unit")
    mode = info_text("mode", 'Recording mode name ("Whole-cell", "V-Clamp", ...).')
    range = info_field("y_range")
    resolution = info_field("resolution")
    holding = info_field("holding", "Holding level of the stimulus channel that drove the trace (GetTraceVHold; "
                                     "Pulse: of the series).")
    voltage = info_field("voltage", "The sweep's stimulus voltage on this trace's stimulus channel.")
    zero_current = info_field("zero_offset")
    c_slow = info_field("cslow")
    bandwidth = info_field("bandwidth")
    recording_mode = info_field("recording_mode")
    sampling_rate = info_field("sampling_rate")
    x_interval = info_field("x_interval", "Seconds between samples.")
    x_start = info_field("x_start", "Time of the first sample within the sweep, in seconds (PatchMaster's XStart "
                                     "where set; else 0).")

    # -- sample layout
    data_scale = info_field("scale", "A stored sample r is worth r * data_scale (the loaders apply no zero "
                                      "offset).")
    zero_offset = info_field("zero_offset", "The stored zero offset (ZeroOffset; the same as zero_current).")
    data_offset = info_field("data_offset", "File position of the first sample (of its interleave block).")
    sample_width = info_field("sample_width", "Bytes per stored sample (0 for SampleFormat.NONE).")
    interleave_size = info_field("interleave_size", "Bytes of each interleave block (0: the samples lie "
                                                     "contiguously).")
    interleave_skip = info_field("interleave_skip", "Bytes from the start of one interleave block to the start "
                                                     "of the next.")
    point_count = info_field("point_count", "Number of stored samples (0 for a negative stored count).")

    @property
    def sample_format(self):
        """The stored sample format (a fenwick.SampleFormat; NONE for a format code that stores nothing)."""
        return sample_format_of(self._values())

    @property
    def big_endian(self):
        """True when integer samples are stored big-endian."""
        return bool(self._values().big_endian)
