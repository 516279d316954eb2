"""NumPy arrays from the loaders: the same doubles as array('d'), as views without a copy.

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
        # A view of the array('d') that the library wrote into, not a copy of it.
        self.assertFalse(view.flags.owndata)
        owner = view
        while isinstance(owner, (numpy.ndarray, memoryview)):
            owner = owner.base if isinstance(owner, numpy.ndarray) else owner.obj
        self.assertIsInstance(owner, array.array)
        self.assertEqual(owner.buffer_info()[0], view.ctypes.data)
        points = obj.points(as_numpy=True, **kwargs)
        self.assertEqual(points.shape, (len(values), 2))
        self.assertEqual(points[:, 1].tobytes(), values.tobytes())
        self.assertEqual(points.tobytes(), obj.points(**kwargs).tobytes())
        self.assertFalse(points.flags.owndata)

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


if __name__ == "__main__":
    unittest.main()
