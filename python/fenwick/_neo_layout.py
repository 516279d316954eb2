"""How a recording appears in neo's model, worked out from the package's objects (neo is not imported here;
fenwick.neo builds neo's header from this and reads through it).

- One block per series (in the order of the groups and their series), one segment per sweep.
- Signal streams: within a sweep, the traces that share their sampling rate, x start, length and stored sample
  format form one part; a stream is such a part's rate, format, channels (trace index, name, unit) and each
  channel's scale. Lengths and x starts are not part of a stream, since neo gives each segment its own size and
  t_start: a series whose sweeps differ in length, or several series of different lengths, keep one stream. A
  scale is, since neo gives each channel one gain for the whole file: where a trace's scale changes (the
  amplifier's gain was changed), its samples are those of another channel. A stream that a sweep does not hold
  has size 0 there; a sweep that holds fewer (or other) traces than another makes a stream of its own, so that
  every trace of every sweep is in exactly one stream. A length is what the data file holds of the trace (Tiller's
  count), never more.
- The command of each stimulus channel that can be rebuilt is a stream of its own kind, with one channel per
  stimulus channel.
- Names, of one form in every file: a channel is its trace's name ("I-mon"; Pulse: "trace 0") or "stimulus N"; a
  stream, and each signal neo makes of a stream's channels of one unit, are their channels' names joined
  ("I-mon, V-mon"), shortened to "first … last (N channels)" where that would not fit neo's 64 characters. A
  stream whose channels an earlier stream of the file has gets a suffix " (2)", " (3)", ..., and so do its
  signals ("I-mon (2)"). Stream names are unique in a file, channel names within their stream.
- Times: a segment starts at its sweep's stored seconds minus those of its series' first sweep, rounded to the
  sampling grid of the series (a whole number of the first sweep's sampling intervals), so that sweeps of equal
  length give slices of equal length for the same window relative to their segment's start; the exact offset
  is kept in the segment's annotations. A stream starts there plus its traces' x start; the stimulus starts with
  the sweep's first trace (its x start), as its command has one value per sample of that trace.
- Events: the sweep markers and the trace markers that are set (not 0), at their time in the sweep; epochs: the
  stored segments of each stimulus channel where the stimulus can be rebuilt, cut at the end of the sweep's data
  (annotation `cut`). Event and epoch channels that hold nothing in the whole file are left out.
"""

import collections
import ctypes
import math

from ._errors import RecordingError
from ._nodes import sample_format_of
from ._tiller import SampleFormat

TRACES = "traces"
STIMULUS = "stimulus"

# neo's header keeps names of at most this many characters.
NAME_WIDTH = 64

# One channel of a stream: `member` is the trace index (traces) or the stimulus channel (stimulus) in the sweep;
# `id` is unique in the stream.
Channel = collections.namedtuple("Channel", "member id name units")

# The events of one event or epoch channel in one segment: times and durations (None for events) in seconds,
# labels, and array annotations (name -> list, one value per event).
Events = collections.namedtuple("Events", "times durations labels annotations")


def optional(node, name):
    """A parameter that a node may lack or refuse (a series without sweeps, a Pulse sweep): None then."""
    try:
        return getattr(node, name, None)
    except (RecordingError, ValueError):
        return None


def joined_name(names, suffix=""):
    """Names joined ("I-mon, V-mon") and the suffix, or a shorter form where that would not fit neo's header."""
    names = list(names) or [""]
    width = NAME_WIDTH - len(suffix)
    for name in (", ".join(names), "%s … %s (%d channels)" % (names[0], names[-1], len(names)),
                 "%s … (%d channels)" % (names[0][:max(width - 20, 1)], len(names))):
        if len(name) <= width:
            return name + suffix
    return names[0][:width] + suffix


def suffix_of(number):
    """The suffix of the number-th stream of one name: none for the first, " (2)", " (3)", ... after it."""
    return "" if number == 1 else " (%d)" % number


class Part:
    """What a stream holds in one segment: its channels' members there, its size and its start in the sweep."""

    __slots__ = ("members", "size", "x_start")

    def __init__(self, members, size, x_start):
        self.members = members
        self.size = size
        self.x_start = x_start


class Stream:
    """One signal stream: its kind (TRACES or STIMULUS), sampling rate, stored format (traces), channels and the
    scale of each channel's samples; its name, and its sub-streams: (channel positions, name) per unit, in the
    order of their first channel."""

    def __init__(self, index, kind, rate, sample_format, channels, scales):
        self.index = index
        self.kind = kind
        self.rate = rate
        self.sample_format = sample_format
        self.channels = channels
        self.scales = scales
        self.name = joined_name(c.name for c in channels)
        self.suffix = ""
        self.sub_streams = []

    @property
    def id(self):
        return str(self.index)

    @property
    def finite_scales(self):
        """Whether every channel's scale is a number (a raw sample times it is a value)."""
        return all(math.isfinite(scale) for scale in self.scales)

    def units_groups(self):
        """The positions of the stream's channels of each unit, in the order of the units' first channel."""
        groups = collections.OrderedDict()
        for position, channel in enumerate(self.channels):
            groups.setdefault(channel.units, []).append(position)
        return list(groups.values())


class SegmentLayout:
    """One sweep as a neo segment: its time offset in the block (on the series' sampling grid) and its exact
    offset, its parts (stream index -> Part), its stimulus channels (those whose segments can be rebuilt, with the
    segments already asked for) and where its data ends."""

    __slots__ = ("sweep", "offset", "exact_offset", "parts", "stimulus_start", "data_end", "stimulus_channels",
                 "segments")

    def __init__(self, sweep, offset, exact_offset, held, info):
        """`info` is the info of the sweep's first trace (None without traces), `held` what the data file holds
        of each trace."""
        self.sweep = sweep
        self.offset = offset
        self.exact_offset = exact_offset
        self.parts = {}
        self.stimulus_start = offset + (info.x_start if info is not None else 0.0)
        self.data_end = self.stimulus_start + (held[0] * info.x_interval if info is not None and held else 0.0)
        self.stimulus_channels = ()
        self.segments = {}  # stimulus channel -> its segments, filled where they are asked for


class _Shape:
    """What the layout makes of the sweeps whose traces store the same rates, x starts, lengths, formats, scales,
    names, units, stimulus channels and modes, and whose stimulation is the same: the stream and the members of
    each of their trace parts, and what Layout._commands_part made of each set of command lengths where every
    command is rebuilt. Asked of every sweep, so that its parts and streams are worked out once per kind of
    sweep."""

    __slots__ = ("trace_streams", "commands")

    def __init__(self):
        self.trace_streams = []  # (stream index, members), in the order of the parts
        self.commands = {}       # the commands' lengths (a tuple) -> what Layout._commands_part made of them


class BlockLayout:
    __slots__ = ("series", "segments")

    def __init__(self, series):
        self.series = series
        self.segments = []


def on_grid(offset, interval):
    """An offset rounded to a whole number of sampling intervals (as it is where there is no usable interval; 0 for
    an offset that is no number)."""
    if not math.isfinite(offset):
        return 0.0
    if interval > 0 and math.isfinite(interval):
        steps = round(offset / interval)
        return steps * interval
    return offset


class Layout:
    """The blocks, segments and streams of a recording, and which event and epoch channels hold anything."""

    def __init__(self, recording):
        self.blocks = []
        self.streams = []
        self._keys = {}
        self._channel_counts = {}  # stimulation (StimIndex) -> its number of channels, or None
        self._units = {}           # (stimulation, the traces' StimChannel and mode) -> the commands' units
        self._shapes = {}          # what a sweep's traces store (see _shape) -> its _Shape
        self.epoch_channels = set()  # stimulus channels with an epoch in some segment
        for group in recording.groups:
            for series in group.series:
                self.blocks.append(self._block(series))
        self.sweep_markers, self.trace_markers = _markers_set(recording)
        self._name_streams()

    def _block(self, series):
        block = BlockLayout(series)
        sweeps = series.sweeps
        first = sweeps[0] if sweeps else None
        origin = first.seconds if first is not None else 0.0
        first_trace = first._trace_info(0) if first is not None else None
        interval = first_trace.x_interval if first_trace is not None else 0.0
        traces = series._rec._tree.traces
        with series._rec._entered() as address:  # entered once for the stimulus of every sweep
            for sweep, held in zip(sweeps, series._held_counts()):
                info = sweep._values()
                infos = [traces[t] for t in range(info.first_trace, info.first_trace + info.trace_count)]
                exact = info.time - origin
                segment = SegmentLayout(sweep, on_grid(exact, interval), exact, held, infos[0] if infos else None)
                shape = self._shape(sweep, held, infos, segment.parts)
                self._stimulus_part(sweep, segment, held, infos, shape, address)
                block.segments.append(segment)
        return block

    def _shape(self, sweep, held, infos, parts):
        """The sweep's _Shape, found from what its traces store, and its trace parts in `parts`."""
        key = (sweep._values().stim_index,
               tuple((i.sampling_rate, i.x_start, h, i.format, i.scale, i.label, i.y_unit, i.stim_channel,
                      i.recording_mode) for i, h in zip(infos, held)))
        shape = self._shapes.get(key)
        if shape is None:
            shape = _Shape()
            for trace_key, part in _trace_parts(sweep, held):
                index = self._stream(trace_key).index
                shape.trace_streams.append((index, part.members))
                parts[index] = part
            self._shapes[key] = shape
            return shape
        for index, members in shape.trace_streams:  # the part's length and x start are those of its first trace
            parts[index] = Part(members, held[members[0]], infos[members[0]].x_start)
        return shape

    def _name_streams(self):
        """Unique names for the streams: the channels' names joined, with a suffix where an earlier stream has
        them; the signals of each stream's units are named by their channels, with the stream's suffix."""
        used, seen = set(), collections.Counter()
        for stream in self.streams:
            names = [channel.name for channel in stream.channels]
            key = ", ".join(names)
            while True:
                seen[key] += 1
                stream.suffix = suffix_of(seen[key])
                stream.name = joined_name(names, stream.suffix)
                if stream.name not in used:
                    break
            used.add(stream.name)
            for positions in stream.units_groups():
                stream.sub_streams.append((positions, joined_name([names[p] for p in positions], stream.suffix)))

    def _stimulus_part(self, sweep, segment, held, infos, shape, address):
        """The commands of the sweep's stimulus channels that can be rebuilt, as at most one part of `segment`;
        notes in `segment` the channels whose segments can be rebuilt, and in the layout those with epochs."""
        count = self._channels(sweep)
        if not count:
            return
        lengths = tuple(sweep._stimulus_lengths(range(count), points=held[0] if held else 0, address=address))
        found = shape.commands.get(lengths)
        if found is None:
            found = self._commands_part(sweep, segment, lengths, infos)
            if None not in lengths:  # every command rebuilt: so it is in every sweep of the shape with these lengths
                shape.commands[lengths] = found
        segment.stimulus_channels, index, commands, length = found
        if index is not None:
            segment.parts[index] = Part(list(commands), length, segment.stimulus_start - segment.offset)

    def _commands_part(self, sweep, segment, lengths, infos):
        """What _stimulus_part makes of the sweep's command `lengths` (None where one is not rebuilt): the channels
        whose segments can be rebuilt, the index of the commands' stream (None without commands), the channels
        whose commands are rebuilt and their length; notes in `segment` the segments asked for, and in the layout
        the channels with epochs."""
        commands, length = _commands(sweep, segment, lengths)
        for channel in segment.stimulus_channels:
            if channel in commands and length > 0 or channel not in commands and stimulus_epochs(segment, channel)[0]:
                self.epoch_channels.add(channel)
        index = None
        if commands and length > 0:
            rate = infos[0].sampling_rate  # the command is sampled as the sweep's first trace
            units = self._command_units(sweep, infos)
            channels = tuple(Channel(c, "stimulus %d" % c, "stimulus %d" % c, units.get(c, "")) for c in commands)
            index = self._stream((STIMULUS, rate, SampleFormat.FLOAT64, channels, (1.0,) * len(commands))).index
        return segment.stimulus_channels, index, tuple(commands), length

    def _command_units(self, sweep, infos):
        """Stimulus channel -> "V" for the channels that drove a trace recorded in a voltage-clamp mode. Which
        channel drove a trace follows from the trace's StimChannel in the sweep's stimulation: asked once for
        each such combination (`infos`: those of the sweep's traces)."""
        key = (sweep._values().stim_index, tuple((info.stim_channel, info.recording_mode) for info in infos))
        units = self._units.get(key)
        if units is None:
            units = {}
            for trace in sweep.traces:
                channel = trace.stimulus_channel
                if channel is not None and getattr(trace.mode, "voltage_clamp", False):
                    units[channel] = "V"
            self._units[key] = units
        return units

    def _channels(self, sweep):
        """The number of channels of the sweep's stimulation (asked once per stimulation), or None."""
        stimulation = sweep._values().stim_index  # PatchMaster's StimIndex; Pulse sweeps name theirs too
        if stimulation not in self._channel_counts:
            self._channel_counts[stimulation] = sweep.stimulus_channels or None
        return self._channel_counts[stimulation]

    def _stream(self, key):
        stream = self._keys.get(key)
        if stream is None:
            stream = Stream(len(self.streams), *key)
            self.streams.append(stream)
            self._keys[key] = stream
        return stream


def _markers_set(recording):
    """Whether any sweep marker, and any trace marker, of the recording is set (PatchMaster; Pulse stores none)."""
    if recording.library != "fenwick":
        return False, False
    tree = recording._tree
    return _any_set(tree.sweeps, 4), _any_set(tree.traces, 10)


def _any_set(infos, count):
    """Whether any of the `count` markers of the info structures is not 0 (read from their memory as doubles)."""
    if not len(infos):
        return False
    stride = ctypes.sizeof(infos._type_) // 8
    first = type(infos[0]).markers.offset // 8
    doubles = memoryview(infos).cast("B").cast("d")
    return any(any(doubles[first + k::stride]) for k in range(count))


def _unique_channel_names(names):
    """Channel names, with a suffix on each that an earlier channel of the part has."""
    names = list(names)
    if len(set(names)) == len(names):
        return names
    seen = collections.Counter()
    unique = []
    for name in names:
        seen[name] += 1
        unique.append(name + suffix_of(seen[name]))
    return unique


def _trace_parts(sweep, held):
    """The sweep's traces in parts of one rate, x start, length and format (in the order of their first trace),
    each as (stream key, Part); a trace's length is what the data file holds of it."""
    parts = collections.OrderedDict()
    for trace in sweep.traces:
        info = trace._values()  # the trace's parameters at once: this runs for every trace of the recording
        parts.setdefault((info.sampling_rate, info.x_start, held[trace.index], info.format), []).append(
            (trace.index, trace.name, trace.y_unit, info))
    keyed = []
    for (rate, x_start, length, _), traces in parts.items():
        names = _unique_channel_names(name for _, name, _, _ in traces)
        channels = tuple(Channel(index, str(index), name, unit) for (index, _, unit, _), name in zip(traces, names))
        scales = tuple(info.scale for _, _, _, info in traces)
        key = (TRACES, rate, sample_format_of(traces[0][3]), channels, scales)
        keyed.append((key, Part([index for index, _, _, _ in traces], length, x_start)))
    return keyed


def _commands(sweep, segment, lengths):
    """The sweep's stimulus channels whose command can be rebuilt, and the commands' length, from their `lengths`
    (None where a command is not rebuilt); notes in `segment` the channels whose segments can be rebuilt (with the
    segments where they were asked for)."""
    commands, with_segments = [], []
    length = 0
    for channel, rebuilt in enumerate(lengths):
        if rebuilt is not None:
            length = rebuilt
            commands.append(channel)
        else:
            segments = _segments_or_none(sweep, channel)
            if segments is None:
                continue
            segment.segments[channel] = segments
        with_segments.append(channel)
    segment.stimulus_channels = tuple(with_segments)
    return commands, length


def _segments_or_none(sweep, channel):
    try:
        return sweep.stimulus_segments(channel)
    except RecordingError:
        return None


# ---- Events, epochs and the time a segment spans (asked for when a segment is first read) -------------------------

def marker_events(segment):
    """The sweep markers that are set, then the trace markers that are set (two Events)."""
    sweep = segment.sweep
    times, labels = [], []
    for k, marker in enumerate(sweep.markers):
        if marker != 0.0:
            times.append(segment.offset + marker)
            labels.append("marker %d" % (k + 1))
    sweep_markers = Events(times, None, labels, {})
    times, labels, traces = [], [], []
    for trace in sweep.traces:
        for k, marker in enumerate(trace.markers):
            if marker != 0.0:
                times.append(segment.offset + marker)
                labels.append("%s marker %d" % (trace.name, k + 1))
                traces.append(trace.index)
    return sweep_markers, Events(times, None, labels, {"trace_index": traces})


EPOCH_ANNOTATIONS = ("level_start", "level_end", "segment_class", "cut")


def stimulus_epochs(segment, channel):
    """The stored segments of one stimulus channel in the sweep as epochs, each cut at the end of the sweep's data
    (none where they cannot be rebuilt)."""
    found = Events([], [], [], {name: [] for name in EPOCH_ANNOTATIONS})
    if channel not in segment.stimulus_channels:
        return found
    segments = segment.segments.get(channel)
    if segments is None:
        segments = segment.sweep.stimulus_segments(channel)
    end = segment.data_end
    for number, s in enumerate(segments, 1):
        start = segment.stimulus_start + s.start
        if not s.stored or not start < end:
            continue
        duration = min(s.duration, end - start)
        found.times.append(start)
        found.durations.append(duration)
        found.labels.append("segment %d" % number)
        found.annotations["level_start"].append(s.level_start)
        found.annotations["level_end"].append(s.level_end)
        found.annotations["segment_class"].append(s.segment_class.name.lower())
        found.annotations["cut"].append(duration < s.duration)
    return found


def span(segment, streams, events):
    """(start, stop) of a segment: from the sweep's start (or the earliest thing in it) to the end of the last of
    its signals, epochs and markers. A sweep that holds nothing lasts the least time there is."""
    starts, stops = [segment.offset], []
    for index, part in segment.parts.items():
        start = segment.offset + part.x_start
        rate = streams[index].rate
        starts.append(start)
        stops.append(start + part.size / rate if rate > 0 else start)
    for found in events:
        starts.extend(found.times)
        ends = found.times if found.durations is None else [t + d for t, d in zip(found.times, found.durations)]
        stops.extend(ends)
    start = min(starts)
    stop = max(stops, default=start)
    if not stop > start:
        stop = start + max(abs(start) * 2.0 ** -52, 5e-324)  # the next time after start, or later
    return start, stop
