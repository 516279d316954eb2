"""The package's use of libtiller: handles of open recordings, failures as exceptions, and the buffers that loads
write into.

Every libtiller function returns a status; the message of a failure is that of the calling thread's last call
(tiller_last_message), so it is read right after the failing call, before anything else can call into the
library in this thread. Nothing else that could do so runs in between: a recording that is collected without
close() is not closed by the collector (which may run at any moment, in any thread) but queued, and closed at the
next open or close.
"""

import array
import ctypes
import os
import sys
import threading

from . import _abi
from ._enums import NamedIntEnum
from ._errors import recording_error
from ._library import library


class Format(NamedIntEnum):
    """How a recording is stored (``tiller_format``)."""

    PATCHMASTER_BUNDLE = 1  # one "DAT2" file with every tree inside
    PATCHMASTER_FILES = 2   # a PatchMaster data file with sibling ".pgf" and ".pul" files
    PULSE = 3               # a Pulse data set: ".dat", ".pul" and ".pgf" of one name


class SampleFormat(NamedIntEnum):
    """The stored format of a trace's samples (``tiller_sample_format``)."""

    INT16 = 0
    INT32 = 1
    FLOAT32 = 2
    FLOAT64 = 3
    NONE = 255  # a format code that stores nothing: every value loads as 0.0


# tiller_level and tiller_tree_kind
LEVEL_GROUP, LEVEL_SERIES, LEVEL_SWEEP, LEVEL_TRACE = 1, 2, 3, 4
TREE_PULSE = 1

# The calls that do real work (reading files, loading samples) run without the interpreter's lock, so that other
# threads go on meanwhile and loads in several threads run at once. Every other call takes a few microseconds or
# less and keeps the lock: handing the lock to another thread and back costs more than such a call, and threads
# that queue for it at every short call slow each other down. For the same reason a load of fewer than
# RELEASE_AT values (a few microseconds of work) keeps the lock too (see holding()).
_RELEASING = {"tiller_open", "tiller_close", "tiller_load_values", "tiller_load_points", "tiller_load_stored"}
RELEASE_AT = 4096

_functions = None
_holding = None


def functions():
    """libtiller's declared functions (name -> ctypes function), loaded on first use: those of _RELEASING release
    the interpreter's lock while they run, the others keep it."""
    global _functions, _holding
    if _functions is None:
        loaded = library("tiller")
        holding_library = ctypes.PyDLL(loaded.path)
        holding = {}
        for name in loaded.functions:
            function = getattr(holding_library, name)
            function.restype, function.argtypes = _abi.TILLER_FUNCTIONS[name]
            holding[name] = function
        _holding = holding
        _functions = {name: loaded.functions[name] if name in _RELEASING else holding[name]
                      for name in loaded.functions}
    return _functions


def holding():
    """Every function of libtiller as a call that keeps the interpreter's lock."""
    functions()
    return _holding


def message():
    """The calling thread's message of its last libtiller call."""
    return os.fsdecode(functions()["tiller_last_message"]())


def status_text(status):
    return functions()["tiller_status_text"](status).decode("latin-1")


def _last_cause_and_file():
    """The calling thread's finer cause of its last failure, and the file it is about (None for none)."""
    table = functions()
    name = table["tiller_last_file"]()
    return table["tiller_last_cause"](), (os.fsdecode(name) if name else None)


def failure(status, function, library_name=None, path=None):
    """The exception for a call that just returned a failed status (reads the thread's message, cause and file:
    call it first)."""
    text = message()
    cause, name = _last_cause_and_file()
    return recording_error(status, text, library_name, function, path=path, filename=name, cause=cause)


def refusal(status, library_name=None, partial=None, path=None):
    """The exception for a request that the package refuses itself, with the status's own text."""
    return recording_error(status, status_text(status), library_name, None, partial, path=path)


# ---- Handles ----------------------------------------------------------------------------------------------------

class Handle:
    """An open tiller_recording*. Calls on it run between enter() and leave(); close() waits for those that run,
    refuses new ones and then closes the handle (libtiller's close must not run while another call on it does)."""

    __slots__ = ("address", "closing", "_lock", "_condition", "_users")

    def __init__(self, address):
        self.address = address
        self.closing = False
        self._lock = threading.Lock()  # the condition's lock, entered directly: no call into Python code
        self._condition = threading.Condition(self._lock)
        self._users = 0

    def enter(self):
        """The handle's address for one call, or None once the recording is closed (or closing)."""
        with self._lock:
            if self.closing:
                return None
            self._users += 1
            return self.address

    def leave(self):
        with self._lock:
            self._users -= 1
            if self._users == 0 and self.closing:
                self._condition.notify_all()

    def close(self):
        with self._condition:
            self.closing = True
            while self._users:
                self._condition.wait()
            if self.address is not None:
                functions()["tiller_close"](self.address)
                self.address = None


_forgotten = []


def forget(handle):
    """Queues the handle of a recording that was collected without close() (called by its finalizer)."""
    _forgotten.append(handle)


def close_forgotten():
    while _forgotten:
        try:
            handle = _forgotten.pop()
        except IndexError:  # another thread took the last one
            break
        handle.close()


def open_handle(path):
    """Opens the recording whose data file (or tree file) is `path` and returns its Handle."""
    close_forgotten()
    name = os.fsencode(path)
    if b"\0" in name:
        raise ValueError("embedded null byte in file name %r" % (path,))
    address = _abi.HANDLE()
    status = functions()["tiller_open"](name, ctypes.byref(address))
    if status:
        raise failure(status, "tiller_open", path=path)
    return Handle(address.value)


def copy_array(pointer, count, cls):
    """A copy, owned by Python, of `count` structures of type cls at `pointer`."""
    copy = (cls * count)()
    if count:
        ctypes.memmove(copy, pointer, ctypes.sizeof(copy))
    return copy


# ---- Buffers ------------------------------------------------------------------------------------------------------

# Where a load that writes nothing writes: libtiller takes no null buffer, even for no values.
_NOWHERE = (ctypes.c_double * 1)()
NOWHERE = ctypes.addressof(_NOWHERE)

_NATIVE_ORDER = "<" if sys.byteorder == "little" else ">"

# Stored sample formats: array typecode and the buffer formats (struct codes) that hold such samples.
_INT32_CODE = "i" if array.array("i").itemsize == 4 else "l"
STORED_TYPES = {
    SampleFormat.INT16: ("h", ("h",)),
    SampleFormat.INT32: (_INT32_CODE, ("i", "l") if array.array("l").itemsize == 4 else ("i",)),
    SampleFormat.FLOAT32: ("f", ("f",)),
    SampleFormat.FLOAT64: ("d", ("d",)),
    SampleFormat.NONE: ("d", ("d",)),
}
DOUBLES = ("d",)


def _item_format(view):
    code = view.format
    if code[:1] in ("@", "=", _NATIVE_ORDER):
        code = code[1:]
    return code


class Target:
    """A caller's buffer (out=) that a load writes into: its address and capacity in bytes."""

    __slots__ = ("out", "view", "address", "nbytes", "_keep")

    def __init__(self, out, formats, itemsize, what):
        try:
            view = memoryview(out)
        except TypeError:
            raise TypeError("out= must support the buffer protocol (array('%s'), a NumPy array, ...), not %s"
                            % (formats[0], type(out).__name__)) from None
        if view.readonly:
            raise TypeError("out= must be writable")
        if _item_format(view) not in formats or view.itemsize != itemsize:
            raise TypeError("out= must hold %s (format %r), not format %r" % (what, formats[0], view.format))
        if not view.c_contiguous:
            raise TypeError("out= must be contiguous")
        self.out = out
        self.view = view
        self.nbytes = view.nbytes
        if self.nbytes:
            self._keep = ctypes.c_char.from_buffer(view)  # its first byte: the buffer stays exported meanwhile
            self.address = ctypes.addressof(self._keep)
        else:
            self._keep = None
            self.address = NOWHERE

    def filled(self, items, pairs, as_numpy):
        """The buffer's first `items` items, without a copy: a view of a NumPy out, else a memoryview (with
        as_numpy, a NumPy view of it). Points (pairs) as NumPy have the shape (n, 2)."""
        self._keep = None
        numpy = sys.modules.get("numpy")
        if numpy is not None and isinstance(self.out, numpy.ndarray):
            result = self.out.reshape(-1)[:items]
            return result.reshape(-1, 2) if pairs else result
        flat = self.view.cast("B").cast(_item_format(self.view))[:items]
        if as_numpy:
            return as_numpy_view(flat, pairs)
        return flat


def as_numpy_view(values, pairs):
    try:
        import numpy
    except ImportError as e:
        raise ImportError("as_numpy=True needs NumPy (Debian: python3-numpy)") from e
    result = numpy.frombuffer(values, dtype=numpy.dtype(values.format if isinstance(values, memoryview)
                                                        else values.typecode))
    return result.reshape(-1, 2) if pairs else result
