"""The stimulus of a sweep as Tiller rebuilds it: its channels, their segments and the command of each."""

import collections
import ctypes
from typing import Any, List, Optional, Tuple

from . import _abi, _arguments, _loads, _tiller
from ._enums import NamedIntEnum
from ._errors import RecordingError, Status

StimulusChannel = collections.namedtuple(
    "StimulusChannel", "holding interval sample_count segment_count voltage_segment flags relative")
StimulusChannel.__doc__ = """What one stimulus channel of a sweep's stimulation is: ``holding`` its holding level
(volts in the voltage-clamp modes), ``interval`` the seconds between two values of its command and
``sample_count`` their number, ``segment_count`` its segments, ``voltage_segment`` the stored number (from 1) of
the segment whose level is the sweep's voltage, ``flags`` its stored flags, ``relative`` whether its levels are
relative to the holding level."""
StimulusSegment = collections.namedtuple(
    "StimulusSegment", "start duration segment_class level_start level_end stored first_sample sample_count")
StimulusSegment.__doc__ = """One segment of a stimulus channel in one sweep: ``start`` and ``duration`` in seconds
(from the sweep's first sample), ``segment_class`` (a SegmentClass), ``level_start`` and ``level_end`` (volts in
the voltage-clamp modes; equal for a constant segment), ``stored`` whether the recording holds samples of it, and
``first_sample`` and ``sample_count`` at the sweep's sampling interval."""


# A command that can be rebuilt, whose length is that of its channel's information.
_REBUILT = object()


class SegmentClass(NamedIntEnum):
    """The classes of stimulus segments whose waveform is rebuilt (tiller_segment_class)."""

    CONSTANT = 0
    RAMP = 1


class Stimulus:
    """The stimulus members of a sweep (a node with _rec, _indices() and _trace_info())."""

    __slots__ = ()

    @property
    def stimulus_channels(self) -> int:
        """Number of stimulus channels of the sweep's stimulation (0 where the stimulus tree has none for it)."""
        count = ctypes.c_uint32()
        try:
            self._rec._call("tiller_stimulus_channel_count", *self._indices(), ctypes.byref(count))
        except RecordingError:
            return 0
        return count.value

    def _channel(self, channel):
        index = _arguments.position(channel, "stimulus channel", lambda: self.stimulus_channels)
        return _arguments.index(index, "stimulus channel")

    def stimulus_channel(self, channel: int = 0) -> StimulusChannel:
        """What stimulus channel `channel` (from 0; negative from the end) is: a StimulusChannel (holding level,
        interval and number of values of its command, its segments' count, the 1-based voltage segment, its stored
        flags, relative)."""
        info = _abi.TillerStimulusChannelInfo()
        self._rec._call("tiller_get_stimulus_channel_info", *self._indices(), self._channel(channel),
                        ctypes.byref(info))
        return StimulusChannel(info.holding, info.interval, info.sample_count, info.segment_count,
                               info.voltage_segment, info.flags, bool(info.relative))

    def stimulus_segments(self, channel: int = 0) -> Tuple[StimulusSegment, ...]:
        """The segments of stimulus channel `channel` in this sweep, stored or not: a tuple of StimulusSegment
        (start and duration in seconds, class, level at start and at end, stored, first sample and samples)."""
        channel = self._channel(channel)
        count = self.stimulus_channel(channel).segment_count
        segments = (_abi.TillerStimulusSegment * max(count, 1))()
        written = ctypes.c_uint32()
        self._rec._call("tiller_stimulus_segments", *self._indices(), channel, segments, count,
                        ctypes.byref(written))
        return tuple(StimulusSegment(x.start, x.duration, SegmentClass(x.segment_class), x.level_start, x.level_end,
                                     bool(x.stored), x.first_sample, x.sample_count)
                     for x in segments[:written.value])

    def stimulus(self, channel: int = 0, as_numpy: Optional[bool] = None, *, out: Any = None):
        """The command of stimulus channel `channel` (from 0): one value per recorded sample at the sweep's
        sampling interval, as many as the sweep's first trace has samples, in the units the stimulus stores
        (volts in the voltage-clamp modes). A NumPy float64 array where NumPy is installed (``as_numpy=False``:
        an array('d')); ``out`` is a writable buffer of doubles that receives the values, as in load()."""
        channel = self._channel(channel)
        if out is None:  # as many as the samples of the first trace that the data file holds
            values, target = _loads.new_array("d", self.stimulus_channel(channel).sample_count, as_numpy), None
            where, nbytes = _loads.buffer_of(values)
        else:
            values, target = None, _loads.target_of(out)
            where, nbytes = target.address, target.nbytes
        written = ctypes.c_uint64()
        self._rec._call("tiller_stimulus_command", *self._indices(), channel, where, nbytes // 8,
                        ctypes.byref(written))
        return _loads.filled(values, target, written.value, False, as_numpy)

    def _stimulus_lengths(self, channels, strict=False, points=None, address=None) -> List[Optional[int]]:
        """The number of values stimulus(channel) gives for each of the channels, found without rendering the
        commands, in one pass over the handle (the neo reader asks this of every sweep, with `points`, the samples
        of the sweep's first trace that the data file holds, and the handle's `address` where it has entered it
        for all its sweeps): None where a command is not rebuilt, or with `strict` that refusal raised as
        stimulus(channel) raises it."""
        if address is None:
            with self._rec._entered() as address:
                return self._stimulus_lengths(channels, strict, points, address)
        # Tiller checks the command before the capacity: with room for nothing, a command that can be rebuilt is
        # refused for its size alone, and its length is that of its channel's information.
        function = _tiller.functions()["tiller_stimulus_command"]
        g, s, w = self._indices()
        written = ctypes.c_uint64()
        where = ctypes.byref(written)
        lengths = []
        rebuilt = False
        for channel in channels:
            status = function(address, g, s, w, channel, _tiller.NOWHERE, 0, where)
            if status == Status.BUFFER_TOO_SMALL:
                lengths.append(_REBUILT)
                rebuilt = True
            elif status == Status.OK:
                lengths.append(written.value)
            elif strict:
                raise _tiller.failure(status, "tiller_stimulus_command", self._rec.library, self._rec.path)
            else:
                lengths.append(None)
        if rebuilt:  # every command has the same length: the samples of the sweep's first trace that the file holds
            if points is None:
                points = self.stimulus_channel(channels[lengths.index(_REBUILT)]).sample_count
            lengths = [points if length is _REBUILT else length for length in lengths]
        return lengths

    def stimulus_length(self, channel: int = 0) -> int:
        """The number of values stimulus(channel) gives, found without rendering the command; raises
        RecordingError as stimulus(channel) does where the command is not rebuilt."""
        return self._stimulus_lengths([self._channel(channel)], strict=True)[0]
