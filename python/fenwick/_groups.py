"""Groups and series: the nodes that load one trace over their sweeps, and SeriesTrace, one trace index of every
sweep of a series or group."""

import datetime
from typing import TYPE_CHECKING, Any, Optional, Tuple, Union

from . import _abi, _arguments, _arrays, _deprecated, _loads, _table, _tiller
from ._enums import RecordingMode, recording_mode
from ._errors import RecordingError, Status
from ._library import decode_text as _text
from ._nodes import Nodes, _Children, _Holder, _Node

if TYPE_CHECKING:  # pragma: no cover
    from ._recording import Recording
    from ._sweeps import Trace

_ALL = _abi.TILLER_ALL

Trace_ = Union[int, str]  # a trace index, or a trace label


def most_traces(tree, series):
    """The most traces that a sweep of the series holds: series loads take a trace that some sweep holds."""
    sweeps = tree.sweeps[series.first_sweep:series.first_sweep + series.sweep_count]
    return max((sweep.trace_count for sweep in sweeps), default=0)


def group_has_first_sweep(tree, group):
    return group.series_count > 0 and tree.series[group.first_series].sweep_count > 0


def _of_first_trace(name, default, doc):
    """A property of a SeriesTrace: that of its trace in the first sweep that holds it (`default` without one;
    None: "trace N")."""
    def get(self) -> str:
        first = self._first()
        if first is None:
            return "trace %d" % self.index if default is None else default
        return getattr(first, name)
    return property(get, doc=doc)


class SeriesTrace:
    """One trace index of a series (or of a group): the trace of that index in each of its sweeps.

    ``series.traces`` lists them (``series.traces["I-mon"]`` by label). ``label``, ``name`` and the units are those
    of the trace in the first sweep that holds it; ``length`` is the number of values a load gives (the sum over
    the sweeps that hold the trace); ``traces`` are the Trace objects of those sweeps.
    """

    __slots__ = ("_holder", "index")

    def __init__(self, holder, index):
        self._holder = holder
        self.index = index

    @property
    def recording(self) -> "Recording":
        """The Recording this object belongs to."""
        return self._holder._rec

    @property
    def traces(self) -> Tuple["Trace", ...]:
        """The Trace of this index in each sweep that holds it, in order."""
        return tuple(sweep.traces[self.index] for sweep in self._holder._all_sweeps()
                     if self.index < len(sweep.traces))

    def _first(self):
        traces = self.traces
        return traces[0] if traces else None

    label = _of_first_trace("label", "", 'The stored label of the trace (in the first sweep that holds it), e.g. '
                                         '"I-mon"; empty for Pulse.')
    name = _of_first_trace("name", None, 'The trace\'s name: its label (Pulse traces: "trace N").')
    x_unit = _of_first_trace("x_unit", "", 'Unit of the time axis as stored ("s"; Pulse: empty).')
    y_unit = _of_first_trace("y_unit", "", 'Unit of the values as stored ("A", "V"; Pulse: empty).')

    @property
    def length(self) -> int:
        """Number of values that load() gives with compression 1: the trace's samples summed over the sweeps."""
        return self._holder._length_of(self.index)

    def load(self, compression: int = 1, factor: float = 1.0, as_numpy: Optional[bool] = None, *, out: Any = None):
        """The trace's values over every sweep, back to back (see Series.load)."""
        return self._holder.load(self.index, compression, factor, as_numpy, out=out)

    def points(self, compression: int = 1, factor: float = 1.0, as_numpy: Optional[bool] = None, *,
               out: Any = None):
        """(time, value) pairs of the trace over every sweep (see Series.points)."""
        return self._holder.points(self.index, compression, factor, as_numpy, out=out)

    def array(self, compression: int = 1, factor: float = 1.0, *, start: int = 0, count: Optional[int] = None,
              as_numpy: Optional[bool] = None):
        """The trace's values as a sweeps × samples array (see Series.array; series only)."""
        return self._holder.array(self.index, compression, factor, start=start, count=count, as_numpy=as_numpy)

    def __repr__(self):
        return "<SeriesTrace %s/t%d>" % (self._holder._path(), self.index)


class _TraceSets:
    """The trace indices that the loads of a group or series take, as SeriesTrace objects (Nodes: by position or
    label)."""

    def __get__(self, holder, owner=None):
        if holder is None:
            return self
        return Nodes([SeriesTrace(holder, t) for t in range(holder._trace_index_count())])


class _Sweeps(_Node):
    """A group or a series: loads of one trace over its sweeps."""

    __slots__ = ()

    traces = _TraceSets()

    def _trace(self, trace):
        """A trace argument (an index, negative from the end, or a label) as the index passed to the library."""
        if isinstance(trace, str):
            return self.traces.position(trace)
        index = _arguments.position(trace, "trace index", self._trace_index_count)
        if index < 0:
            raise self._rec._refusal(Status.TRACE_INDEX)
        return index

    def _length_of(self, trace):
        return _loads.value_count(self._rec, self._sweeps_request(trace, 1, 1.0))

    @property
    def length(self) -> int:
        """Number of values that a load of trace 0 gives with compression 1: its samples summed over every sweep
        that holds it (of every series, for a group; 0 where no sweep holds a trace). ``.traces[t].length`` gives
        it for trace t. (Calling it as length(trace), as before version 1.2, still works but is deprecated.)"""
        try:
            value = self._length_of(0) if self._trace_index_count() else 0
        except RecordingError as error:
            if error.status != Status.TRACE_INDEX:
                raise
            value = 0
        return _deprecated.Length(value, self, self._length_of)

    def load(self, trace: Trace_ = 0, compression: int = 1, factor: float = 1.0, as_numpy: Optional[bool] = None, *,
             out: Any = None):
        """Values of one trace over every sweep that holds it (of every series, for a group), back to back, in
        physical units (the trace's y_unit) times `factor`, averaged in blocks of `compression` samples.

        A NumPy float64 array where NumPy is installed (``as_numpy=False``: an array('d')); ``out`` is a writable
        buffer of doubles that receives the values (the result is then its filled part). `trace` is an index
        (negative from the end) or a label."""
        return _loads.run(self, "tiller_load_values", lambda: self._sweeps_request(trace, compression, factor),
                          out, as_numpy, False)

    def points(self, trace: Trace_ = 0, compression: int = 1, factor: float = 1.0, as_numpy: Optional[bool] = None,
               *, out: Any = None):
        """(time, value) pairs of one trace over every sweep that holds it: a NumPy array of shape (n, 2) (with
        ``as_numpy=False`` an array('d') t0, v0, t1, v1, ...). Times in seconds from the recording's time base."""
        return _loads.run(self, "tiller_load_points", lambda: self._sweeps_request(trace, compression, factor),
                          out, as_numpy, True)

    def _all_sweeps(self):
        raise NotImplementedError

    def _table_series(self):
        raise NotImplementedError

    def table(self, *, as_pandas: Optional[bool] = None):
        """One row per trace of every sweep (see fenwick/_table.py COLUMNS: indices, labels, times, rate, sample
        count, units, mode, holding, Rs, C-slow, gain, stimulation, stimulus channel): a pandas DataFrame where
        pandas is installed, else (or with ``as_pandas=False``) a list of dicts."""
        return _table.table(self._rec, self._table_series(), as_pandas)


class Group(_Sweeps, _Holder):
    """A group of series (``group.series``; also ``len(group)``, iteration and ``group[k]`` or
    ``group["IV"]``)."""

    __slots__ = ("_series",)
    _level = _tiller.LEVEL_GROUP

    def _path(self):
        return "g%d" % self.index

    def _indices(self):
        return (self.index,)

    @property
    def name(self) -> str:
        """The group's label."""
        return self.label

    @property
    def label(self) -> str:
        """The group's stored label ("E-1")."""
        return _text(self._values().label)

    series = _children = _Children("series", lambda group: (group._info.first_series, group._info.series_count),
                                   "The group's series (Nodes: a tuple that also indexes by label).")

    def _all_sweeps(self):
        return [sweep for series in self.series for sweep in series.sweeps]

    def _table_series(self):
        return list(self.series)

    @property
    def seconds(self) -> Optional[float]:
        """Start of the group (its first series' first sweep) as stored, in seconds on the recording program's
        clock; None when there is no such sweep."""
        info = self._values()
        return info.time if group_has_first_sweep(self._rec._tree, info) else None

    @property
    def time(self) -> Optional[datetime.datetime]:
        """Start of the group as a datetime; None when its first series has no sweep or no datetime can hold the
        stored time (``seconds`` still gives it)."""
        seconds = self.seconds
        return None if seconds is None else self._rec._datetime(seconds)

    def _series_with_sweeps(self):
        info = self._values()
        first = info.first_series
        tree = self._rec._tree
        return [s for s in tree.series[first:first + info.series_count] if s.sweep_count]

    def _trace_index_count(self):
        tree = self._rec._tree
        return max((most_traces(tree, s) for s in self._series_with_sweeps()), default=0)

    def _check_trace(self, trace):
        """A trace index that no series of the group takes is refused, as a series refuses it."""
        with_sweeps = self._series_with_sweeps()
        if with_sweeps and trace >= self._trace_index_count():
            raise self._rec._refusal(Status.TRACE_INDEX)

    def _sweeps_request(self, trace, compression, factor):
        trace = self._trace(trace)
        self._check_trace(trace)
        return _loads.request(self._rec, self.index, _ALL, _ALL, trace, compression, factor)


class Series(_Sweeps, _Holder):
    """A series of sweeps (``series.sweeps``; also ``len(series)``, iteration and ``series[k]``). Parameters that
    come from a trace are those of trace 0 of the first sweep."""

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
    def group(self) -> Group:
        """The group the series belongs to."""
        return self._parent

    sweeps = _children = _Children("sweeps", lambda series: (series._info.first_sweep, series._info.sweep_count),
                                   "The series' sweeps (Nodes: a tuple that also indexes by label or name).")

    def _all_sweeps(self):
        return self.sweeps

    def _table_series(self):
        return [self]

    def _first_sweep_info(self):
        info = self._values()
        return self._rec._tree.sweeps[info.first_sweep] if info.sweep_count else None

    def _trace0(self):
        """Trace 0 of the first sweep, which the series-wide values come from (None when there is none)."""
        info = self._values()
        sweep = self._first_sweep_info()
        if sweep is None or info.trace_count == 0 or sweep.trace_count == 0:
            return None
        return self._rec._tree.traces[sweep.first_trace]

    @property
    def time(self) -> Optional[datetime.datetime]:
        """Start of the series as a datetime; None for a Pulse series without sweeps, or where no datetime can
        hold the stored time (``seconds`` still gives it)."""
        seconds = self.seconds
        return None if seconds is None else self._rec._datetime(seconds)

    @property
    def name(self) -> str:
        """The series' label (GetSeriesName; a Pulse series: the name of its stimulation)."""
        return _text(self._values().name)

    @property
    def label(self) -> str:
        """The series' stored label ("IV"); the same as ``name``."""
        return self.name

    @property
    def trace_count(self) -> int:
        """The trace indices that the series' loads take (PatchMaster: its stored TraceCount, that of its last
        sweep; Pulse: of its first sweep)."""
        return self._values().trace_count

    def _trace_index_count(self):
        info = self._values()
        return most_traces(self._rec._tree, info) if info.sweep_count else 0

    @property
    def mode(self) -> Optional[RecordingMode]:
        """The recording mode of trace 0 of the first sweep (a RecordingMode; ``mode.label`` is the program's name
        of it, "Whole-cell"); None for a series without traces."""
        info = self._values()
        if not info.mode:
            return None
        return recording_mode(info.recording_mode)

    @property
    def bandwidth(self) -> float:
        """Filter bandwidth in Hz of trace 0 (GetSeriesBandWidth; 0 without traces)."""
        return self._values().bandwidth

    @property
    def sampling_rate(self) -> float:
        """Samples per second of trace 0, 1 / its stored interval (GetSeriesSamplingRate; 0 without traces)."""
        return self._values().sampling_rate

    @property
    def holding(self) -> float:
        """Holding level of the stimulus channel that drove trace 0 (GetSeriesVHold: volts in the voltage-clamp
        modes; rounded to 32 bits)."""
        return self._values().holding

    @property
    def gain(self) -> float:
        """Amplifier current gain in mV/pA (GetSeriesGain: PatchMaster's stored CurrentGain in V/A × 1e-9,
        rounded to 32 bits; Pulse: the gain of its gain code); 0 where the file stores none (current clamp).
        The table gives it in V/A (``gain_V_per_A``)."""
        return self._values().gain

    @property
    def offset(self) -> float:
        """The stored series offset (GetSeriesOffset)."""
        return self._values().offset

    @property
    def rs(self) -> float:
        """Series resistance in ohm: 1 / the stored series conductance (0 where that is 0)."""
        return self._values().rs

    @property
    def temperature(self) -> Optional[float]:
        """Temperature in °C as stored (of the first sweep)."""
        return self._values().temperature

    @property
    def clipping(self) -> int:
        """The stored clipping byte (GetSeriesClipping)."""
        return self._values().clipping

    @property
    def x_unit(self) -> str:
        """Unit of trace 0's time axis as stored ("s"; empty without traces)."""
        trace = self._trace0()
        return "" if trace is None else _text(trace.x_unit)

    @property
    def y_unit(self) -> str:
        """Unit of trace 0's values as stored ("A", "V"; empty without traces)."""
        trace = self._trace0()
        return "" if trace is None else _text(trace.y_unit)

    @property
    def compression(self) -> int:
        """The series' stored compression setting (a byte); the loaders take their own compression argument.

        The recording is read-only: a value set here is kept by this object only."""
        info = self._values()
        return info.compression if self._compression is None else self._compression

    @compression.setter
    def compression(self, value: int) -> None:
        if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= 255:
            raise ValueError("compression setting must be 0..255, not %r" % (value,))
        self._rec._check()
        self._compression = value

    def _sweeps_request(self, trace, compression, factor):
        trace = self._trace(trace)
        info = self._values()
        if info.sweep_count and trace >= most_traces(self._rec._tree, info):
            raise self._rec._refusal(Status.TRACE_INDEX)
        return _loads.request(self._rec, self._parent.index, self.index, _ALL, trace, compression, factor)

    def _held_counts(self):
        """Sweep.held_counts of every sweep, found with one library call per trace index where the data file holds
        every sample that the sweeps store (the neo reader asks this of every series)."""
        sweeps = self.sweeps
        traces = self._rec._tree.traces
        stored = [[traces[t].point_count for t in range(w.first_trace, w.first_trace + w.trace_count)]
                  for w in (sweep._info for sweep in sweeps)]
        request = _loads.request(self._rec, self._parent.index, self.index, _ALL, 0, 1, 1.0)
        wholes = _loads.trace_counts(self._rec, request, range(max(map(len, stored), default=0)))
        for trace, whole in enumerate(wholes):
            if whole != sum(counts[trace] for counts in stored if trace < len(counts)):
                return [sweep._held_counts() for sweep in sweeps]
        return stored

    def array(self, trace: Trace_ = 0, compression: int = 1, factor: float = 1.0, *, start: int = 0,
              count: Optional[int] = None, as_numpy: Optional[bool] = None):
        """The values of one trace of every sweep as a 2-D array: one row per sweep (in order), one column per
        value, in physical units (the trace's y_unit) times `factor`, averaged in blocks of `compression`.

        ``start`` and ``count`` take the same range of every sweep, as in Sweep.load (a negative start counts
        from the end of each sweep). Samples that a sweep does not hold (a shorter sweep, or one without the
        trace) are NaN; the array is as wide as its longest row. A NumPy float64 array of shape (sweeps, values),
        filled by one library call per sweep; without NumPy (or with ``as_numpy=False``) a list of array('d')
        rows of that width."""
        trace = self._trace(trace)
        return _arrays.trace_array(self, trace, compression, factor, start, count, as_numpy)

    def stimulus_array(self, channel: int = 0, *, as_numpy: Optional[bool] = None):
        """The command of stimulus channel `channel` (from 0) of every sweep as a 2-D array, one row per sweep,
        NaN-padded as in array(): the values Sweep.stimulus gives (volts in voltage clamp). A sweep whose command
        cannot be rebuilt raises RecordingError as Sweep.stimulus does."""
        return _arrays.stimulus_array(self, channel, as_numpy)
