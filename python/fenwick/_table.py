"""The table of a recording's tree: one row per trace of every sweep (Recording.table(), Series.table()).

COLUMNS names the columns, in order, each with what it holds. A name that ends in a unit gives the quantity in that
unit, which is the unit the files store it in (SI units: V, s, Hz, ohm, F, V/A); a quantity is never converted to
another scale. Where the files give a quantity a unit only in some recording modes (the holding level and the
stimulus voltage are volts in the voltage-clamp modes; the files say nothing of their unit in current clamp), the
column is named by that unit and holds NaN in the other modes, whose stored values the trace's properties still
give. Times that no datetime can hold are NaT (None without pandas); their stored seconds are still given.
"""

import math

from ._enums import RecordingMode, recording_mode
from ._errors import RecordingError
from ._library import decode_text as _text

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
    ("time_s", "start of the sweep in seconds after the start of the recording's first sweep (the first whose "
               "stored time is a number)"),
    ("stored_time_s", "start of the sweep as stored: seconds on the recording program's clock"),
    ("sampling_rate_Hz", "samples per second: 1 / x_interval_s"),
    ("x_interval_s", "seconds between two samples, as stored"),
    ("x_start_s", "time of the trace's first sample after the start of its sweep"),
    ("sample_count", "number of samples of the trace in this sweep, as stored"),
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

_NAN = float("nan")


def _stored_or_nan(value):
    """A value that the files store as 0 where they store none (a gain, a conductance): NaN then."""
    return value if value else _NAN


def gain_V_per_A(series):
    """The series' amplifier current gain in V/A, as the file stores it: PatchMaster's CurrentGain; a Pulse
    series' gain code's gain (a 32-bit value in mV/pA, read as the decimal it stands for: 1 mV/pA = 1e9 V/A);
    NaN where the file stores none."""
    if series.recording.library == "fenwick":
        try:
            return _stored_or_nan(series.record.CurrentGain)
        except RecordingError:
            return _NAN
    gain = series.gain
    return float("%.7ge9" % gain) if gain else _NAN


def _rows(rec, series_list):
    """The table's rows, as tuples in the order of COLUMNS."""
    tree = rec._tree
    origin = next((info.time for info in tree.sweeps if math.isfinite(info.time)), 0.0)
    rows = []
    for series in series_list:
        series_info = series._values()
        group = series.group
        group_label = group.label
        gain = gain_V_per_A(series)
        rs = _stored_or_nan(series_info.rs)
        for sweep in series.sweeps:
            sweep_info = sweep._values()
            seconds = sweep_info.time
            time = rec._datetime(seconds)
            stimulation = rec._stimulation_name(sweep_info.stim_index)
            for trace in sweep.traces:
                info = trace._values()
                mode = recording_mode(info.recording_mode)
                clamped = isinstance(mode, RecordingMode) and mode.voltage_clamp
                rows.append((
                    group.index, series.index, sweep.index, trace.index,
                    group_label, series.label, sweep.label, sweep_info.number, trace.label,
                    time, seconds - origin, seconds,
                    info.sampling_rate, info.x_interval, info.x_start, info.point_count,
                    info.point_count * info.x_interval, _text(info.x_unit), _text(info.y_unit), _text(info.mode),
                    info.holding if clamped else _NAN, info.voltage if clamped else _NAN,
                    rs, info.cslow, gain, stimulation, trace.stimulus_channel))
    return rows


def _frame(pandas, rows):
    columns = {name: [row[k] for row in rows] for k, name in enumerate(NAMES)}
    for name in ("time", "stimulus_channel"):
        columns[name] = pandas.Series(columns[name], dtype=object)
    frame = pandas.DataFrame(columns, columns=list(NAMES))
    frame["time"] = pandas.to_datetime(frame["time"], errors="coerce")
    frame["stimulus_channel"] = frame["stimulus_channel"].astype("Int64")
    return frame


def _pandas_or_none(as_pandas):
    if as_pandas is False:
        return None
    try:
        import pandas
    except ImportError:
        if as_pandas:
            raise ImportError("as_pandas=True needs pandas (Debian: python3-pandas)") from None
        return None
    return pandas


def table(rec, series_list, as_pandas=None):
    """The table of the traces of every sweep of the series: a pandas DataFrame (pandas installed and as_pandas not
    False), else a list of dicts (column name -> value)."""
    rows = _rows(rec, series_list)
    pandas = _pandas_or_none(as_pandas)
    if pandas is None:
        return [dict(zip(NAMES, row)) for row in rows]
    return _frame(pandas, rows)
