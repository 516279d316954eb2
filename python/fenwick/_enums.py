"""The package's enumerations: integers that print their names, and the recording modes."""

import enum
from typing import Optional, Union

from . import _deprecated


class NamedIntEnum(enum.IntEnum):
    """An IntEnum that prints as its name (``SampleFormat.INT16``), also in f-strings, and compares as its int."""

    def __str__(self) -> str:
        return "%s.%s" % (type(self).__name__, self.name)

    def __format__(self, spec: str) -> str:
        return str(self) if not spec else int.__format__(int(self), spec)


_MODE_LABELS = ("Inside out", "Cell attached", "Outside-out", "Whole-cell", "C-Clamp", "V-Clamp", "No Rec",
                "Test Internal", "Test External")


class RecordingMode(NamedIntEnum):
    """The recording mode of a trace (the amplifier's mode as the acquisition program stores it, 0 to 8).

    ``label`` is the program's own name of it ("Whole-cell"); ``voltage_clamp`` says whether the amplifier
    clamps the voltage in that mode (inside out, cell attached, outside-out, whole-cell, V-Clamp), in which the
    holding level and the stimulus are volts.
    """

    INSIDE_OUT = 0
    CELL_ATTACHED = 1
    OUTSIDE_OUT = 2
    WHOLE_CELL = 3
    C_CLAMP = 4
    V_CLAMP = 5
    NO_REC = 6
    TEST_INTERNAL = 7
    TEST_EXTERNAL = 8

    @property
    def label(self) -> str:
        """The acquisition program's name of the mode: "Inside out", "Whole-cell", "C-Clamp", ..."""
        return _MODE_LABELS[self.value]

    @property
    def voltage_clamp(self) -> bool:
        """True in the modes in which the amplifier clamps the voltage."""
        return self.value in (0, 1, 2, 3, 5)

    # Until version 1.2 `mode` was the program's name of the mode, a str: comparing with one still works, with a
    # DeprecationWarning.
    def __eq__(self, other: object) -> bool:
        if isinstance(other, str):
            _deprecated.warn("comparing a mode with a str", "RecordingMode.%s, or mode.label" % self.name)
            return self.label == other
        return int.__eq__(self, other)

    def __ne__(self, other: object) -> bool:
        equal = self.__eq__(other)
        return equal if equal is NotImplemented else not equal

    __hash__ = int.__hash__


def recording_mode(value: int) -> Optional[Union[RecordingMode, int]]:
    """A stored mode as a RecordingMode (the plain int for a value outside 0..8)."""
    try:
        return RecordingMode(value)
    except ValueError:
        return value
