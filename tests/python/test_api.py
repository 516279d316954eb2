"""The package's behaviour: opening, errors as exceptions, many recordings at once, threads, closing, ranges and
caller buffers, the sample layout, and finding the libraries."""

import array
import ctypes
import fcntl
import gc
import os
import re
import struct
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
    """Whether an exclusive lock of the file is refused (an open recording holds its files with a shared lock)."""
    fd = os.open(path, os.O_RDONLY)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        return True
    finally:
        os.close(fd)
    return False


def raises(test, call, code):
    with test.assertRaises(fenwick.RecordingError) as caught:
        call()
    test.assertEqual(caught.exception.status, code)
    test.assertIsInstance(caught.exception.status, fenwick.Status)
    return caught.exception


def snapshot(rec):
    """Everything a recording gives that a concurrent use could disturb: parameters of every sweep and trace, and
    every load of every trace (values and points, two compressions), of every series and of every group."""
    out = {}
    for group in rec:
        for t in range(2):
            for how in ("load", "points"):
                try:
                    out[(group.index, t, how)] = bytes(getattr(group, how)(t, 2))
                except fenwick.RecordingError as e:
                    out[(group.index, t, how)] = e.status
        for series in group:
            for t in range(2):
                try:
                    out[series._path(), t] = bytes(series.load(t, 3, 1e3))
                except fenwick.RecordingError as e:
                    out[series._path(), t] = e.status
            for sweep in series:
                out[sweep._path()] = (sweep.name, sweep.seconds, sweep.trace_count)
                for trace in sweep:
                    out[trace._path()] = (trace.name, trace.y_unit, trace.data_scale, trace.point_count)
                    for how, load in (("load", lambda: trace.load()), ("points", lambda: trace.points(3)),
                                      ("range", lambda: trace.load(start=trace.point_count // 3))):
                        try:
                            out[trace._path(), how] = bytes(load())
                        except fenwick.RecordingError as e:
                            out[trace._path(), how] = (e.status, bytes(e.partial))
    return out


class Opening(unittest.TestCase):
    def test_the_format_is_found_from_the_files(self):
        cases = [("pm_bundle.dat", "fenwick", fenwick.Format.PATCHMASTER_BUNDLE),
                 ("pm_sibling.dat", "fenwick", fenwick.Format.PATCHMASTER_FILES),
                 ("pm_sibling.pgf", "fenwick", fenwick.Format.PATCHMASTER_FILES),
                 ("pl_set.dat", "halyard", fenwick.Format.PULSE),
                 ("pl_set.pul", "halyard", fenwick.Format.PULSE)]
        for name, library, format in cases:
            with self.subTest(name=name), fenwick.open(workspace.path(name)) as rec:
                self.assertEqual((rec.library, rec.format), (library, format))
                self.assertIsInstance(rec, fenwick.Recording)
                self.assertGreater(len(rec.groups), 0)

    def test_failures_raise_with_the_code_and_message(self):
        missing = workspace.path("missing.dat")
        cases = [
            (missing, fenwick.Status.DATA_FILE_OPEN, '"%s" cannot be opened: there is no such file' % missing),
            (workspace.path("short.dat"), fenwick.Status.NOT_A_RECORDING,
             '"%s" is not a PatchMaster or Pulse recording: it starts with neither "DAT2" nor a tree signature, '
             'and it has no sibling .pgf/.pul files' % workspace.path("short.dat")),
            (workspace.path("pm_nogroup.dat"), fenwick.Status.NO_GROUP,
             '"%s", read as a PatchMaster bundle: the pulse tree (the bundle\'s ".pul" item) holds no group'
             % workspace.path("pm_nogroup.dat")),
            # A bundle whose stimulus tree the Pulse program wrote: code 14, as Fenwick reports it.
            (workspace.path("pm_pulsestim.dat"), fenwick.Status.PULSE_FILE,
             '"%s", read as a PatchMaster bundle: the stimulus tree (the bundle\'s ".pgf" item) was written by the '
             'Pulse program, not by PatchMaster' % workspace.path("pm_pulsestim.dat")),
        ]
        for path, code, message in cases:
            with self.subTest(path=path):
                e = raises(self, lambda: fenwick.open(path), code)
                self.assertEqual((e.message, e.function, e.library, e.partial), (message, "tiller_open", None, None))
                self.assertIn(message, str(e))
                self.assertFalse(locked(path) if os.path.exists(path) else False)
        with self.assertRaises(ValueError):
            fenwick.open(workspace.path("pm_bundle.dat") + "\0x")

    def test_a_named_library_refuses_the_other_format(self):
        with fenwick.open(workspace.path("pl_set.dat"), library="halyard") as rec:
            self.assertEqual(rec.library, "halyard")
        with fenwick.open(workspace.path("pm_bundle.dat"), library="fenwick") as rec:
            self.assertEqual(rec.library, "fenwick")
        raises(self, lambda: fenwick.open(workspace.path("pl_set.dat"), library="fenwick"), 14)
        raises(self, lambda: fenwick.open(workspace.path("pm_bundle.dat"), library="halyard"), 20)
        self.assertFalse(locked(workspace.path("pl_set.dat")))
        with self.assertRaises(ValueError):
            fenwick.open(workspace.path("pl_set.dat"), library="pulse")


class ManyRecordings(unittest.TestCase):
    def paths(self):
        # Several files of both formats, and the same files twice.
        names = [workspace.path(n) for n in ("pm_bundle.dat", "pm_sibling.dat", "pl_set.dat", "pm_cut.dat")]
        return names + workspace.real[:2] + names[:3]

    def test_interleaved_use_equals_lone_use(self):
        paths = self.paths()
        lone = []
        for path in paths:
            with fenwick.open(path) as rec:
                lone.append(snapshot(rec))
        recordings = [fenwick.open(path) for path in paths]
        try:
            self.assertEqual(len({id(r._handle) for r in recordings}), len(paths))
            # Round-robin over the open recordings, one object at a time.
            walks = [iter(snapshot_steps(rec)) for rec in recordings]
            got = [{} for _ in recordings]
            while walks:
                for k, walk in list(enumerate(walks)):
                    if walk is None:
                        continue
                    try:
                        key, value = next(walk)
                        got[k][key] = value
                    except StopIteration:
                        walks[k] = None
                if all(w is None for w in walks):
                    break
            for k, path in enumerate(paths):
                self.assertEqual(got[k], lone[k], path)
        finally:
            for rec in recordings:
                rec.close()
        for path in paths:
            self.assertFalse(locked(path))

    def test_the_same_file_twice_and_closing_one(self):
        path = workspace.path("pm_bundle.dat")
        first, second = fenwick.open(path), fenwick.open(path)
        sweep = second.groups[0].series[0].sweeps[0]
        first.close()
        self.assertTrue(locked(path))  # the second still holds it
        self.assertEqual(len(sweep.load()), 10)
        second.close()
        self.assertFalse(locked(path))

    def test_compatibility_libraries_and_tiller_share_no_file(self):
        # Fenwick and Halyard hold their data file exclusively; a recording open here holds it shared.
        path = workspace.path("pm_sibling.dat")
        fen = fenwick.library("fenwick")
        name = (ctypes.c_uint8 * (len(path) + 1))(len(path), *os.fsencode(path))
        with fenwick.open(path):
            result, code, _ = fen.attempt("OpenDATFile", name)
            self.assertEqual((result, code), (0, 7))
        self.assertEqual(fen.call("OpenDATFile", name), 1)
        try:
            raises(self, lambda: fenwick.open(path), fenwick.Status.DATA_FILE_OPEN)
        finally:
            fen.call("CloseDATFile")
            fen.attempt("DisposePulseTree")
            fen.attempt("DisposeStimRecords")
        with fenwick.open(path) as rec:
            self.assertEqual(rec.groups[0].label, "Sib")


def snapshot_steps(rec):
    """snapshot(), one entry at a time (so that several recordings can be walked in turn)."""
    for key, value in snapshot(rec).items():
        yield key, value


class Threads(unittest.TestCase):
    def run_threads(self, count, work):
        barrier = threading.Barrier(count)
        results, errors = [None] * count, []

        def run(k):
            try:
                barrier.wait()
                results[k] = work(k)
            except BaseException as e:  # reported by the main thread
                errors.append(e)

        threads = [threading.Thread(target=run, args=(k,)) for k in range(count)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])
        return results

    def test_threads_on_one_recording(self):
        path = workspace.real[0] if workspace.real else workspace.path("pm_bundle.dat")
        with fenwick.open(path) as rec:
            lone = snapshot(rec)
            results = self.run_threads(6, lambda k: snapshot(rec))
        for result in results:
            self.assertEqual(result, lone)

    def test_threads_on_many_recordings(self):
        paths = [workspace.path(n) for n in ("pm_bundle.dat", "pl_set.dat", "pm_sibling.dat")] + workspace.real
        lone = {}
        for path in paths:
            with fenwick.open(path) as rec:
                lone[path] = snapshot(rec)
        recordings = [fenwick.open(path) for path in paths]
        try:
            # Each thread walks every recording, starting at a different one.
            results = self.run_threads(
                6, lambda k: [snapshot(recordings[(k + j) % len(paths)]) for j in range(len(paths))])
        finally:
            for rec in recordings:
                rec.close()
        for k, result in enumerate(results):
            for j, got in enumerate(result):
                self.assertEqual(got, lone[paths[(k + j) % len(paths)]])

    def test_each_thread_gets_its_own_failure_message(self):
        def work(k):
            path = workspace.path("missing-%d.dat" % k)
            messages = set()
            for _ in range(50):
                try:
                    fenwick.open(path)
                except fenwick.RecordingError as e:
                    messages.add(e.message)
            return messages

        results = self.run_threads(4, work)
        for k, messages in enumerate(results):
            self.assertEqual(messages, {'"%s" cannot be opened: there is no such file'
                                        % workspace.path("missing-%d.dat" % k)})

    def test_close_waits_for_loads_and_refuses_new_ones(self):
        rec = fenwick.open(workspace.path("pm_bundle.dat"))
        sweep = rec.groups[1].series[0].sweeps[0]
        expected = sweep.load().tolist()
        started = threading.Event()

        def work(k):
            loads = 0
            while True:
                try:
                    values = sweep.load()
                except ValueError:
                    return loads
                if values.tolist() != expected:
                    raise AssertionError("a load running at close gave other values")
                loads += 1
                started.set()

        threads_done = []
        runner = threading.Thread(target=lambda: threads_done.append(self.run_threads(4, work)))
        runner.start()
        started.wait(30)
        rec.close()
        runner.join()
        self.assertTrue(rec.closed)
        self.assertEqual(len(threads_done), 1)
        self.assertGreater(sum(threads_done[0]), 0)
        self.assertFalse(locked(workspace.path("pm_bundle.dat")))


class Lifetime(unittest.TestCase):
    def test_context_manager_closes_the_files(self):
        path = workspace.path("pm_sibling.dat")
        with fenwick.open(path) as rec:
            sweep = rec.groups[0].series[0].sweeps[0]
            trace = sweep.traces[0]
            # The data file is held; the tree files were read while opening.
            self.assertEqual((locked(path), locked(workspace.path("pm_sibling.pul"))), (True, False))
        self.assertTrue(rec.closed)
        self.assertFalse(locked(path))
        for use in (lambda: rec.groups, lambda: sweep.load(), lambda: sweep.name, lambda: trace.record,
                    lambda: trace.y_unit, lambda: trace.stored(), lambda: rec.root, lambda: sweep.markers,
                    lambda: rec.groups[0].series[0].length):
            with self.assertRaises(ValueError):
                use()
        rec.close()  # a second close does nothing

    def test_a_forgotten_recording_releases_its_files(self):
        path = workspace.path("pm_bundle.dat")
        rec = fenwick.open(path)
        rec.groups[0].series[0].sweeps  # objects that point back at the recording: a reference cycle
        del rec
        gc.collect()
        # Closed at the next open or close (never by the collector itself, which could run between a failed
        # call and the reading of its message).
        fenwick.open(workspace.path("pm_sibling.dat")).close()
        self.assertFalse(locked(path))

    def test_a_record_keeps_its_recording_open(self):
        rec = fenwick.open(workspace.path("pm_bundle.dat"))
        record = rec.groups[0].series[0].sweeps[1].traces[0].record
        del rec
        gc.collect()
        self.assertEqual(record.Label, b"Imon-1")
        self.assertEqual(record.ParentSweep.contents.SweepNumber, 2)
        del record
        gc.collect()
        fenwick.open(workspace.path("pm_sibling.dat")).close()
        self.assertFalse(locked(workspace.path("pm_bundle.dat")))


class Errors(unittest.TestCase):
    def test_loader_failures_raise(self):
        with fenwick.open(workspace.path("pm_bundle.dat")) as pm, fenwick.open(workspace.path("pl_set.dat")) as pl:
            pm_series = pm.groups[0].series[1]  # one trace per sweep
            pl_single = pl.groups[0].series[1]
            sweep = pm.groups[0].series[0].sweeps[0]  # 10 samples
            index, sample_range = fenwick.Status.TRACE_INDEX, fenwick.Status.SAMPLE_RANGE
            cases = [
                (lambda: pm_series.sweeps[0].load(1), "fenwick", index, "Trace index out of range."),
                (lambda: pm_series.points(1), "fenwick", index, "Trace index out of range."),
                (lambda: pm.groups[1].load(1), "fenwick", index, "Trace index out of range."),
                (lambda: pm_series.sweeps[0].stored(1), "fenwick", index, "Trace index out of range."),
                (lambda: pl_single.sweeps[0].load(1), "halyard", index, "Trace index out of range."),
                (lambda: pl.groups[0].series[0].sweeps[0].points(2), "halyard", index,
                 "Trace index out of range."),
                (lambda: pl_single.load(1), "halyard", index, "Trace index out of range."),
                (lambda: sweep.load(start=11), "fenwick", sample_range,
                 "The range starts after the trace's last sample."),
                (lambda: sweep.points(start=4, count=7), "fenwick", sample_range,
                 "The range ends after the trace's last sample."),
                (lambda: sweep.stored(start=10, count=1), "fenwick", sample_range,
                 "The range ends after the trace's last sample."),
            ]
            for call, library, code, message in cases:
                e = raises(self, call, code)
                self.assertEqual((e.library, e.message), (library, message))
                self.assertEqual(len(e.partial), 0)
            self.assertEqual(pm_series.traces.labels(), ("Vmon-2",))
            self.assertEqual(pm_series.length, 7 + 11)
            self.assertEqual(len(sweep.load(start=10)), 0)  # a range that ends at the last sample is empty
            # A series or group load takes every sweep that holds the trace; a series without the trace adds
            # nothing (group 0's second series has one trace).
            self.assertEqual(len(pm.groups[0].load(1)), 33)
            self.assertEqual(pm.groups[0].traces[1].length, 33)
            self.assertEqual(len(pm.groups[0].series[2].load(5)), 0)  # no sweeps: nothing, no error
            # Markers: a Pulse data set stores none.
            with self.assertRaises(AttributeError):
                pl.groups[0].series[0].sweeps[0].markers

    def test_partial_load_keeps_what_was_read(self):
        with fenwick.open(workspace.path("pm_cut.dat")) as rec:
            sweep = rec.groups[0].series[0].sweeps[0]
            out = array.array("d", [7.0] * 30)
            for call, count in ((lambda: sweep.load(), 3), (lambda: sweep.points(as_numpy=False), 6),
                                (lambda: sweep.load(compression=2), 1), (lambda: rec.groups[0].load(), 3),
                                (lambda: sweep.stored(), 3), (lambda: sweep.load(out=out), 3),
                                (lambda: rec.groups[0].series[0].array(), 1)):
                e = raises(self, call, fenwick.Status.DATA_FILE_READ)
                self.assertIn("claims 10 samples of 2 bytes from byte 4,342, but the data file ends at byte 4,348", e.message)
                self.assertTrue(e.function.startswith("tiller_load_"), e.function)
                self.assertEqual(len(e.partial), count)
            self.assertEqual(out[3:], array.array("d", [7.0] * 27))
            self.assertEqual(list(out[:3]), list(sweep.load(count=3)))

    def test_a_failure_leaves_nothing_behind(self):
        with fenwick.open(workspace.path("pm_bundle.dat")) as rec:
            sweep = rec.groups[0].series[0].sweeps[0]
            for fail in (lambda: sweep.load(7), lambda: fenwick.open(workspace.path("missing.dat")),
                         lambda: sweep.load(start=99)):
                with self.assertRaises(fenwick.RecordingError):
                    fail()
                self.assertEqual(len(sweep.load()), 10)
                self.assertEqual(sweep.name, "IV.Sweep1")
            # A code left in a compatibility library is that library's own affair.
            fen = fenwick.library("fenwick")
            fen.functions["GetGroup"](99)  # code 4, not collected
            self.assertEqual(len(sweep.load()), 10)
            self.assertEqual(fen.functions["GetLastHEKAError"](), 4)

    def test_arguments_are_checked_before_calling(self):
        with fenwick.open(workspace.path("pm_bundle.dat")) as rec:
            sweep = rec.groups[0].series[0].sweeps[0]
            for call, error in ((lambda: sweep.load(compression=0), ValueError),
                                (lambda: sweep.load(-3), fenwick.OutOfRangeError),
                                (lambda: sweep.load(1 << 32), IndexError),
                                (lambda: sweep.load(0.0), TypeError),
                                (lambda: sweep.load(True), TypeError),
                                (lambda: sweep.load("Imon"), KeyError),
                                (lambda: sweep.load(start=-11), ValueError),
                                (lambda: sweep.load(compression=2.0), TypeError),
                                (lambda: sweep.load(count=-1), ValueError),
                                (lambda: sweep.load(start=1.5), TypeError),
                                (lambda: sweep.load(out=b"x" * 80), TypeError),
                                (lambda: sweep.load(out=array.array("f", [0] * 20)), TypeError),
                                (lambda: sweep.load(out=bytearray(80)), TypeError),
                                (lambda: sweep.load(out=[0.0] * 10), TypeError),
                                (lambda: sweep.stored(out=array.array("d", [0] * 10)), TypeError),
                                (lambda: setattr(rec, "time_base", 4), ValueError),
                                (lambda: setattr(rec.groups[0].series[0], "compression", 256), ValueError)):
                with self.assertRaises(error):
                    call()

    def test_status_and_formats_mirror_the_header(self):
        with open(os.path.join(require("FENWICK_TEST_SOURCE_DIR"), "include", "tiller.h")) as f:
            header = f.read()
        for enum, c_name, prefix in ((fenwick.Status, "tiller_status", "TILLER_"),
                                     (fenwick.Format, "tiller_format", "TILLER_FORMAT_"),
                                     (fenwick.SampleFormat, "tiller_sample_format", "TILLER_SAMPLE_")):
            body = re.search(r"typedef enum %s \{(.*?)\} %s;" % (c_name, c_name), header, re.S).group(1)
            listed = {name: int(value) for name, value in re.findall(prefix + r"(\w+) = (\d+)", body)}
            self.assertEqual({m.name: m.value for m in enum}, listed, c_name)
        for status in fenwick.Status:
            text = fenwick.library("tiller").functions["tiller_status_text"](status)
            self.assertNotEqual(text, b"Unknown status.", status)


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
            self.assertEqual(iv.length, 33)
            self.assertEqual(rec[0].length, 33 + 7 + 11)
            self.assertEqual(iv.time.isoformat(), "1990-01-01T00:16:40")  # SeriesTime 1000.25 s
            self.assertEqual(iv.sweeps[0].seconds, 1000.5)
            self.assertEqual(iv.sweeps[0].markers, (0.0, 0.0, 0.25 + 0.25, 0.0))  # time base 0: + 1000.5 - 1000.25
            rec.time_base = 3
            self.assertEqual(iv.sweeps[0].markers, (0.0, 0.0, 0.25, 0.0))
            rec.time_base = 2
            self.assertEqual(iv.sweeps[2].points(0, as_numpy=False)[0], 4.0)  # third sweep, 2 s apart
            rec.time_base = 0
            self.assertEqual(iv.clipping, 1)
            self.assertAlmostEqual(iv.rs, 1 / 4e-8)
            self.assertEqual(rec.stimulation_count, 2)
            self.assertIn("IV", repr(iv))
            self.assertEqual(len(rec.groups[0].series[2].load()), 0)  # empty series: nothing, no error
            self.assertIsNone(rec.groups[0].series[2].temperature)
            self.assertEqual(iv.record.SeriesTime, 1000.25)
            # The compression setting: the recording is read-only, the object keeps what is set.
            self.assertEqual(iv.compression, 0)
            iv.compression = 200
            self.assertEqual(iv.compression, 200)
        with fenwick.open(workspace.path("pm_bundle.dat")) as rec:
            self.assertEqual(rec[0][0].compression, 0)

    def test_sample_layout_as_written(self):
        with fenwick.open(workspace.path("pm_bundle.dat")) as rec:
            iv = rec.groups[0].series[0]
            current, voltage = iv.sweeps[1].traces
            self.assertEqual((current.sample_format, current.sample_width, current.big_endian),
                             (fenwick.SampleFormat.INT16, 2, False))
            self.assertEqual((voltage.sample_format, voltage.sample_width, voltage.big_endian),
                             (fenwick.SampleFormat.INT32, 4, True))
            self.assertEqual((current.x_start, voltage.x_start), (0.0, 0.002))
            self.assertEqual((current.data_scale, voltage.data_scale), (3.0517578125e-13 * 1.7, 1e-7 / 3.0))
            self.assertEqual((current.zero_offset, current.zero_current), (1e-12, 1e-12))
            self.assertEqual((current.point_count, current.interleave_size), (11, 0))
            interleaved = iv.sweeps[2].traces
            self.assertEqual([(t.interleave_size, t.interleave_skip) for t in interleaved], [(8, 16), (8, 16)])
            self.assertEqual(interleaved[1].data_offset - interleaved[0].data_offset, 8)
            ramp = rec.groups[0].series[1]
            self.assertEqual([w.traces[0].sample_format for w in ramp],
                             [fenwick.SampleFormat.FLOAT32, fenwick.SampleFormat.FLOAT64])
            self.assertEqual(voltage.stim_channel, 2)
        with fenwick.open(workspace.path("pl_set.dat")) as rec:
            sweep = rec.groups[0].series[0].sweeps[1]  # a leading block of 9 samples, then the two traces
            first, second = sweep.traces
            self.assertEqual(second.data_offset - first.data_offset, 18)
            self.assertEqual((first.label, first.x_unit, first.y_unit, first.name), ("", "", "", "trace 0"))
            self.assertEqual((first.data_scale, first.x_start, first.sample_width), (3.125e-13, 0.0, 2))
            self.assertEqual(first.x_interval, 1e-4)
            self.assertTrue(sweep.has_leading_block)
            self.assertEqual(rec.groups[0].series[1].sweeps[0].data_format, 0)

    def test_stored_samples_are_the_file_bytes_at_the_layout(self):
        # Every trace's stored samples, read back from the file by its layout alone.
        codes = {fenwick.SampleFormat.INT16: "h", fenwick.SampleFormat.INT32: "i",
                 fenwick.SampleFormat.FLOAT32: "f", fenwick.SampleFormat.FLOAT64: "d"}
        checked = 0
        for path in [workspace.path(n) for n in ("pm_bundle.dat", "pm_sibling.dat", "pl_set.dat")] + workspace.real:
            with open(path, "rb") as f:
                data = f.read()
            with fenwick.open(path) as rec:
                for group in rec:
                    for series in group:
                        for sweep in series:
                            for trace in sweep:
                                stored = trace.stored(as_numpy=False)
                                self.assertEqual(stored.typecode, codes[trace.sample_format])
                                self.assertEqual(list(stored), file_samples(data, trace, codes), trace)
                                checked += 1
        self.assertGreater(checked, 20)

    def test_library_search_path(self):
        # FENWICK_LIBDIR is a list; when set, nothing else is searched.
        code = "import fenwick, sys; lib = fenwick.library(sys.argv[1]); print(lib.path)"
        libdirs = require("FENWICK_LIBDIR").split(os.pathsep)
        env = dict(os.environ)
        for name, stem in (("tiller", "libtiller"), ("fenwick", "libfenwick"), ("halyard", "libhalyard")):
            env["FENWICK_LIBDIR"] = os.pathsep.join([workspace.dir] + libdirs)
            out = subprocess.run([sys.executable, "-c", code, name], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, universal_newlines=True, check=True).stdout
            self.assertTrue(os.path.basename(out.strip()).startswith(stem + ".so"), out)
        env["FENWICK_LIBDIR"] = workspace.dir
        script = "import fenwick, sys; fenwick.open(sys.argv[1])"
        result = subprocess.run([sys.executable, "-c", script, workspace.path("pm_bundle.dat")], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("LibraryNotFoundError", result.stderr)
        self.assertIn("libtiller.so", result.stderr)

    def test_declaration_tables_cover_every_export(self):
        from fenwick import _abi
        source = require("FENWICK_TEST_SOURCE_DIR")
        for name, table, exports in (("tiller", _abi.TILLER_FUNCTIONS, "tiller/tiller.exports"),
                                     ("fenwick", _abi.FENWICK_FUNCTIONS, "patchmaster/fenwick.exports"),
                                     ("halyard", _abi.HALYARD_FUNCTIONS, "pulse/halyard.exports")):
            with open(os.path.join(source, exports)) as f:
                listed = {line.strip() for line in f if line.strip() and not line.startswith("#")}
            self.assertEqual(set(table), listed, name)
            self.assertEqual(set(fenwick.library(name).functions), listed)


def file_samples(data, trace, codes):
    """The trace's samples as its layout places them in the file's bytes."""
    width = trace.sample_width
    order = ">" if trace.big_endian else "<"
    per_block = trace.interleave_size // width if trace.interleave_size else trace.point_count
    samples, position = [], trace.data_offset
    while len(samples) < trace.point_count:
        take = min(per_block, trace.point_count - len(samples))
        chunk = data[position:position + take * width]
        samples += struct.unpack("%s%d%s" % (order, take, codes[trace.sample_format]), chunk)
        position += trace.interleave_skip if trace.interleave_size else take * width
    return samples


def blocks(values, compression):
    """Means of blocks of `compression` values, summed in order as the loaders sum them."""
    means = []
    for k in range(0, len(values), compression):
        total = 0.0
        block = values[k:k + compression]
        for v in block:
            total += v
        means.append(total / len(block))
    return means


class FewerTraces(unittest.TestCase):
    def test_every_trace_a_sweep_holds_is_there_and_loads(self):
        # The series' trace count is that of its last sweep (1); the sweeps before hold 3 and 2 traces.
        with fenwick.open(workspace.path("pm_fewer.dat")) as rec:
            series = rec.groups[0].series[0]
            self.assertEqual(series.trace_count, 1)
            for sweep, held in zip(series.sweeps, (3, 2, 1)):
                self.assertEqual(len(sweep.traces), held)
                for t, trace in enumerate(sweep.traces):
                    self.assertEqual(len(trace.load()), 10 + 10 * t)
                    self.assertEqual(list(sweep.load(t)), list(trace.load()))
            self.assertEqual(len(series.load(1)), 20 + 20)  # the two sweeps that hold trace 1


class Ranges(unittest.TestCase):
    def check_trace(self, test_trace, every=True):
        n = test_trace.point_count
        whole = test_trace.load(factor=1e3, as_numpy=False).tolist()
        times = test_trace.points(factor=1e3, as_numpy=False).tolist()[0::2]
        stored = test_trace.stored(as_numpy=False).tolist()
        starts = range(n + 1) if every else sorted({0, 1, n // 3, n // 2, n - 1, n})
        for start in starts:
            counts = range(n - start + 1) if every else sorted({c for c in (0, 1, 7, n - start) if c <= n - start})
            for count in list(counts) + [None]:
                end = n if count is None else start + count
                for compression in (1, 3, 4):
                    with self.subTest(trace=test_trace._path(), start=start, count=count, compression=compression):
                        got = test_trace.load(compression, 1e3, False, start=start, count=count).tolist()
                        self.assertEqual(got, blocks(whole[start:end], compression))
                        points = test_trace.points(compression, 1e3, False, start=start, count=count).tolist()
                        self.assertEqual(points[1::2], got)
                        self.assertEqual(points[0::2], times[start:end:compression])
                self.assertEqual(test_trace.stored(start=start, count=count, as_numpy=False).tolist(),
                                 stored[start:end])

    def test_every_range_of_the_fixture_traces(self):
        # 16-bit and big-endian 32-bit traces, interleaved in blocks of 8 bytes (sweep 3), floats, a Pulse trace
        # after a leading block and one behind another trace.
        with fenwick.open(workspace.path("pm_bundle.dat")) as pm, fenwick.open(workspace.path("pl_set.dat")) as pl:
            traces = [t for g in pm for s in g for w in s for t in w] + list(pl[0][0][1].traces)
            self.assertTrue(any(t.interleave_size for t in traces))
            for trace in traces:
                self.check_trace(trace)

    def test_ranges_of_real_recordings(self):
        self.assertTrue(workspace.real, "the real recordings of tests/data are missing")
        for path in workspace.real:
            with fenwick.open(path) as rec:
                sweep = rec.groups[0].series[-1].sweeps[-1]
                for trace in sweep.traces:
                    self.check_trace(trace, every=False)


class CallerBuffers(unittest.TestCase):
    def test_out_of_exact_size_larger_and_one_short(self):
        with fenwick.open(workspace.path("pm_bundle.dat")) as rec:
            sweep = rec.groups[0].series[0].sweeps[2]  # 12 samples, interleaved
            series = rec.groups[0].series[0]
            cases = [(lambda out: sweep.load(1, out=out), sweep.load(1), 12),
                     (lambda out: sweep.points(0, 5, out=out), sweep.points(0, 5, as_numpy=False), 6),
                     (lambda out: sweep.load(0, start=3, count=5, out=out), sweep.load(0, start=3, count=5), 5),
                     (lambda out: series.load(1, out=out), series.load(1), 33),
                     (lambda out: rec.groups[0].points(0, 2, out=out), rec.groups[0].points(0, 2, as_numpy=False),
                      2 * 27)]
            for load, expected, size in cases:
                for extra in (0, 5):
                    out = array.array("d", [-7.5] * (size + extra))
                    got = load(out)
                    self.assertIsInstance(got, memoryview)
                    self.assertIs(got.obj, out)  # the buffer itself, no copy
                    self.assertEqual(got.tolist(), expected.tolist())
                    self.assertEqual(out[size:].tolist(), [-7.5] * extra)
                out = array.array("d", [-7.5] * (size - 1))
                e = raises(self, lambda: load(out), fenwick.Status.BUFFER_TOO_SMALL)
                self.assertEqual(len(e.partial), 0)
                self.assertEqual(out.tolist(), [-7.5] * (size - 1))  # nothing written

    def test_a_failed_load_into_a_buffer_fails_as_one_into_a_new_array(self):
        with fenwick.open(workspace.path("pm_bundle.dat")) as rec, fenwick.open(workspace.path("pm_cut.dat")) as cut:
            sweep = rec.groups[0].series[0].sweeps[0]  # 10 samples of int16 (trace 0)
            short = cut.groups[0].series[0].sweeps[0]  # claims 10 samples, the data file holds 3
            cases = [(sweep.load, {"start": 11}, "d"), (sweep.points, {"start": 4, "count": 7}, "d"),
                     (sweep.stored, {"start": 10, "count": 1}, "h"), (sweep.load, {"trace": 7}, "d"),
                     (short.load, {}, "d"), (short.points, {}, "d"), (short.stored, {}, "h")]
            for load, arguments, typecode in cases:
                with self.subTest(load=load.__name__, **arguments):
                    with self.assertRaises(fenwick.RecordingError) as caught:
                        load(as_numpy=False, **arguments)
                    new = caught.exception
                    out = array.array(typecode, [7] * 40)
                    with self.assertRaises(fenwick.RecordingError) as caught:
                        load(out=out, **arguments)
                    into = caught.exception
                    self.assertEqual((into.status, into.message, into.function, list(into.partial)),
                                     (new.status, new.message, new.function, list(new.partial)))
                    written = len(into.partial) * (2 if load.__name__ == "points" else 1)
                    self.assertEqual(out[written:].tolist(), [7] * (40 - written))

    def test_out_for_stored_samples_and_other_buffers(self):
        with fenwick.open(workspace.path("pm_bundle.dat")) as rec:
            current, voltage = rec.groups[0].series[0].sweeps[0].traces
            out = array.array("h", [0] * 10)
            self.assertEqual(current.stored(out=out).tolist(), current.stored().tolist())
            self.assertEqual(out[:2].tolist(), [-32768, 32767])
            raises(self, lambda: voltage.stored(out=array.array("i", [0] * 9)), fenwick.Status.BUFFER_TOO_SMALL)
            self.assertEqual(voltage.stored(out=array.array("i", [0] * 10)).tolist()[:2], [2147483647, -2147483648])
            with self.assertRaises(TypeError):
                voltage.stored(out=array.array("h", [0] * 20))
            # Any writable buffer of doubles: a memoryview of a part of a larger array.
            big = array.array("d", [0.0] * 30)
            view = memoryview(big)[10:20]
            self.assertEqual(current.load(out=view).tolist(), current.load().tolist())
            self.assertEqual(big[10:20].tolist(), current.load().tolist())
            self.assertEqual(big[:10].tolist() + big[20:].tolist(), [0.0] * 20)
            empty = array.array("d")
            self.assertEqual(len(current.load(start=10, out=empty)), 0)


def refusal_or_length(call):
    try:
        return call()
    except fenwick.RecordingError as e:
        return e.status


class Stimulus(unittest.TestCase):
    """The command and segments of each sweep's stimulus, as Tiller rebuilds them."""

    def ehp(self):
        for path in workspace.real:
            if path.endswith("ehp-1.dat"):
                return path
        self.fail("ehp-1.dat is missing from the real recordings")

    def test_the_command_follows_the_voltage_monitor(self):
        # In ehp-1.dat series 1 to 3 record "I-mon" and "V-mon"; V-mon follows channel 1's command.
        with fenwick.open(self.ehp()) as rec:
            for series in rec.groups[0].series[:3]:
                for sweep in series.sweeps:
                    with self.subTest(series=series.index, sweep=sweep.index):
                        self.assertGreaterEqual(sweep.stimulus_channels, 1)
                        vmon = sweep.traces[1]
                        self.assertEqual(vmon.stimulus_channel, 0)
                        command = sweep.stimulus(0, as_numpy=False)
                        self.assertIsInstance(command, array.array)
                        monitor = vmon.load()
                        self.assertEqual(len(command), len(monitor))
                        close = sum(1 for c, v in zip(command, monitor) if abs(c - v) <= 0.003)
                        self.assertGreaterEqual(close, 0.97 * len(command))

    def test_segments_cover_the_command_and_give_each_level(self):
        with fenwick.open(self.ehp()) as rec:
            sweep = rec.groups[0].series[0].sweeps[3]
            channel = sweep.stimulus_channel(0)
            segments = sweep.stimulus_segments(0)
            self.assertEqual(len(segments), channel.segment_count)
            self.assertTrue(all(isinstance(s, fenwick.StimulusSegment) for s in segments))
            command = sweep.stimulus(0)
            stored = [s for s in segments if s.stored]
            self.assertEqual(sum(s.sample_count for s in stored), len(command))
            for s in stored:
                if s.segment_class == fenwick.SegmentClass.CONSTANT:
                    part = command[s.first_sample:s.first_sample + s.sample_count]
                    self.assertEqual(set(part), {s.level_start})
            # The stepped segment's level is the sweep's voltage.
            self.assertEqual(segments[channel.voltage_segment - 1].level_start, sweep.voltage)

    def test_the_length_of_a_command_is_known_without_making_it(self):
        paths = [workspace.path("pm_bundle.dat"), workspace.path("pl_set.dat")] + workspace.real
        lengths = set()
        for path in paths:
            with fenwick.open(path) as rec:
                for sweep in (w for group in rec for series in group for w in series):
                    for channel in range(sweep.stimulus_channels):
                        with self.subTest(path=path, sweep=sweep._path(), channel=channel):
                            try:
                                command = sweep.stimulus(channel)
                            except fenwick.RecordingError as refused:
                                with self.assertRaises(fenwick.RecordingError) as caught:
                                    sweep.stimulus_length(channel)
                                self.assertEqual(caught.exception.status, refused.status)
                                lengths.add(refused.status)
                            else:
                                self.assertEqual(sweep.stimulus_length(channel), len(command))
                                lengths.add(len(command) > 0)
        # Commands that are made, and both kinds of refusal.
        self.assertEqual(lengths, {True, fenwick.Status.BAD_STIMULUS, fenwick.Status.STIMULUS_NOT_SUPPORTED})
        with fenwick.open(workspace.path("pm_bundle.dat")) as rec:
            sweep = rec.groups[0].series[0].sweeps[0]
            for channel in range(sweep.stimulus_channels):  # negative channels count from the end
                self.assertEqual(refusal_or_length(lambda: sweep.stimulus_length(channel - sweep.stimulus_channels)),
                                 refusal_or_length(lambda: sweep.stimulus_length(channel)))
            with self.assertRaises(IndexError):
                sweep.stimulus_length(-1 - sweep.stimulus_channels)

    def test_the_command_into_a_buffer_of_the_callers(self):
        with fenwick.open(self.ehp()) as rec:
            sweep = rec.groups[0].series[0].sweeps[2]
            command = sweep.stimulus(0)
            out = array.array("d", [7.0] * (len(command) + 3))
            filled = sweep.stimulus(0, out=out)
            self.assertIsInstance(filled, memoryview)
            self.assertEqual(filled.tolist(), command.tolist())
            self.assertEqual(out[len(command):].tolist(), [7.0] * 3)
            with self.assertRaises(fenwick.RecordingError) as caught:
                sweep.stimulus(0, out=array.array("d", [7.0] * (len(command) - 1)))
            self.assertEqual(caught.exception.status, fenwick.Status.BUFFER_TOO_SMALL)
            with self.assertRaises(TypeError):
                sweep.stimulus(0, out=array.array("f", [0.0] * len(command)))
            if os.environ.get("FENWICK_TEST_NUMPY") == "1":
                import numpy
                target = numpy.zeros(len(command))
                self.assertIs(sweep.stimulus(0, out=target).base, target)
                self.assertEqual(target.tolist(), command.tolist())

    def test_numpy_and_refusals(self):
        with fenwick.open(self.ehp()) as rec:
            sweep = rec.groups[0].series[0].sweeps[0]
            if os.environ.get("FENWICK_TEST_NUMPY") == "1":
                import numpy
                as_numpy = sweep.stimulus(0, as_numpy=True)
                self.assertIsInstance(as_numpy, numpy.ndarray)
                self.assertEqual(list(as_numpy), list(sweep.stimulus(0)))
            with self.assertRaises(fenwick.RecordingError) as caught:
                sweep.stimulus_channel(sweep.stimulus_channels)
            self.assertEqual(caught.exception.status, fenwick.Status.INVALID_ARGUMENT)
        with fenwick.open(workspace.path("pl_set.dat")) as rec:
            with self.assertRaises(fenwick.RecordingError) as caught:
                rec.groups[0].series[0].sweeps[0].stimulus(0)
            self.assertEqual(caught.exception.status, fenwick.Status.STIMULUS_NOT_SUPPORTED)


if __name__ == "__main__":
    unittest.main()
