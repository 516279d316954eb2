"""The table of a recording's tree: one row per trace of every sweep (Recording.table(), Series.table()).

COLUMNS names the columns, in order, each with what it holds. A name that ends in a unit gives the quantity in that
unit, which is the unit the files store it in (SI units: V, s, Hz, ohm, F, V/A); a quantity is never converted to
another scale. Where the files give a quantity a unit only in some recording modes (the holding level and the
stimulus voltage are volts in the voltage-clamp modes; the files say nothing of their unit in current clamp), the
column is named by that unit and holds NaN in the other modes, whose stored values the trace's properties still
give. Times that no datetime can hold are NaT (None without pandas); their stored seconds are still given.
"""

COLUMNS = (
    ("group", "position of the group in the recording, from 0"),
    ("series", "position of the series in its group, from 0"),
    ("sweep", "position of the sweep in its series, from 0"),
    ("trace", "position of the trace in its sweep, from 0"),
    ("group_label", "the group's stored label"),
    ("series_label", "the series' stored label (a Pulse series: the name of its stimulation)"),
    ("sweep_label", "the sweep's stored label (often empty; Pulse data sets store none: empty)"),
    ("sweep_number", "the sweep's stored number, from 1"),
    ("trace_label", "the trace's stored label, e.g. \"I-mon\" (Pulse data sets store none: empty)"),
    ("time", "start of the sweep as a datetime (NaT, or None without pandas, where no datetime can hold it)"),
    ("time_s", "start of the sweep in seconds after the start of the recording's first sweep"),
    ("stored_time_s", "start of the sweep as stored: seconds on the recording program's clock"),
    ("sampling_rate_Hz", "samples per second: 1 / x_interval_s"),
    ("x_interval_s", "seconds between two samples, as stored"),
    ("x_start_s", "time of the trace's first sample after the start of its sweep"),
    ("sample_count", "number of samples of the trace in this sweep"),
    ("duration_s", "sample_count * x_interval_s"),
    ("x_unit", "unit of the time axis as stored, e.g. \"s\" (Pulse: empty)"),
    ("y_unit", "unit of the values as stored, e.g. \"A\" or \"V\" (Pulse: empty)"),
    ("mode", "recording mode as the acquisition program names it: \"Whole-cell\", \"C-Clamp\", ..."),
    ("holding_V", "holding level of the stimulus channel that drove the trace, in V; NaN outside the voltage-clamp "
                  "modes"),
    ("voltage_V", "the sweep's stimulus voltage on that channel (the level of its voltage segment), in V; NaN "
                  "outside the voltage-clamp modes"),
    ("rs_ohm", "series resistance in ohm: 1 / the stored series conductance (NaN where that is 0)"),
    ("c_slow_F", "C-slow in F"),
    ("gain_V_per_A", "amplifier current gain in V/A (PatchMaster's stored CurrentGain; Pulse: the gain of its gain "
                     "code; NaN where the file stores none, as in current clamp)"),
    ("stimulation", "name of the sweep's stimulation (its stimulus protocol)"),
    ("stimulus_channel", "stimulus channel that drove the trace, from 0 (<NA>, or None without pandas, where the "
                         "records name none)"),
)

NAMES = tuple(name for name, _ in COLUMNS)
