"""The stimulus of a sweep as Tiller rebuilds it: its channels, their segments and the command of each."""

import collections
import ctypes
import enum

from . import _abi, _arguments, _loads, _tiller
from ._errors import Status

StimulusChannel = collections.namedtuple(
    "StimulusChannel", "holding interval sample_count segment_count voltage_segment flags relative")
StimulusSegment = collections.namedtuple(
    "StimulusSegment", "start duration segment_class level_start level_end stored first_sample sample_count")


# A command that can be rebuilt, whose length is its sweep's first trace's points.
_REBUILT = object()


class SegmentClass(enum.IntEnum):
    """The classes of stimulus segments whose waveform is rebuilt (tiller_segment_class)."""

    CONSTANT = 0
    RAMP = 1


class Stimulus:
    """The stimulus members of a sweep (a node with _rec, _indices() and _trace_info())."""

    __slots__ = ()

    @property
    def stimulus_channels(self):
        """Number of stimulus channels of the sweep's stimulation."""
        count = ctypes.c_uint32()
        self._rec._call("tiller_stimulus_channel_count", *self._indices(), ctypes.byref(count))
        return count.value

    def stimulus_channel(self, channel=0):
        """What stimulus channel `channel` is: a StimulusChannel (holding level, interval and number of values of
        its command, its segments' count, the 1-based voltage segment, its stored flags, relative)."""
        info = _abi.TillerStimulusChannelInfo()
        self._rec._call("tiller_get_stimulus_channel_info", *self._indices(), _arguments.index(channel, "channel"),
                        ctypes.byref(info))
        return StimulusChannel(info.holding, info.interval, info.sample_count, info.segment_count,
                               info.voltage_segment, info.flags, bool(info.relative))

    def stimulus_segments(self, channel=0):
        """The segments of stimulus channel `channel` in this sweep, stored or not: a tuple of StimulusSegment
        (start and duration in seconds, class, level at start and at end, stored, first sample and samples)."""
        count = self.stimulus_channel(channel).segment_count
        segments = (_abi.TillerStimulusSegment * max(count, 1))()
        written = ctypes.c_uint32()
        self._rec._call("tiller_stimulus_segments", *self._indices(), channel, segments, count,
                        ctypes.byref(written))
        return tuple(StimulusSegment(x.start, x.duration, SegmentClass(x.segment_class), x.level_start, x.level_end,
                                     bool(x.stored), x.first_sample, x.sample_count)
                     for x in segments[:written.value])

    def stimulus(self, channel=0, as_numpy=False, *, out=None):
        """The command of stimulus channel `channel`: one value per recorded sample at the sweep's sampling
        interval, as many as the sweep's traces have points, in the units the stimulus stores (volts for voltage
        clamp). An array('d'), or with as_numpy a NumPy array; ``out`` is a writable buffer of doubles that
        receives the values, as in load()."""
        if out is None:
            values, target = _loads.new_array("d", self.stimulus_channel(channel).sample_count, as_numpy), None
            where, nbytes = _loads.buffer_of(values)
        else:
            values, target = None, _loads.target_of(out)
            where, nbytes = target.address, target.nbytes
        written = ctypes.c_uint64()
        self._rec._call("tiller_stimulus_command", *self._indices(), _arguments.index(channel, "channel"), where,
                        nbytes // 8, ctypes.byref(written))
        return _loads.filled(values, target, written.value, False, as_numpy)

    def _stimulus_lengths(self, channels, strict=False):
        """The number of values stimulus(channel) gives for each of the channels, found without rendering the
        commands, in one pass over the handle (the neo reader asks this of every sweep): None where a command is
        not rebuilt, or with `strict` that refusal raised as stimulus(channel) raises it."""
        # Tiller checks the command before the capacity: with room for nothing, a command that can be rebuilt is
        # refused for its size alone. It has one value per sample of the sweep's first trace.
        function = _tiller.functions()["tiller_stimulus_command"]
        indices = self._indices()
        written = ctypes.c_uint64()
        lengths = []
        with self._rec._entered() as address:
            for channel in channels:
                status = function(address, *indices, channel, _tiller.NOWHERE, 0, ctypes.byref(written))
                if status not in (Status.OK, Status.BUFFER_TOO_SMALL) and strict:
                    raise _tiller.failure(status, "tiller_stimulus_command", self._rec.library)
                lengths.append(written.value if status == Status.OK else
                               _REBUILT if status == Status.BUFFER_TOO_SMALL else None)
        if _REBUILT in lengths:
            points = self._trace_info(0).point_count
            lengths = [points if length is _REBUILT else length for length in lengths]
        return lengths

    def stimulus_length(self, channel=0):
        """The number of values stimulus(channel) gives, found without rendering the command; raises
        RecordingError as stimulus(channel) does where the command is not rebuilt."""
        return self._stimulus_lengths([_arguments.index(channel, "channel")], strict=True)[0]
