"""The tree's objects of PatchMaster recordings (Fenwick's): the records they give, and the values that Fenwick
gives its own way."""

from typing import Optional, Tuple

from . import _abi, _deprecated
from ._groups import Group, Series
from ._sweeps import Sweep, Trace
from ._tiller import SampleFormat


class FenwickGroup(Group):
    """A group of a PatchMaster recording (its record: ``TpmGroupRecord``)."""

    __slots__ = ()
    _record_type = _abi.TpmGroupRecord


class FenwickSeries(Series):
    """A series of a PatchMaster recording (its record: ``TpmSeriesRecord``)."""

    __slots__ = ()
    _record_type = _abi.TpmSeriesRecord

    @property
    def seconds(self) -> float:
        """Start of the series as stored (SeriesTime), in seconds on the recording program's clock."""
        return self._values().time

    @property
    def temperature(self) -> Optional[float]:
        """Temperature in °C as stored with the first sweep; None for a series without sweeps."""
        sweep = self._first_sweep_info()
        return None if sweep is None else self._values().temperature


class FenwickSweep(Sweep):
    """A sweep of a PatchMaster recording (its record: ``TpmSweepRecord``)."""

    __slots__ = ()
    _record_type = _abi.TpmSweepRecord

    @property
    def trace_count(self) -> int:
        """Traces per sweep as Fenwick counts them (GetSweepTraceCount: its series' TraceCount, that of the series'
        last sweep). `traces` holds every trace the sweep itself holds, which may be more."""
        return self._parent.trace_count

    @property
    def stim_index(self) -> int:
        """The stored number (from 1) of the sweep's stimulation in the stimulus tree (StimIndex)."""
        return self._values().stim_index

    @property
    def temperature(self) -> float:
        """Temperature in °C as stored with the sweep."""
        return self._values().temperature

    @property
    def c_slow(self) -> float:
        """C-slow in F of trace 0 (GetSweepCSlow: the trace's own, else the series')."""
        info = self._trace_info(0) if self._parent.trace_count > 0 else None
        return self._parent._values().cslow if info is None else info.cslow

    @property
    def range(self) -> Optional[float]:
        """The stored range (YRange) of trace 0, in its y_unit; None without traces."""
        info = self._trace_info(0)
        return None if info is None else info.y_range

    @property
    def resolution(self) -> Optional[float]:
        """The range of trace 0 in 16-bit steps (GetSweepResolution); None without traces."""
        info = self._trace_info(0)
        return None if info is None else info.resolution

    @property
    def voltage(self) -> float:
        """The sweep's stimulus voltage (GetSweepVoltage: the level of the voltage segment of trace 0's stimulus
        channel, volts in the voltage-clamp modes; 0 without traces)."""
        info = self._trace_info(0)
        return 0.0 if info is None else info.voltage

    @property
    def data_format(self) -> Optional[int]:
        """Sample format code (DataFormat) of trace 0: 0 int16, 1 int32, 2 float32, 3 float64; None without
        traces."""
        return self.traces[0].data_format if self._trace_info(0) is not None else None

    @property
    def markers(self) -> Tuple[float, ...]:
        """The four sweep marker times in seconds, shifted to the recording's time base."""
        return self._rec._marker_times("tiller_sweep_marker_times", self._indices(), 4)


class FenwickTrace(Trace):
    """A trace of a PatchMaster sweep (its record: ``TpmTraceRecord``)."""

    __slots__ = ()
    _record_type = _abi.TpmTraceRecord

    name = Trace.label  # its stored label, at once (the neo reader names every channel by it)

    @property
    def stim_channel(self) -> int:
        """Deprecated since 1.2: the stored stimulus channel, from 1 (use ``stimulus_channel``, from 0)."""
        _deprecated.warn("Trace.stim_channel", "Trace.stimulus_channel (from 0)")
        return self._values().stim_channel

    @property
    def data_format(self) -> int:
        """Sample format code (DataFormat): 0 int16, 1 int32, 2 float32, 3 float64; other codes store nothing."""
        info = self._values()
        return info.format if info.format != SampleFormat.NONE else self.record.DataFormat

    @property
    def markers(self) -> Tuple[float, ...]:
        """The ten trace marker times in seconds, shifted to the recording's time base."""
        return self._rec._marker_times("tiller_trace_marker_times", self._indices(), 10)

