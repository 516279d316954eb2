"""Lazy arrays: the sweeps of one trace of a series as a dask.array, whose chunks are read by the tasks that need
them, each of which opens the recording by its path wherever it runs."""

import math
import os

from .. import _recording
from . import _files

# Default chunk: blocks of whole sweeps of about this many bytes (Dask works best with chunks of some megabytes).
CHUNK_BYTES = 16 << 20


def series_array(path, group, series, trace=0, *, compression=1, factor=1.0, sweeps_per_chunk=None):
    """The values of trace `trace` of every sweep of a series as a lazy dask.array of float64, sweeps × samples.

    The values are those of ``Series.array``: physical units times `factor`, averaged in blocks of `compression`
    samples; sweeps shorter than the longest (or without the trace) are padded with NaN. Each chunk is a block of
    `sweeps_per_chunk` whole sweeps (by default as many as make about 16 MiB; 1 gives one chunk per sweep), read
    when it is computed by a task that opens the recording at `path`: on a cluster, the workers must see the file
    at that path. Indices count from 0. The shape is read from the recording now; the samples only when computed.
    """
    import dask.array
    import numpy
    from dask.base import tokenize
    from dask.highlevelgraph import HighLevelGraph

    if sweeps_per_chunk is not None and sweeps_per_chunk < 1:
        raise ValueError("sweeps_per_chunk must be at least 1, not %r" % (sweeps_per_chunk,))
    path = os.path.abspath(path)
    with _recording.open(path) as rec:
        chosen = rec.groups[group].series[series]
        trace = chosen.traces[trace].index
        lengths = _sweep_lengths(chosen, chosen.sweeps, trace, compression)
        group, series = chosen.group.index, chosen.index
    width = max(lengths, default=0)
    if not lengths:
        return dask.array.from_array(numpy.empty((0, width)))
    per = sweeps_per_chunk or max(1, CHUNK_BYTES // max(1, 8 * width))
    blocks = [(first, min(per, len(lengths) - first)) for first in range(0, len(lengths), per)]
    request = (path, group, series, trace, compression, float(factor), width)
    name = "fenwick-series-" + tokenize(request, _files.file_state(path), per)
    layer = {(name, k, 0): (_read_block,) + request + (first, count) for k, (first, count) in enumerate(blocks)}
    graph = HighLevelGraph.from_collections(name, layer, dependencies=())
    chunks = (tuple(count for _, count in blocks), (width,))
    return dask.array.Array(graph, name, chunks, dtype=numpy.float64, meta=numpy.empty((0, 0)))


def _sweep_lengths(series, sweeps, trace, compression):
    """Values that each of the series' `sweeps` gives of the trace with `compression` (0 for a sweep without it):
    Tiller's value counts, which the data file bounds, as Series.array takes them."""
    from .. import _loads

    rec, (g, s) = series._rec, series._indices()
    return [_loads.value_count(rec, _loads.request(rec, g, s, sweep.index, trace, compression, 1.0))
            if trace < len(sweep.traces) and sweep.traces[trace].sample_count else 0 for sweep in sweeps]


def _read_block(path, group, series, trace, compression, factor, width, first, count):
    """The task: sweeps first .. first + count - 1 of the series, one row each, NaN after each sweep's values."""
    import numpy

    block = numpy.full((count, width), numpy.nan)
    with _recording.open(path) as rec:
        series = rec.groups[group].series[series]
        sweeps = series.sweeps[first:first + count]  # only the block's: each task counts its own sweeps
        for row, (sweep, length) in enumerate(zip(sweeps, _sweep_lengths(series, sweeps, trace, compression))):
            if length:
                sweep.load(trace, compression, factor, out=block[row, :length])
    return block
