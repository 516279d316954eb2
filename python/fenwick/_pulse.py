"""The tree's objects of the Pulse program's data sets (Halyard's): the records they give, and the values that
Halyard gives its own way."""

from typing import Optional

from . import _abi, _deprecated
from ._groups import Group, Series
from ._sweeps import Sweep, Trace


class HalyardGroup(Group):
    """A group of a Pulse data set (its record: ``TGroupRecord``)."""

    __slots__ = ()
    _record_type = _abi.TGroupRecord


class HalyardSeries(Series):
    """A Pulse series (its record: ``TSeriesRecord``). Its recording mode, bandwidth and holding level are stored
    with the series."""

    __slots__ = ()
    _record_type = _abi.TSeriesRecord

    @property
    def seconds(self) -> Optional[float]:
        """Start of the series (its first sweep) as stored, in seconds; None without sweeps."""
        sweep = self._first_sweep_info()
        return None if sweep is None else sweep.time

    recording_mode = _deprecated.alias("Series", "recording_mode", "mode")

    @property
    def gain_code(self) -> int:
        """The stored 16-bit gain code (GainCode) whose gain ``gain`` gives."""
        return self._fields().GainCode

    @property
    def base_voltage(self) -> float:
        """The stored base voltage (BaseVoltage), in V."""
        return self._fields().BaseVoltage


class HalyardSweep(Sweep):
    """A Pulse sweep (its record: ``TSweepRecord``, which also describes its traces)."""

    __slots__ = ()
    _record_type = _abi.TSweepRecord

    def _trace0(self):
        return self._trace_info(0)

    @property
    def has_leading_block(self) -> bool:
        """True when a block of samples that belongs to no trace precedes the sweep's traces in the data file."""
        return bool(self._fields().HasLeadingBlock)

    @property
    def c_slow(self) -> float:
        """C-slow in F (SweepCSlow)."""
        info = self._trace0()
        return 0.0 if info is None else info.cslow

    @property
    def range(self) -> Optional[float]:
        """The range of the series' gain code (GetSweepRange); None without traces."""
        info = self._trace0()
        return None if info is None else info.y_range

    @property
    def resolution(self) -> Optional[float]:
        """The range in 16-bit steps (GetSweepResolution); None without traces."""
        info = self._trace0()
        return None if info is None else info.resolution

    @property
    def voltage(self) -> float:
        """The sweep's stimulus voltage (GetSweepVoltage), in V in the voltage-clamp modes."""
        info = self._trace0()
        return 0.0 if info is None else info.voltage

    @property
    def data_format(self) -> int:
        """The stored format code (DataFormat where SweepFlags bit 2 says it is set, else 0); Pulse samples
        are 16-bit whatever it says."""
        record = self._fields()
        return record.DataFormat if record.SweepFlags & 4 else 0


class HalyardTrace(Trace):
    """A trace of a Pulse sweep; the sweep record describes its traces, so a trace has no record of its own.
    Pulse data sets store no trace names and no units: ``label``, ``x_unit`` and ``y_unit`` are empty, and
    ``name`` is "trace N"."""

    __slots__ = ()

    @property
    def name(self) -> str:
        """"trace N" (Pulse data sets store no trace names)."""
        return "trace %d" % self.index

    @property
    def record(self) -> None:
        """A Pulse trace has no record of its own (AttributeError); see sweep.record."""
        raise AttributeError("a Pulse trace has no record of its own; see sweep.record")

    @property
    def data_format(self) -> int:
        """The sweep's stored format code (see HalyardSweep.data_format)."""
        return self._parent.data_format
