"""The amplifier's state as a PatchMaster series record holds it, and the stored unit of a stimulus channel.

A PatchMaster series record embeds the amplifier's state when the series was recorded: 400 bytes from byte 472
of the record. The libraries read four of its fields (the current gain at byte 8 of the state, C-slow at 80, the
series conductance at 88, the pipette offset at 128) and the traces' bandwidth is the one at 16; the others
below lie in the same state, little-endian doubles unless said otherwise. Recordings of several amplifiers keep
their states in the amplifier tree instead and leave this one zero: it is then not used (a state of zeros is
"not known", never "off").
"""

import ctypes
import struct

from .. import _abi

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
_KINDS = {0: "EPC 7", 1: "EPC 8", 2: "EPC 9", 3: "EPC 10", 4: "EPC 10 plus"}

# The DAC unit of a stimulus channel record: 8 bytes of text from byte 40.
_DAC_UNIT = 40
_TREE_STIMULUS = 2       # tiller_tree_kind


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
        self.kind = _KINDS.get(code, "HEKA amplifier kind %d" % code) if self.serial else None


def series_state(series):
    """The amplifier state of a PatchMaster series, or None (a Pulse series, or a state of zeros)."""
    if series.recording.library != "fenwick":
        return None
    record = series.record
    state = ctypes.string_at(ctypes.addressof(record) + _STATE, _STATE_SIZE)
    if not any(state):
        return None
    return AmplifierState(state)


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
    first, count = ctypes.c_void_p(), ctypes.c_uint32()
    sweep.recording._call("tiller_tree_list", _TREE_STIMULUS, ctypes.byref(first), ctypes.byref(count))
    index = sweep.stim_index - 1
    if not first.value or not 0 <= index < count.value:
        return None
    return (_abi.TpmStimulationRecord * count.value).from_address(first.value)[index]


def _text(raw):
    return raw.split(b"\0", 1)[0].decode("latin-1").strip()
