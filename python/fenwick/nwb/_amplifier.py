"""The amplifier's state as a PatchMaster recording holds it, and the stored unit of a stimulus channel.

A PatchMaster series record embeds the amplifier's state when the series was recorded: 400 bytes from byte 472
of the record. The libraries read four of its fields (the current gain at byte 8 of the state, C-slow at 80, the
series conductance at 88, the pipette offset at 128) and the traces' bandwidth is the one at 16; the others
below lie in the same state, little-endian doubles unless said otherwise.

Recordings of several amplifiers leave that state zero and keep one state per amplifier in the amplifier tree: an
amplifier series record per pulse series (its number, from 1 over the recording, at byte 4), an amplifier state
record per amplifier (its number, from 1, at byte 4), holding the same 400-byte state from byte 112. A state of
zeros is "not known", never "off": it is not used.
"""

import ctypes
import struct

from .. import _abi
from .._recording import TREE_AMPLIFIER, TREE_STIMULUS

_STATE = 472
_STATE_SIZE = 400

# Byte offsets within the state.
_CURRENT_GAIN = 8        # V/A, the gain of the current monitor
_RS_VALUE = 32           # ohms, the series resistance that compensation corrects
_RS_FRACTION = 40        # 0..1, the fraction of it compensated
_C_FAST = 56             # farads, the fast capacitance compensation
_C_SLOW = 80             # farads
_G_SERIES = 88           # siemens: 1 / the series resistance of C-slow's compensation
_HOLDING_CURRENT = 144   # amperes, the holding current of current clamp
_SERIAL = 200            # 8 bytes of text
_KIND = 232              # one byte

# PatchMaster's amplifier kinds, by the stored code.
_KINDS = {0: "EPC 7", 1: "EPC 8", 2: "EPC 9", 3: "EPC 10"}

# The amplifier tree: the state within an amplifier state record; the numbers of series and states.
_TREE_STATE = 112
_NUMBER = 4

# The DAC unit of a stimulus channel record: 8 bytes of text from byte 40.
_DAC_UNIT = 40


class AmplifierState:
    """The fields of one series' amplifier state (None where the record holds no state)."""

    __slots__ = ("current_gain", "rs", "rs_fraction", "c_fast", "c_slow", "g_series", "holding_current", "serial",
                 "kind")

    def __init__(self, state):
        double = lambda offset: struct.unpack_from("<d", state, offset)[0]  # noqa: E731
        self.current_gain = double(_CURRENT_GAIN)
        self.rs = double(_RS_VALUE)
        self.rs_fraction = double(_RS_FRACTION)
        self.c_fast = double(_C_FAST)
        self.c_slow = double(_C_SLOW)
        self.g_series = double(_G_SERIES)
        self.holding_current = double(_HOLDING_CURRENT)
        self.serial = _text(state[_SERIAL:_SERIAL + 8])
        code = state[_KIND]
        self.kind = _KINDS.get(code, "amplifier kind %d" % code) if self.serial else None


def _state(raw):
    return AmplifierState(raw) if any(raw) else None


class AmplifierStates:
    """The amplifier states of a recording: of(series, channel) gives the state of amplifier `channel` (from 1)
    while the series was recorded: the series record's own, else the amplifier tree's, else None."""

    def __init__(self, rec):
        self._own = {}
        self._tree = self._tree_states(rec) if rec.library == "fenwick" else {}
        self._numbers = {}
        number = 0
        for group in rec.groups:
            for series in group.series:
                number += 1
                self._numbers[series._indices()] = number

    def of(self, series, channel):
        key = series._indices()
        if key not in self._own:
            own = None
            if series.recording.library == "fenwick":
                own = _state(ctypes.string_at(ctypes.addressof(series.record) + _STATE, _STATE_SIZE))
            self._own[key] = own
        own = self._own[key]
        return own if own is not None else self._tree.get((self._numbers[key], channel))

    def first_with_serial(self, series_list):
        """The first state of the series with a serial number (the amplifier's), or None."""
        for series in series_list:
            for channel in (1,) + tuple(c for (n, c) in self._tree if n == self._numbers[series._indices()]):
                state = self.of(series, channel)
                if state is not None and state.serial:
                    return state
        return None

    @staticmethod
    def _tree_states(rec):
        first, count = rec._tree_list(TREE_AMPLIFIER)
        if not count:
            return {}
        states = {}
        for amp_series in (_abi.TpmAmpSeriesRecord * count).from_address(first):
            series_number = struct.unpack_from("<i", bytes(amp_series.AmpSeriesContents), _NUMBER)[0]
            address = ctypes.cast(amp_series.AmpStates, ctypes.c_void_p).value
            if not address:
                continue
            n = ctypes.c_int32.from_address(address - 4).value + 1  # the word before a list: its count - 1
            for record in (_abi.TpmAmpStateRecord * n).from_address(address):
                raw = bytes(record.AmpStateContents)
                state = _state(raw[_TREE_STATE:_TREE_STATE + _STATE_SIZE])
                if state is not None:
                    states[(series_number, struct.unpack_from("<i", raw, _NUMBER)[0])] = state
        return states


def dac_unit(sweep, channel):
    """The unit that the stimulus channel record of a PatchMaster sweep stores for its command ("" where none,
    or for a Pulse sweep)."""
    if sweep.recording.library != "fenwick":
        return ""
    stimulation = _stimulation(sweep)
    if stimulation is None or not 0 <= channel < stimulation.ChannelCount or not stimulation.Channels:
        return ""
    record = stimulation.Channels[channel]
    return _text(ctypes.string_at(ctypes.addressof(record) + _DAC_UNIT, 8))


def _stimulation(sweep):
    """The stimulation record that a PatchMaster sweep names (its StimIndex counts from 1), or None."""
    first, count = sweep.recording._tree_list(TREE_STIMULUS)
    index = sweep.stim_index - 1
    if not 0 <= index < count:
        return None
    return (_abi.TpmStimulationRecord * count).from_address(first)[index]


def _text(raw):
    return raw.split(b"\0", 1)[0].decode("latin-1").strip()
