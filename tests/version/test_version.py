"""One version everywhere: what the build, the headers, the Python package and the documents give is the number of
project(VERSION) in CMakeLists.txt. The environment names the build's files (tests/version/CMakeLists.txt)."""

import os
import re
import subprocess
import sys
import unittest

EXPECTED = os.environ["VERSION_EXPECTED"]
SOURCE = os.environ["VERSION_SOURCE_DIR"]
BUILD = os.environ["VERSION_BUILD_DIR"]
MAJOR = EXPECTED.split(".")[0]

sys.path.insert(0, os.path.join(SOURCE, "python"))
from fenwick import _version  # noqa: E402  (the package's version module; it loads no library)


def output(*command, **kwargs):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, universal_newlines=True, **kwargs).stdout


def read(*parts):
    with open(os.path.join(SOURCE, *parts), encoding="utf-8") as f:
        return f.read()


def built_files(name):
    """Every file of that name in the build's project folders (not in the trees that tests install into)."""
    found = []
    for folder in ("patchmaster", "pulse", "tiller"):
        path = os.path.join(BUILD, folder, name)
        if os.path.isfile(path):
            found.append(path)
    return found


class Version(unittest.TestCase):
    def test_the_project_command_is_read_as_cmake_reads_it(self):
        self.assertRegex(EXPECTED, r"^\d+\.\d+\.\d+$")
        self.assertEqual(_version.project_field(os.path.join(SOURCE, "CMakeLists.txt"), "VERSION"), EXPECTED)

    def test_tiller_at_run_time_and_in_its_header(self):
        given = dict(line.split(" ", 1) for line in output(os.environ["VERSION_PROBE"]).splitlines())
        self.assertEqual(given, {"tiller_version": EXPECTED, "tiller.h": EXPECTED})
        macros = dict(re.findall(r"#define TILLER_VERSION_(MAJOR|MINOR|PATCH) (\d+)", read("include", "tiller.h")))
        self.assertEqual("%(MAJOR)s.%(MINOR)s.%(PATCH)s" % macros, EXPECTED)

    def test_recdump(self):
        self.assertEqual(output(os.environ["VERSION_RECDUMP"], "--version").strip(), "recdump " + EXPECTED)

    def test_library_files_carry_the_version_and_keep_the_major_soname(self):
        for path in os.environ["VERSION_LIBRARIES"].split(":"):
            stem = os.path.basename(path).split(".so")[0]
            self.assertEqual(os.path.basename(path), "%s.so.%s" % (stem, EXPECTED))
            dynamic = output("readelf", "-d", path)
            self.assertIn("Library soname: [%s.so.%s]" % (stem, MAJOR), dynamic)

    def test_cmake_and_pkg_config_packages(self):
        for package in ("Fenwick", "Halyard", "Tiller"):
            files = built_files(package + "ConfigVersion.cmake")
            self.assertEqual(len(files), 1, package)
            with open(files[0], encoding="utf-8") as f:
                self.assertIn('set(PACKAGE_VERSION "%s")' % EXPECTED, f.read())
        for name in ("fenwick", "halyard", "tiller"):
            files = built_files(name + ".pc")
            self.assertEqual(len(files), 1, name)
            with open(files[0], encoding="utf-8") as f:
                self.assertIn("\nVersion: %s\n" % EXPECTED, f.read())

    def test_python_package_and_its_metadata(self):
        env = dict(os.environ, PYTHONPATH=os.path.join(SOURCE, "python"), FENWICK_LIBDIR=os.devnull)
        self.assertEqual(output(sys.executable, "-c", "import fenwick; print(fenwick.__version__)", env=env).strip(),
                         EXPECTED)
        pyproject = read("python", "pyproject.toml")
        self.assertRegex(pyproject, r'(?m)^dynamic = \[[^]]*"version"')
        self.assertNotRegex(pyproject, r"(?m)^version\s*=")
        metadata = output(sys.executable, "setup.py", "--version", cwd=os.path.join(SOURCE, "python"),
                          stderr=subprocess.DEVNULL)
        self.assertEqual(metadata.strip().splitlines()[-1], EXPECTED)

    def test_changelog_starts_with_this_release(self):
        changelog = read("CHANGELOG.md")
        releases = re.findall(r"(?m)^## \[(\d+\.\d+\.\d+)\]", changelog)
        self.assertEqual(releases[0], EXPECTED)
        self.assertRegex(changelog, r"(?m)^\[%s\]: " % re.escape(EXPECTED))

    def test_release_file_names_in_the_documents(self):
        for document in ("README.md", os.path.join("python", "README.md"), os.path.join("web", "README.md")):
            for named in re.findall(r"fenwick[-_](\d+\.\d+\.\d+)", read(document)):
                self.assertEqual(named, EXPECTED, document)


if __name__ == "__main__":
    unittest.main()
