"""The package without NumPy and pandas: this module hides both before the package is imported (as if they were
not installed), and everything still works with the standard library's types: array('d') results, series arrays
as lists of rows, the table as a list of dicts. Asking for NumPy or pandas says that they are needed."""

import sys

sys.modules["numpy"] = None  # an import of them now raises ImportError
sys.modules["pandas"] = None

import array  # noqa: E402
import math  # noqa: E402
import unittest  # noqa: E402

from fixture_support import Workspace, fenwick  # noqa: E402

workspace = None


def setUpModule():
    global workspace
    workspace = Workspace()


def tearDownModule():
    if workspace is not None:
        workspace.remove()


class WithoutNumPy(unittest.TestCase):
    def test_results_are_arrays_of_the_standard_library(self):
        with fenwick.open(workspace.path("pm_bundle.dat")) as rec:
            iv = rec.groups[0].series[0]
            sweep = iv.sweeps[1]
            for result, typecode in ((sweep.load(), "d"), (sweep.points(), "d"), (sweep.times(1), "d"),
                                     (sweep.stored(0), "h"), (iv.load(1), "d"), (rec.groups[0].points(), "d")):
                self.assertIsInstance(result, array.array)
                self.assertEqual(result.typecode, typecode)
            self.assertEqual(list(sweep.times(1)), [0.002 + k * 5e-5 for k in range(11)])
            rows = iv.array(0)
            self.assertEqual([len(row) for row in rows], [12, 12, 12])
            for row, sweep in zip(rows, iv.sweeps):
                loaded = sweep.load(0)
                self.assertEqual(row[:len(loaded)], loaded)
                self.assertTrue(all(math.isnan(v) for v in row[len(loaded):]))
            for call in (lambda: sweep.load(as_numpy=True), lambda: iv.array(0, as_numpy=True),
                         lambda: rec.table(as_pandas=True)):
                with self.assertRaises(ImportError) as caught:
                    call()
                self.assertIn("python3-", str(caught.exception))  # says what to install

    def test_the_table_is_a_list_of_dicts(self):
        with fenwick.open(workspace.path("pm_bundle.dat")) as rec:
            rows = rec.table()
            self.assertIsInstance(rows, list)
            self.assertEqual(len(rows), sum(len(w.traces) for g in rec.groups for s in g.series for w in s.sweeps))
            self.assertEqual(list(rows[0]), [name for name, _ in fenwick.COLUMNS])

    def test_the_neo_reader_says_what_it_needs(self):
        with self.assertRaises(ImportError) as caught:
            import fenwick.neo  # noqa: F401
        self.assertIn("python3-neo", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
