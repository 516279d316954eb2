"""The package gives exactly what the C exports give: the same tree, the same parameters, the same samples.

The package reads recordings through libtiller; the reference programs (tests/python/reference.cpp) walk every
fixture recording (and the real recordings and the demo recording, when the source tree has them) through
Fenwick's and Halyard's exports and print each value's bits, and each trace's sample layout as its stored fields
give it; the walk below does the same through the package's objects and must produce the same lines. It also
checks the package's packed records and Tiller's structures against the public headers' layouts.
"""

import ctypes
import datetime
import math
import unittest

from fixture_support import D, F, I, T, Workspace, double_of, fenwick, values_token

CASES = ((1, 1.0), (3, 1000.0))  # (compression, conversion factor)
TRACES = (0, 1)
OUTER_TIME_BASES = (0, 2)

workspace = None


def setUpModule():
    global workspace
    workspace = Workspace()


def tearDownModule():
    if workspace is not None:
        workspace.remove()


def length_of(holder, trace):
    """The number of values of a trace over a group's or series' sweeps, or the refusal of a trace index that no
    sweep holds (as the exports refuse it)."""
    if trace < len(holder.traces):
        return holder.traces[trace].length
    return len(holder.load(trace))


class Walk:
    """Produces, through the package, the lines that the reference program prints."""

    def __init__(self, recording, prefix):
        self.rec = recording
        self.lines = {}
        self.prefix = prefix

    def value(self, key, get, token):
        try:
            self.lines[key] = token(get())
        except fenwick.RecordingError as e:
            self.lines[key] = "err e:%d" % e.code

    def time(self, key, get):
        # The reference prints the day count of HEKATimeToDateTime; compared as the datetime it stands for.
        self.lines[key] = "dt:" + get().isoformat()

    def load(self, key, get):
        try:
            self.lines[key] = values_token(get())
        except fenwick.RecordingError as e:
            self.lines[key] = values_token(e.partial) + " e:%d" % e.code

    def loads(self, key, obj, trace, time_bases):
        for compression, factor in CASES:
            c = ".c%d" % compression
            self.load(key + ".load" + c, lambda: obj.load(trace, compression, factor))
            for tb in time_bases:
                self.rec.time_base = tb
                self.load(key + ".points%s.tb%d" % (c, tb), lambda: obj.points(trace, compression, factor))
            self.rec.time_base = 0

    def layout(self, key, trace):
        self.lines[key + ".layout"] = " ".join(
            [I(trace.data_offset), D(trace.data_scale), D(trace.zero_offset), D(trace.x_start), D(trace.x_interval),
             I(trace.sample_format), I(trace.sample_width), I(trace.big_endian), I(trace.interleave_size),
             I(trace.interleave_skip), I(trace.sample_count)])

    def markers(self, key, get, time_bases=range(4)):
        for tb in time_bases:
            self.rec.time_base = tb
            self.value(key + ".markers.tb%d" % tb, get, lambda ms: " ".join(D(m) for m in ms))
        self.rec.time_base = 0

    def run(self):
        P, rec = self.prefix, self.rec
        self.lines[P + ".open"] = "i:1"
        self.value(P + ".groups", lambda: len(rec.groups), I)
        self.value(P + ".file", lambda: rec.stored_file_name, T)
        self.value(P + ".stims", lambda: rec.stimulation_count, I)
        if rec.time is not None:
            self.value(P + ".time", lambda: rec.seconds, D)
            self.time(P + ".days", lambda: rec.time)
        for g, group in enumerate(rec.groups):
            if rec.library == "fenwick":
                self.fenwick_group("%s.g%d" % (P, g), group)
            else:
                self.halyard_group("%s.g%d" % (P, g), group)
        return self.lines

    # -- Fenwick
    def fenwick_group(self, P, group):
        self.value(P + ".label", lambda: group.label, T)
        self.value(P + ".series", lambda: len(group.series), I)
        if group.time is not None:
            self.value(P + ".time", lambda: group.seconds, D)
            self.time(P + ".days", lambda: group.time)
        for t in TRACES:
            Pt = P + ".t%d" % t
            self.value(Pt + ".len", lambda: length_of(group, t), I)
            self.loads(Pt, group, t, OUTER_TIME_BASES)
        for s, series in enumerate(group.series):
            self.fenwick_series("%s.s%d" % (P, s), series)

    def fenwick_series(self, P, series):
        v = self.value
        v(P + ".name", lambda: series.name, T)
        v(P + ".sweeps", lambda: len(series.sweeps), I)
        v(P + ".gain", lambda: series.gain, F)
        v(P + ".offset", lambda: series.offset, D)
        v(P + ".rs", lambda: series.rs, D)
        v(P + ".clipping", lambda: series.clipping, I)
        v(P + ".compression", lambda: series.compression, I)
        self.time(P + ".days", lambda: series.time)
        if series.sweeps and series.sweeps[0].trace_count > 0:
            v(P + ".mode", lambda: series.mode.label, T)
            v(P + ".bandwidth", lambda: series.bandwidth, D)
            v(P + ".rate", lambda: series.sampling_rate, D)
            v(P + ".vhold", lambda: series.holding, F)
            v(P + ".xunit", lambda: series.x_unit, T)
            v(P + ".yunit", lambda: series.y_unit, T)
        if series.sweeps:
            v(P + ".temperature", lambda: series.temperature, D)
        for t in TRACES:
            Pt = P + ".t%d" % t
            v(Pt + ".len", lambda: length_of(series, t), I)
            self.loads(Pt, series, t, OUTER_TIME_BASES)
        for w, sweep in enumerate(series.sweeps):
            self.fenwick_sweep("%s.w%d" % (P, w), sweep)

    def fenwick_sweep(self, P, sweep):
        v = self.value
        v(P + ".name", lambda: sweep.name, T)
        v(P + ".time", lambda: sweep.seconds, D)
        self.time(P + ".days", lambda: sweep.time)
        v(P + ".number", lambda: sweep.number, I)
        v(P + ".traces", lambda: sweep.trace_count, I)
        if sweep.trace_count > 0:
            v(P + ".cslow", lambda: sweep.c_slow, D)
            v(P + ".range", lambda: sweep.range, D)
            v(P + ".resolution", lambda: sweep.resolution, D)
            v(P + ".voltage", lambda: sweep.voltage, D)
            v(P + ".zero", lambda: sweep.zero_offset, D)
            v(P + ".format", lambda: sweep.data_format, I)
            v(P + ".len", lambda: sweep.sample_count, I)
        self.markers(P, lambda: sweep.markers)
        for trace in sweep.traces:
            self.fenwick_trace("%s.t%d" % (P, trace.index), trace)

    def fenwick_trace(self, P, trace):
        v = self.value
        v(P + ".name", lambda: trace.name, T)
        v(P + ".xunit", lambda: trace.x_unit, T)
        v(P + ".yunit", lambda: trace.y_unit, T)
        v(P + ".range", lambda: trace.range, D)
        v(P + ".resolution", lambda: trace.resolution, D)
        v(P + ".vhold", lambda: trace.holding, F)
        self.markers(P, lambda: trace.markers)
        v(P + ".voltage", lambda: trace.voltage, D)
        v(P + ".zero", lambda: trace.zero_offset, D)
        v(P + ".cslow", lambda: trace.c_slow, D)
        v(P + ".format", lambda: trace.data_format, I)
        v(P + ".len", lambda: trace.sample_count, I)
        self.layout(P, trace)
        for compression, factor in CASES:
            c = ".c%d" % compression
            self.load(P + ".load" + c, lambda: trace.load(compression, factor))
            for tb in range(4):
                self.rec.time_base = tb
                self.load(P + ".points%s.tb%d" % (c, tb), lambda: trace.points(compression, factor))
            self.rec.time_base = 0

    # -- Halyard
    def halyard_group(self, P, group):
        self.value(P + ".label", lambda: group.label, T)
        self.value(P + ".series", lambda: len(group.series), I)
        self.value(P + ".len", lambda: group.length, I)
        for t in TRACES:
            self.loads(P + ".t%d" % t, group, t, OUTER_TIME_BASES)
        for s, series in enumerate(group.series):
            self.halyard_series("%s.s%d" % (P, s), series)

    def halyard_series(self, P, series):
        v = self.value
        v(P + ".name", lambda: series.name, T)
        v(P + ".sweeps", lambda: len(series.sweeps), I)
        v(P + ".gain", lambda: series.gain, F)
        v(P + ".offset", lambda: series.offset, D)
        v(P + ".rs", lambda: series.rs, D)
        v(P + ".clipping", lambda: series.clipping, I)
        v(P + ".compression", lambda: series.compression, I)
        v(P + ".mode", lambda: series.mode.label, T)
        v(P + ".bandwidth", lambda: series.bandwidth, D)
        v(P + ".rate", lambda: series.sampling_rate, D)
        v(P + ".vhold", lambda: series.holding, F)
        v(P + ".temperature", lambda: series.temperature, D)
        v(P + ".len", lambda: series.length, I)
        for t in TRACES:
            self.loads(P + ".t%d" % t, series, t, OUTER_TIME_BASES)
        for w, sweep in enumerate(series.sweeps):
            self.halyard_sweep("%s.w%d" % (P, w), sweep)

    def halyard_sweep(self, P, sweep):
        v = self.value
        v(P + ".name", lambda: sweep.name, T)
        v(P + ".time", lambda: sweep.seconds, D)
        self.time(P + ".days", lambda: sweep.time)
        v(P + ".number", lambda: sweep.number, I)
        v(P + ".traces", lambda: sweep.trace_count, I)
        v(P + ".cslow", lambda: sweep.c_slow, D)
        v(P + ".range", lambda: sweep.range, D)
        v(P + ".resolution", lambda: sweep.resolution, D)
        v(P + ".voltage", lambda: sweep.voltage, D)
        v(P + ".zero", lambda: sweep.zero_offset, D)
        v(P + ".format", lambda: sweep.data_format, I)
        for trace in sweep.traces:
            Pt = "%s.t%d" % (P, trace.index)
            v(Pt + ".len", lambda: trace.sample_count, I)
            self.layout(Pt, trace)
            self.loads(Pt, trace.sweep, trace.index, range(4))


def expected_lines(reference, prefix):
    """The reference's lines of one recording, with day counts turned into the datetimes they stand for."""
    lines = {}
    for key, value in reference.items():
        if not key.startswith(prefix + "."):
            continue
        if key.endswith(".days") and value.startswith("d:"):
            value = "dt:" + fenwick.days_to_datetime(double_of(value)).isoformat()
        lines[key] = value
    return lines


class BitForBit(unittest.TestCase):
    def test_every_recording_matches_the_exports(self):
        paths = workspace.recordings()
        references = {lib: workspace.reference(lib, paths) for lib in ("fenwick", "halyard")}
        libraries = []
        for path in paths:
            prefix = path.rsplit("/", 1)[1].rsplit(".", 1)[0]
            with self.subTest(recording=prefix):
                with fenwick.open(path) as rec:
                    libraries.append(rec.library)
                    got = Walk(rec, prefix).run()
                expected = expected_lines(references[rec.library], prefix)
                if prefix == "pm_cut":
                    # Tiller's series and group lengths count the samples that the data file holds: 3 of the 10
                    # that the one trace claims (Fenwick's exports give the stored count).
                    expected.update({"pm_cut.g0.t0.len": "i:3", "pm_cut.g0.s0.t0.len": "i:3"})
                self.assertGreater(len(expected), 10)
                missing = sorted(set(expected) - set(got))
                extra = sorted(set(got) - set(expected))
                wrong = [(k, expected[k], got[k]) for k in sorted(expected) if k in got and got[k] != expected[k]]
                self.assertEqual((missing[:10], extra[:10], wrong[:10]), ([], [], []))
        # Both libraries took part, and the fixtures' failing loads were compared too.
        self.assertIn("fenwick", libraries)
        self.assertIn("halyard", libraries)
        self.assertTrue(any(" e:11" in v for v in references["fenwick"].values()))
        self.assertTrue(any(" e:1" in v for v in references["halyard"].values()))

    def test_fixture_values_are_the_ones_written(self):
        # A few values checked against what the writer stored, so that the comparison above does not only
        # compare the exports with themselves.
        with fenwick.open(workspace.path("pm_bundle.dat")) as rec:
            self.assertEqual([g.label for g in rec.groups], ["Control", "Drug"])
            iv, ramp, empty = rec.groups[0].series
            self.assertEqual([len(iv.sweeps), len(ramp.sweeps), len(empty.sweeps)], [3, 2, 0])
            sweep = iv.sweeps[1]
            self.assertEqual(sweep.name, "IV.Sweep2b")
            self.assertEqual([t.name for t in sweep.traces], ["Imon-1", "Vmon-1"])
            self.assertEqual([t.y_unit for t in sweep.traces], ["A", "V"])
            for trace, raw, scale in ((0, (-32768, 32767), 3.0517578125e-13 * 1.7),
                                      (1, (2147483647, -2147483648), 1e-7 / 3.0)):
                loaded = sweep.traces[trace].load()[:2]
                for got, r in zip(loaded, raw):
                    self.assertTrue(math.isclose(got, r * scale, rel_tol=1e-15), (got, r * scale))
            self.assertEqual(iv.sampling_rate, 1 / 5e-5)
            self.assertEqual((iv.mode, iv.mode.label), (fenwick.RecordingMode.WHOLE_CELL, "Whole-cell"))
            self.assertAlmostEqual(sweep.voltage, -0.07, places=12)  # segment 2: -0.08 + 1 * 0.01
            self.assertEqual(sweep.traces[1].voltage, -0.06)        # channel 2: the holding level
            self.assertEqual(ramp.sweeps[0].voltage, -0.06 + 0.005)  # falling order: sweep 0 gets v[1]
            self.assertEqual(len(ramp.sweeps[0].load()), 7)
            self.assertEqual(len(ramp.sweeps[1].load(compression=3)), 4)
            self.assertEqual(rec.root[:4], b"ROOT")
            self.assertIsNone(empty.temperature)
            self.assertEqual(sweep.time - iv.sweeps[0].time, datetime.timedelta(seconds=2))
        with fenwick.open(workspace.path("pl_set.dat")) as rec:
            self.assertEqual(rec.library, "halyard")
            series = rec.groups[0].series
            self.assertEqual([s.name for s in series], ["IV-pl", "Zero"])
            self.assertEqual(series[0].sweeps[2].name, "IV-pl.Sweep3")
            self.assertEqual([w.trace_count for w in series[0].sweeps], [2, 2, 2])
            for got, r in zip(series[0].sweeps[1].traces[0].load()[:2], (-32768, 32767)):  # after a leading block
                self.assertTrue(math.isclose(got, r * 3.125e-13, rel_tol=1e-15), (got, r))
            self.assertEqual(series[1].sweeps[0].voltage, -0.04)  # zero voltage: the negated base voltage
            self.assertEqual(series[1].holding, ctypes.c_float(-0.05).value)
            self.assertEqual(series[0].gain, 1.0)
            self.assertEqual((rec.file_name, rec.stored_file_name), ("pl_set.dat", "pl_set.dat"))


class Layout(unittest.TestCase):
    def test_records_and_structures_match_the_public_headers(self):
        from fenwick import _abi
        fenwick_side = {cls: cls.__name__ for cls in _abi.FENWICK_RECORDS}
        fenwick_side.update(_abi.TILLER_STRUCTURES)
        halyard_side = {cls: cls.__name__ for cls in _abi.HALYARD_RECORDS}
        for library, structures in (("fenwick", fenwick_side), ("halyard", halyard_side)):
            header = workspace.layout(library)
            ours = {}
            for cls, name in structures.items():
                ours["layout.%s.size" % name] = I(ctypes.sizeof(cls))
                for field, *_ in cls._fields_:
                    ours["layout.%s.%s" % (name, field)] = I(getattr(cls, field).offset)
            self.assertEqual(ours, header, library)
