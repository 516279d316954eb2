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
  every trace of every sweep is in exactly one stream.
- The command of each stimulus channel that can be rebuilt is a stream of its own kind, with one channel per
  stimulus channel.
- Times: the segment of a sweep starts at the sweep's stored seconds minus those of its series' first sweep (0
  for the first sweep); a stream starts there plus its traces' x start. The stimulus starts with the sweep's
  first trace (its x start), as its command has one value per sample of that trace.
- Events: the sweep markers and the trace markers that are set (not 0), at their time in the sweep; epochs: the
  segments of each stimulus channel, stored or not, where the stimulus can be rebuilt.
"""

import collections
import math

from ._errors import RecordingError
from ._nodes import sample_format_of
from ._tiller import SampleFormat

TRACES = "traces"
STIMULUS = "stimulus"

# Recording modes in which the amplifier clamps the voltage (inside out, cell attached, outside-out, whole-cell,
# V-Clamp): the command of a stimulus channel that drove a trace recorded so is a voltage, in volts. Other
# commands have no known unit.
VOLTAGE_CLAMP_MODES = frozenset({0, 1, 2, 3, 5})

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


class Part:
    """What a stream holds in one segment: its channels' members there, its size and its start in the sweep."""

    __slots__ = ("members", "size", "x_start")

    def __init__(self, members, size, x_start):
        self.members = members
        self.size = size
        self.x_start = x_start


class Stream:
    """One signal stream: its kind (TRACES or STIMULUS), sampling rate, stored format (traces), channels and the
    scale of each channel's samples."""

    def __init__(self, index, kind, rate, sample_format, channels, scales):
        self.index = index
        self.kind = kind
        self.rate = rate
        self.sample_format = sample_format
        self.channels = channels
        self.scales = scales

    @property
    def id(self):
        return str(self.index)

    @property
    def name(self):
        return ", ".join(channel.name for channel in self.channels)

    @property
    def finite_scales(self):
        """Whether every channel's scale is a number (a raw sample times it is a value)."""
        return all(math.isfinite(scale) for scale in self.scales)


class SegmentLayout:
    """One sweep as a neo segment: its time offset in the block, its parts (stream index -> Part) and its stimulus
    channels (those whose segments can be rebuilt, with the segments already asked for)."""

    __slots__ = ("sweep", "offset", "parts", "stimulus_start", "stimulus_channels", "segments")

    def __init__(self, sweep, offset):
        self.sweep = sweep
        self.offset = offset
        self.parts = {}
        traces = sweep.traces
        self.stimulus_start = offset + (traces[0].x_start if traces else 0.0)
        self.stimulus_channels = ()
        self.segments = {}  # stimulus channel -> its segments, filled where they are asked for


class BlockLayout:
    __slots__ = ("series", "segments")

    def __init__(self, series):
        self.series = series
        self.segments = []


class Layout:
    """The blocks, segments and streams of a recording."""

    def __init__(self, recording):
        self.blocks = []
        self.streams = []
        self._keys = {}
        self._channel_counts = {}  # stimulation (StimIndex) -> its number of channels, or None
        self._units = {}           # (stimulation, the traces' StimChannel and mode) -> the commands' units
        self.stimulus_channel_count = 0
        for group in recording.groups:
            for series in group.series:
                self.blocks.append(self._block(series))

    def _block(self, series):
        block = BlockLayout(series)
        sweeps = series.sweeps
        origin = sweeps[0].seconds if sweeps else 0.0
        for sweep in sweeps:
            segment = SegmentLayout(sweep, sweep.seconds - origin)
            for key, part in _trace_parts(sweep) + self._stimulus_parts(sweep, segment):
                segment.parts[self._stream(key).index] = part
            if segment.stimulus_channels:
                self.stimulus_channel_count = max(self.stimulus_channel_count, max(segment.stimulus_channels) + 1)
            block.segments.append(segment)
        return block

    def _stimulus_parts(self, sweep, segment):
        """The commands of the sweep's stimulus channels that can be rebuilt, as at most one (stream key, Part);
        notes in `segment` the channels whose segments can be rebuilt."""
        count = self._channels(sweep)
        if not count:
            return []
        commands, length = _commands(sweep, segment, count)
        if not commands or length == 0:
            return []
        rate = sweep.traces[0].sampling_rate  # the command is sampled as the sweep's first trace
        units = self._command_units(sweep)
        channels = tuple(Channel(c, "stimulus %d" % c, "stimulus %d" % c, units.get(c, "")) for c in commands)
        part = Part(commands, length, segment.stimulus_start - segment.offset)
        return [((STIMULUS, rate, SampleFormat.FLOAT64, channels, (1.0,) * len(commands)), part)]

    def _command_units(self, sweep):
        """Stimulus channel -> "V" for the channels that drove a trace recorded in a voltage-clamp mode. Which
        channel drove a trace follows from the trace's StimChannel in the sweep's stimulation: asked once for
        each such combination."""
        infos = [trace._values() for trace in sweep.traces]
        key = (sweep._values().stim_index, tuple((info.stim_channel, info.recording_mode) for info in infos))
        units = self._units.get(key)
        if units is None:
            units = {}
            for trace, info in zip(sweep.traces, infos):
                channel = trace.stimulus_channel
                if channel is not None and info.recording_mode in VOLTAGE_CLAMP_MODES:
                    units[channel] = "V"
            self._units[key] = units
        return units

    def _channels(self, sweep):
        """The number of channels of the sweep's stimulation (asked once per stimulation), or None."""
        stimulation = sweep._values().stim_index  # PatchMaster's StimIndex; Pulse sweeps name theirs too
        if stimulation not in self._channel_counts:
            try:
                self._channel_counts[stimulation] = sweep.stimulus_channels
            except RecordingError:
                self._channel_counts[stimulation] = None
        return self._channel_counts[stimulation]

    def _stream(self, key):
        stream = self._keys.get(key)
        if stream is None:
            stream = Stream(len(self.streams), *key)
            self.streams.append(stream)
            self._keys[key] = stream
        return stream


def _trace_parts(sweep):
    """The sweep's traces in parts of one rate, x start, length and format (in the order of their first trace),
    each as (stream key, Part)."""
    parts = collections.OrderedDict()
    for trace in sweep.traces:
        info = trace._values()  # the trace's parameters at once: this runs for every trace of the recording
        parts.setdefault((info.sampling_rate, info.x_start, info.point_count, info.format), []).append(
            (trace.index, trace.name, trace.y_unit, info))
    keyed = []
    for (rate, x_start, length, _), traces in parts.items():
        channels = tuple(Channel(index, str(index), name, unit) for index, name, unit, _ in traces)
        scales = tuple(info.scale for _, _, _, info in traces)
        key = (TRACES, rate, sample_format_of(traces[0][3]), channels, scales)
        keyed.append((key, Part([index for index, _, _, _ in traces], length, x_start)))
    return keyed


def _commands(sweep, segment, count):
    """The sweep's stimulus channels (of `count`) whose command can be rebuilt, and the commands' length; notes in
    `segment` the channels whose segments can be rebuilt (with the segments where they were asked for)."""
    commands, with_segments = [], []
    length = 0
    for channel, rebuilt in enumerate(sweep._stimulus_lengths(range(count))):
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


def stimulus_epochs(segment, channel):
    """The segments of one stimulus channel in the sweep, stored or not, as epochs (none where they cannot be
    rebuilt)."""
    if channel not in segment.stimulus_channels:
        return Events([], [], [], {name: [] for name in _EPOCH_ANNOTATIONS})
    segments = segment.segments.get(channel)
    if segments is None:
        segments = segment.sweep.stimulus_segments(channel)
    return Events([segment.stimulus_start + s.start for s in segments], [s.duration for s in segments],
                  ["segment %d" % (k + 1) for k in range(len(segments))],
                  {"level_start": [s.level_start for s in segments], "level_end": [s.level_end for s in segments],
                   "segment_class": [s.segment_class.name.lower() for s in segments],
                   "stored": [s.stored for s in segments]})


_EPOCH_ANNOTATIONS = ("level_start", "level_end", "segment_class", "stored")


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
