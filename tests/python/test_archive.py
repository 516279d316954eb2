"""fenwick.archive on a lab archive that the tests make (archive_support.Archive: the fixtures and the real
recordings copied under many names into nested folders, and three damaged files): the catalogue with and without
a Dask cluster, its refresh, lazy series arrays, batch conversion, and a worker killed in the middle of a run.

One LocalCluster of two single-threaded worker processes serves the whole module (it takes about a second to
start). Needs pandas, Dask and dask.distributed: CTest registers these tests where they can be imported and a
test that fails where they cannot.
"""

import contextlib
import glob
import io
import json
import os
import pickle
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from unittest import mock

import numpy
import pandas
import pandas.testing

import distributed
import h5py

import fenwick
import fenwick.archive as archive
import fenwick.nwb
import archive_support
from archive_support import Archive, recording_files

tmp = None
lab = None
cluster = None
client = None


def setUpModule():
    global tmp, lab, cluster, client
    tmp = tempfile.mkdtemp(prefix="fenwick-archive-")
    lab = Archive(folder("lab"), copies=3)
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None)
    client = distributed.Client(cluster)


def tearDownModule():
    if client is not None:
        client.close()
    if cluster is not None:
        cluster.close()
    if tmp is not None:
        shutil.rmtree(tmp, ignore_errors=True)


def folder(name):
    path = os.path.join(tmp, name)
    os.makedirs(path)
    return path


def quietly(function, *args, **kwargs):
    with contextlib.redirect_stdout(io.StringIO()):
        return function(*args, **kwargs)


class Catalogue(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.table = archive.catalogue(lab.dir, progress=False)

    def test_one_row_per_trace_and_one_error_row_per_damaged_file(self):
        table = self.table
        self.assertEqual(tuple(table.columns), archive.columns())
        self.assertEqual(sorted(table["path"].unique()), lab.all_files())
        for path, rows in table.groupby("path"):
            with self.subTest(path=path):
                if path in lab.damaged:
                    self.assertEqual(len(rows), 1)
                    error = rows["error"].iloc[0]
                    self.assertIn(error.split(":")[0], fenwick.Status.__members__)
                    self.assertTrue(rows["group"].isna().all() and rows["tree_hash"].isna().all())
                else:
                    self.assertEqual(len(rows), lab.traces(path))
                    self.assertTrue(rows["error"].isna().all())
                    self.assertEqual(rows["size"].iloc[0], sum(os.path.getsize(f) for f in recording_files(path)))

    def test_rows_are_the_recordings_tables(self):
        table = self.table
        for source in lab.sources:
            path = next(p for p, s in sorted(lab.readable.items()) if s == source)
            with self.subTest(source=os.path.basename(source)), fenwick.open(path) as rec:
                expected = rec.table()
                rows = table[table["path"] == path][list(expected.columns)].reset_index(drop=True)
                pandas.testing.assert_frame_equal(rows, expected, check_dtype=False)

    def test_tree_hash_names_the_recording_not_the_copy(self):
        read = self.table[self.table["error"].isna()].drop_duplicates("path")
        by_source = read.groupby(read["path"].map(lab.readable))["tree_hash"].nunique()
        self.assertTrue((by_source == 1).all(), by_source)
        self.assertEqual(read.groupby("tree_hash")["path"].count().size, len(lab.sources))

    def test_the_same_on_a_local_cluster(self):
        on_cluster = archive.catalogue(lab.dir, client=client, progress=False)
        pandas.testing.assert_frame_equal(on_cluster, self.table)

    def test_progress_display_on_request(self):
        shown = io.StringIO()
        with contextlib.redirect_stdout(shown):
            archive.catalogue(sorted(lab.readable)[:3], progress=True)
        self.assertIn("100% Completed", shown.getvalue())

    def test_csv_round_trip_and_parquet(self):
        where = folder("catalogue-files")
        archive.write_catalogue(self.table, os.path.join(where, "c.csv"))
        pandas.testing.assert_frame_equal(archive.read_catalogue(os.path.join(where, "c.csv")), self.table)
        parquet = os.path.join(where, "c.parquet")
        if archive.parquet_available():
            archive.write_catalogue(self.table, parquet)
            pandas.testing.assert_frame_equal(archive.read_catalogue(parquet), self.table)
        else:
            with self.assertRaisesRegex(ImportError, "pyarrow or fastparquet.*csv"):
                archive.write_catalogue(self.table, parquet)
            self.assertFalse(os.path.exists(parquet))

    def test_failures_raised_on_request_and_a_lost_task_as_rows(self):
        damaged = sorted(lab.damaged)
        with self.assertRaises(fenwick.RecordingError) as caught:
            archive.catalogue(damaged[0], on_error="raise", progress=False)
        self.assertEqual(caught.exception.path, damaged[0])
        # A task that ends without a result (as one whose workers kept dying would) gives its files error rows.
        with mock.patch.object(archive._catalogue._Batch, "__call__", side_effect=MemoryError("worker lost")):
            lost = archive.catalogue(sorted(lab.readable)[:20], scheduler="threads", progress=False)
        self.assertEqual(list(lost["path"]), sorted(lab.readable)[:20])
        self.assertTrue((lost["error"] == "MemoryError: worker lost").all())

    def test_names_that_match_nothing_are_refused_before_any_work(self):
        with self.assertRaisesRegex(FileNotFoundError, "nowhere"):
            archive.catalogue([lab.dir, os.path.join(tmp, "nowhere", "*.dat")])


class Refresh(unittest.TestCase):
    """A refresh reads only what changed: each case changes one file of a small archive of its own."""

    def test_only_changed_files_are_read(self):
        where = folder("refresh")
        files = {}
        for source in lab.sources:  # one copy of each recording, and the damaged files
            path = next(p for p, s in sorted(lab.readable.items()) if s == source)
            files[os.path.basename(source)] = copy_recording(path, where)
        damaged = {kind: copy_recording(path, where) for path, kind in lab.damaged.items()}
        first = archive.catalogue(where, progress=False)

        os.utime(files["pm_bundle.dat"], ns=(time.time_ns(), time.time_ns() + 10**9))   # touched, same trees
        shutil.copy(files["pm_fewer.dat"], files["neo_mix.dat"])                       # other content
        os.remove(files["ehp-1.dat"])                                                   # gone
        added = shutil.copy(files["pm_fewer.dat"], os.path.join(where, "added.dat"))    # new
        orphan = damaged["missing sibling"]                                             # its sibling comes back
        shutil.copy(os.path.splitext(files["pm_sibling.dat"])[0] + ".pgf", os.path.splitext(orphan)[0] + ".pgf")

        opened, hashed = [], []
        real_open, real_hash = fenwick._recording.open, archive._files.tree_hash
        with mock.patch.object(fenwick._recording, "open", side_effect=lambda p, *a: opened.append(p) or
                               real_open(p, *a)), \
                mock.patch.object(archive._files, "tree_hash", side_effect=lambda p: hashed.append(p) or
                                  real_hash(p)):
            refreshed = archive.catalogue(where, previous=first, progress=False)
        changed = {files["neo_mix.dat"], added, orphan, damaged["cut short"], damaged["random bytes"]}
        self.assertEqual(sorted(opened), sorted(changed))  # failures are read again
        self.assertEqual(sorted(hashed), sorted(changed | {files["pm_bundle.dat"]}))
        pandas.testing.assert_frame_equal(refreshed, archive.catalogue(where, progress=False))
        self.assertNotIn(files["ehp-1.dat"], set(refreshed["path"]))
        self.assertTrue(refreshed.loc[refreshed["path"] == orphan, "error"].isna().all())
        touched = refreshed[refreshed["path"] == files["pm_bundle.dat"]]
        self.assertTrue((touched["mtime"] > first.loc[first["path"] == files["pm_bundle.dat"], "mtime"].max()).all())


def copy_recording(path, where):
    target = os.path.join(where, os.path.basename(path))
    archive_support.copy_recording(path, target)
    return target


class LazyArrays(unittest.TestCase):
    def expected(self, path, group, series, trace, **options):
        with fenwick.open(path) as rec:
            return rec.groups[group].series[series].array(trace, **options)

    def test_series_array_is_series_array(self):
        cases = []
        for source in lab.sources:
            path = next(p for p, s in sorted(lab.readable.items()) if s == source)
            with fenwick.open(path) as rec:
                for group in rec.groups:
                    for series in group.series:
                        cases += [(path, group.index, series.index, t) for t in range(len(series.traces))][-2:]
        for path, group, series, trace in cases:
            with self.subTest(path=os.path.basename(path), group=group, series=series, trace=trace):
                lazy = archive.series_array(path, group, series, trace, sweeps_per_chunk=2)
                self.assertEqual(lazy.dtype, numpy.float64)
                numpy.testing.assert_array_equal(lazy.compute(scheduler="threads"),
                                                 self.expected(path, group, series, trace))

    def test_chunks_are_sweeps_and_compute_on_workers(self):
        path = next(p for p, s in lab.readable.items() if s.endswith("pm_bundle.dat"))
        lazy = archive.series_array(path, 0, 0, 0, sweeps_per_chunk=1)
        self.assertEqual(lazy.chunks, ((1, 1, 1), (12,)))  # its sweeps hold 10, 11 and 12 samples
        values = client.compute(lazy).result()
        numpy.testing.assert_array_equal(values, self.expected(path, 0, 0, 0))
        self.assertTrue(numpy.isnan(values[0, 10:]).all() and not numpy.isnan(values[2]).any())
        whole = archive.series_array(path, 0, 0, "Vmon-1", compression=3, factor=2.0)  # a trace by its label
        self.assertEqual(whole.numblocks, (1, 1))
        numpy.testing.assert_array_equal(whole.compute(), self.expected(path, 0, 0, 1, compression=3, factor=2.0))

    def test_a_recording_pickles_as_its_path(self):
        path = sorted(lab.readable)[0]
        with fenwick.open(path) as rec:
            rec.time_base = 2
            data = pickle.dumps(rec)
            self.assertLess(len(data), 200 + len(path))
            on_worker = client.submit(lambda r: (r.path, r.time_base, len(r.groups)), rec).result()
            self.assertEqual(on_worker, (path, 2, len(rec.groups)))
            with pickle.loads(data) as again:
                self.assertEqual(again.groups[0].series[0].sweeps[0].load(0).tobytes(),
                                 rec.groups[0].series[0].sweeps[0].load(0).tobytes())


class Conversion(unittest.TestCase):
    def outputs_of(self, out, finished=True):
        """The outputs under `out` (NWB files, npy folders); once a run has ended, nothing partial is left."""
        found = []
        for root, dirs, files in os.walk(out):
            found += [os.path.join(root, n) for n in files if n.endswith(".nwb")]
            found += [os.path.join(root, n) for n in dirs if n.endswith("_npy")]
            if finished:
                self.assertFalse([n for n in dirs + files if n.startswith(".")], root)
        return sorted(found)

    def check_results(self, results, out, skipped, nwb=True):
        """One row per file in path order: a damaged file's failure, a readable file's outputs where they belong
        (for NWB: one per group, each storing the source's hash), and no other output under `out`."""
        self.assertEqual(list(results["path"]), lab.all_files())
        for row in results.itertuples():
            with self.subTest(path=row.path):
                if row.path in lab.damaged:
                    self.assertIn(row.error.split(":")[0], fenwick.Status.__members__)
                    self.assertEqual(row.outputs, [])
                    continue
                self.assertIsNone(row.error)
                self.assertEqual(row.skipped, skipped)
                stem = os.path.join(out, os.path.relpath(row.path, lab.dir))[:-len(".dat")]
                if nwb:
                    expected = ["%s_g%d.nwb" % (stem, g + 1) for g in range(lab.group_count(row.path))]
                    self.assertEqual(row.outputs, expected)
                    self.assertEqual(row.bytes, sum(map(os.path.getsize, row.outputs)))
                    for output in row.outputs:
                        with h5py.File(output, "r") as f:
                            self.assertEqual(f.attrs["fenwick_source_sha256"], archive.source_hash(row.path))
                else:
                    self.assertEqual(row.outputs, [stem + "_npy"])
        self.assertEqual(self.outputs_of(out), sorted(o for outputs in results["outputs"] for o in outputs))

    def test_nwb_on_a_local_cluster_then_only_what_changed(self):
        out = folder("nwb")
        results = archive.convert(lab.dir, out, client=client, progress=False)
        self.check_results(results, out, skipped=False)
        for source in lab.sources:  # the copies of a recording give the same files: one of each is validated
            path = next(p for p, s in sorted(lab.readable.items()) if s == source)
            for output in results.set_index("path").loc[path, "outputs"]:
                with self.subTest(output=os.path.relpath(output, out)):
                    self.assertEqual(fenwick.nwb.validate(output), [])

        self.check_results(archive.convert(lab.dir, out, client=client, progress=False), out, skipped=True)

        changed, foreign = sorted(lab.readable)[:2]  # same name, other content; an output of another recording
        original = changed + ".original"
        shutil.copy2(changed, original)
        outputs = results.set_index("path")["outputs"]
        try:
            shutil.copy(next(p for p, s in lab.readable.items() if s.endswith("pm_fewer.dat")), changed)
            shutil.copy(outputs[sorted(lab.readable)[5]][0], outputs[foreign][0])
            third = archive.convert(lab.dir, out, client=client, progress=False).set_index("path")
            self.assertEqual(sorted(third.index[~third["skipped"] & third["error"].isna()]), [changed, foreign])
            self.assertEqual(len(third.loc[changed, "outputs"]), 1)  # its outputs are those of the new content
            self.assertFalse(set(outputs[changed]) - set(third.loc[changed, "outputs"]) & set(self.outputs_of(out)))
        finally:
            os.replace(original, changed)

        part = sorted(lab.readable)[:3]  # other options: converted again, into the layout of the whole archive
        fourth = archive.convert(part, out, root=lab.dir, per="recording", progress=False)
        self.assertFalse(fourth["skipped"].any() or fourth["error"].any())
        for row in fourth.itertuples():
            self.assertEqual(row.outputs, [os.path.join(out, os.path.relpath(row.path, lab.dir))[:-4] + ".nwb"])
            self.assertFalse(glob.glob(glob.escape(row.outputs[0][:-4]) + "_g*.nwb"))

    def test_npy_arrays_and_tables(self):
        out = folder("npy")
        results = archive.convert(lab.dir, out, to="npy", progress=False)
        self.check_results(results, out, skipped=False, nwb=False)
        path = next(p for p, s in sorted(lab.readable.items()) if s.endswith("ehp-1.dat"))
        target = results.set_index("path").loc[path, "outputs"][0]
        with open(os.path.join(target, "table.json")) as f:
            table = json.load(f)
        self.assertEqual(len(table["table"]), lab.traces(path))
        self.assertEqual(table["source_sha256"], archive.source_hash(path))
        with fenwick.open(path) as rec:
            for entry in table["arrays"]:
                series = rec.groups[entry["group"]].series[entry["series"]]
                numpy.testing.assert_array_equal(numpy.load(os.path.join(target, entry["file"])),
                                                 series.array(entry["trace"]))
        self.check_results(archive.convert(lab.dir, out, to="npy", progress=False), out, skipped=True, nwb=False)

    def test_a_killed_worker_still_converts_every_file_once(self):
        out = folder("killed")
        pids = client.run(os.getpid)
        done = {}
        run = threading.Thread(target=lambda: done.update(results=archive.convert(
            lab.dir, out, client=client, progress=False)))
        run.start()
        deadline = time.time() + 60
        while not self.outputs_of(out, finished=False) and time.time() < deadline:
            time.sleep(0.002)
        victim = sorted(pids.values())[0]
        os.kill(victim, signal.SIGKILL)
        converted_before = len(self.outputs_of(out, finished=False))
        run.join(120)
        self.assertFalse(run.is_alive())
        self.assertLess(converted_before, len(lab.readable) // 2)  # killed in the middle of the run
        self.assertNotIn(victim, client.run(os.getpid).values())
        # A task that had moved its outputs into place when its worker died finds them there when it runs again.
        self.check_results(done["results"].assign(skipped=False), out, skipped=False)


class Command(unittest.TestCase):
    def run_command(self, *args):
        return subprocess.run([sys.executable, "-m", "fenwick.archive"] + list(args), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, universal_newlines=True, timeout=300)

    def test_catalogue_and_convert(self):
        where = folder("command")
        csv = os.path.join(where, "catalogue.csv")
        done = self.run_command("catalogue", lab.dir, "-o", csv)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(sorted(line.split(": ")[0] for line in done.stderr.splitlines()), sorted(lab.damaged))
        self.assertRegex(done.stdout, r"catalogue: %d recordings, \d+ rows, 3 failed" % len(lab.all_files()))
        table = archive.read_catalogue(csv)
        self.assertEqual(len(table), sum(map(lab.traces, lab.readable)) + len(lab.damaged))

        out = os.path.join(where, "out")
        done = self.run_command("convert", lab.dir, "-o", out, "--to", "npy", "--workers", "2")
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("%d converted, 0 up to date, 3 failed" % len(lab.readable), done.stdout)
        done = self.run_command("convert", lab.dir, "-o", out, "--to", "npy")
        self.assertIn("0 converted, %d up to date, 3 failed" % len(lab.readable), done.stdout)
        readable = sorted(lab.readable)[:2]
        done = self.run_command("convert", *readable, "-o", os.path.join(where, "two"), "--to", "npy")
        self.assertEqual(done.returncode, 0, done.stderr)

        if not archive.parquet_available():
            done = self.run_command("catalogue", lab.dir, "-o", os.path.join(where, "c.parquet"))
            self.assertEqual(done.returncode, 2)
            self.assertIn("pyarrow", done.stderr)


if __name__ == "__main__":
    unittest.main()
