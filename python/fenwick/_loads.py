"""Loads: their requests, the arrays that receive their values, and the calls that fill them.

A load asks libtiller how many values it gives, makes an array of that size (or takes the caller's buffer `out`)
and has it filled; a long load runs without the interpreter's lock, so that loads in several threads run at once.
Results are NumPy arrays where NumPy is installed (as_numpy None or True), else array('d') (as_numpy False, or
no NumPy).
"""

import array
import ctypes

from . import _abi, _arguments, _tiller
from ._errors import RecordingError

_numpy_module = None


def numpy_or_none():
    """The numpy module, or None where it cannot be imported (looked for once)."""
    global _numpy_module
    if _numpy_module is None:
        try:
            import numpy
        except ImportError:
            numpy = False
        _numpy_module = numpy
    return _numpy_module or None


def wants_numpy(as_numpy):
    """Whether a result is a NumPy array: as_numpy None means where NumPy is installed; True requires it."""
    if as_numpy is None:
        return numpy_or_none() is not None
    if as_numpy and numpy_or_none() is None:
        raise ImportError("as_numpy=True needs NumPy (Debian: python3-numpy)")
    return bool(as_numpy)


def request(rec, g, s, w, t, compression, factor, start=0, count=_abi.TILLER_ALL_SAMPLES):
    """The request of a load (its compression checked, its factor a float) at the recording's time base."""
    return _abi.TillerRequest(g, s, w, t, start, count, _arguments.compression(compression), rec._time_base,
                              float(factor))


def value_count(rec, request):
    """How many values (compression included) the request gives."""
    count = ctypes.c_uint64()
    rec._call("tiller_value_count", ctypes.byref(request), ctypes.byref(count))
    return count.value


def trace_counts(rec, request, traces):
    """The values that `request` gives with each of the trace indices `traces` (Tiller's counts, which the data
    file bounds; None where Tiller refuses the trace), in one pass over the handle."""
    function = _tiller.holding()["tiller_value_count"]
    count = ctypes.c_uint64()
    asked, answer = ctypes.byref(request), ctypes.byref(count)
    counts = []
    with rec._entered() as address:
        for trace in traces:
            request.trace = trace
            counts.append(None if function(address, asked, answer) else count.value)
    return counts


def new_array(typecode, length, as_numpy):
    """An array for a load's result: a NumPy array that is not filled first (the load writes it without the
    interpreter's lock, so that loads in several threads run at once), or an array(typecode) of zeros."""
    if wants_numpy(as_numpy):
        return numpy_or_none().empty(length, dtype=typecode)
    return array.array(typecode, [0]) * length if length else array.array(typecode)


def buffer_of(values):
    """Address and size in bytes of a new result array (an address to write nothing to when it is empty)."""
    if isinstance(values, array.array):
        where, length = values.buffer_info()
        nbytes = length * values.itemsize
    else:
        where, nbytes = values.ctypes.data, values.nbytes
    return (where, nbytes) if nbytes else (_tiller.NOWHERE, 0)


def filled(values, target, items, pairs, as_numpy):
    """A load's result: the first `items` items of the new array or of the caller's buffer."""
    if target is not None:
        return target.filled(items, pairs, as_numpy)
    if not isinstance(values, array.array):
        return values[:items].reshape(-1, 2) if pairs else values[:items]
    del values[items:]
    return values


def _typecode(stored_format):
    """The array type code of a load's values: doubles, or the stored samples' type."""
    return "d" if stored_format is None else _tiller.STORED_TYPES[stored_format][0]


def empty(stored_format, pairs, as_numpy):
    """The empty result of a load that the package refuses (a refusal's partial)."""
    values = new_array(_typecode(stored_format), 0, as_numpy)
    return values.reshape(-1, 2) if pairs and not isinstance(values, array.array) else values


def target_of(out, stored_format=None):
    """The caller's buffer `out` checked for the load's values, or None for a new array."""
    if out is None:
        return None
    formats, itemsize, what = _TARGETS[stored_format]
    return _tiller.Target(out, formats, itemsize, what)


# What a caller's buffer holds for each load: the buffer formats it may have, their size, and their words.
_TARGETS = {stored_format: (formats, array.array(typecode).itemsize, "samples of type %r" % typecode)
            for stored_format, (typecode, formats) in _tiller.STORED_TYPES.items()}
_TARGETS[None] = (_tiller.DOUBLES, 8, "doubles")


def fill(address, function, request, count, where, nbytes, stored_format, written):
    """Calls the load function on the handle's address and returns its status (without the interpreter's lock for
    `count` values of RELEASE_AT and more)."""
    # Tiller counts the capacity of stored samples in bytes, of values and points in doubles.
    capacity = nbytes if stored_format is not None else nbytes // 8
    table = _tiller.functions() if count >= _tiller.RELEASE_AT else _tiller.holding()
    return table[function](address, ctypes.byref(request), where, capacity, ctypes.byref(written))


def load(rec, function, request, out, as_numpy, stored_format=None):
    """Loads values (tiller_load_values), points (tiller_load_points) or stored samples (tiller_load_stored)
    into a new array or the caller's buffer `out`; returns what was written (a failure carries it as
    partial). The new array is as large as Tiller's value count, which the data file bounds."""
    pairs = function == "tiller_load_points"
    if out is not None:
        return _load_into(rec, function, request, target_of(out, stored_format), pairs, as_numpy, stored_format)
    per = 2 if pairs else 1
    error, written = None, ctypes.c_uint64()
    with rec._entered() as address:
        count = ctypes.c_uint64()
        status = _tiller.functions()["tiller_value_count"](address, ctypes.byref(request), ctypes.byref(count))
        if status:
            error = _tiller.failure(status, "tiller_value_count", rec.library, rec.path)
        values = new_array(_typecode(stored_format), 0 if status else per * count.value, as_numpy)
        where, nbytes = buffer_of(values)
        if error is None:
            status = fill(address, function, request, count.value, where, nbytes, stored_format, written)
            if status:
                error = _tiller.failure(status, function, rec.library, rec.path)
    result = filled(values, None, written.value * per, pairs, as_numpy)
    if error is not None:
        error.partial = result
        raise error
    return result


def _load_into(rec, function, request, target, pairs, as_numpy, stored_format):
    """A load into the caller's buffer (load's `out`). Tiller checks the room itself, so the load asks no count
    first: only where it fails is the count asked, and a request that the count refuses fails as in a load into
    a new array (the failure of tiller_value_count, with nothing written). The samples that the buffer can take,
    or that the request names, choose whether the load runs without the interpreter's lock."""
    per = 2 if pairs else 1
    itemsize = _TARGETS[stored_format][1] * per
    samples = target.nbytes // itemsize if request.count == _abi.TILLER_ALL_SAMPLES else request.count
    written = ctypes.c_uint64()
    with rec._entered() as address:
        status = fill(address, function, request, samples, target.address, target.nbytes, stored_format, written)
        if status:
            error = _tiller.failure(status, function, rec.library, rec.path)
            count = ctypes.c_uint64()
            refused = _tiller.functions()["tiller_value_count"](address, ctypes.byref(request), ctypes.byref(count))
            if refused:
                error = _tiller.failure(refused, "tiller_value_count", rec.library, rec.path)
    result = target.filled(written.value * per, pairs, as_numpy)
    if status:
        error.partial = result
        raise error
    return result


def run(node, function, make_request, out, as_numpy, pairs):
    """Runs a load of values or points of a node; a request that the package refuses carries an empty result as
    partial."""
    try:
        request = make_request()
    except RecordingError as error:
        error.partial = empty(None, pairs, as_numpy)
        raise
    return load(node._rec, function, request, out, as_numpy)
