"""NumPy arrays from the loaders: the same doubles as array('d'), written by the library into the NumPy array
itself or into the caller's array (out=), and stored samples in their own types.

Runs when NumPy can be imported; when CTest saw NumPy at configure time (FENWICK_TEST_NUMPY=1) a missing NumPy is a
failure, not a skip.
"""

import array
import unittest

from fixture_support import Workspace, fenwick, numpy_required

try:
    import numpy
except ImportError:  # pragma: no cover - depends on the machine
    numpy = None

workspace = None


def setUpModule():
    global workspace
    if numpy is None and numpy_required():
        raise RuntimeError("NumPy was found when the build was configured but cannot be imported now")
    workspace = Workspace()


def tearDownModule():
    if workspace is not None:
        workspace.remove()


@unittest.skipIf(numpy is None and not numpy_required(), "NumPy is not installed")
class NumPyArrays(unittest.TestCase):
    def check(self, obj, **kwargs):
        values = obj.load(**kwargs)
        view = obj.load(as_numpy=True, **kwargs)
        self.assertIsInstance(view, numpy.ndarray)
        self.assertEqual(view.dtype, numpy.float64)
        self.assertEqual(view.tobytes(), values.tobytes())
        # The NumPy array that the library wrote into, not a copy: it owns its memory, or is a view of the
        # array it was loaded into (the first values of it), and is writable.
        self.assertTrue(view.flags.owndata or view.base.flags.owndata)
        self.assertTrue(view.flags.writeable and view.flags.c_contiguous)
        points = obj.points(as_numpy=True, **kwargs)
        self.assertEqual(points.shape, (len(values), 2))
        self.assertEqual(points[:, 1].tobytes(), values.tobytes())
        self.assertEqual(points.tobytes(), obj.points(**kwargs).tobytes())
        self.assertEqual(points.base.ctypes.data, points.ctypes.data)

    def test_both_libraries(self):
        with fenwick.open(workspace.path("pm_bundle.dat")) as pm, fenwick.open(workspace.path("pl_set.dat")) as pl:
            for rec in (pm, pl):
                group = rec.groups[0]
                series = group.series[0]
                sweep = series.sweeps[1]
                for obj, kwargs in ((sweep, {}), (sweep, {"trace": 1, "compression": 3, "factor": 1e3}),
                                    (series, {"trace": 1}), (group, {"compression": 2})):
                    with self.subTest(library=rec.library, obj=repr(obj), **kwargs):
                        self.check(obj, **kwargs)
                self.assertEqual(sweep.load(as_numpy=True).tolist(), sweep.load().tolist())

    def test_empty_and_failed_loads(self):
        with fenwick.open(workspace.path("pm_bundle.dat")) as rec:
            empty = rec.groups[0].series[2].load(as_numpy=True)
            self.assertEqual(empty.shape, (0,))
            self.assertEqual(rec.groups[0].series[2].points(as_numpy=True).shape, (0, 2))
        with fenwick.open(workspace.path("pm_cut.dat")) as rec:
            with self.assertRaises(fenwick.RecordingError) as caught:
                rec.groups[0].series[0].sweeps[0].points(as_numpy=True)
            self.assertEqual(caught.exception.partial.shape, (3, 2))

    def test_out_arrays(self):
        with fenwick.open(workspace.path("pm_bundle.dat")) as rec:
            sweep = rec.groups[0].series[0].sweeps[2]  # 12 samples, interleaved
            values = sweep.load(1)
            for extra in (0, 3):
                out = numpy.full(12 + extra, -1.0)
                got = sweep.load(1, out=out)
                self.assertIsInstance(got, numpy.ndarray)
                self.assertTrue(numpy.shares_memory(got, out))
                self.assertEqual(got.tobytes(), values.tobytes())
                self.assertEqual(out[12:].tolist(), [-1.0] * extra)
            # Points into a (n, 2) array, or a flat one: the result is (n, 2) either way, a view of out.
            points = sweep.points(0, compression=5)
            for out in (numpy.zeros((3, 2)), numpy.zeros(8)):
                got = sweep.points(0, compression=5, out=out)
                self.assertEqual(got.shape, (3, 2))
                self.assertTrue(numpy.shares_memory(got, out))
                self.assertEqual(got.tobytes(), points.tobytes())
            # One value short: refused, nothing written.
            out = numpy.full(11, -1.0)
            with self.assertRaises(fenwick.RecordingError) as caught:
                sweep.load(1, out=out)
            self.assertEqual(caught.exception.code, fenwick.Status.BUFFER_TOO_SMALL)
            self.assertEqual(out.tolist(), [-1.0] * 11)
            # An array('d') out with as_numpy: a NumPy view of it.
            out = array.array("d", [0.0] * 12)
            got = sweep.load(1, out=out, as_numpy=True)
            self.assertEqual(got.ctypes.data, out.buffer_info()[0])
            for bad in (numpy.zeros(12, dtype=numpy.float32), numpy.zeros(24)[::2], numpy.zeros(12, dtype=">f8")):
                with self.assertRaises(TypeError):
                    sweep.load(1, out=bad)
            # A range into a slice of a larger array.
            big = numpy.zeros(20)
            got = sweep.load(0, start=2, count=7, out=big[5:])
            self.assertTrue(numpy.shares_memory(got, big))
            self.assertEqual(big[5:12].tolist(), sweep.load(0).tolist()[2:9])

    def test_stored_samples(self):
        with fenwick.open(workspace.path("pm_bundle.dat")) as pm, fenwick.open(workspace.path("pl_set.dat")) as pl:
            cases = [(pm.groups[0].series[0].sweeps[0].traces[0], numpy.int16),
                     (pm.groups[0].series[0].sweeps[0].traces[1], numpy.int32),
                     (pm.groups[0].series[1].sweeps[0].traces[0], numpy.float32),
                     (pm.groups[0].series[1].sweeps[1].traces[0], numpy.float64),
                     (pl.groups[0].series[0].sweeps[1].traces[1], numpy.int16)]
            for trace, dtype in cases:
                with self.subTest(trace=repr(trace)):
                    got = trace.stored(as_numpy=True)
                    self.assertEqual(got.dtype, numpy.dtype(dtype))
                    self.assertEqual(got.tolist(), trace.stored().tolist())
                    # scaled by data_scale they are the values (in extended precision, then rounded: close)
                    self.assertTrue(numpy.allclose(got * trace.data_scale, trace.load(as_numpy=True), rtol=1e-15,
                                                   atol=0))
                    out = numpy.zeros(trace.point_count, dtype=dtype)
                    self.assertTrue(numpy.shares_memory(trace.stored(out=out, start=1), out))
                    self.assertEqual(out[:-1].tolist(), got[1:].tolist())


if __name__ == "__main__":
    unittest.main()
