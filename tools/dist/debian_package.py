"""The Debian package fenwick_V_ARCH.deb, made with dpkg-deb from a staged install (DESTDIR) of the build for /usr:
the libraries with their SONAME links, the headers, recdump with its manual page, the CMake and pkg-config files,
and the documents Debian asks for (copyright in the machine-readable form, changelog). Its dependencies are what
dpkg-shlibdeps finds that the files need; its shlibs file and ldconfig trigger are those of any package of
shared libraries."""

import gzip
import hashlib
import os
import shutil
import subprocess
import tempfile
import time

PACKAGE = "fenwick"
MAINTAINER = "the Fenwick project's developers <fenwick@example.org>"
SUMMARY = "readers for HEKA patch-clamp recordings (PatchMaster, Pulse)"
DESCRIPTION = """\
 Shared libraries that let analysis programs read the recordings of HEKA's
 patch-clamp acquisition programs: Fenwick (libfenwick) reads PatchMaster
 recordings, Halyard (libhalyard) the Pulse program's data sets, and Tiller
 (libtiller) both, through handles, many at once and from many threads.
 .
 With their C headers, CMake packages (find_package(Tiller), ...) and
 pkg-config files, and recdump, which looks at a recording from the shell:
 its outline, every parameter, samples as CSV or .npy, and plots as SVG."""


def run(command, **kwargs):
    print("make_dist: " + " ".join(command), flush=True)
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, universal_newlines=True, **kwargs).stdout


def gzip_file(path, data, epoch):
    with open(path, "wb") as f, gzip.GzipFile(fileobj=f, mode="wb", compresslevel=9, mtime=epoch, filename="") as z:
        z.write(data)


def copyright_file(source):
    """Debian's machine-readable copyright format, with the project's licence as it stands in LICENSE."""
    with open(os.path.join(source, "LICENSE"), encoding="utf-8") as f:
        lines = f.read().strip().splitlines()
    holder = next(line for line in lines if line.startswith("Copyright"))
    start = next(k for k, line in enumerate(lines) if line.startswith("Redistribution"))
    text = "\n".join(" " + line if line.strip() else " ." for line in lines[start:])
    return ("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
            "Upstream-Name: fenwick\n\n"
            "Files: *\n%s\nLicense: BSD-3-Clause\n\n"
            "License: BSD-3-Clause\n%s\n" % (holder.replace("Copyright (c)", "Copyright:"), text))


def changelog(version, epoch):
    stamp = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(epoch))
    return ("%s (%s) unstable; urgency=medium\n\n"
            "  * Release %s: see CHANGELOG.md.gz beside this file for what it brings.\n\n"
            " -- %s  %s\n" % (PACKAGE, version, version, MAINTAINER, stamp))


def manual_page(recdump, version, epoch):
    """recdump(1) from the program's own help: the overview and each command's."""
    def roff(text):
        out = []
        for line in text.rstrip().splitlines():
            line = line.replace("\\", "\\e")
            out.append("\\&" + line if line.startswith((".", "'")) else line)
        return "\n".join(out)

    overview = run([recdump, "--help"])
    commands = [line.split()[0] for line in overview.split("commands:", 1)[1].splitlines()
                if line.startswith("  ") and not line.startswith("   ")]
    date = time.strftime("%Y-%m-%d", time.gmtime(epoch))
    page = ['.TH RECDUMP 1 "%s" "fenwick %s" "User Commands"' % (date, version),
            ".SH NAME", "recdump \\- look at a HEKA patch-clamp recording from the shell",
            ".SH SYNOPSIS", ".B recdump", ".I COMMAND FILE", "[\\fIOPTIONS\\fR]",
            ".SH DESCRIPTION", ".nf", roff(overview), ".fi"]
    for command in commands:
        page += [".SH \"%s\"" % command.upper(), ".nf", roff(run([recdump, command, "--help"])), ".fi"]
    page += [".SH VERSION", "recdump %s" % version, ""]
    return "\n".join(page)


def normalise(tree, epoch):
    """Directories and programs 0755, every other file 0644 (Debian's libraries too), every time the commit's."""
    for folder, dirs, files in os.walk(tree):
        for name in dirs + files:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                continue
            executable = os.path.isdir(path) or os.path.relpath(path, tree).startswith("usr/bin/")
            os.chmod(path, 0o755 if executable else 0o644)
            os.utime(path, (epoch, epoch))
        os.utime(folder, (epoch, epoch))


def dependencies(tree, elf_files):
    """dpkg-shlibdeps over the package's ELF files, the package's own libraries found in the tree itself."""
    with tempfile.TemporaryDirectory() as scratch:
        os.makedirs(os.path.join(scratch, "debian"))
        with open(os.path.join(scratch, "debian", "control"), "w", encoding="utf-8") as f:
            f.write("Source: %s\n\nPackage: %s\nArchitecture: any\n" % (PACKAGE, PACKAGE))
        out = run(["dpkg-shlibdeps", "-O", "-x" + PACKAGE, "-S" + tree] + elf_files, cwd=scratch)
    for line in out.splitlines():
        if line.startswith("shlibs:Depends="):
            return line.split("=", 1)[1]
    raise SystemExit("make_dist: dpkg-shlibdeps found no dependencies")


def build(root, source, version, homepage, epoch, out):
    """Makes the package from the staged install ROOT (a copy of it is packed); returns its path."""
    tree = os.path.join(os.path.dirname(root), "deb")
    shutil.rmtree(tree, ignore_errors=True)
    shutil.copytree(root, tree, symlinks=True)
    libdir = next(os.path.join(folder, "") for folder, _, files in os.walk(os.path.join(tree, "usr", "lib"))
                  if any(name.startswith("libtiller.so.") for name in files))
    docs = os.path.join(tree, "usr", "share", "doc", PACKAGE)
    os.makedirs(docs)
    with open(os.path.join(docs, "copyright"), "w", encoding="utf-8") as f:
        f.write(copyright_file(source))
    gzip_file(os.path.join(docs, "changelog.gz"), changelog(version, epoch).encode(), epoch)
    with open(os.path.join(source, "CHANGELOG.md"), "rb") as f:
        gzip_file(os.path.join(docs, "CHANGELOG.md.gz"), f.read(), epoch)
    recdump = os.path.join(tree, "usr", "bin", "recdump")
    manuals = os.path.join(tree, "usr", "share", "man", "man1")
    os.makedirs(manuals)
    gzip_file(os.path.join(manuals, "recdump.1.gz"), manual_page(recdump, version, epoch).encode(), epoch)

    libraries = sorted(name for name in os.listdir(libdir) if ".so." in name and not os.path.islink(libdir + name))
    control = os.path.join(tree, "DEBIAN")
    os.makedirs(control)
    with open(os.path.join(control, "shlibs"), "w", encoding="utf-8") as f:
        for name in libraries:
            stem, major = name.split(".so.")[0], name.split(".so.")[1].split(".")[0]
            f.write("%s %s %s (>= %s)\n" % (stem, major, PACKAGE, version))
    with open(os.path.join(control, "triggers"), "w", encoding="utf-8") as f:
        f.write("activate-noawait ldconfig\n")
    depends = dependencies(tree, [recdump] + [libdir + name for name in libraries])
    size = sum(os.lstat(os.path.join(folder, name)).st_size for folder, _, files in os.walk(tree)
               for name in files if not folder.startswith(control))
    arch = run(["dpkg", "--print-architecture"]).strip()
    fields = [("Package", PACKAGE), ("Version", version), ("Architecture", arch), ("Maintainer", MAINTAINER),
              ("Installed-Size", str((size + 1023) // 1024)), ("Depends", depends), ("Section", "science"),
              ("Priority", "optional"), ("Homepage", homepage), ("Description", SUMMARY + "\n" + DESCRIPTION)]
    with open(os.path.join(control, "control"), "w", encoding="utf-8") as f:
        f.write("".join("%s: %s\n" % field for field in fields))
    with open(os.path.join(control, "md5sums"), "w", encoding="utf-8") as f:
        for folder, _, files in sorted(os.walk(tree)):
            if folder.startswith(control):
                continue
            for name in sorted(files):
                path = os.path.join(folder, name)
                if not os.path.islink(path):
                    with open(path, "rb") as data:
                        f.write("%s  %s\n" % (hashlib.md5(data.read()).hexdigest(), os.path.relpath(path, tree)))
    normalise(tree, epoch)
    path = os.path.join(out, "%s_%s_%s.deb" % (PACKAGE, version, arch))
    run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", tree, path],
        env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)))
    return path

