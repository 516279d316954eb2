"""Checks of the indices and numbers that callers pass, made before any call into libtiller.

Every index and count accepts any integral type (operator.index: ints, NumPy integers, ...) and refuses floats and
bools with a TypeError. Negative indices count from the end, as in Python sequences.
"""

import operator

from . import _abi

MAX_U32 = 0xFFFFFFFF
MAX_U64 = 0xFFFFFFFFFFFFFFFF


def integer(value, what):
    """`value` as an int (operator.index); TypeError for a bool or anything not integral."""
    if type(value) is int:  # the common case, at once
        return value
    if isinstance(value, bool):
        raise TypeError("%s must be an integer, not bool" % what)
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError("%s must be an integer, not %s" % (what, type(value).__name__)) from None


def index(value, what, limit=MAX_U32):
    """An index that is passed to the library as it is: 0..limit (IndexError beyond)."""
    value = integer(value, what)
    if not 0 <= value <= limit:
        raise IndexError("%s %d is outside 0..%d" % (what, value, limit))
    return value


def position(value, what, count):
    """An index that may count from the end: a negative index plus `count` (a callable giving the count, asked
    only for a negative index). The result may still lie outside 0..count-1, for the library to refuse; a negative
    index that stays negative is given back as it is, for the caller to refuse."""
    if type(value) is not int:
        value = integer(value, what)
    if value < 0:
        value += count()
    if value > MAX_U32:
        raise IndexError("%s %d is outside 0..%d" % (what, value, MAX_U32))
    return value


def compression(value):
    value = integer(value, "compression")
    if not 1 <= value <= MAX_U32:
        raise ValueError("compression must be at least 1, not %d" % value)
    return value


def count(value, what="count"):
    """A count of 0 or more (None stays None)."""
    if value is None:
        return None
    value = integer(value, what)
    if not 0 <= value < MAX_U64:
        raise ValueError("%s must be 0 or more, not %d" % (what, value))
    return value


def first_sample(start, length):
    """The first sample of a range: `start`, counted from the end of the trace's `length` samples (a callable)
    when negative; a start before the first sample is refused with a ValueError."""
    if type(start) is not int:
        start = integer(start, "start")
    if start < 0:
        total = length()
        if start + total < 0:
            raise ValueError("start %d lies before the first of the trace's %d samples" % (start, total))
        start += total
    if start >= MAX_U64:
        raise ValueError("start %d is too large" % start)
    return start


def sample_range(start, count_, length):
    """The first sample and the sample count of a request (count None: to the end of the trace)."""
    first = first_sample(start, length)
    samples = count(count_)
    return first, _abi.TILLER_ALL_SAMPLES if samples is None else samples
