"""The tree's objects of the Pulse program's data sets (Halyard's): the records they give, and the values that
Halyard gives its own way."""

from . import _abi
from ._groups import Group, Series
from ._sweeps import Sweep, Trace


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
