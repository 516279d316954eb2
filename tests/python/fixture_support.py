"""Fixtures of the Python package's tests: the recordings, the reference output of the C exports, and the
comparison format.

The tests are run by CTest (tests/python/CMakeLists.txt), which sets:
  FENWICK_LIBDIR                   the build's library directories
  FENWICK_TEST_MAKE_FIXTURES       program that writes the fixture recordings into a directory
  FENWICK_TEST_BAD_RECORDINGS      program that writes the files that do not open, and what Tiller reports for each
  FENWICK_TEST_REFERENCE_FENWICK   program that prints what libfenwick's exports give for recordings
  FENWICK_TEST_REFERENCE_HALYARD   the same for libhalyard
  FENWICK_TEST_SOURCE_DIR          the source tree (real recordings in tests/data, demo recordings in examples)
  FENWICK_TEST_NUMPY               1 when the interpreter was seen to import NumPy at configure time
  FENWICK_TEST_CMAKE               the cmake program that installing the package builds the libraries with
A missing variable or program makes the tests fail, never skip.
"""

import glob
import os
import shutil
import struct
import subprocess
import tempfile
import zlib

import fenwick

FIXTURE_FILES = ("pm_bundle.dat", "pm_sibling.dat", "pl_set.dat", "pm_cut.dat")
# The fixtures that the neo reader reads whole (pm_cut.dat fails part-way by design).
NEO_FIXTURES = ("pm_bundle.dat", "pm_sibling.dat", "pl_set.dat", "neo_mix.dat", "pm_fewer.dat")
BROKEN_FILES = ("pm_nogroup.dat", "pm_pulsestim.dat", "short.dat")


def require(variable):
    value = os.environ.get(variable)
    if not value:
        raise RuntimeError("%s is not set: run these tests through CTest (ctest -R python)" % variable)
    return value


def require_program(variable):
    path = require(variable)
    if not os.access(path, os.X_OK):
        raise RuntimeError("%s=%s is not an executable (build the project first)" % (variable, path))
    return path


def run(*command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
    if result.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(command), result.returncode, result.stderr))


class Workspace:
    """A private directory with the fixture recordings (and copies of the real ones) and the reference output."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="fenwick-py-")
        run(require_program("FENWICK_TEST_MAKE_FIXTURES"), self.dir)
        self.real = self._copy_real_recordings()

    def path(self, name):
        return os.path.join(self.dir, name)

    def recordings(self):
        """Every recording that the bit-for-bit comparison walks: the fixtures that open, then the real ones."""
        return [self.path(name) for name in FIXTURE_FILES] + self.real

    def _copy_real_recordings(self):
        # Copied so that no other test that opens the originals (each open locks its file) can get in the way.
        source = require("FENWICK_TEST_SOURCE_DIR")
        found = sorted(glob.glob(os.path.join(source, "tests", "data", "**", "*.dat"), recursive=True))
        found += sorted(glob.glob(os.path.join(source, "examples", "*.dat")))  # the demo recordings, if made
        copies = []
        for path in found:
            directory = os.path.join(self.dir, "real%d" % len(copies))
            os.mkdir(directory)
            stem = os.path.splitext(os.path.basename(path))[0]
            for sibling in glob.glob(os.path.join(os.path.dirname(path), glob.escape(stem) + ".*")):
                shutil.copy(sibling, directory)
            copies.append(os.path.join(directory, os.path.basename(path)))
        return copies

    def reference(self, library, paths):
        """Parsed output of the reference program of `library` for `paths`."""
        out = self.path("reference-%s-%d.txt" % (library, len(paths)))
        run(require_program("FENWICK_TEST_REFERENCE_" + library.upper()), out, *paths)
        return parse(out)

    def layout(self, library):
        out = self.path("layout-%s.txt" % library)
        run(require_program("FENWICK_TEST_REFERENCE_" + library.upper()), out, "--layout")
        return parse(out)

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def parse(path):
    lines = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition(" ")
            if key in lines:
                raise RuntimeError("%s: key %s appears twice" % (path, key))
            lines[key] = value
    return lines


# ---- Tokens, as the reference program writes them ----------------------------------------------------------------

def D(value):
    return "d:%016x" % struct.unpack("<Q", struct.pack("<d", value))[0]


def F(value):
    return "f:%08x" % struct.unpack("<I", struct.pack("<f", value))[0]


def I(value):
    return "i:%d" % value


def T(text):
    return "t:" + text.encode("latin-1").hex()


def double_of(token):
    assert token.startswith("d:"), token
    return struct.unpack("<d", struct.pack("<Q", int(token[2:], 16)))[0]


def values_token(values):
    """A load's doubles: n:<count>, then the doubles themselves (at most 64) or the CRC-32 of their bytes."""
    data = bytes(values)  # array('d') and NumPy arrays: the doubles' little-endian bytes on this machine
    count = len(data) // 8
    if count <= 64:
        return " ".join(["n:%d" % count] + [D(v) for v in struct.unpack("<%dd" % count, data)])
    return "n:%d c:%08x" % (count, zlib.crc32(data))


def numpy_required():
    return os.environ.get("FENWICK_TEST_NUMPY") == "1"


__all__ = ["Workspace", "D", "F", "I", "T", "double_of", "values_token", "numpy_required", "fenwick",
           "FIXTURE_FILES", "BROKEN_FILES", "NEO_FIXTURES"]
