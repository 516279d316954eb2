"""Exceptions of the package, and the status codes of libtiller.

Every failure of the library is a RecordingError. Those that mean a problem with a file are also the built-in
exception that fits (a missing file is a FileNotFoundError, a directory an IsADirectoryError, ...), chosen by the
cause that libtiller reports for the failure (tiller_last_cause), never by the words of its message.
"""

import errno
from typing import Any, Optional, Union

from . import _deprecated
from ._enums import NamedIntEnum


class Status(NamedIntEnum):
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


class Cause(NamedIntEnum):
    """The finer cause of a failure (``tiller_cause``): what the library found wrong, beside the status."""

    NONE = 0
    NOT_FOUND = 1      # the file does not exist
    IS_DIRECTORY = 2   # the path names a directory
    PERMISSION = 3     # the system refused access to the file
    LOCKED = 4         # Fenwick or Halyard hold the file exclusively
    NOT_RECORDING = 5  # the file is of neither format
    TRUNCATED = 6      # a tree or data file ends before what it announces
    MALFORMED = 7      # contents that contradict the format


def as_status(code: int) -> Union[Status, int]:
    """A code as a Status, or the plain int for a code that the enum does not list."""
    try:
        return Status(code)
    except ValueError:
        return code


def _as_cause(cause: int) -> Union[Cause, int]:
    try:
        return Cause(cause)
    except ValueError:
        return cause


class RecordingError(Exception):
    """A call into the library failed, or the package refused a request for a recording.

    ``status`` is the status (a Status: codes 1 to 21 mean what they mean in Fenwick and Halyard) and ``message``
    the library's message for the failure (of the call that failed, from the calling thread). ``path`` is the file
    the caller gave (to fenwick.open, or of the recording the failure is on; None where there is none) and
    ``filename`` the file the failure is about: the path given, or a sibling tree file that is missing or broken.
    ``cause`` is the finer cause (a Cause). ``library`` is "fenwick" or "halyard" for a failure on an open
    recording (None when opening failed), ``function`` the libtiller function that failed (None for a request the
    package refused before calling). A load that failed part-way keeps what it did load in ``partial`` (an empty
    result for a load that wrote nothing; None for anything but a load).

    ``str(e)`` says all of it in words: the file, what is wrong, and the status's name.
    """

    def __init__(self, status: int, message: str, library: Optional[str] = None, function: Optional[str] = None,
                 partial: Any = None, *, path: Optional[str] = None, filename: Optional[str] = None,
                 cause: int = 0) -> None:
        status = as_status(status)
        Exception.__init__(self, status, message)
        self.status = status
        self.message = message
        self.library = library
        self.function = function
        self.partial = partial
        self.path = path
        self.cause = _as_cause(cause)
        self._filename = filename if filename else path

    @property
    def filename(self) -> Optional[str]:
        """The file the failure is about: the path given, or a sibling tree file that is missing or broken."""
        return self._filename

    @filename.setter
    def filename(self, value: Optional[str]) -> None:
        self._filename = value

    @property
    def code(self) -> Union[Status, int]:
        """Deprecated since 1.2: the status (``status``)."""
        _deprecated.warn("RecordingError.code", "RecordingError.status", stacklevel=3)
        return self.status

    def __str__(self) -> str:
        text = self.message
        if self.path and self.path not in text:
            text = '"%s": %s' % (self.path, text)
        name = self.status.name if isinstance(self.status, Status) else "status %d" % self.status
        return "%s (%s)" % (text, name)

    def __reduce__(self):
        return (_rebuild, (type(self), self.status, self.message, self.library, self.function, self.path,
                           self._filename, int(self.cause)))


def _rebuild(cls, status, message, library, function, path, filename, cause):
    return cls(status, message, library, function, path=path, filename=filename, cause=cause)


class _FileError(RecordingError, OSError):
    """A RecordingError that is also an OSError: ``errno`` and ``filename`` (the file the failure is about) as the
    built-in gives them, ``strerror`` the library's message."""

    _errno = 0

    def __init__(self, status: int, message: str, library: Optional[str] = None, function: Optional[str] = None,
                 partial: Any = None, *, path: Optional[str] = None, filename: Optional[str] = None,
                 cause: int = 0) -> None:
        OSError.__init__(self, self._errno, message, filename if filename else path)
        RecordingError.__init__(self, status, message, library, function, partial, path=path, filename=filename,
                                cause=cause)
        self.args = (self.status, message)

    __str__ = RecordingError.__str__


class NotFoundError(_FileError, FileNotFoundError):
    """The file (the path given, or a sibling tree file it needs) does not exist."""

    _errno = errno.ENOENT


class DirectoryError(_FileError, IsADirectoryError):
    """The path names a directory, not a recording."""

    _errno = errno.EISDIR


class AccessError(_FileError, PermissionError):
    """The system refused access to the file."""

    _errno = errno.EACCES


class LockedError(_FileError, BlockingIOError):
    """The file is held exclusively by another reader (Fenwick or Halyard, in this process or another)."""

    _errno = errno.EWOULDBLOCK


class FormatError(RecordingError, ValueError):
    """The file is not a PatchMaster or Pulse recording, or its contents contradict the format."""


class TruncatedError(FormatError):
    """A tree or data file ends before what it announces (a file cut short)."""


class OutOfRangeError(RecordingError, IndexError):
    """An index or a sample range that the recording does not hold (a group, series, sweep, trace or marker
    index; a range of samples past the end of a trace)."""


_BY_CAUSE = {
    Cause.NOT_FOUND: NotFoundError,
    Cause.IS_DIRECTORY: DirectoryError,
    Cause.PERMISSION: AccessError,
    Cause.LOCKED: LockedError,
    Cause.NOT_RECORDING: FormatError,
    Cause.TRUNCATED: TruncatedError,
    Cause.MALFORMED: FormatError,
}

_OUT_OF_RANGE = frozenset({Status.TRACE_INDEX, Status.SWEEP_INDEX, Status.SERIES_INDEX, Status.GROUP_INDEX,
                           Status.MARKER_INDEX, Status.SAMPLE_RANGE})


def error_class(status: int, cause: int = 0) -> type:
    """The exception class of a failure: by its cause, else by its status."""
    cls = _BY_CAUSE.get(cause)
    if cls is not None:
        return cls
    return OutOfRangeError if status in _OUT_OF_RANGE else RecordingError


def recording_error(status: int, message: str, library: Optional[str] = None, function: Optional[str] = None,
                    partial: Any = None, *, path: Optional[str] = None, filename: Optional[str] = None,
                    cause: int = 0) -> RecordingError:
    """The exception (of the class that fits) for a failure."""
    return error_class(status, cause)(status, message, library, function, partial, path=path, filename=filename,
                                      cause=cause)


class LibraryNotFoundError(OSError):
    """libtiller (or libfenwick, libhalyard) could not be found or loaded."""
