"""The rows that a recording gives the catalogue: its table (one row per trace of every sweep).

Interim: until Recording.table() is in the package, the table is made here from the tree, with a few of its
columns.
"""

COLUMNS = (
    ("group", "group index, from 0"),
    ("group_label", "the group's label"),
    ("series", "series index in its group, from 0"),
    ("series_label", "the series' label"),
    ("sweep", "sweep index in its series, from 0"),
    ("trace", "trace index in its sweep, from 0"),
    ("trace_label", "the trace's label"),
    ("sample_count", "samples of the trace"),
    ("sampling_rate_Hz", "samples per second"),
    ("y_unit", "unit of the trace's values, as stored"),
)
NAMES = tuple(name for name, _ in COLUMNS)
KINDS = {"group": "int", "group_label": "text", "series": "int", "series_label": "text", "sweep": "int",
         "trace": "int", "trace_label": "text", "sample_count": "int", "sampling_rate_Hz": "float",
         "y_unit": "text"}


def table(rec):
    import pandas

    rows = []
    for group in rec.groups:
        for series in group.series:
            for sweep in series.sweeps:
                for trace in sweep.traces:
                    rows.append((group.index, group.label, series.index, series.label, sweep.index, trace.index,
                                 trace.label, trace.length, trace.sampling_rate, trace.y_unit))
    return pandas.DataFrame.from_records(rows, columns=NAMES)
