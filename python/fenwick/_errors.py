"""Exceptions of the package, and the status codes of libtiller."""

import enum


class Status(enum.IntEnum):
    """The status codes of libtiller (``tiller_status`` in include/tiller.h).

    Codes 1 to 21 are those that Fenwick's and Halyard's GetLastHEKAError report for the same failure.
    """

    OK = 0
    TRACE_INDEX = 1
    SWEEP_INDEX = 2
    SERIES_INDEX = 3
    GROUP_INDEX = 4
    PULSE_TREE_OPEN = 5
    TREE_FILE_OPEN = 6
    DATA_FILE_OPEN = 7
    AMPLIFIER_FILE_OPEN = 8
    PULSE_TREE_READ = 9
    STIMULUS_TREE_READ = 10
    DATA_FILE_READ = 11
    AMPLIFIER_TREE_READ = 12
    DATA_FILE_CLOSE = 13
    PULSE_FILE = 14
    ACCESS_VIOLATION = 16
    STIMULUS_NOT_TREE = 17
    NO_GROUP = 18
    PATCHMASTER_FILE = 20
    MARKER_INDEX = 21
    INVALID_ARGUMENT = 100
    BUFFER_TOO_SMALL = 101
    SAMPLE_RANGE = 102
    OUT_OF_MEMORY = 103
    NOT_SUPPORTED = 104
    INTERNAL = 105
    STIMULUS_NOT_SUPPORTED = 106
    BAD_STIMULUS = 107
    NOT_A_RECORDING = 108


def as_status(code):
    """A code as a Status, or the plain int for a code that the enum does not list."""
    try:
        return Status(code)
    except ValueError:
        return code


class RecordingError(Exception):
    """A call into the library failed.

    ``code`` is the status (a Status; codes 1 to 21 mean what they mean in Fenwick and Halyard), ``message``
    the library's message for the failure (the text of the call that failed, from the calling thread),
    ``library`` "fenwick" or "halyard" for a failure on an open recording (None when opening failed) and
    ``function`` the libtiller function that failed (None for an index that the package refused before
    calling). A load that failed part-way keeps what it did load in ``partial`` (an empty result for a load
    that wrote nothing; None for anything but a load).
    """

    def __init__(self, code, message, library=None, function=None, partial=None):
        code = as_status(code)
        super().__init__(code, message)
        self.code = code
        self.message = message
        self.library = library
        self.function = function
        self.partial = partial

    def __str__(self):
        where = ""
        if self.library or self.function:
            where = " (%s)" % ".".join(part for part in (self.library, self.function) if part)
        return "code %d: %s%s" % (self.code, self.message, where)


class LibraryNotFoundError(OSError):
    """libtiller (or libfenwick, libhalyard) could not be found or loaded."""
