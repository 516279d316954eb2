"""The package installs with `pip install --no-build-isolation` (offline, with the system's setuptools), building
the C libraries with the system's CMake and putting them inside the package, and the installed copy works on its
own: with no FENWICK_LIBDIR and no source tree on the path, it loads its own libraries, and neo reads through it.
Registered by CTest only where pip, setuptools and wheel are present."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from fixture_support import Workspace, require

workspace = None

# Not copied from the checkout: build directories, version control, caches of earlier builds.
_NOT_COPIED = ("build", ".git", "__pycache__")

# What the installed package runs: its own libraries, and neo's compliance checks on the recordings named.
NEO_CHECKS = """
import os, sys
import fenwick, fenwick.neo
from neo.test.rawiotest import rawio_compliance as compliance
place = os.path.dirname(fenwick.__file__)
assert place.startswith(sys.argv[1]), place
for name in ("tiller", "fenwick", "halyard"):
    assert os.path.dirname(fenwick.library(name).path) == os.path.join(place, "_lib"), fenwick.library(name).path
for path in sys.argv[2:]:
    reader = fenwick.neo.FenwickRawIO(path)
    reader.parse_header()
    for check in (compliance.header_is_total, compliance.count_element, compliance.read_analogsignals,
                  compliance.read_events, compliance.has_annotations):
        check(reader)
    blocks = fenwick.neo.FenwickIO(path).read()
    print(os.path.basename(path), len(blocks), sum(len(b.segments) for b in blocks))
"""


# The installed copy loads its own libraries, and its modules are all importable: pkgutil walks the package (the
# libraries lie out of its namespace) and help() renders it and FenwickIO with the package's own docstrings.
INSTALLED_USE = """
import os, pkgutil, pydoc, sys
import fenwick
assert fenwick.__file__.startswith(sys.argv[1]), fenwick.__file__
assert fenwick.library("tiller").path.startswith(sys.argv[1])
with fenwick.open(sys.argv[2]) as rec:
    print(rec.library, len(rec.groups[0].series[0].sweeps[0].load()))
modules = [info.name for info in pkgutil.walk_packages(fenwick.__path__, "fenwick.")]
assert not [name for name in modules if "lib" in name.rsplit(".", 1)[-1] and name != "fenwick._library"], modules
assert "HEKA patch-clamp recordings" in pydoc.render_doc(fenwick)
from fenwick.neo import FenwickIO
assert "neo's IO for a HEKA recording" in pydoc.render_doc(FenwickIO)
print("fenwick.neo" if "fenwick.neo" in modules else modules)
import fenwick.nwb
print(len(fenwick.nwb.convert(sys.argv[2], "nwb")))
import fenwick.archive
print(len(fenwick.archive.catalogue(sys.argv[2], scheduler="sync", progress=False)))
"""


def setUpModule():
    global workspace
    workspace = Workspace()


def tearDownModule():
    if workspace is not None:
        workspace.remove()


def ignored(directory, names):
    return [n for n in names if n in _NOT_COPIED or n.startswith("build-") or n.endswith(".egg-info")]


def clean_environment():
    """The environment of a fresh shell: no source tree on the path, no library directory, no preloaded runtime
    (the sanitizer build preloads its runtime into the interpreter, not into pip, CMake or the compiler)."""
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1",
               CMAKE=require("FENWICK_TEST_CMAKE"), CMAKE_BUILD_PARALLEL_LEVEL="2")
    for name in ("PYTHONPATH", "FENWICK_LIBDIR", "LD_PRELOAD", "ASAN_OPTIONS"):
        env.pop(name, None)
    return env


def run(command, **kwargs):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True,
                            **kwargs)
    if result.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s" % (" ".join(command), result.returncode, result.stdout[-4000:]))
    return result.stdout


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A copy of the checkout: building writes build/ and *.egg-info/ beside the sources. Both installs build
        # from it; the second reuses the first one's CMake build.
        cls.tmp = tempfile.mkdtemp(prefix="fenwick-install-")
        cls.tree = os.path.join(cls.tmp, "src")
        shutil.copytree(require("FENWICK_TEST_SOURCE_DIR"), cls.tree, ignore=ignored)
        cls.env = clean_environment()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_pip_install_and_use(self):
        site = os.path.join(self.tmp, "site")
        run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-deps", "--target", site,
             os.path.join(self.tree, "python")], env=self.env)
        for name in ("_abi.py", "neo.py", "py.typed", "_lib/libtiller.so", "_lib/libfenwick.so",
                     "_lib/libhalyard.so", "nwb/__main__.py", "nwb/schema/cached.json",
                     "nwb/schema/core/nwb.icephys.yaml", "nwb/schema/core/license.txt", "archive/__main__.py"):
            self.assertTrue(os.path.isfile(os.path.join(site, "fenwick", name)), name)
        self.assertEqual([n for n in os.listdir(os.path.join(site, "fenwick")) if n.endswith(".so")], [])
        out = run([sys.executable, "-c", INSTALLED_USE, site, workspace.path("pm_bundle.dat")],
                  env=dict(self.env, PYTHONPATH=site), cwd=self.tmp)
        self.assertEqual(out.split(), ["fenwick", "10", "fenwick.neo", "2", "9"])

    def test_venv_install_then_neo_reads_through_the_installed_package(self):
        venv = os.path.join(self.tmp, "venv")
        run([sys.executable, "-m", "venv", "--system-site-packages", venv], env=self.env)
        python = os.path.join(venv, "bin", "python")
        run([python, "-m", "pip", "install", "--no-build-isolation", "--no-deps",
             os.path.join(self.tree, "python")], env=self.env)
        recordings = [workspace.path("pm_bundle.dat"), workspace.path("pl_set.dat")] + workspace.real
        out = run([python, "-c", NEO_CHECKS, venv] + recordings, env=self.env, cwd=self.tmp)
        found = {line.split()[0]: line.split()[1:] for line in out.splitlines() if line.strip()}
        self.assertEqual(found["pm_bundle.dat"], ["4", "6"])
        self.assertEqual(found["ehp-1.dat"], ["4", "34"])
        self.assertEqual(len(found), len(recordings))


if __name__ == "__main__":
    unittest.main()
