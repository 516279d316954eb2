"""Failures as text for the rows of a catalogue or of a conversion: the status name, then the message."""

import enum
import errno


def error_text(error):
    """ "STATUS_NAME: message" for a failure of the package (its status), "FileNotFoundError: ..." and the like for
    other exceptions."""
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
    return "%s: %s" % (name, message)
