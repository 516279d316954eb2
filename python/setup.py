"""Builds the package with the project's C libraries inside it.

`pip install ./python` (from a checkout of the project) runs the system's CMake on the project's top-level
CMakeLists.txt, builds only the libraries (libtiller, libfenwick, libhalyard; no tests, no benchmarks) and puts them
into the package's directory fenwick/_lib/ (no package itself: the libraries are no modules of fenwick's), where the
package looks for them first. Nothing is downloaded: the build uses the system's
setuptools (pip install --no-build-isolation), CMake and C++ compiler. CMAKE names another cmake program;
CMAKE_BUILD_PARALLEL_LEVEL the number of compile jobs (default: the machine's processors).

The version and the home page are the project's (project(VERSION ... HOMEPAGE_URL ...) in CMakeLists.txt): setup.py
reads them there and writes the version into the built package's fenwick/_release.py.

Release wheels (make dist) take the libraries of a build made before instead: FENWICK_PREBUILT_LIBRARIES names the
directory that holds them (libtiller.so, ...; or tiller.dll, ... of the Windows build, for a Windows wheel). A wheel
holds no extension module, only libraries that ctypes loads: its tags are py3-none-PLATFORM (bdist_wheel
--plat-name PLATFORM names the platform; default: this machine's).
"""

import functools
import importlib.util
import os
import shutil
import subprocess

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = os.path.dirname(os.path.abspath(__file__))
PROJECT = os.path.dirname(HERE)
LIBRARIES = ("tiller", "fenwick", "halyard")
PREBUILT_VARIABLE = "FENWICK_PREBUILT_LIBRARIES"


@functools.lru_cache(maxsize=None)
def _version_module():
    """fenwick/_version.py, loaded on its own (importing the package would look for its libraries), once."""
    spec = importlib.util.spec_from_file_location("fenwick_version", os.path.join(HERE, "fenwick", "_version.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def project_field(field):
    return _version_module().project_field(os.path.join(PROJECT, "CMakeLists.txt"), field)


def _run(command):
    try:
        subprocess.run(command, check=True)
    except FileNotFoundError as e:
        raise SystemExit("building the fenwick package needs CMake and a C++ compiler (Debian: cmake, g++): "
                         "%s not found" % command[0]) from e
    except subprocess.CalledProcessError as e:
        raise SystemExit("building the libraries failed: %s exited with %d" % (" ".join(command), e.returncode))


def _check_project():
    if not os.path.isfile(os.path.join(PROJECT, "CMakeLists.txt")) or \
            not os.path.isfile(os.path.join(PROJECT, "include", "tiller.h")):
        raise SystemExit("the fenwick package is built from a checkout of the project: %s holds no CMakeLists.txt "
                         "and include/tiller.h" % PROJECT)


def build_libraries(build_dir):
    """Configures and builds the libraries in build_dir; returns the directory that holds them."""
    _check_project()
    cmake = os.environ.get("CMAKE", "cmake")
    library_dir = os.path.join(build_dir, "lib")
    _run([cmake, "-S", PROJECT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DHEKA_TESTS=OFF",
          "-DHEKA_BENCHMARKS=OFF", "-DCMAKE_LIBRARY_OUTPUT_DIRECTORY=" + library_dir])
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
    _run([cmake, "--build", build_dir, "--parallel", jobs, "--target"] + list(LIBRARIES))
    return library_dir


def prebuilt_libraries(directory):
    """The files of a build made before: {name in the package: path}, DLLs where the directory holds tiller.dll."""
    windows = os.path.isfile(os.path.join(directory, "tiller.dll"))
    names = ["%s.dll" % name if windows else "lib%s.so" % name for name in LIBRARIES]
    missing = [name for name in names if not os.path.isfile(os.path.join(directory, name))]
    if missing:
        raise SystemExit("%s=%s holds no %s" % (PREBUILT_VARIABLE, directory, ", ".join(missing)))
    return {name: os.path.realpath(os.path.join(directory, name)) for name in names}


class BuildWithLibraries(build_py):
    """build_py, then the C libraries into the built package's fenwick/_lib/ (libtiller.so, ...: its own copy),
    and the version into fenwick/_release.py."""

    def run(self):
        super().run()
        package_dir = os.path.join(self.build_lib, "fenwick")
        with open(os.path.join(package_dir, "_release.py"), "w", encoding="utf-8") as f:
            f.write('"""Written by setup.py: the project\'s version when the package was built."""\n\n'
                    'VERSION = %r\n' % project_field("VERSION"))
        prebuilt = os.environ.get(PREBUILT_VARIABLE)
        if prebuilt:
            libraries = prebuilt_libraries(prebuilt)
        else:
            build_temp = os.path.abspath(self.get_finalized_command("build").build_temp)
            library_dir = build_libraries(os.path.join(build_temp, "cmake"))
            libraries = {"lib%s.so" % name: os.path.realpath(os.path.join(library_dir, "lib%s.so" % name))
                         for name in LIBRARIES}
        library_dir = os.path.join(package_dir, "_lib")
        os.makedirs(library_dir, exist_ok=True)
        for name, built in libraries.items():
            shutil.copy2(built, os.path.join(library_dir, name))


def _commands():
    commands = {"build_py": BuildWithLibraries}
    try:
        from wheel.bdist_wheel import bdist_wheel
    except ImportError:  # no wheel to build: pip installs without one
        return commands

    class WheelWithoutExtensions(bdist_wheel):
        """A wheel for any Python 3 on one platform: the package calls its libraries through ctypes, so it depends
        on no interpreter's ABI."""

        def get_tag(self):
            return "py3", "none", super().get_tag()[2]

    commands["bdist_wheel"] = WheelWithoutExtensions
    return commands


class BinaryDistribution(Distribution):
    """The package holds compiled libraries: its wheel is for this platform only."""

    def has_ext_modules(self):
        return True


setup(version=project_field("VERSION"),
      project_urls={"Homepage": project_field("HOMEPAGE_URL"), "Source": project_field("HOMEPAGE_URL")},
      cmdclass=_commands(), distclass=BinaryDistribution)
