"""Arrays of a series (sweeps × values, NaN where a sweep holds fewer) and time axes.

Their sizes come from Tiller's value counts, which the data file bounds, never from the stored sample counts alone:
nothing is allocated that the request cannot fill.
"""

import array
import ctypes

from . import _arguments, _loads, _tiller
from ._errors import Status

_NAN = float("nan")


def times(rec, request, info, as_numpy):
    """The time of every value the request gives (its first sample's, for a block): x_start + i × x_interval."""
    count = _loads.value_count(rec, request)
    first, step = request.first, request.compression
    x_start, interval = (0.0, 0.0) if info is None else (info.x_start, info.x_interval)
    if _loads.wants_numpy(as_numpy):
        numpy = _loads.numpy_or_none()
        samples = numpy.arange(count, dtype=numpy.float64) * step + first
        return samples * interval + x_start
    return array.array("d", (x_start + (first + k * step) * interval for k in range(count)))


class _Row:
    """One row of a series array: how many values it gets, and the call that writes them:
    fill(address, where, capacity in doubles, written) -> status."""

    __slots__ = ("count", "fill", "function")

    def __init__(self, count, fill, function):
        self.count = count
        self.fill = fill
        self.function = function


def _new_rows(sweeps, width, as_numpy):
    """sweeps × width doubles: one NumPy array (not filled first), or a list of array('d') rows of NaN."""
    if _loads.wants_numpy(as_numpy):
        return _loads.numpy_or_none().empty((sweeps, width), dtype="float64")
    return [array.array("d", [_NAN]) * width for _ in range(sweeps)]


def _row_address(rows, k, width):
    if not width:
        return _tiller.NOWHERE
    if isinstance(rows, list):
        return rows[k].buffer_info()[0]
    return rows.ctypes.data + 8 * k * width


def _load_rows(rec, rows_wanted, as_numpy):
    """Fills one row per sweep into one array as wide as the longest row, NaN after what a row gets; a failure
    raises with the rows made so far as partial (NaN where nothing was written)."""
    width = max((row.count for row in rows_wanted), default=0)
    rows = _new_rows(len(rows_wanted), width, as_numpy)
    written = ctypes.c_uint64()
    error = None
    with rec._entered() as address:
        for k, row in enumerate(rows_wanted):
            written.value = 0
            if row.count and error is None:
                status = row.fill(address, _row_address(rows, k, width), width, written)
                if status:
                    error = _tiller.failure(status, row.function, rec.library, rec.path)
            if not isinstance(rows, list) and written.value < width:
                rows[k, written.value:] = _NAN
    if error is not None:
        error.partial = rows
        raise error
    return rows


def _holding_if_short(count):
    """libtiller's functions for a call of `count` values: those that keep the interpreter's lock for short ones."""
    return _tiller.functions() if count >= _tiller.RELEASE_AT else _tiller.holding()


def trace_array(series, trace, compression, factor, start, count, as_numpy):
    """Series.array: the values of trace `trace` of every sweep, a row each, padded with NaN."""
    compression = _arguments.compression(compression)
    count = _arguments.count(count)
    _arguments.integer(start, "start")
    rec = series._rec
    if series._values().sweep_count and trace >= series._trace_index_count():
        raise rec._refusal(Status.TRACE_INDEX)
    g, s = series._indices()
    rows = []
    for sweep in series.sweeps:
        info = sweep._trace_info(trace)
        held = 0 if info is None else info.point_count
        first = min(max(start + held, 0) if start < 0 else start, held)
        take = held - first if count is None else min(count, held - first)
        if take == 0:
            rows.append(_Row(0, None, None))
            continue
        request = _loads.request(rec, g, s, sweep.index, trace, compression, factor, first, take)
        values = _loads.value_count(rec, request)  # bounded by what the data file holds

        def fill(address, where, capacity, written, request=request, values=values):
            return _loads.fill(address, "tiller_load_values", request, values, where, capacity * 8, None, written)

        rows.append(_Row(values, fill, "tiller_load_values"))
    return _load_rows(rec, rows, as_numpy)


def stimulus_array(series, channel, as_numpy):
    """Series.stimulus_array: the command of stimulus channel `channel` of every sweep, a row each."""
    rows = []
    for sweep in series.sweeps:
        c = sweep._channel(channel)
        values = sweep._stimulus_lengths([c], strict=True)[0]
        indices = sweep._indices()

        def fill(address, where, capacity, written, c=c, values=values, indices=indices):
            return _holding_if_short(values)["tiller_stimulus_command"](address, *indices, c, where, capacity,
                                                                         ctypes.byref(written))

        rows.append(_Row(values, fill, "tiller_stimulus_command"))
    return _load_rows(series._rec, rows, as_numpy)
