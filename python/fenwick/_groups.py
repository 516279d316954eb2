"""Groups and series: the nodes that load one trace over their sweeps."""

from . import _abi, _arguments, _loads, _tiller
from ._errors import Status
from ._library import decode_text as _text
from ._nodes import _Children, _Holder, _Node

_ALL = _abi.TILLER_ALL


def most_traces(tree, series):
    """The most traces that a sweep of the series holds: series loads take a trace that some sweep holds."""
    sweeps = tree.sweeps[series.first_sweep:series.first_sweep + series.sweep_count]
    return max((sweep.trace_count for sweep in sweeps), default=0)


def group_has_first_sweep(tree, group):
    return group.series_count > 0 and tree.series[group.first_series].sweep_count > 0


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
        return info.time if group_has_first_sweep(self._rec._tree, info) else None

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
        if with_sweeps and all(trace >= most_traces(tree, s) for s in with_sweeps):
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
        if info.sweep_count and trace >= most_traces(self._rec._tree, info):
            raise self._rec._refusal(Status.TRACE_INDEX)
        return _loads.request(self._rec, self._parent.index, self.index, _ALL, trace, compression, factor)
