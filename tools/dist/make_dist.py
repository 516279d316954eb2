"""Writes the release files into one folder, with a SHA256SUMS file (make dist runs it with Debian's python3):

    fenwick-V.tar.gz                               the sources (git archive of the checkout as it is)
    fenwick-V-py3-none-manylinux_2_G_x86_64.whl    the Python package with the Linux libraries inside
    fenwick-V-py3-none-win_amd64.whl               the Python package with the Windows DLLs inside
    fenwick_V_amd64.deb                            the libraries, headers, recdump, CMake and pkg-config files
    fenwick-V-windows-x64.zip                      the Windows package (make windows-zip)
    fenwick-V-linux-aarch64.tar.gz                 the ARM64 build, installed into a prefix (make arm64)
    fenwick-V.tgz                                  the npm package (make web)

V is the project's version (project(VERSION) in CMakeLists.txt), G the minor version of the glibc this machine
has. The Linux files come from one build of the libraries and recdump for the prefix /usr (--build), installed
stripped; the wheels are built by python/setup.py from the libraries of the builds made before. File times are the
checkout's last commit's, so that the same commit and builds give the same files, byte for byte.
"""

import argparse
import gzip
import hashlib
import os
import platform
import shutil
import subprocess
import sys
import tarfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import debian_package  # noqa: E402
from debian_package import run  # noqa: E402  (a command that must succeed, shown first; its output as text)


def project_field(source, field):
    """The version module of the Python package reads CMakeLists.txt as setup.py does."""
    sys.path.insert(0, os.path.join(source, "python", "fenwick"))
    try:
        import _version
    finally:
        sys.path.pop(0)
    return _version.project_field(os.path.join(source, "CMakeLists.txt"), field)


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    raise SystemExit("make_dist: %s is not set in %s" % (name, build))


def manylinux_platform():
    """manylinux_2_G_<machine> for the glibc 2.G of this machine: the wheel's libraries need no more than it."""
    name, version = os.confstr("CS_GNU_LIBC_VERSION").split()
    major, minor = version.split(".")[:2]
    if name != "glibc":
        raise SystemExit("make_dist: the Linux wheel is built on a glibc system, not %s" % name)
    return "manylinux_%s_%s_%s" % (major, minor, platform.machine())


def source_tarball(source, version, out, epoch):
    """git archive of the checkout: HEAD, or a commit of the work tree's uncommitted changes (git stash create
    makes one and touches nothing), so that the sources are those the other files were built from."""
    commit = run(["git", "-C", source, "stash", "create"]).strip() or "HEAD"
    tar = run_bytes(["git", "-C", source, "archive", "--format=tar", "--prefix=fenwick-%s/" % version, commit])
    path = os.path.join(out, "fenwick-%s.tar.gz" % version)
    with open(path, "wb") as f, gzip.GzipFile(fileobj=f, mode="wb", mtime=epoch, filename="") as z:
        z.write(tar)
    return path


def run_bytes(command):
    print("make_dist: " + " ".join(command), flush=True)
    return subprocess.run(command, check=True, stdout=subprocess.PIPE).stdout


def staged_install(build, work):
    """cmake --install of the Linux build into work/root (DESTDIR), stripped."""
    root = os.path.join(work, "root")
    run(["cmake", "--install", build, "--strip"], env=dict(os.environ, DESTDIR=root))
    return root


def python_tree(source, folder, extra_licenses):
    """A copy of python/ in FOLDER (setup.py builds beside its sources) with the project's CMakeLists.txt and
    LICENSE, which setup.py reads; extra licence files (of runtimes that a wheel's libraries link in) go beside the
    package's own."""
    tree = folder
    shutil.copytree(os.path.join(source, "python"), os.path.join(tree, "python"), symlinks=True,
                    ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__", "_release.py"))
    for name in ("CMakeLists.txt", "LICENSE"):
        shutil.copy2(os.path.join(source, name), os.path.join(tree, name))
    for path, name in extra_licenses:
        shutil.copy2(path, os.path.join(tree, "python", "LICENSE." + name))
    return os.path.join(tree, "python")


def wheel(source, work, libraries, plat, out, epoch, extra_licenses=()):
    """The wheel for the platform PLAT, with the libraries of the folder LIBRARIES."""
    tree = python_tree(source, os.path.join(work, "python-" + plat), extra_licenses)
    env = dict(os.environ, FENWICK_PREBUILT_LIBRARIES=libraries, SOURCE_DATE_EPOCH=str(epoch))
    before = set(os.listdir(out))
    run([sys.executable, "setup.py", "-q", "bdist_wheel", "--plat-name", plat, "--dist-dir", out,
         "--bdist-dir", os.path.join(work, "bdist")], cwd=tree, env=env)
    made = sorted(set(os.listdir(out)) - before)
    if len(made) != 1:
        raise SystemExit("make_dist: setup.py made %s" % made)
    shutil.rmtree(os.path.join(work, "bdist"), ignore_errors=True)
    return os.path.join(out, made[0])


def unpacked_zip(path, work):
    folder = os.path.join(work, "windows")
    with zipfile.ZipFile(path) as z:
        z.extractall(folder)
    (top,) = os.listdir(folder)
    return os.path.join(folder, top)


def prefix_tarball(source, build, name, work, out, epoch):
    """cmake --install of a cross build into a prefix of its own, stripped, with the licence (licenses/, as the
    Windows zip has it), README.md and CHANGELOG.md, packed as NAME.tar.gz."""
    prefix = os.path.join(work, name)
    run(["cmake", "--install", build, "--prefix", prefix, "--strip"])
    os.makedirs(os.path.join(prefix, "licenses"))
    shutil.copy2(os.path.join(source, "LICENSE"), os.path.join(prefix, "licenses"))
    for document in ("README.md", "CHANGELOG.md"):
        shutil.copy2(os.path.join(source, document), prefix)
    path = os.path.join(out, name + ".tar.gz")

    def normal(info):
        info.uid = info.gid = 0
        info.uname = info.gname = "root"
        info.mtime = epoch
        return info

    with open(path, "wb") as f, gzip.GzipFile(fileobj=f, mode="wb", mtime=epoch, filename="") as z:
        with tarfile.open(fileobj=z, mode="w", format=tarfile.PAX_FORMAT) as tar:
            tar.add(prefix, arcname=name, filter=normal)
    return path


def sha256sums(out):
    lines = []
    for name in sorted(os.listdir(out)):
        with open(os.path.join(out, name), "rb") as f:
            lines.append("%s  %s\n" % (hashlib.sha256(f.read()).hexdigest(), name))
    with open(os.path.join(out, "SHA256SUMS"), "w", encoding="utf-8") as f:
        f.writelines(lines)


def commit_time(source):
    return int(run(["git", "-C", source, "log", "-1", "--format=%ct"]).strip())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", required=True, help="the checkout")
    parser.add_argument("--build", required=True, help="the Linux build for the prefix /usr")
    parser.add_argument("--windows-build", required=True, help="the Windows build, after make windows-zip")
    parser.add_argument("--arm64-build", help="the ARM64 build (make arm64)")
    parser.add_argument("--web", help="make web's folder, with the npm package's tarball")
    parser.add_argument("--out", required=True, help="the folder of the release files (emptied first)")
    args = parser.parse_args()

    source, out = os.path.abspath(args.source), os.path.abspath(args.out)
    version = project_field(source, "VERSION")
    epoch = commit_time(source)
    work = os.path.join(os.path.dirname(out), "dist-work")
    for folder in (out, work):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)

    source_tarball(source, version, out, epoch)
    root = staged_install(args.build, work)
    libdir = os.path.join(root, "usr", cache_value(args.build, "CMAKE_INSTALL_LIBDIR"))
    debian_package.build(root, source, version, project_field(source, "HOMEPAGE_URL"), epoch, out)
    wheel(source, work, libdir, manylinux_platform(), out, epoch)

    windows_zip = os.path.join(args.windows_build, "fenwick-%s-windows-x64.zip" % version)
    windows = unpacked_zip(windows_zip, work)
    runtime_licenses = [(os.path.join(windows, "licenses", f), f[:-4] if f.endswith(".txt") else f)
                        for f in sorted(os.listdir(os.path.join(windows, "licenses"))) if f != "LICENSE"]
    wheel(source, work, os.path.join(windows, "bin"), "win_amd64", out, epoch, runtime_licenses)
    shutil.copy2(windows_zip, out)

    if args.arm64_build:
        prefix_tarball(source, args.arm64_build, "fenwick-%s-linux-aarch64" % version, work, out, epoch)
    if args.web:
        shutil.copy2(os.path.join(args.web, "fenwick-%s.tgz" % version), out)

    sha256sums(out)
    for name in sorted(os.listdir(out)):
        print("%10d  %s" % (os.path.getsize(os.path.join(out, name)), os.path.join(out, name)))


if __name__ == "__main__":
    main()
