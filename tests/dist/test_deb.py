"""The Debian package: its fields and files, lintian (no error), and installing it into a throwaway root with dpkg
(the root's package database holds this machine's entries for the packages it depends on, so that dpkg checks its
dependencies), where recdump runs, a C program builds against its pkg-config file and runs, and removing and
purging it leave none of its files."""

import os
import re
import shutil
import unittest

from dist_support import DEMO, SOURCE, VERSION, Scratch, release_file, run

ARCH = run(["dpkg", "--print-architecture"]).strip()
LIBDIR = "usr/lib/" + run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"]).strip()


def control_fields(deb):
    fields = {}
    for line in run(["dpkg-deb", "--field", deb]).splitlines():
        if line and not line.startswith(" "):
            key, value = line.split(":", 1)
            fields[key] = value.strip()
    return fields


def host_entries(packages):
    """The stanzas of this machine's dpkg status file for the packages named."""
    with open("/var/lib/dpkg/status", encoding="utf-8") as f:
        stanzas = f.read().split("\n\n")
    return [s for s in stanzas if re.match(r"Package: (%s)\n" % "|".join(map(re.escape, packages)), s)]


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = release_file("fenwick_%s_%s.deb" % (VERSION, ARCH))
        cls.scratch = Scratch("deb")

    @classmethod
    def tearDownClass(cls):
        cls.scratch.remove()

    def test_fields_and_files(self):
        fields = control_fields(self.deb)
        self.assertEqual((fields["Package"], fields["Version"], fields["Architecture"]), ("fenwick", VERSION, ARCH))
        self.assertRegex(fields["Depends"], r"^libc6 \(>= [0-9.]+\)")
        self.assertIn("Homepage", fields)
        files = {line.split(None, 5)[5].split(" -> ")[0].lstrip(".")
                 for line in run(["dpkg-deb", "--contents", self.deb]).splitlines()}
        for name in ("fenwick", "halyard", "tiller"):
            for path in ("/%s/lib%s.so.%s" % (LIBDIR, name, VERSION), "/%s/lib%s.so.1" % (LIBDIR, name),
                         "/%s/pkgconfig/%s.pc" % (LIBDIR, name), "/usr/include/%s.h" % name,
                         "/%s/cmake/%s/%sConfig.cmake" % (LIBDIR, name.capitalize(), name.capitalize())):
                self.assertIn(path, files)
        for path in ("/usr/bin/recdump", "/usr/share/man/man1/recdump.1.gz", "/usr/share/doc/fenwick/copyright",
                     "/usr/share/doc/fenwick/changelog.gz"):
            self.assertIn(path, files)
        self.assertEqual(run(["dpkg-deb", "--info", self.deb, "shlibs"]).split("\n")[0],
                         "libfenwick 1 fenwick (>= %s)" % VERSION)

    def test_lintian_finds_no_error(self):
        # Warnings that remain: the development links (libtiller.so, ...) and the package name, which a package of
        # its own per library and one for development would answer; this is one package for all, by design.
        report = run(["lintian", "--fail-on", "error", self.deb])
        self.assertNotRegex(report, r"(?m)^E: ")

    def test_installs_into_a_throwaway_root_works_there_and_removes_cleanly(self):
        root = self.scratch.join("root")
        admin = os.path.join(root, "var", "lib", "dpkg")
        for folder in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, folder))
        depends = re.findall(r"([a-z0-9.+-]+)(?: \([^)]*\))?", control_fields(self.deb)["Depends"])
        entries = host_entries(depends)
        self.assertEqual(len(entries), len(depends), depends)
        with open(os.path.join(admin, "status"), "w", encoding="utf-8") as f:
            f.write("\n\n".join(entries) + "\n\n")
        open(os.path.join(admin, "available"), "w").close()
        dpkg = ["dpkg", "--root=" + root, "--log=" + self.scratch.join("dpkg.log"), "--force-script-chrootless",
                "--force-not-root"]
        run(dpkg + ["--install", self.deb])
        self.assertIn("ii  fenwick", run(dpkg + ["--list", "fenwick"]))

        # The installed recdump finds the installed libtiller through its run path.
        recdump = os.path.join(root, "usr", "bin", "recdump")
        env = dict(os.environ)
        env.pop("LD_LIBRARY_PATH", None)
        self.assertEqual(run([recdump, "--version"], env=env).strip(), "recdump " + VERSION)
        self.assertIn("PatchMaster bundle, read with Tiller", run([recdump, "info", DEMO], env=env))

        # A C program against the installed pkg-config file (which finds its prefix from where it lies).
        pc = dict(env, PKG_CONFIG_LIBDIR=os.path.join(root, LIBDIR, "pkgconfig"))
        flags = run(["pkg-config", "--cflags", "--libs", "tiller"], env=pc).split()
        self.assertEqual([os.path.normpath(flag[2:]) for flag in flags if flag[:2] in ("-I", "-L")],
                         [os.path.join(root, "usr", "include"), os.path.join(root, LIBDIR)])
        self.assertEqual(run(["pkg-config", "--modversion", "tiller"], env=pc).strip(), VERSION)
        program = self.scratch.join("tiller_consumer")
        run(["cc", "-o", program, os.path.join(SOURCE, "tests", "recdump", "consumer", "tiller_consumer.c")] + flags)
        shutil.copy(DEMO, self.scratch.join("demo.dat"))
        out = run([program, self.scratch.join("demo.dat")],
                  env=dict(env, LD_LIBRARY_PATH=os.path.join(root, LIBDIR)))
        self.assertIn("series IV, 6000 values", out)

        run(dpkg + ["--remove", "fenwick"])
        run(dpkg + ["--purge", "fenwick"])
        left = [os.path.join(folder, name) for folder, _, files in os.walk(root) for name in files
                if not folder.startswith(admin)]
        self.assertEqual(left, [])
        self.assertNotIn("fenwick", run(dpkg + ["--get-selections"]))


if __name__ == "__main__":
    unittest.main()
