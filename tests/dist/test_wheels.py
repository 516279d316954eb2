"""The Python wheels. Both: their tags, metadata, licences and RECORD (every file listed with its SHA-256 and size),
and the libraries the package loads on their platform, there and exporting every function the package declares.
The Linux wheel's libraries keep to its manylinux tag; installed by pip in a fresh venv with no build tools on the
path, the package's own tests (those the main build registers with CTest) pass from the installed copy."""

import base64
import concurrent.futures
import csv
import hashlib
import io
import json
import os
import re
import sys
import unittest
import zipfile

from dist_support import HOME, SOURCE, TEST_BUILD, VERSION, Scratch, release_file, run

GLIBC = tuple(int(n) for n in os.confstr("CS_GNU_LIBC_VERSION").split()[1].split("."))
LINUX_TAG = "py3-none-manylinux_%d_%d_x86_64" % GLIBC[:2]
WINDOWS_TAG = "py3-none-win_amd64"

# What a manylinux library may need beyond glibc's own symbol versions (PEP 600's system libraries, and the
# libstdc++ of GCC 12, which the distributions of glibc 2.36 carry).
MANYLINUX_LIBRARIES = {"libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0", "librt.so.1", "libgcc_s.so.1",
                       "libstdc++.so.6", "ld-linux-x86-64.so.2"}
MANYLINUX_VERSIONS = {"GLIBC": GLIBC, "GLIBCXX": (3, 4, 30), "CXXABI": (1, 3, 13), "GCC": (12, 0, 0)}

# Printed by a Python that imports the unpacked wheel: for each library, the files the package would load on the
# given system from its own folder, and the functions it declares for it.
LOADED_FILES = """
import json, sys
import fenwick._library as library
library._WINDOWS = sys.argv[1] == "windows"
print(json.dumps({name: {"files": library._candidate_files(stem, library._search_dirs(name)[0]),
                         "functions": sorted(table)}
                  for name, (stem, table, _) in library._SPECS.items()}))
"""


def wheel_path(tag):
    return release_file("fenwick-%s-%s.whl" % (VERSION, tag))


def loaded_files(unpacked, system):
    env = dict(os.environ, PYTHONPATH=unpacked, PYTHONDONTWRITEBYTECODE="1")
    env.pop("FENWICK_LIBDIR", None)
    return json.loads(run([sys.executable, "-c", LOADED_FILES, system], env=env, cwd=unpacked))


class WheelChecks:
    """The checks of both wheels; TAG names the wheel."""

    TAG = None

    @classmethod
    def setUpClass(cls):
        cls.scratch = Scratch("wheel")
        cls.unpacked = cls.scratch.join("unpacked")
        with zipfile.ZipFile(wheel_path(cls.TAG)) as z:
            cls.names = z.namelist()
            cls.contents = {name: z.read(name) for name in cls.names}
            z.extractall(cls.unpacked)
        cls.info = "fenwick-%s.dist-info/" % VERSION

    @classmethod
    def tearDownClass(cls):
        cls.scratch.remove()

    def text(self, name):
        return self.contents[self.info + name].decode("utf-8")

    def test_tags_and_metadata(self):
        wheel = self.text("WHEEL")
        self.assertIn("\nTag: %s\n" % self.TAG, wheel)
        self.assertIn("\nRoot-Is-Purelib: false\n", wheel)
        metadata = self.text("METADATA")
        for line in ("Name: fenwick", "Version: " + VERSION, "License: BSD-3-Clause",
                     "Author: the Fenwick project's developers", "Project-URL: Homepage, " + HOME,
                     "Project-URL: Source, " + HOME, "Classifier: License :: OSI Approved :: BSD License",
                     "Classifier: Intended Audience :: Science/Research"):
            self.assertIn("\n" + line + "\n", metadata)
        keywords = re.search(r"\nKeywords: (.*)\n", metadata).group(1).split(",")
        for word in ("electrophysiology", "patch clamp", "PatchMaster", "NWB"):
            self.assertIn(word, keywords)
        with open(os.path.join(SOURCE, "LICENSE"), "rb") as f:
            self.assertEqual(self.contents[self.info + "LICENSE"], f.read())

    def test_record_lists_every_file_with_its_hash(self):
        rows = list(csv.reader(io.StringIO(self.text("RECORD"))))
        self.assertEqual(sorted(row[0] for row in rows), sorted(n for n in self.names if not n.endswith("/")))
        for name, digest, size in rows:
            if name == self.info + "RECORD":
                self.assertEqual((digest, size), ("", ""))
                continue
            data = self.contents[name]
            expected = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            self.assertEqual(digest, "sha256=" + expected, name)
            self.assertEqual(int(size), len(data), name)

    def test_the_package_is_the_checkouts_with_its_version(self):
        package = os.path.join(SOURCE, "python", "fenwick")
        for folder, _, files in os.walk(package):
            for name in files:
                if name.endswith(".py"):
                    relative = os.path.relpath(os.path.join(folder, name), os.path.dirname(package))
                    self.assertIn(relative.replace(os.sep, "/"), self.names)
        self.assertIn("VERSION = %r" % VERSION, self.contents["fenwick/_release.py"].decode())
        # The NWB schema that the package carries, with its licence.
        self.assertIn("fenwick/nwb/schema/core/license.txt", self.names)

    def loaded_libraries(self, system):
        """{name: (path in the unpacked wheel, functions declared)} of the libraries the package loads."""
        found = {}
        for name, spec in loaded_files(self.unpacked, system).items():
            present = [path for path in spec["files"] if os.path.isfile(path)]
            self.assertTrue(present, "%s: none of %s is in the wheel" % (name, spec["files"]))
            found[name] = (present[0], spec["functions"])
        self.assertEqual(set(found), {"tiller", "fenwick", "halyard"})
        return found


class LinuxWheel(WheelChecks, unittest.TestCase):
    TAG = LINUX_TAG

    def test_libraries_keep_to_the_manylinux_tag(self):
        for name, (path, functions) in self.loaded_libraries("linux").items():
            with open(path, "rb") as f:
                header = f.read(20)
            self.assertEqual((header[:4], int.from_bytes(header[18:20], "little")), (b"\x7fELF", 62), name)
            dynamic = run(["readelf", "-d", "-W", path])
            self.assertLessEqual(set(re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic)), MANYLINUX_LIBRARIES, name)
            self.assertEqual(re.findall(r"\((?:RUNPATH|RPATH)\).*\[(.*)\]", dynamic), ["$ORIGIN"], name)
            symbols = run(["readelf", "--dyn-syms", "-W", path])
            for family, newest in MANYLINUX_VERSIONS.items():
                for version in set(re.findall(r"@%s_([0-9.]+)" % family, symbols)):
                    self.assertLessEqual(tuple(int(n) for n in version.split(".")), newest, (name, family, version))
            exported = set(re.findall(r"\sGLOBAL\s+DEFAULT\s+\d+\s+(\w+)", symbols))
            self.assertLessEqual(set(functions), exported, name)
            self.assertNotIn(".debug_info", run(["readelf", "-S", "-W", path]), name)

    def test_pip_installs_it_in_a_fresh_venv_and_the_package_tests_pass_from_there(self):
        venv = self.scratch.join("venv")
        run([sys.executable, "-m", "venv", "--system-site-packages", venv])
        bare = {"PATH": os.path.join(venv, "bin"), "HOME": self.scratch.path, "LANG": "C.UTF-8",
                "PIP_DISABLE_PIP_VERSION_CHECK": "1", "PIP_NO_INDEX": "1"}
        for tool in ("cc", "gcc", "c++", "cmake", "make", "ld"):
            self.assertNotIn(tool, os.listdir(os.path.join(venv, "bin")))
        python = os.path.join(venv, "bin", "python")
        run([python, "-m", "pip", "install", "--no-deps", wheel_path(self.TAG)], env=bare, cwd=self.scratch.path)
        where = run([python, "-c", "import fenwick; print(fenwick.__file__); print(fenwick.__version__); "
                                   "print(fenwick.library('tiller').path)"], env=bare, cwd=self.scratch.path)
        package, version, library = where.split()
        self.assertTrue(package.startswith(venv) and library.startswith(os.path.dirname(package)), where)
        self.assertEqual(version, VERSION)
        # The tests of the search path set FENWICK_LIBDIR themselves: they are given the installed libraries' folder.
        # The tests run side by side, as CTest runs them (each in a scratch folder of its own).
        tests = registered_python_tests()
        self.assertIn("python.reference", [test["name"] for test in tests])

        def run_test(test):
            env = dict(bare, FENWICK_LIBDIR=os.path.dirname(library), **test["environment"])
            return run([python] + test["command"][1:], env=env, cwd=self.scratch.path)

        with concurrent.futures.ThreadPoolExecutor(int(os.environ.get("JOBS", "2"))) as pool:
            for test, output in zip(tests, pool.map(run_test, tests)):
                self.assertRegex(output, r"\nOK", test["name"])


def registered_python_tests():
    """The Python package's tests as the main build registers them (ctest --show-only), but for the installed
    copy: no source tree on the path, not the build's libraries; the installation test (which builds) left out."""
    shown = json.loads(run(["ctest", "--show-only=json-v1", "-R", "^python[.]"], cwd=TEST_BUILD))
    tests = []
    checkout_package = os.path.join(SOURCE, "python")
    for test in shown["tests"]:
        if test["name"] == "python.install":
            continue
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        environment = {}
        for entry in properties.get("ENVIRONMENT", []):
            key, value = entry.split("=", 1)
            if key == "PYTHONPATH":
                value = os.pathsep.join(p for p in value.split(os.pathsep) if p != checkout_package)
            if key not in ("FENWICK_LIBDIR", "LD_PRELOAD", "ASAN_OPTIONS"):
                environment[key] = value
        tests.append({"name": test["name"], "command": test["command"], "environment": environment})
    if not tests:
        raise AssertionError("the build in %s registers no Python tests" % TEST_BUILD)
    return tests


class WindowsWheel(WheelChecks, unittest.TestCase):
    TAG = WINDOWS_TAG

    def test_the_dlls_the_package_loads_are_x64_and_export_its_functions(self):
        for name, (path, functions) in self.loaded_libraries("windows").items():
            with open(path, "rb") as f:
                image = f.read(4096)
            pe = int.from_bytes(image[0x3C:0x40], "little")
            self.assertEqual(image[:2] + image[pe:pe + 4], b"MZPE\0\0", name)
            machine, characteristics = (int.from_bytes(image[pe + 4:pe + 6], "little"),
                                        int.from_bytes(image[pe + 22:pe + 24], "little"))
            self.assertEqual(machine, 0x8664, name)
            self.assertTrue(characteristics & 0x2000, "%s is no DLL" % name)
            dump = run(["x86_64-w64-mingw32-objdump", "-p", path])
            table = dump.split("[Ordinal/Name Pointer] Table", 1)[1]
            exported = set(re.findall(r"^\t\[ *\d+\] (\w+)$", table, re.MULTILINE))
            self.assertLessEqual(set(functions), exported, name)
            imported = set(re.findall(r"^\tDLL Name: (\S+)$", dump, re.MULTILINE))
            self.assertLessEqual({dll.lower() for dll in imported}, {"kernel32.dll", "msvcrt.dll"}, name)

    def test_its_dlls_are_the_windows_zips(self):
        top = "fenwick-%s-windows-x64/bin/" % VERSION
        with zipfile.ZipFile(release_file("fenwick-%s-windows-x64.zip" % VERSION)) as z:
            for name in ("tiller.dll", "fenwick.dll", "halyard.dll"):
                self.assertEqual(self.contents["fenwick/_lib/" + name], z.read(top + name), name)

    def test_it_holds_no_linux_library_and_the_runtimes_licences(self):
        self.assertFalse([n for n in self.names if ".so" in n])
        for runtime in ("gcc-runtime", "mingw-w64-runtime"):
            self.assertIn(self.info + "LICENSE." + runtime, self.names)


if __name__ == "__main__":
    unittest.main()
