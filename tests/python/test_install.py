"""The package installs with `pip install --no-build-isolation` (offline, with the system's setuptools) and the
installed copy works. Registered by CTest only where pip, setuptools and wheel are present."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from fixture_support import Workspace, require

workspace = None


def setUpModule():
    global workspace
    workspace = Workspace()


def tearDownModule():
    if workspace is not None:
        workspace.remove()


class Install(unittest.TestCase):
    def test_pip_install_and_use(self):
        source = os.path.join(require("FENWICK_TEST_SOURCE_DIR"), "python")
        with tempfile.TemporaryDirectory(prefix="fenwick-install-") as tmp:
            # A copy: building writes build/ and *.egg-info/ beside the sources.
            tree = os.path.join(tmp, "src")
            shutil.copytree(source, tree, ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
            site = os.path.join(tmp, "site")
            env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
            env.pop("PYTHONPATH", None)
            subprocess.run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-deps",
                            "--target", site, tree], env=env, check=True, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
            self.assertTrue(os.path.isfile(os.path.join(site, "fenwick", "_abi.py")))
            script = ("import fenwick, sys\n"
                      "assert fenwick.__file__.startswith(sys.argv[1]), fenwick.__file__\n"
                      "with fenwick.open(sys.argv[2]) as rec:\n"
                      "    print(rec.library, len(rec.groups[0].series[0].sweeps[0].load()))\n")
            out = subprocess.run([sys.executable, "-c", script, site, workspace.path("pm_bundle.dat")],
                                 env=dict(env, PYTHONPATH=site), check=True, stdout=subprocess.PIPE,
                                 universal_newlines=True, cwd=tmp).stdout
            self.assertEqual(out.split(), ["fenwick", "10"])


if __name__ == "__main__":
    unittest.main()
