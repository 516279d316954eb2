"""Failures as text for the rows of a catalogue or of a conversion: the status name, then the message."""

import enum
import errno
import os


def error_text(error, path):
    """ "STATUS_NAME: message" for a failure of the package (its status), "FileNotFoundError: ..." and the like for
    other exceptions; the path is named where the message does not name it already."""
    status = getattr(error, "status", None)
    if status is None:
        status = getattr(error, "code", None)
    if isinstance(status, enum.Enum):
        name = status.name
    elif isinstance(error, OSError) and error.errno in errno.errorcode and type(error) is OSError:
        name = errno.errorcode[error.errno]
    else:
        name = type(error).__name__
    message = getattr(error, "message", None) or str(error) or name
    if path and path not in message and os.path.basename(path) not in message:
        message = "%s: %s" % (path, message)
    return "%s: %s" % (name, message)
