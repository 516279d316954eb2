"""The package's behaviour: choosing the library, errors as exceptions, stale codes, one recording per library,
closing, and finding the libraries."""

import array
import fcntl
import gc
import os
import subprocess
import sys
import threading
import unittest

from fixture_support import Workspace, fenwick, require

workspace = None


def setUpModule():
    global workspace
    workspace = Workspace()


def tearDownModule():
    if workspace is not None:
        workspace.remove()


def locked(path):
    """Whether another open of the file is refused (the libraries lock the data file they hold open)."""
    fd = os.open(path, os.O_RDONLY)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        return True
    finally:
        os.close(fd)
    return False


class Opening(unittest.TestCase):
    def test_library_is_chosen_by_the_recording(self):
        cases = [("pm_bundle.dat", "fenwick"), ("pm_sibling.dat", "fenwick"), ("pl_set.dat", "halyard"),
                 ("pl_set.pul", "halyard")]
        for name, library in cases:
            with self.subTest(name=name), fenwick.open(workspace.path(name)) as rec:
                self.assertEqual(rec.library, library)
                self.assertIsInstance(rec, fenwick.Recording)
                self.assertGreater(len(rec.groups), 0)

    def test_failures_raise_with_the_library_code_and_message(self):
        missing = workspace.path("missing.dat")
        cases = [
            (missing, 7, 'Unable to open file "%s"' % missing),
            (workspace.path("short.dat"), 11, "Stream read error"),
            # No group: code 18 comes without a message of its own; a stale one must not be reported with it.
            (workspace.path("pm_nogroup.dat"), 18, "The recording's pulse tree holds no group."),
        ]
        for path, code, message in cases:
            with self.subTest(path=path):
                with self.assertRaises(fenwick.RecordingError) as caught:
                    fenwick.open(path)
                self.assertEqual((caught.exception.code, caught.exception.message), (code, message))
                self.assertEqual(caught.exception.library, "fenwick")
                self.assertFalse(locked(path) if os.path.exists(path) else False)

    def test_pulse_tree_in_a_patchmaster_file_switches_to_halyard(self):
        # Fenwick reports code 14; Halyard then looks for the Pulse data set's ".pgf", which is not there.
        path = workspace.path("pm_pulsestim.dat")
        with self.assertRaises(fenwick.RecordingError) as caught:
            fenwick.open(path)
        self.assertEqual((caught.exception.library, caught.exception.code), ("halyard", 6))
        cause = caught.exception.__cause__
        self.assertIsInstance(cause, fenwick.RecordingError)
        self.assertEqual((cause.code, cause.message), (14, "This is Pulse file. Use Halyard library."))
        self.assertFalse(locked(path))
        # Both libraries were left free.
        with fenwick.open(workspace.path("pm_bundle.dat")), fenwick.open(workspace.path("pl_set.dat")):
            pass

    def test_a_library_can_be_named(self):
        with fenwick.open(workspace.path("pl_set.dat"), library="halyard") as rec:
            self.assertEqual(rec.library, "halyard")
        with self.assertRaises(fenwick.RecordingError) as caught:
            fenwick.open(workspace.path("pl_set.dat"), library="fenwick")
        self.assertEqual(caught.exception.code, 14)
        with self.assertRaises(ValueError):
            fenwick.open(workspace.path("pl_set.dat"), library="pulse")


class Lifetime(unittest.TestCase):
    def test_context_manager_closes_the_file_and_releases_the_tree(self):
        path = workspace.path("pm_bundle.dat")
        with fenwick.open(path) as rec:
            sweep = rec.groups[0].series[0].sweeps[0]
            self.assertTrue(locked(path))
            self.assertGreater(fenwick.library("fenwick").call("GroupsCount"), 0)
        self.assertTrue(rec.closed)
        self.assertFalse(locked(path))
        self.assertEqual(fenwick.library("fenwick").call("GroupsCount"), 0)
        for use in (lambda: rec.groups, lambda: sweep.load(), lambda: sweep.name, lambda: sweep.traces[0].record):
            with self.assertRaises(ValueError):
                use()
        rec.close()  # a second close does nothing

    def test_one_recording_per_library_at_a_time(self):
        first = fenwick.open(workspace.path("pm_bundle.dat"))
        try:
            for name in ("pm_sibling.dat", "pm_bundle.dat"):
                with self.assertRaises(fenwick.RecordingBusyError) as caught:
                    fenwick.open(workspace.path(name))
                self.assertIn("pm_bundle.dat", str(caught.exception))
            self.assertFalse(first.closed)
            self.assertEqual(len(first.groups[0].series[0].sweeps[0].load()), 10)  # the first is untouched
            # A Pulse data set needs the other library, which is free.
            with fenwick.open(workspace.path("pl_set.dat")) as pulse:
                self.assertEqual(pulse.library, "halyard")
                with self.assertRaises(fenwick.RecordingBusyError):
                    fenwick.open(workspace.path("pl_set.dat"))
        finally:
            first.close()
        with fenwick.open(workspace.path("pm_sibling.dat")) as rec:
            self.assertEqual(rec.groups[0].label, "Sib")

    def test_a_forgotten_recording_frees_its_library(self):
        rec = fenwick.open(workspace.path("pm_bundle.dat"))
        rec.groups[0].series[0].sweeps  # objects that point back at the recording: a reference cycle
        del rec
        with fenwick.open(workspace.path("pm_sibling.dat")) as again:
            self.assertEqual(again.library, "fenwick")
        gc.collect()

    def test_both_libraries_in_one_interpreter(self):
        with fenwick.open(workspace.path("pm_bundle.dat")) as pm, fenwick.open(workspace.path("pl_set.dat")) as pl:
            pm_sweep = pm.groups[0].series[0].sweeps[0]
            pl_sweep = pl.groups[0].series[0].sweeps[0]
            first = (pm_sweep.load(1).tolist(), pl_sweep.load(1).tolist(), pm_sweep.name, pl_sweep.name)
            results = []

            def work():
                for _ in range(20):
                    results.append((pm_sweep.load(1).tolist(), pl_sweep.load(1).tolist(), pm_sweep.name,
                                    pl_sweep.name))

            threads = [threading.Thread(target=work) for _ in range(4)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            self.assertEqual(len(results), 80)
            self.assertTrue(all(r == first for r in results))
            self.assertEqual((pm_sweep.name, pl_sweep.name), ("IV.Sweep1", "IV-pl.Sweep1"))


class Errors(unittest.TestCase):
    def test_loader_failures_raise(self):
        with fenwick.open(workspace.path("pm_bundle.dat")) as pm, fenwick.open(workspace.path("pl_set.dat")) as pl:
            pm_series = pm.groups[0].series[1]  # one trace per sweep
            pl_single = pl.groups[0].series[1]
            cases = [
                (lambda: pm_series.sweeps[0].load(1), "fenwick", 1, "Trace index out of range."),
                (lambda: pm_series.points(1), "fenwick", 1, "Trace index out of range."),
                (lambda: pm.groups[1].load(1), "fenwick", 1, "Trace index out of range."),
                (lambda: pl_single.sweeps[0].load(1), "halyard", 1, "Trace index out of range."),
                (lambda: pl.groups[0].series[0].sweeps[0].points(2), "halyard", 1, "Trace index out of range."),
            ]
            for call, library, code, message in cases:
                with self.assertRaises(fenwick.RecordingError) as caught:
                    call()
                e = caught.exception
                self.assertEqual((e.library, e.code, e.message), (library, code, message))
                self.assertEqual(len(e.partial), 0)

    def test_partial_load_keeps_what_was_read(self):
        with fenwick.open(workspace.path("pm_cut.dat")) as rec:
            sweep = rec.groups[0].series[0].sweeps[0]
            for call, count in ((lambda: sweep.load(), 3), (lambda: sweep.points(), 6),
                                (lambda: sweep.load(compression=2), 1)):
                with self.assertRaises(fenwick.RecordingError) as caught:
                    call()
                self.assertEqual((caught.exception.code, caught.exception.message), (11, "Stream read error"))
                self.assertIsInstance(caught.exception.partial, array.array)
                self.assertEqual(len(caught.exception.partial), count)

    def test_a_stale_code_is_not_taken_for_a_new_failure(self):
        fen = fenwick.library("fenwick")
        with fenwick.open(workspace.path("pm_bundle.dat")) as rec:
            sweep = rec.groups[0].series[0].sweeps[0]
            for leave_code in (lambda: fen.functions["GetGroup"](99),            # code 4
                               lambda: fen.functions["SetTraceOfInterest"](7) or  # code 1
                               fen.functions["GetSweepRange"](sweep.record)):
                leave_code()
                self.assertEqual(len(sweep.load()), 10)
                self.assertEqual(sweep.name, "IV.Sweep1")
                self.assertEqual(fen.functions["GetLastHEKAError"](), 0)  # the package collected it
            # and a failure right after a stale code carries its own code
            fen.functions["GetGroup"](99)
            with self.assertRaises(fenwick.RecordingError) as caught:
                sweep.load(2)
            self.assertEqual(caught.exception.code, 1)

    def test_arguments_are_checked_before_calling(self):
        with fenwick.open(workspace.path("pm_bundle.dat")) as rec:
            sweep = rec.groups[0].series[0].sweeps[0]
            for call, error in ((lambda: sweep.load(compression=0), ValueError),
                                (lambda: sweep.load(-1), IndexError),
                                (lambda: sweep.load(1 << 16), IndexError),
                                (lambda: sweep.load("0"), TypeError),
                                (lambda: setattr(rec, "time_base", 4), ValueError),
                                (lambda: setattr(rec.groups[0].series[0], "compression", 256), ValueError)):
                with self.assertRaises(error):
                    call()


class Tree(unittest.TestCase):
    def test_walking_and_parameters(self):
        with fenwick.open(workspace.path("pm_bundle.dat")) as rec:
            self.assertEqual([len(g) for g in rec], [3, 1])
            self.assertEqual(sum(len(s) for g in rec for s in g), 6)
            iv = rec[0][0]
            self.assertIs(iv.group, rec[0])
            self.assertIs(iv[2].series, iv)
            self.assertIs(iv[2][1].sweep, iv[2])
            self.assertEqual([w.number for w in iv], [1, 2, 3])
            self.assertEqual([len(w.traces) for w in iv], [2, 2, 2])
            self.assertEqual([w.traces[0].length for w in iv], [10, 11, 12])
            self.assertEqual(iv.length(0), 33)
            self.assertEqual(rec[0].length(0), 33 + 7 + 11)
            self.assertEqual(iv.time.isoformat(), "1990-01-01T00:16:40")  # SeriesTime 1000.25 s
            self.assertEqual(iv.sweeps[0].seconds, 1000.5)
            self.assertEqual(iv.sweeps[0].markers, (0.0, 0.0, 0.25 + 0.25, 0.0))  # time base 0: + 1000.5 - 1000.25
            rec.time_base = 3
            self.assertEqual(iv.sweeps[0].markers, (0.0, 0.0, 0.25, 0.0))
            rec.time_base = 2
            self.assertEqual(iv.sweeps[2].points(0)[0], 4.0)  # third sweep, 2 s apart
            rec.time_base = 0
            iv.compression = 200
            self.assertEqual(iv.compression, 200)
            self.assertEqual(iv.clipping, 1)
            self.assertAlmostEqual(iv.rs, 1 / 4e-8)
            self.assertEqual(rec.stimulation_count, 2)
            self.assertIn("IV", repr(iv))
            self.assertEqual(len(rec.groups[0].series[2].load()), 0)  # empty series: nothing, no error
            self.assertIsNone(rec.groups[0].series[2].temperature)

    def test_library_search_path(self):
        # FENWICK_LIBDIR is a list; when set, nothing else is searched.
        code = "import fenwick, sys; lib = fenwick.library(sys.argv[1]); print(lib.path)"
        libdirs = require("FENWICK_LIBDIR").split(os.pathsep)
        env = dict(os.environ)
        for name, stem in (("fenwick", "libfenwick"), ("halyard", "libhalyard")):
            env["FENWICK_LIBDIR"] = os.pathsep.join([workspace.dir] + libdirs)
            out = subprocess.run([sys.executable, "-c", code, name], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, universal_newlines=True, check=True).stdout
            self.assertTrue(os.path.basename(out.strip()).startswith(stem + ".so"), out)
        env["FENWICK_LIBDIR"] = workspace.dir
        result = subprocess.run([sys.executable, "-c", code, "fenwick"], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, universal_newlines=True)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("LibraryNotFoundError", result.stderr)

    def test_declaration_tables_cover_every_export(self):
        from fenwick import _abi
        source = require("FENWICK_TEST_SOURCE_DIR")
        for name, table, exports in (("fenwick", _abi.FENWICK_FUNCTIONS, "patchmaster/fenwick.exports"),
                                     ("halyard", _abi.HALYARD_FUNCTIONS, "pulse/halyard.exports")):
            with open(os.path.join(source, exports)) as f:
                listed = {line.strip() for line in f if line.strip() and not line.startswith("#")}
            self.assertEqual(set(table), listed, name)
            self.assertEqual(set(fenwick.library(name).functions), listed)


if __name__ == "__main__":
    unittest.main()
