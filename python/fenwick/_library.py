"""Finding and loading the shared libraries: libtiller, which the package's recordings use, and the compatibility
libraries libfenwick and libhalyard, which stay available for direct use of their exports.

The compatibility libraries keep their error code until GetLastHEKAError collects it, so a code left by an
earlier call would look like a failure of the next one. Every call made through Library.call therefore collects
the code just before the export runs (discarding it) and again just after; only a code that appears in between is
this call's failure. Their state is module-wide and shared with nothing else in the package.
"""

import ctypes
import os
import threading
from typing import Any, Optional, Tuple

from . import _abi
from ._errors import LibraryNotFoundError, RecordingError, Status

LIBDIR_VARIABLE = "FENWICK_LIBDIR"

_SPECS = {
    # name: (file stem, declaration table, build subdirectory in a source checkout)
    "tiller": ("libtiller", _abi.TILLER_FUNCTIONS, "tiller"),
    "fenwick": ("libfenwick", _abi.FENWICK_FUNCTIONS, "patchmaster"),
    "halyard": ("libhalyard", _abi.HALYARD_FUNCTIONS, "pulse"),
}

# Codes that the libraries store without a message of their own: the message buffer then still holds the text of
# an earlier failure, which must not be reported as this one's.
_CODES_WITHOUT_MESSAGE = {
    Status.NO_GROUP: "The recording's pulse tree holds no group.",
    Status.MARKER_INDEX: "Marker index out of range.",
}

_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))
# Where an installed package keeps its own libraries: a directory that is no package, so that the libraries are
# no modules of fenwick's (help(fenwick), pkgutil.walk_packages).
LIBRARY_DIR = os.path.join(_PACKAGE_DIR, "_lib")

# Windows: the DLLs are tiller.dll, fenwick.dll and halyard.dll (no "lib", no version), all in one folder (the
# Windows package's bin\, a build's build-windows/bin); a DLL's folder is added to the DLL search path before it
# is loaded. (Not tested here: there is no Windows Python on the project's machines.)
_WINDOWS = os.name == "nt"


def _file_names(stem):
    return [stem[3:] + ".dll"] if _WINDOWS else [stem + ".so", stem + ".so.1"]


def _candidate_files(stem, directory):
    return [os.path.join(directory, name) for name in _file_names(stem)]


def _search_dirs(name):
    """Directories searched when FENWICK_LIBDIR is not set: the package's own fenwick/_lib/ (an installed
    package's copy, out of the package's import namespace), then a source checkout's build."""
    dirs = [LIBRARY_DIR]
    checkout = os.path.dirname(os.path.dirname(_PACKAGE_DIR))
    if os.path.isfile(os.path.join(checkout, "include", "fenwick.h")):
        dirs.append(os.path.join(checkout, "build-windows", "bin") if _WINDOWS
                    else os.path.join(checkout, "build", _SPECS[name][2]))
    return dirs


def _load_cdll(name):
    stem = _SPECS[name][0]
    tried = []
    libdir = os.environ.get(LIBDIR_VARIABLE, "")
    if libdir:
        # An explicit directory list is the only place looked at: a test pointing at a build must never pick up
        # an installed copy instead.
        for directory in libdir.split(os.pathsep):
            if not directory:
                continue
            for path in _candidate_files(stem, directory):
                if os.path.isfile(path):
                    return path, _dlopen(path)
                tried.append(path)
        raise LibraryNotFoundError("%s.so is in none of the directories of %s=%r (tried %s)"
                                   % (stem, LIBDIR_VARIABLE, libdir, ", ".join(tried)))
    for directory in _search_dirs(name):
        for path in _candidate_files(stem, directory):
            if os.path.isfile(path):
                return path, _dlopen(path)
            tried.append(path)
    for soname in reversed(_file_names(stem)):
        try:
            return soname, ctypes.CDLL(soname)
        except OSError:
            tried.append(soname + " (system library path)")
    raise LibraryNotFoundError("%s.so not found; set %s to the directory that holds it (tried %s)"
                               % (stem, LIBDIR_VARIABLE, ", ".join(tried)))


def _dlopen(path):
    try:
        if _WINDOWS:
            os.add_dll_directory(os.path.dirname(os.path.abspath(path)))
        return ctypes.CDLL(path)
    except OSError as e:
        raise LibraryNotFoundError("cannot load %s: %s" % (path, e)) from e


def decode_text(data):
    """Texts stored in recordings are single-byte text; Latin-1 keeps every byte."""
    return data.decode("latin-1")


class Library:
    """One loaded library and its declared exports (``functions``, name -> ctypes function).

    For libfenwick and libhalyard, ``lock``, ``call``, ``attempt``, ``text`` and ``message`` call the exports under
    their error-code protocol. libtiller reports failures through each function's status instead; the package
    calls its functions itself.
    """

    def __init__(self, name, path, cdll, table):
        self.name = name
        self.path = path
        self.cdll = cdll
        # A compatibility library's state (error code, data file, trees, trace of interest, time base) is
        # module-wide and ctypes releases the GIL during a call: every sequence of calls that belongs together
        # holds this lock.
        self.lock = threading.RLock()
        self.functions = {}
        for export, (restype, argtypes) in table.items():
            function = getattr(cdll, export)
            function.restype = restype
            function.argtypes = argtypes
            self.functions[export] = function
        self._collect = self.functions.get("GetLastHEKAError")
        self._message = self.functions.get("GetHEKAErrorMessage")

    def message(self) -> str:
        """The library's last-error message (the message stays; reading it changes nothing)."""
        buffer = (ctypes.c_uint8 * _abi.TEXT_BUFFER_SIZE)()
        self._message(buffer)
        return bytes(buffer[1:1 + buffer[0]]).decode("utf-8", "replace")

    def attempt(self, export: str, *args: Any) -> Tuple[Any, int, Optional[str]]:
        """Calls an export; returns (result, code, message) with the code that this call alone stored (0: none)."""
        if self._collect is None:
            raise TypeError("%s reports failures by status; call its functions directly" % self.name)
        function = self.functions[export]
        with self.lock:
            self._collect()
            result = function(*args)
            code = self._collect()
            if code == 0:
                return result, 0, None
            message = _CODES_WITHOUT_MESSAGE.get(code) or self.message()
        return result, code, message

    def call(self, export: str, *args: Any) -> Any:
        """Calls an export and raises RecordingError when it stored an error code."""
        result, code, message = self.attempt(export, *args)
        if code:
            raise RecordingError(code, message, self.name, export)
        return result

    def text(self, export: str, *args: Any) -> str:
        """Calls a text export (buffer first) and returns its text."""
        buffer = (ctypes.c_uint8 * _abi.TEXT_BUFFER_SIZE)()
        self.call(export, buffer, *args)
        return decode_text(bytes(buffer[1:1 + buffer[0]]))

    def __repr__(self):
        return "<fenwick.Library %s at %s>" % (self.name, self.path)


_libraries = {}
_libraries_lock = threading.Lock()


def library(name: str) -> Library:
    """The loaded library "tiller", "fenwick" or "halyard" (loaded on first use)."""
    if name not in _SPECS:
        raise ValueError("unknown library %r (expected 'tiller', 'fenwick' or 'halyard')" % (name,))
    with _libraries_lock:
        lib = _libraries.get(name)
        if lib is None:
            stem, table, _ = _SPECS[name]
            path, cdll = _load_cdll(name)
            try:
                lib = Library(name, path, cdll, table)
            except AttributeError as e:
                raise LibraryNotFoundError("%s does not export %s" % (path, e)) from e
            _libraries[name] = lib
        return lib
