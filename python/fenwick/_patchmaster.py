"""The tree's objects of PatchMaster recordings (Fenwick's): the records they give, and the values that Fenwick
gives its own way."""

from . import _abi
from ._errors import Status
from ._groups import Group, Series
from ._library import decode_text as _text
from ._sweeps import Sweep, Trace
from ._tiller import SampleFormat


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
