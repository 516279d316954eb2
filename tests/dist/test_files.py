"""The release files as a whole: SHA256SUMS, one version in every name and top folder, the source tarball (what git
holds, and it builds the demo), the Windows zip and the tarballs of other builds."""

import hashlib
import json
import os
import tarfile
import unittest
import zipfile

from dist_support import DEMO, DIST, HOME, SOURCE, VERSION, Scratch, release_file, run

# Every release file there is, by the name it has for this version.
EXPECTED = {
    "fenwick-%s.tar.gz" % VERSION,
    "fenwick-%s-py3-none-manylinux_2_%s_x86_64.whl" % (VERSION, os.confstr("CS_GNU_LIBC_VERSION").split(".")[1]),
    "fenwick-%s-py3-none-win_amd64.whl" % VERSION,
    "fenwick_%s_amd64.deb" % VERSION,
    "fenwick-%s-windows-x64.zip" % VERSION,
    "fenwick-%s.tgz" % VERSION,
    "fenwick-%s-linux-aarch64.tar.gz" % VERSION,
}


class ReleaseFiles(unittest.TestCase):
    def test_every_file_and_its_checksum(self):
        with open(release_file("SHA256SUMS"), encoding="utf-8") as f:
            listed = dict(reversed(line.rstrip("\n").split("  ", 1)) for line in f)
        present = set(os.listdir(DIST)) - {"SHA256SUMS"}
        self.assertEqual(set(listed), present)
        self.assertLessEqual(EXPECTED, present)
        for name in present:
            self.assertIn(VERSION, name)
        self.assertIn(": OK", run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=DIST))
        with open(release_file("fenwick-%s.tar.gz" % VERSION), "rb") as f:
            self.assertEqual(hashlib.sha256(f.read()).hexdigest(), listed["fenwick-%s.tar.gz" % VERSION])

    def test_the_windows_zip_holds_the_licences(self):
        with zipfile.ZipFile(release_file("fenwick-%s-windows-x64.zip" % VERSION)) as z:
            names = z.namelist()
            top = "fenwick-%s-windows-x64/" % VERSION
            self.assertTrue(all(name.startswith(top) for name in names), names[:3])
            with open(os.path.join(SOURCE, "LICENSE"), "rb") as f:
                self.assertEqual(z.read(top + "licenses/LICENSE"), f.read())
            for name in ("licenses/gcc-runtime.txt", "licenses/mingw-w64-runtime.txt", "CHANGELOG.md",
                         "bin/tiller.dll", "bin/fenwick.dll", "bin/halyard.dll", "bin/recdump.exe",
                         "include/tiller.h", "lib/tiller.lib", "lib/tiller.def"):
                self.assertIn(top + name, names)


class SourceTarball(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = Scratch("source")
        with tarfile.open(release_file("fenwick-%s.tar.gz" % VERSION)) as tar:
            cls.names = tar.getnames()
            tar.extractall(cls.scratch.path)
        cls.tree = cls.scratch.join("fenwick-%s" % VERSION)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.remove()

    def test_it_holds_what_git_holds_under_one_folder(self):
        tracked = set(run(["git", "-C", SOURCE, "ls-files"]).split("\n")) - {""}
        deleted = set(run(["git", "-C", SOURCE, "ls-files", "--deleted"]).split("\n")) - {""}
        files = {name.split("/", 1)[1] for name in self.names if "/" in name and
                 not os.path.isdir(os.path.join(self.scratch.path, name))}
        self.assertEqual(files, tracked - deleted)
        self.assertEqual({name.split("/")[0] for name in self.names}, {"fenwick-%s" % VERSION})

    def test_it_builds_and_draws_the_demo(self):
        # make demo's build configured as it configures it, then the tool and make demo's own steps (the whole
        # build and make test from the tarball take the better part of an hour on two cores: not here).
        build = os.path.join(self.tree, "build")
        run(["cmake", "-S", self.tree, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DHEKA_WERROR=ON"])
        run(["cmake", "--build", build, "-j", os.environ.get("JOBS", "2"), "--target", "recdump"])
        recdump = os.path.join(build, "tools", "recdump")
        outline = run([recdump, "info", "examples/demo.dat"], cwd=self.tree)
        self.assertIn("PatchMaster bundle, read with Tiller", outline)
        run([recdump, "plot", "examples/demo.dat", "--group", "1", "--series", "1", "--trace", "1", "--stimulus",
             "-o", os.path.join(build, "iv.svg")], cwd=self.tree)
        with open(os.path.join(build, "iv.svg"), encoding="utf-8") as f:
            self.assertIn("<svg", f.read())
        self.assertEqual(run([recdump, "--version"]).strip(), "recdump " + VERSION)


class OtherBuilds(unittest.TestCase):
    """The tarballs of the cross builds: the ARM64 build and the npm package."""

    def test_arm64_tarball(self):
        top = "fenwick-%s-linux-aarch64" % VERSION
        scratch = Scratch("arm64")
        try:
            with tarfile.open(release_file(top + ".tar.gz")) as tar:
                self.assertEqual({name.split("/")[0] for name in tar.getnames()}, {top})
                tar.extractall(scratch.path)
            prefix = scratch.join(top)
            with open(os.path.join(prefix, "lib", "libtiller.so.%s" % VERSION), "rb") as f:
                header = f.read(20)
            self.assertEqual((header[:4], int.from_bytes(header[18:20], "little")), (b"\x7fELF", 183))  # AArch64
            for name in ("include/tiller.h", "lib/pkgconfig/tiller.pc", "lib/cmake/Tiller/TillerConfig.cmake",
                         "README.md", "CHANGELOG.md"):
                self.assertTrue(os.path.isfile(os.path.join(prefix, name)), name)
            with open(os.path.join(SOURCE, "LICENSE"), "rb") as a, open(os.path.join(prefix, "licenses", "LICENSE"),
                                                                          "rb") as b:
                self.assertEqual(a.read(), b.read())
            # Its recdump, under qemu-aarch64, finds the tarball's libtiller beside it, wherever it was unpacked.
            qemu = ["qemu-aarch64", "-L", "/usr/aarch64-linux-gnu"]
            recdump = os.path.join(prefix, "bin", "recdump")
            self.assertEqual(run(qemu + [recdump, "--version"]).strip(), "recdump " + VERSION)
            self.assertIn("PatchMaster bundle, read with Tiller", run(qemu + [recdump, "info", DEMO]))
        finally:
            scratch.remove()

    def test_npm_package(self):
        with tarfile.open(release_file("fenwick-%s.tgz" % VERSION)) as tar:
            manifest = json.load(tar.extractfile("package/package.json"))
            licence = tar.extractfile("package/LICENSE").read()
            names = tar.getnames()
        self.assertEqual((manifest["name"], manifest["version"], manifest["license"]),
                         ("fenwick", VERSION, "BSD-3-Clause"))
        self.assertEqual(manifest["homepage"], HOME)
        with open(os.path.join(SOURCE, "LICENSE"), "rb") as f:
            self.assertEqual(licence, f.read())
        self.assertIn("package/tiller-wasm.wasm", names)
        # The licences of emscripten's runtime, which the module links.
        self.assertIn("package/LICENSE.emscripten", names)


if __name__ == "__main__":
    unittest.main()
