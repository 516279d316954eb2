"""Checks of the indices and numbers that callers pass, made before any call into libtiller."""

from . import _abi

MAX_U32 = 0xFFFFFFFF
MAX_U64 = 0xFFFFFFFFFFFFFFFF


def integer(value, what):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError("%s must be an int, not %s" % (what, type(value).__name__))
    return value


def index(value, what, limit=MAX_U32):
    if not 0 <= integer(value, what) <= limit:
        raise IndexError("%s %d is outside 0..%d" % (what, value, limit))
    return value


def compression(value):
    if not 1 <= integer(value, "compression") <= MAX_U32:
        raise ValueError("compression must be at least 1, not %d" % value)
    return value


def sample_range(start, count):
    """The first sample and the sample count of a request (count None: to the end of the trace)."""
    if not 0 <= integer(start, "start") < MAX_U64:
        raise ValueError("start must be 0 or more, not %d" % start)
    if count is None:
        return start, _abi.TILLER_ALL_SAMPLES
    if not 0 <= integer(count, "count") < MAX_U64:
        raise ValueError("count must be 0 or more, not %d" % count)
    return start, count
