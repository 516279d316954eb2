"""Builds the package with the project's C libraries inside it.

`pip install ./python` (from a checkout of the project) runs the system's CMake on the project's top-level
CMakeLists.txt, builds only the libraries (libtiller, libfenwick, libhalyard; no tests, no benchmarks) and puts them
into the package's directory fenwick/_lib/ (no package itself: the libraries are no modules of fenwick's), where the
package looks for them first. Nothing is downloaded: the build uses the system's
setuptools (pip install --no-build-isolation), CMake and C++ compiler. CMAKE names another cmake program;
CMAKE_BUILD_PARALLEL_LEVEL the number of compile jobs (default: the machine's processors).
"""

import os
import shutil
import subprocess

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = os.path.dirname(os.path.abspath(__file__))
PROJECT = os.path.dirname(HERE)
LIBRARIES = ("tiller", "fenwick", "halyard")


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


class BuildWithLibraries(build_py):
    """build_py, then the C libraries into the built package's fenwick/_lib/ (libtiller.so, ...: its own copy)."""

    def run(self):
        super().run()
        build_temp = os.path.abspath(self.get_finalized_command("build").build_temp)
        library_dir = build_libraries(os.path.join(build_temp, "cmake"))
        package_dir = os.path.join(self.build_lib, "fenwick", "_lib")
        os.makedirs(package_dir, exist_ok=True)
        for name in LIBRARIES:
            built = os.path.realpath(os.path.join(library_dir, "lib%s.so" % name))
            shutil.copy2(built, os.path.join(package_dir, "lib%s.so" % name))


class BinaryDistribution(Distribution):
    """The package holds compiled libraries: its wheel is for this platform only."""

    def has_ext_modules(self):
        return True


setup(cmdclass={"build_py": BuildWithLibraries}, distclass=BinaryDistribution)
