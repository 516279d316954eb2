"""What the release files' tests share: where the files are (make test-dist gives DIST_DIR, DIST_SOURCE_DIR and
DIST_TEST_BUILD, the main build whose test programs the tests use), the project's version and home page, and
running commands that must succeed."""

import os
import shutil
import subprocess
import sys
import tempfile

DIST = os.environ["DIST_DIR"]
SOURCE = os.environ["DIST_SOURCE_DIR"]
TEST_BUILD = os.environ["DIST_TEST_BUILD"]

sys.path.insert(0, os.path.join(SOURCE, "python", "fenwick"))
import _version  # noqa: E402  (the Python package's reader of CMakeLists.txt, on its own)

sys.path.pop(0)
VERSION = _version.project_field(os.path.join(SOURCE, "CMakeLists.txt"), "VERSION")
HOME = _version.project_field(os.path.join(SOURCE, "CMakeLists.txt"), "HOMEPAGE_URL")
DEMO = os.path.join(SOURCE, "examples", "demo.dat")


def release_file(name):
    path = os.path.join(DIST, name)
    if not os.path.isfile(path):
        raise AssertionError("%s is not among the release files: %s" % (name, sorted(os.listdir(DIST))))
    return path


def run(command, **kwargs):
    """Runs a command that must succeed; returns its standard output (and error) as text."""
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True,
                            **kwargs)
    if result.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s" % (" ".join(command), result.returncode, result.stdout[-6000:]))
    return result.stdout


class Scratch:
    """A folder of the test's own, removed afterwards."""

    def __init__(self, prefix):
        self.path = tempfile.mkdtemp(prefix="fenwick-dist-%s-" % prefix)

    def join(self, *parts):
        return os.path.join(self.path, *parts)

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)
