"""What a recording becomes in NWB: which series each trace and each command is, their names, times and units,
the electrodes, and the rows of the icephys tables. Nothing here writes; _file writes what this lays out.

The rules (python/README.md has them as a table):
- A trace recorded in a voltage-clamp mode (every mode but C-Clamp, "No Rec" and the test modes) whose unit is
  "A" is the clamp's response: a VoltageClampSeries. One recorded in C-Clamp whose unit is "V": a
  CurrentClampSeries. Any other trace (the voltage monitor beside the current of a voltage clamp, the current
  beside the voltage of a current clamp, a trace without a unit, as in every Pulse data set, a mode that is no
  clamp) is a PatchClampSeries, the base type, with its own unit. No recording mode means the amplifier was
  disconnected, so no trace becomes an IZeroClampSeries.
- The command of a stimulus channel that drove a trace recorded in voltage clamp is in volts (the stimulus tree
  stores voltage-clamp levels in volts): a VoltageClampStimulusSeries. Other commands (current clamp) are levels
  in a unit that the records do not establish (the pv recordings store "A" for levels of 0 to 2): a plain
  TimeSeries with the stored unit, and their responses have no stimulus in the table.
- sweep_number counts the file's sweeps from 0 in the order of the file (group, series, sweep): it is the row of
  the sweep in the SimultaneousRecordingsTable, and every series of one sweep, responses and commands, has it.
- An electrode per amplifier channel that recorded: PatchMaster names the monitors of amplifier N "Imon-N",
  "Vmon-N", so a trace label that ends in "-N" is channel N; any other trace is channel 1.
"""

import re

from .._enums import RecordingMode

_CHANNEL_SUFFIX = re.compile(r"-(\d+)$")
_UNITS = {"A": "amperes", "V": "volts"}


def response_type(trace):
    """The NWB type of a trace's series and its unit."""
    unit = trace.y_unit.strip()
    if voltage_clamped(trace) and unit == "A":
        return "VoltageClampSeries", "amperes"
    if trace.mode == RecordingMode.C_CLAMP and unit == "V":
        return "CurrentClampSeries", "volts"
    return "PatchClampSeries", _UNITS.get(unit, unit or "unknown")


def voltage_clamped(trace):
    """Whether the trace was recorded in a voltage-clamp mode (its mode is a fenwick.RecordingMode, or a plain int
    outside the known codes, which clamps nothing)."""
    return getattr(trace.mode, "voltage_clamp", False)


def mode_text(mode):
    """The acquisition program's name of a recording mode ("Whole-cell"), or its code."""
    return getattr(mode, "label", "recording mode %s" % (mode,))


def amplifier_channel(trace):
    """The amplifier channel (from 1) that recorded a trace, by its label."""
    match = _CHANNEL_SUFFIX.search(trace.label.strip())
    return int(match.group(1)) if match else 1


def digits(count):
    return len(str(max(count, 1)))


class Names:
    """Names of a file's objects: indices from 1, zero-padded to the widths of the recording's counts so that
    they sort, with the group in front when one file holds several groups."""

    def __init__(self, groups, several):
        self.several = several
        self.group_width = digits(max((g.index + 1 for g in groups), default=1))
        self.series_width = digits(max((len(g.series) for g in groups), default=1))
        self.sweep_width = digits(max((len(s.sweeps) for g in groups for s in g.series), default=1))

    def prefix(self, group):
        return "g%0*d_" % (self.group_width, group.index + 1) if self.several else ""

    def series(self, series):
        return "%ss%0*d" % (self.prefix(series.group), self.series_width, series.index + 1)

    def sweep(self, sweep):
        return "%s_w%0*d" % (self.series(sweep.series), self.sweep_width, sweep.index + 1)

    def response(self, trace):
        return "%s_t%d" % (self.sweep(trace.sweep), trace.index + 1)

    def stimulus(self, sweep, channel):
        return "%s_c%d" % (self.sweep(sweep), channel + 1)

    def electrode(self, group, channel):
        return "%selectrode%d" % (self.prefix(group), channel)
