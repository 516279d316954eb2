"""The rows that a recording gives the catalogue: its table (Recording.table(): one row per trace of every sweep),
and what each of its columns holds, so that a catalogue keeps its types when some rows are failures and when it is
read back from a CSV file."""

from .. import _table

NAMES = _table.NAMES
KINDS = {
    "group": "int", "series": "int", "sweep": "int", "trace": "int",
    "group_label": "text", "series_label": "text", "sweep_label": "text", "sweep_number": "int",
    "trace_label": "text", "time": "time", "time_s": "float", "stored_time_s": "float",
    "sampling_rate_Hz": "float", "x_interval_s": "float", "x_start_s": "float", "sample_count": "int",
    "duration_s": "float", "x_unit": "text", "y_unit": "text", "mode": "text", "holding_V": "float",
    "voltage_V": "float", "rs_ohm": "float", "c_slow_F": "float", "gain_V_per_A": "float", "stimulation": "text",
    "stimulus_channel": "int",
}
if set(KINDS) != set(NAMES):  # a column added to the table needs its kind here
    raise ImportError("fenwick.archive: the kinds of the table's columns %s are not known"
                      % sorted(set(NAMES) - set(KINDS)))


def records(rec):
    """The recording's table as a list of dicts (a DataFrame made of many recordings' records at once costs a
    fifth of one made per recording)."""
    return rec.table(as_pandas=False)


def table(rec):
    """The recording's table as a pandas DataFrame."""
    return rec.table(as_pandas=True)
