"""A lab archive for the tests of fenwick.archive and its benchmark: the fixture recordings, the real recordings
and the demo recordings copied under many names into nested folders, and a few damaged files among them.

    archive = Archive(directory, copies=3)
    archive.readable    {path: the recording it is a copy of}  (data files, absolute)
    archive.damaged     {path: what is wrong with it}
    archive.sources     {recording copied: its trace count}
    archive.groups      {recording copied: its group count}

The copies of a recording with sibling tree files (".pul", ".pgf") are renamed together. Damaged files: a bundle
cut short inside its trees, a file of random bytes, and a recording whose ".pgf" sibling is missing.
"""

import os
import random
import shutil

from fixture_support import Workspace, fenwick

# The recordings copied: the writer's fixtures that open whole, then the real and demo recordings (Workspace.real).
COPIED_FIXTURES = ("pm_bundle.dat", "pm_sibling.dat", "pl_set.dat", "neo_mix.dat", "pm_fewer.dat")
_YEARS = ("2019", "2020", "2021", "2022", "2023")
_RIGS = ("rig1", "rig2", "setup B")


class Archive:
    def __init__(self, directory, copies=3, link=False, readable=None):
        """Fills `directory` (which must exist) with `copies` copies of each recording, or with copies in turn up to
        `readable` files, and the damaged files. With `link` the copies are hard links (for the benchmark's large
        archives, whose files are never changed)."""
        self.dir = os.path.abspath(directory)
        self._workspace = Workspace()
        self.sources = {}
        self.groups = {}
        self.readable = {}
        self.damaged = {}
        try:
            originals = [self._workspace.path(n) for n in COPIED_FIXTURES] + self._workspace.real
            for source in originals:
                with fenwick.open(source) as rec:
                    self.sources[source] = sum(len(w.traces) for g in rec.groups for s in g.series for w in s.sweeps)
                    self.groups[source] = len(rec.groups)
            count = len(originals) * copies if readable is None else readable
            for k in range(count):
                copy, number = divmod(k, len(originals))
                source = originals[number]
                target = self._place(copy, number, source)
                copy_recording(source, target, link)
                self.readable[target] = source
            self._damage()
        finally:
            self._workspace.remove()

    def _place(self, copy, number, source):
        """Where a copy goes: year / rig [/ slice] / cell name, different for every copy."""
        parts = [self.dir, _YEARS[(copy + number) % len(_YEARS)], _RIGS[copy % len(_RIGS)]]
        if (copy + number) % 2:
            parts.append("slice %d" % (copy % 4 + 1))
        stem = os.path.splitext(os.path.basename(source))[0]
        name = "%s-c%03d-%02d.dat" % (stem, copy, number)
        folder = os.path.join(*parts)
        os.makedirs(folder, exist_ok=True)
        return os.path.join(folder, name)

    def _damage(self):
        folder = os.path.join(self.dir, "damaged", "2021")
        os.makedirs(folder, exist_ok=True)
        real = next(p for p, s in self.readable.items() if os.path.basename(s) == "ehp-1.dat")
        cut = os.path.join(folder, "cut short.dat")
        with open(real, "rb") as f:
            data = f.read()
        with open(cut, "wb") as f:
            f.write(data[:len(data) * 45 // 100])  # the trees lie after the samples: they are cut off
        self.damaged[cut] = "cut short"
        noise = os.path.join(folder, "noise.dat")
        with open(noise, "wb") as f:
            f.write(random.Random(25).randbytes(4096))
        self.damaged[noise] = "random bytes"
        sibling = next(p for p, s in self.readable.items() if s.endswith("pm_sibling.dat"))
        orphan = os.path.join(folder, "no pgf.dat")
        shutil.copy(sibling, orphan)
        shutil.copy(os.path.splitext(sibling)[0] + ".pul", os.path.splitext(orphan)[0] + ".pul")
        self.damaged[orphan] = "missing sibling"

    def traces(self, path):
        """The trace count of a readable file (that of the recording it copies)."""
        return self.sources[self.readable[path]]

    def group_count(self, path):
        return self.groups[self.readable[path]]

    def all_files(self):
        return sorted(self.readable) + sorted(self.damaged)


def recording_files(path):
    """A data file and its sibling tree files that exist."""
    stem = os.path.splitext(path)[0]
    return [path] + [stem + e for e in (".pul", ".pgf", ".amp") if os.path.exists(stem + e)]


def copy_recording(source, target, link=False):
    """Copies a data file with its sibling tree files under the target's name."""
    put = os.link if link else shutil.copy2
    put(source, target)
    for sibling in recording_files(source)[1:]:
        put(sibling, os.path.splitext(target)[0] + os.path.splitext(sibling)[1])
