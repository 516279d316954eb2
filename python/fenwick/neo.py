"""neo's RawIO and IO for HEKA recordings: PatchMaster bundles and sibling layouts, and Pulse data sets.

    from fenwick.neo import FenwickIO
    blocks = FenwickIO("cell1.dat").read()        # every series, one neo.Block each
    signal = blocks[0].segments[0].analogsignals[0]

`FenwickRawIO(filename, exact=False)` is a neo.rawio.BaseRawIO, `FenwickIO(filename, exact=False)` its neo.io
(BaseFromRaw: blocks, segments, lazy loading, time slices). `FenwickIO(...).read()` returns every block;
`read_block()` gives the first block only (the recording's first series), as neo defines it, and
`read_block(block_index=k)` the series k counted over all groups.

The mapping (see fenwick/_neo_layout.py): one block per series, one segment per sweep, starting at the sweep's
time after the series' first sweep rounded to the series' sampling grid (the exact time is the segment's
annotation `time_since_first_sweep`); signal streams of the traces stored alike, and the stimulus command as
streams of their own, named by their channels ("I-mon, V-mon"), unique in a file; sweep and trace markers as
events; stored stimulus segments as epochs, cut at the end of the sweep's data. Parameter annotations carry their
units (quantities). Raw samples are the stored samples (int16, int32, float32 or float64), each channel's
gain the scale of its samples: a trace whose scale changes (the amplifier's gain was changed) is another channel,
so that a channel's gain holds in the whole file. A format code that stores nothing, or a scale that is not a
number, gives the library's values as float64 with gain 1; so does every trace with `exact=True`, so that neo's
rescaled values are the package's `load` bit for bit. neo scales raw samples itself in plain double precision,
which may differ from the library's values by one unit in the last place.

Importing this module imports neo; `import fenwick` does not.
"""

import collections
import functools
import operator
import os
import threading

try:
    import numpy
    import quantities as pq
    from neo.core import Group
    from neo.io.basefromrawio import BaseFromRaw
    from neo.rawio import baserawio
except ImportError as e:  # pragma: no cover - the message is the point
    raise ImportError("fenwick.neo needs neo and NumPy (Debian: python3-neo, python3-quantities)") from e

from . import _neo_layout as layout
from ._recording import open as open_recording
from ._table import gain_V_per_A
from ._tiller import SampleFormat

__all__ = ["FenwickRawIO", "FenwickIO"]

_STORED_DTYPES = {
    SampleFormat.INT16: "int16",
    SampleFormat.INT32: "int32",
    SampleFormat.FLOAT32: "float32",
    SampleFormat.FLOAT64: "float64",
}

_SWEEP_TIME_BASE = 3  # marker times counted from the start of their own sweep


def _header_table(rows, dtype):
    """One of neo's header tables from rows of {field: value}; fields that a neo version adds and the rows do not
    name (the signal buffers of newer versions) stay empty."""
    table = numpy.zeros(len(rows), dtype=dtype)
    for index, row in enumerate(rows):
        for field, value in row.items():
            table[field][index] = value
    return table


def _chunk_bounds(i_start, i_stop, size):
    """The samples start..stop of a chunk; a chunk that ends before it starts is empty."""
    start = 0 if i_start is None else int(i_start)
    stop = size if i_stop is None else int(i_stop)
    if not (0 <= start <= size and 0 <= stop <= size):
        raise IndexError("samples %d to %d are outside the signal's %d samples" % (start, stop, size))
    return start, max(start, stop)


class _OnDemand(collections.abc.Sequence):
    """Annotation dicts, one per block or segment, each completed when it is first read: parse_header stays quick
    on recordings of many thousand sweeps."""

    def __init__(self, items, complete):
        self._items = items
        self._complete = complete
        self._done = [False] * len(items)

    def __len__(self):
        return len(self._items)

    def __getitem__(self, index):
        if isinstance(index, slice):
            return [self[k] for k in range(*index.indices(len(self)))]
        item = self._items[index]
        if not self._done[index]:
            self._complete(index % len(self._items), item)
            self._done[index] = True
        return item


class _Commands:
    """The stimulus commands of the sweeps read last. A command has no ranges: it is made whole once per sweep
    and channel, and chunks are cut from it (a chunk of the whole command is made in place)."""

    def __init__(self, sweeps_kept=2):
        self._kept = collections.OrderedDict()
        self._sweeps_kept = sweeps_kept
        self._lock = threading.Lock()

    def get(self, segment, channel):
        with self._lock:
            commands = self._kept.get(segment)
            if commands is not None:
                self._kept.move_to_end(segment)
                if channel in commands:
                    return commands[channel]
        command = segment.sweep.stimulus(channel, as_numpy=True)
        with self._lock:
            self._kept.setdefault(segment, {})[channel] = command
            while len(self._kept) > self._sweeps_kept:
                self._kept.popitem(last=False)
        return command

    def read(self, segment, channel, start, count, out, whole):
        if whole:  # made straight into the chunk
            segment.sweep.stimulus(channel, out=out)
        else:
            out[:] = self.get(segment, channel)[start:start + count]


def _read_stored(segment, member, start, count, out, whole):
    segment.sweep.stored(member, start=start, count=count, out=out)


def _read_values(segment, member, start, count, out, whole):
    segment.sweep.load(member, start=start, count=count, out=out)


class _Signals:
    """How one stream's chunks are made: the dtype of its raw samples, each channel's gain, and the reader of one
    channel's range."""

    def __init__(self, stream, exact, commands):
        self.stream = stream
        count = len(stream.channels)
        self.rows = range(count)  # the rows of a chunk of every channel
        if stream.kind == layout.STIMULUS:
            self.dtype, self.gains, self.read = "float64", [1.0] * count, commands.read
            return
        if exact or not stream.finite_scales or stream.sample_format not in _STORED_DTYPES:
            self.dtype, self.gains, self.read = "float64", [1.0] * count, _read_values
        else:
            self.dtype, self.gains, self.read = _STORED_DTYPES[stream.sample_format], stream.scales, _read_stored

    def chunk(self, segment, part, start, stop, channel_indexes):
        rows = self.rows
        if channel_indexes is not None:
            rows = numpy.atleast_1d(numpy.arange(len(rows))[channel_indexes])
        chunk = numpy.empty((len(rows), stop - start), dtype=self.dtype)
        if stop > start:
            whole = start == 0 and stop == part.size
            members, read = part.members, self.read
            for out, row in zip(chunk, rows):
                read(segment, members[row], start, stop - start, out, whole)
        return chunk.T


class FenwickRawIO(baserawio.BaseRawIO):
    """neo's RawIO for a HEKA recording: a PatchMaster bundle, a PatchMaster data file with sibling ".pul" and
    ".pgf" files, or a Pulse data set (any of its files may be named).

    exact=True hands neo the library's values (float64, gain 1) for every trace instead of the stored samples.
    The recording stays open (read-only, with a shared lock) until close() or until the reader is collected.
    """

    extensions = ["dat", "pul", "pgf"]
    rawmode = "multi-file"
    name = "FenwickRawIO"
    description = "HEKA PatchMaster and Pulse recordings, through the fenwick package (libtiller)"

    def __init__(self, filename="", exact=False):
        baserawio.BaseRawIO.__init__(self)
        self.filename = os.fsdecode(os.fspath(filename))
        self.exact = bool(exact)
        self._recording = None

    def close(self):
        """Closes the recording; the reader cannot read after that."""
        if self._recording is not None:
            self._recording.close()

    def _source_name(self):
        return self.filename

    # -- the header
    def _parse_header(self):
        if self._recording is None:
            self._recording = open_recording(self.filename)
            self._recording.time_base = _SWEEP_TIME_BASE
        self._layout = layout.Layout(self._recording)
        commands = _Commands()
        self._signals = [_Signals(stream, self.exact, commands) for stream in self._layout.streams]
        self._event_channels = self._event_channel_rows()
        self._contents = {}
        self.header = {
            "nb_block": len(self._layout.blocks),
            "nb_segment": [len(block.segments) for block in self._layout.blocks],
            "signal_streams": _header_table([{"name": s.name, "id": s.id} for s in self._layout.streams],
                                            baserawio._signal_stream_dtype),
            "signal_channels": _header_table(self._signal_channel_rows(), baserawio._signal_channel_dtype),
            "spike_channels": _header_table([], baserawio._spike_channel_dtype),
            "event_channels": _header_table(self._event_channels, baserawio._event_channel_dtype),
        }
        buffer_dtype = getattr(baserawio, "_signal_buffer_dtype", None)
        if buffer_dtype is not None:  # newer neo: no stream here lies in a buffer of neo's own
            self.header["signal_buffers"] = _header_table([], buffer_dtype)
        self._generate_minimal_annotations()
        self._annotate_blocks()

    def _signal_channel_rows(self):
        rows = []
        for signals in self._signals:
            stream = signals.stream
            for channel, gain in zip(stream.channels, signals.gains):
                rows.append({"name": channel.name, "id": channel.id, "sampling_rate": stream.rate,
                             "dtype": signals.dtype, "units": channel.units, "gain": gain, "offset": 0.0,
                             "stream_id": stream.id})
        return rows

    def _event_channel_rows(self):
        """The event and epoch channels that hold something in the file: the markers that are set somewhere
        (Pulse data sets store none), the stimulus channels with epochs somewhere."""
        rows, self._event_sources = [], []
        for name, present in (("sweep markers", self._layout.sweep_markers),
                              ("trace markers", self._layout.trace_markers)):
            if present:
                rows.append({"name": name, "id": name, "type": "event"})
                self._event_sources.append(name)
        for channel in sorted(self._layout.epoch_channels):
            rows.append({"name": "stimulus %d" % channel, "id": "stimulus %d" % channel, "type": "epoch"})
            self._event_sources.append(channel)
        return rows

    # -- annotations
    def _annotate_blocks(self):
        self.raw_annotations["blocks"] = _OnDemand(self.raw_annotations["blocks"], self._annotate_block)

    def _annotate_block(self, index, annotations):
        annotations.update(_series_annotations(self._layout.blocks[index].series))
        annotations["segments"] = _OnDemand(annotations["segments"], functools.partial(self._annotate_segment, index))

    def _annotate_segment(self, block_index, seg_index, annotations):
        segment = self._segment(block_index, seg_index)
        annotations.update(_sweep_annotations(segment))
        annotations["signals"] = [_with_arrays(base, *self._channel_arrays(segment, signals.stream),
                                               stimulus=signals.stream.kind == layout.STIMULUS)
                                  for base, signals in zip(annotations["signals"], self._signals)]
        annotations["events"] = [_with_arrays(base, found.annotations)
                                 for base, found in zip(annotations["events"], self._contents_of(segment)[0])]

    def _channel_arrays(self, segment, stream):
        """Each channel's holding level and zero offset in this segment (none where the sweep lacks the stream),
        and the unit of the holding levels: "V" where they are volts (the commands in volts, traces recorded in a
        voltage-clamp mode), else "" (the files give them no unit). neo keeps no units in array annotations:
        the zero offsets are in the signal's own unit."""
        part = segment.parts.get(stream.index)
        if part is None:
            return {}, {"holding_units": ""}
        if stream.kind == layout.STIMULUS:
            holding = [segment.sweep.stimulus_channel(c).holding for c in part.members]
            units = stream.channels[0].units
            return {"holding": holding, "zero_offset": [0.0] * len(holding)}, {"holding_units": units}
        traces = [segment.sweep.traces[t] for t in part.members]
        clamped = all(getattr(t.mode, "voltage_clamp", False) for t in traces)
        return ({"holding": [t.holding for t in traces], "zero_offset": [t.zero_offset for t in traces]},
                {"holding_units": "V" if clamped else ""})

    # -- segments, events and epochs
    def _segment(self, block_index, seg_index):
        block = self._layout.blocks[_checked_index(block_index, len(self._layout.blocks), "block_index", "blocks")]
        return block.segments[_checked_index(seg_index, len(block.segments), "seg_index", "segments")]

    def _contents_of(self, segment):
        """(events of every event channel, (t_start, t_stop)) of a segment, worked out when first asked for."""
        contents = self._contents.get(segment)
        if contents is None:
            markers = layout.marker_events(segment) if self._recording.library == "fenwick" else None
            found = []
            for source in self._event_sources:
                if source == "sweep markers":
                    found.append(markers[0])
                elif source == "trace markers":
                    found.append(markers[1])
                else:
                    found.append(layout.stimulus_epochs(segment, source))
            contents = (found, layout.span(segment, self._layout.streams, found))
            self._contents[segment] = contents
        return contents

    def _segment_t_start(self, block_index, seg_index):
        return self._contents_of(self._segment(block_index, seg_index))[1][0]

    def _segment_t_stop(self, block_index, seg_index):
        return self._contents_of(self._segment(block_index, seg_index))[1][1]

    def _event_count(self, block_index, seg_index, event_channel_index):
        return len(self._contents_of(self._segment(block_index, seg_index))[0][event_channel_index].times)

    def _get_event_timestamps(self, block_index, seg_index, event_channel_index, t_start, t_stop):
        found = self._contents_of(self._segment(block_index, seg_index))[0][event_channel_index]
        times = numpy.asarray(found.times, dtype="float64")
        keep = numpy.ones(times.shape, dtype=bool)
        if t_start is not None:
            keep &= times >= t_start
        if t_stop is not None:
            keep &= times <= t_stop
        durations = None if found.durations is None else numpy.asarray(found.durations, dtype="float64")[keep]
        return times[keep], durations, numpy.asarray(found.labels, dtype="U")[keep]

    def _rescale_event_timestamp(self, event_timestamps, dtype, event_channel_index=None):
        return event_timestamps.astype(dtype)

    def _rescale_epoch_duration(self, raw_duration, dtype, event_channel_index=None):
        return raw_duration.astype(dtype)

    # -- signals
    def _get_signal_size(self, block_index, seg_index, stream_index):
        part = self._segment(block_index, seg_index).parts.get(stream_index)
        return 0 if part is None else part.size

    def _get_signal_t_start(self, block_index, seg_index, stream_index):
        segment = self._segment(block_index, seg_index)
        part = segment.parts.get(stream_index)
        if part is None:
            return self._segment_t_start(block_index, seg_index)
        return segment.offset + part.x_start

    def _get_analogsignal_chunk(self, block_index, seg_index, i_start, i_stop, stream_index, channel_indexes):
        segment = self._segment(block_index, seg_index)
        part = segment.parts.get(stream_index)
        start, stop = _chunk_bounds(i_start, i_stop, 0 if part is None else part.size)
        return self._signals[stream_index].chunk(segment, part, start, stop, channel_indexes)


class FenwickIO(FenwickRawIO, BaseFromRaw):
    """neo's IO for a HEKA recording (see FenwickRawIO): read() gives every series as a neo.Block; read_block()
    the first series only (read_block(block_index=k) series k, counted over all groups); lazy=True gives proxy
    objects that load what they are asked for.

    A segment's analogsignals are the signals its sweep holds: the streams that the sweep lacks (size 0 in the
    RawIO) are left out, so that time slices of segments work; a block's groups gather each stream's signals over
    the segments that hold it.
    """

    name = "FenwickIO"
    description = FenwickRawIO.description
    extensions = FenwickRawIO.extensions
    _prefered_signal_group_mode = "group-by-same-units"

    def __init__(self, filename, exact=False):
        """Opens the recording `filename` (any of its files: ".dat", ".pul", ".pgf") for reading; exact=True hands
        neo the library's values (float64, gain 1) instead of the stored samples. Raises fenwick.RecordingError
        (a FileNotFoundError, a fenwick.FormatError, ...) where the recording does not open."""
        FenwickRawIO.__init__(self, filename=filename, exact=exact)
        self._reading = threading.local()
        BaseFromRaw.__init__(self, self.filename)

    def read_all_blocks(self, lazy=False, **kargs):
        """Every block of the recording (read() returns this)."""
        return [self.read_block(block_index=index, lazy=lazy, **kargs) for index in range(self.block_count())]

    def read_block(self, block_index=0, lazy=False, create_group_across_segment=None, signal_group_mode=None,
                   **kargs):
        """One block: by default the first, the recording's first series (neo's read_block); block_index=k gives
        series k counted over all groups (negative from the end; IndexError, naming the count, beyond). read()
        gives them all."""
        block_index = _checked_index(block_index, self.block_count(), "block_index", "blocks")
        grouping = _grouping(create_group_across_segment)
        block = BaseFromRaw.read_block(self, block_index=block_index, lazy=lazy,
                                       create_group_across_segment=dict(grouping, AnalogSignal=False),
                                       signal_group_mode=signal_group_mode, **kargs)
        if grouping["AnalogSignal"]:
            groups = self._signal_groups(block, signal_group_mode or self._prefered_signal_group_mode)
            block.groups = groups + list(block.groups)  # neo puts the signals' groups first
            block.create_many_to_one_relationship()
        return block

    def read_segment(self, block_index=0, seg_index=0, **kargs):
        """One segment (sweep `seg_index` of series `block_index`; negative from the end, IndexError beyond),
        with the signals its sweep holds and the events and epochs it has (none empty); ``time_slice=(t0, t1)``
        reads that time only (see neo's BaseFromRaw.read_segment for the other arguments)."""
        block_index = _checked_index(block_index, self.block_count(), "block_index", "blocks")
        seg_index = _checked_index(seg_index, self.segment_count(block_index), "seg_index", "segments")
        self._reading.segment = (block_index, seg_index)
        try:
            segment = BaseFromRaw.read_segment(self, block_index=block_index, seg_index=seg_index, **kargs)
        finally:
            self._reading.segment = None
        counts = [self.event_count(block_index, seg_index, k) for k in range(self.event_channels_count())]
        kinds = list(self.header["event_channels"]["type"])
        held = [count for count, kind in zip(counts, kinds) if kind == b"event"]
        segment.events = [e for e, count in zip(segment.events, held) if count]
        held = [count for count, kind in zip(counts, kinds) if kind == b"epoch"]
        segment.epochs = [e for e, count in zip(segment.epochs, held) if count]
        return segment

    def get_sub_signal_streams(self, signal_group_mode="group-by-same-units"):
        """The sub-streams neo makes one AnalogSignal of: with "group-by-same-units", one per unit of each stream,
        named by its channels ("I-mon"; unique in the file); while a segment is read, only those that its sweep
        holds."""
        if signal_group_mode == "group-by-same-units":
            sub_streams = []
            for stream in self._layout.streams:
                for positions, name in stream.sub_streams:
                    inner = None if len(positions) == len(stream.channels) else numpy.asarray(positions)
                    sub_streams.append((stream.index, inner, name))
        else:
            sub_streams = BaseFromRaw.get_sub_signal_streams(self, signal_group_mode)
        segment = getattr(self._reading, "segment", None)
        if segment is None:
            return sub_streams
        return [sub for sub in sub_streams if self.get_signal_size(*segment, sub[0]) > 0]

    def _signal_groups(self, block, signal_group_mode):
        """One neo.Group per sub-stream that some segment of the block holds, with its signals in segment order."""
        groups = []
        for stream_index, _, name in self.get_sub_signal_streams(signal_group_mode):
            stream_id = self.header["signal_streams"][stream_index]["id"]
            signals = [signal for segment in block.segments for signal in segment.analogsignals
                       if signal.annotations.get("stream_id") == stream_id and signal.name == name]
            if signals:
                group = Group(name=name, stream_id=stream_id)
                group.add(*signals)
                groups.append(group)
        return groups


def _grouping(create_group_across_segment):
    """neo's create_group_across_segment as a dict of the four kinds (read_block's rules)."""
    kinds = ("AnalogSignal", "SpikeTrain", "Event", "Epoch")
    if create_group_across_segment is None:
        return {"AnalogSignal": True, "SpikeTrain": False, "Event": False, "Epoch": False}
    if isinstance(create_group_across_segment, bool):
        return {kind: create_group_across_segment for kind in kinds}
    if isinstance(create_group_across_segment, dict):
        return {kind: create_group_across_segment.get(kind, False) for kind in kinds}
    raise ValueError("create_group_across_segment must be bool or dict")


def _with_arrays(base, arrays, plain=None, **more):
    """A copy of an annotation dict with more annotations and array annotations (one value per channel or per
    event)."""
    annotations = dict(base, **(plain or {}), **more)
    merged = dict(base.get("__array_annotations__", {}))
    merged.update({name: numpy.asarray(values) for name, values in arrays.items()})
    annotations["__array_annotations__"] = merged
    return annotations


def _checked_index(index, count, what, things):
    """An index of a block or segment, negative from the end; IndexError, naming the count, outside."""
    index = operator.index(index)
    if not -count <= index < count:
        raise IndexError("%s %d is out of range: the recording has %d %s" % (what, index, count, things))
    return index + count if index < 0 else index


def _quantity(value, units):
    """A value with its unit; None where there is no value."""
    return None if value is None else pq.Quantity(value, units)


def _clamped(node):
    mode = layout.optional(node, "mode")
    return getattr(mode, "voltage_clamp", False)


def _level(value, clamped):
    """A holding level or stimulus voltage: volts in the voltage-clamp modes; elsewhere the files store no unit."""
    return _quantity(value, "V" if clamped else pq.dimensionless)


def _series_annotations(series):
    optional = layout.optional
    mode = optional(series, "mode")
    gain = gain_V_per_A(series) if series.sweeps else float("nan")
    rs = optional(series, "rs")
    return {"name": series.name, "group": series.group.label, "group_index": series.group.index,
            "series_index": series.index, "rec_datetime": optional(series, "time"),
            "recording_mode": getattr(mode, "label", None),
            "holding": _level(optional(series, "holding"), _clamped(series)),
            "sampling_rate": _quantity(optional(series, "sampling_rate"), "Hz"),
            "bandwidth": _quantity(optional(series, "bandwidth"), "Hz"),
            "gain": None if gain != gain else pq.Quantity(gain, pq.V / pq.A),
            "rs": None if not rs else pq.Quantity(rs, pq.ohm),
            "temperature": _quantity(optional(series, "temperature"), pq.degC)}


def _sweep_annotations(segment):
    sweep = segment.sweep
    optional = layout.optional
    trace = sweep.traces[0] if len(sweep.traces) else None
    return {"name": sweep.name, "sweep_index": sweep.index, "sweep_number": sweep.number,
            "rec_datetime": optional(sweep, "time"), "seconds": pq.Quantity(sweep.seconds, pq.s),
            "time_since_first_sweep": pq.Quantity(segment.exact_offset, pq.s),
            "voltage": _level(optional(sweep, "voltage"), trace is not None and _clamped(trace)),
            "temperature": _quantity(optional(sweep, "temperature"), pq.degC)}
