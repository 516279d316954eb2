"""Failures as Python users expect them: every file that does not open (the table of tests/support/bad_recordings.h,
and a file held by Fenwick) raises the package's exception of the built-in class that fits, with the status, the
cause, the path given, the file the failure is about and the words of Tiller's message; failures on an open
recording name its file; and a recording whose stored counts the data file cannot hold is refused without
allocating for them (under RLIMIT_AS of 1 GiB)."""

import array
import ctypes
import errno
import json
import os
import pickle
import subprocess
import sys
import unittest

from fixture_support import Workspace, fenwick, require_program, run

workspace = None
bad = []


def setUpModule():
    global workspace
    workspace = Workspace()
    manifest = workspace.path("bad.json")
    run(require_program("FENWICK_TEST_BAD_RECORDINGS"), workspace.dir, manifest)
    with open(manifest) as f:
        bad.extend(json.loads(line) for line in f)


def tearDownModule():
    if workspace is not None:
        workspace.remove()


# What each cause is, in Python's terms: the package's class and the built-in one it also is.
CLASSES = {
    fenwick.Cause.NOT_FOUND: (fenwick.NotFoundError, FileNotFoundError),
    fenwick.Cause.IS_DIRECTORY: (fenwick.DirectoryError, IsADirectoryError),
    fenwick.Cause.PERMISSION: (fenwick.AccessError, PermissionError),
    fenwick.Cause.LOCKED: (fenwick.LockedError, BlockingIOError),
    fenwick.Cause.NOT_RECORDING: (fenwick.FormatError, ValueError),
    fenwick.Cause.TRUNCATED: (fenwick.TruncatedError, ValueError),
    fenwick.Cause.MALFORMED: (fenwick.FormatError, ValueError),
}
ERRNOS = {fenwick.Cause.NOT_FOUND: errno.ENOENT, fenwick.Cause.IS_DIRECTORY: errno.EISDIR,
          fenwick.Cause.LOCKED: errno.EWOULDBLOCK}


def open_failure(test, path):
    with test.assertRaises(fenwick.RecordingError) as caught:
        fenwick.open(path)
    return caught.exception


class FilesThatDoNotOpen(unittest.TestCase):
    def check(self, e, path, status, cause, filename, words):
        package_class, builtin = CLASSES[cause]
        self.assertIs(type(e), package_class)
        self.assertIsInstance(e, builtin)
        self.assertEqual((e.status, e.cause, e.path, e.filename, e.function), (status, cause, path, filename,
                                                                               "tiller_open"))
        self.assertIsInstance(e.status, fenwick.Status)
        text = str(e)
        for word in words:
            self.assertIn(word, text)
        self.assertTrue(text.endswith("(%s)" % e.status.name), text)
        if isinstance(e, OSError):
            self.assertEqual((e.errno, e.filename), (ERRNOS[cause], filename))
        copy = pickle.loads(pickle.dumps(e))  # to other processes (multiprocessing, Dask) as it is
        self.assertEqual((type(copy), str(copy), copy.status, copy.path, copy.filename),
                         (type(e), text, e.status, e.path, e.filename))

    def test_the_table_of_bad_recordings(self):
        self.assertGreaterEqual(len(bad), 20)
        causes = set()
        for case in bad:
            with self.subTest(case=case["name"]):
                e = open_failure(self, case["path"])
                cause = fenwick.Cause(case["cause"])
                self.check(e, case["path"], fenwick.Status(case["status"]), cause, case["file"], case["words"])
                causes.add(cause)
        # Every cause but the system's refusal, which root (who runs the tests here) never meets, and a file held
        # elsewhere (below).
        self.assertEqual(causes, set(fenwick.Cause) - {fenwick.Cause.NONE, fenwick.Cause.PERMISSION,
                                                       fenwick.Cause.LOCKED})

    def test_a_file_held_by_fenwick(self):
        path = workspace.path("pm_sibling.dat")
        fen = fenwick.library("fenwick")
        name = (ctypes.c_uint8 * (len(path) + 1))(len(path), *os.fsencode(path))
        self.assertEqual(fen.call("OpenDATFile", name), 1)
        try:
            e = open_failure(self, path)
        finally:
            fen.call("CloseDATFile")
            fen.attempt("DisposePulseTree")
            fen.attempt("DisposeStimRecords")
        self.check(e, path, fenwick.Status.DATA_FILE_OPEN, fenwick.Cause.LOCKED, path, ['"%s"' % path])
        with fenwick.open(path) as rec:  # and once Fenwick lets it go, it opens
            self.assertEqual(rec.groups[0].label, "Sib")


class FailuresOnARecording(unittest.TestCase):
    def test_they_name_the_file_and_the_status(self):
        path = workspace.path("pm_bundle.dat")
        with fenwick.open(path) as rec:
            sweep = rec.groups[0].series[0].sweeps[0]
            cases = [  # call, class, status, words
                (lambda: sweep.load(5), fenwick.OutOfRangeError, fenwick.Status.TRACE_INDEX,
                 "Trace index out of range."),
                (lambda: sweep.load(-3), fenwick.OutOfRangeError, fenwick.Status.TRACE_INDEX,
                 "Trace index out of range."),
                (lambda: sweep.load(start=11), fenwick.OutOfRangeError, fenwick.Status.SAMPLE_RANGE,
                 "The range starts after the trace's last sample."),
                (lambda: rec.groups[0].series[1].load(3), fenwick.OutOfRangeError, fenwick.Status.TRACE_INDEX,
                 "Trace index out of range."),
                (lambda: sweep.load(out=array.array("d", [0.0] * 9)), fenwick.RecordingError,
                 fenwick.Status.BUFFER_TOO_SMALL, ""),
            ]
            for call, cls, status, words in cases:
                with self.assertRaises(fenwick.RecordingError) as caught:
                    call()
                e = caught.exception
                self.assertIs(type(e), cls)
                self.assertEqual((e.status, e.path, e.library), (status, path, "fenwick"))
                self.assertEqual(str(e), '"%s": %s (%s)' % (path, e.message, status.name))
                self.assertIn(words, e.message)
                self.assertIsInstance(e, IndexError if cls is fenwick.OutOfRangeError else Exception)
        with fenwick.open(workspace.path("pm_cut.dat")) as rec:
            with self.assertRaises(fenwick.RecordingError) as caught:
                rec.groups[0].series[0].sweeps[0].load()
            self.assertEqual(caught.exception.status, fenwick.Status.DATA_FILE_READ)
            self.assertIn(workspace.path("pm_cut.dat"), str(caught.exception))

    def test_the_status_code_is_still_there_under_its_old_name(self):
        with fenwick.open(workspace.path("pm_bundle.dat")) as rec:
            with self.assertRaises(fenwick.RecordingError) as caught:
                rec.groups[0].series[0].sweeps[0].load(5)
            with self.assertWarns(DeprecationWarning):
                self.assertEqual(caught.exception.code, caught.exception.status)


# A child process under RLIMIT_AS of 1 GiB: every load of the bundle whose first trace claims 0x7fffffff points
# is refused or bounded by what the file holds, never a MemoryError, and the table and neo's header are made.
# (Under AddressSanitizer, whose runtime reserves far more address space, the runtime refuses any one allocation
# above 1 GiB instead.)
HUGE_CLAIM = """
import resource, sys
if sys.argv[2] == "limit":
    resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
import fenwick
outcomes = []
with fenwick.open(sys.argv[1]) as rec:
    series = rec.groups[0].series[0]
    sweep = series.sweeps[0]
    for name, call in (("sweep.load", lambda: sweep.load(0)), ("series.load", lambda: series.load(0)),
                       ("sweep.points", lambda: sweep.points(0)), ("sweep.stored", lambda: sweep.stored(0)),
                       ("sweep.times", lambda: sweep.times(0)), ("series.array", lambda: series.array(0)),
                       ("sweep.stimulus", lambda: sweep.stimulus(0)),
                       ("series.stimulus_array", lambda: series.stimulus_array(0)),
                       ("group.load", lambda: rec.groups[0].load(0)), ("table", lambda: rec.table()),
                       ("length", lambda: series.length)):
        try:
            result = call()
            outcomes.append("%s gave %d" % (name, len(result) if hasattr(result, "__len__") else result))
        except fenwick.RecordingError as e:
            outcomes.append("%s refused: %s" % (name, e.status.name))
if len(sys.argv) > 3:
    import fenwick.neo
    reader = fenwick.neo.FenwickRawIO(sys.argv[1])
    reader.parse_header()
    outcomes.append("neo size %d" % reader.get_signal_size(0, 0, 0))
    block = fenwick.neo.FenwickIO(sys.argv[1]).read_block()
    outcomes.append("neo signal %d" % len(block.segments[0].analogsignals[0]))
print("\\n".join(outcomes))
"""


class SizesTheFileCannotHold(unittest.TestCase):
    def test_a_claim_of_0x7fffffff_points_allocates_nothing_it_cannot_fill(self):
        path = workspace.path("claims.dat")
        self.assertEqual(os.path.getsize(path), 2128)
        env = dict(os.environ)
        sanitized = "LD_PRELOAD" in env
        if sanitized:
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":max_allocation_size_mb=1024:" \
                "allocator_may_return_null=1"
        command = [sys.executable, "-c", HUGE_CLAIM, path, "asan" if sanitized else "limit"]
        if os.environ.get("FENWICK_TEST_NUMPY") == "1":
            command.append("neo")
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True,
                                env=env, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        self.assertNotIn("MemoryError", result.stderr)
        self.assertNotIn("failed to allocate", result.stderr)  # the sanitizer's words for a refused allocation
        lines = result.stdout.splitlines()
        self.assertEqual(len(lines), 11 + (2 if len(command) > 5 else 0), result.stdout)
        for line in lines:
            words = line.split()
            if words[0] != "table" and words[-1].isdigit():  # what the file holds: 936 samples in its 2,128 bytes
                self.assertLessEqual(int(words[-1]), 936, line)


if __name__ == "__main__":
    unittest.main()
