"""What Python users expect of the package: indices of any integral type, negative from the end; one name for one
thing (the old names warn and agree); enums that print their names; the file's path, name and program; sample
counts and durations; time axes; sweeps × samples arrays; lookup by label; the table of the tree; properties that
never raise on a recording that opened; docstrings and types."""

import contextlib
import inspect
import math
import os
import pkgutil
import pydoc
import subprocess
import sys
import typing
import unittest
import warnings
from unittest import mock

import numpy

from fixture_support import NEO_FIXTURES, Workspace, fenwick, require, require_program

workspace = None


def setUpModule():
    global workspace
    workspace = Workspace()
    # claims.dat: the bundle whose trace claims 0x7fffffff samples (with the files that do not open)
    subprocess.run([require_program("FENWICK_TEST_BAD_RECORDINGS"), workspace.dir, workspace.path("bad.json")],
                   check=True)


def tearDownModule():
    if workspace is not None:
        workspace.remove()


def real(name):
    for path in workspace.real:
        if path.endswith(name):
            return path
    raise AssertionError("%s is missing from the real recordings" % name)


def every_recording():
    """The writer's fixtures that open, then every real recording."""
    names = sorted(set(NEO_FIXTURES) | {"pm_cut.dat", "pm_badtimes.dat"})
    return [workspace.path(name) for name in names] + workspace.real


@contextlib.contextmanager
def strict():
    """The package's deprecation warnings as errors: the new names must not warn."""
    with warnings.catch_warnings():
        warnings.filterwarnings("error", category=DeprecationWarning, module="fenwick")
        warnings.filterwarnings("error", message=".* is deprecated and goes in version", category=DeprecationWarning)
        yield


class Indices(unittest.TestCase):
    def test_numpy_integers_and_negative_indices_on_every_level(self):
        with fenwick.open(workspace.path("pm_bundle.dat")) as rec:
            group = rec.groups[numpy.int64(0)]
            self.assertIs(rec.groups[-2], group)
            series = group.series[numpy.int32(0)]
            self.assertIs(group.series[numpy.int16(-3)], series)
            sweep = series.sweeps[numpy.uint8(2)]
            self.assertIs(series.sweeps[-1], sweep)
            self.assertIs(sweep.traces[numpy.int64(-1)], sweep.traces[1])
            same = [
                (lambda: sweep.load(numpy.int64(1)), lambda: sweep.load(1)),
                (lambda: sweep.load(-1), lambda: sweep.load(1)),
                (lambda: sweep.load(0, numpy.int64(3), start=numpy.int32(2), count=numpy.uint16(7)),
                 lambda: sweep.load(0, 3, start=2, count=7)),
                (lambda: sweep.load(start=-4), lambda: sweep.load(start=8)),
                (lambda: sweep.stored(-2), lambda: sweep.stored(0)),
                (lambda: sweep.times(-1), lambda: sweep.times(1)),
                (lambda: series.load(numpy.int64(-1)), lambda: series.load(1)),
                (lambda: series.array(-2, numpy.int8(2)), lambda: series.array(0, 2)),
                (lambda: group.load(numpy.int64(-2)), lambda: group.load(0)),
                (lambda: group.points(-1), lambda: group.points(1)),
                (lambda: sweep.stimulus_segments(numpy.int64(-1)), lambda: sweep.stimulus_segments(1)),
                (lambda: sweep.stimulus_channel(numpy.uint32(1)), lambda: sweep.stimulus_channel(-1)),
            ]
            for new, old in same:
                self.assertEqual(numpy.asarray(new()).tobytes(), numpy.asarray(old()).tobytes())
            rec.time_base = numpy.int64(3)
            self.assertEqual(rec.time_base, 3)
            refused = [  # floats and bools are no indices
                lambda: sweep.load(1.0), lambda: sweep.load(True), lambda: sweep.load(start=2.0),
                lambda: sweep.load(count=numpy.float64(3)), lambda: sweep.load(compression=1.5),
                lambda: series.load(False), lambda: series.array(0.0), lambda: series.array(start=0.5),
                lambda: sweep.stimulus(1.0), lambda: sweep.times(count=2.5), lambda: group.load(numpy.float32(0)),
                lambda: setattr(rec, "time_base", 1.0),
            ]
            for call in refused:
                with self.assertRaises(TypeError):
                    call()
            for call in (lambda: sweep.load(-3), lambda: series.load(-3), lambda: sweep.traces[-3]):
                with self.assertRaises(IndexError):  # fenwick.OutOfRangeError where the library counts
                    call()
            with self.assertRaises(ValueError):
                sweep.load(start=-13)


class Names(unittest.TestCase):
    def test_the_old_names_warn_and_agree_with_the_new(self):
        with fenwick.open(workspace.path("pm_bundle.dat")) as pm, fenwick.open(workspace.path("pl_set.dat")) as pl:
            series = pm.groups[0].series[0]
            sweep, trace = series.sweeps[1], series.sweeps[1].traces[1]
            pulse_series = pl.groups[0].series[0]
            with self.assertRaises(fenwick.RecordingError) as caught:
                sweep.load(7)
            cases = [  # old, new: what the old name gives now
                (lambda: trace.point_count, lambda: trace.sample_count),
                (lambda: trace.zero_current, lambda: trace.zero_offset),
                (lambda: sweep.zero_current, lambda: sweep.zero_offset),
                (lambda: trace.recording_mode, lambda: trace.mode),
                (lambda: pulse_series.recording_mode, lambda: pulse_series.mode),
                (lambda: trace.stim_channel, lambda: trace.stimulus_channel + 1),
                (lambda: series.length(1), lambda: series.traces[1].length),
                (lambda: series.length(), lambda: series.length),
                (lambda: pm.groups[0].length(1), lambda: pm.groups[0].traces[1].length),
                (lambda: sweep.length(1), lambda: sweep.traces[1].sample_count),
                (lambda: caught.exception.code, lambda: caught.exception.status),
                (lambda: series.mode == "Whole-cell", lambda: series.mode.label == "Whole-cell"),
            ]
            for old, new in cases:
                with self.assertWarns(DeprecationWarning) as warned:
                    before = old()
                self.assertIn("is deprecated and goes in version 1.3: use ", str(warned.warning))
                self.assertEqual(warned.filename, __file__)  # the warning names the caller's line
                with strict():
                    self.assertEqual(before, new())
            with self.assertRaises(fenwick.RecordingError):  # as before: a trace no sweep holds is refused
                with self.assertWarns(DeprecationWarning):
                    series.length(5)

    def test_the_new_names(self):
        with strict(), fenwick.open(workspace.path("pm_bundle.dat")) as rec:
            iv = rec.groups[0].series[0]
            self.assertEqual((iv.length, iv.traces[1].length, rec.groups[0].length), (33, 33, 33 + 7 + 11))
            self.assertIsInstance(iv.length, int)
            sweep = iv.sweeps[2]
            self.assertEqual((sweep.length, sweep.sample_count, sweep.traces[0].length), (12, 12, 12))
            self.assertEqual(sweep.duration, 12 * 5e-5)
            self.assertEqual(sweep.traces[1].duration, sweep.traces[1].sample_count * sweep.traces[1].x_interval)
            self.assertIs(iv.mode, fenwick.RecordingMode.WHOLE_CELL)
            self.assertIs(sweep.traces[0].mode, fenwick.RecordingMode.WHOLE_CELL)
            self.assertEqual(rec.groups[0].series[1].sweeps[0].traces[0].mode, fenwick.RecordingMode.C_CLAMP)
            self.assertEqual((iv.mode.label, iv.mode.voltage_clamp), ("Whole-cell", True))
            self.assertFalse(fenwick.RecordingMode.C_CLAMP.voltage_clamp)
            self.assertEqual([t.stimulus_channel for t in sweep.traces], [0, 1])
            self.assertIsNone(rec.groups[0].series[2].mode)  # no sweeps

    def test_enums_print_their_names(self):
        for member, text in ((fenwick.SampleFormat.INT16, "SampleFormat.INT16"),
                             (fenwick.Status.STIMULUS_TREE_READ, "Status.STIMULUS_TREE_READ"),
                             (fenwick.Format.PULSE, "Format.PULSE"), (fenwick.Cause.TRUNCATED, "Cause.TRUNCATED"),
                             (fenwick.RecordingMode.V_CLAMP, "RecordingMode.V_CLAMP"),
                             (fenwick.SegmentClass.RAMP, "SegmentClass.RAMP")):
            self.assertEqual((str(member), "%s" % member, "{}".format(member), f"{member}"), (text,) * 4)
            self.assertEqual("%d" % member, str(int(member)))
        with fenwick.open(workspace.path("pm_bundle.dat")) as rec:
            self.assertEqual(str(rec.groups[0].series[0].sweeps[0].traces[0].sample_format), "SampleFormat.INT16")


class Files(unittest.TestCase):
    def test_path_name_and_program_of_every_recording(self):
        programs = {"ehp-1.dat": ("v2x73.5, 21-May-2015", (2, 73, 5)),
                    "pv-190604s1c2r1.dat": ("v2x90.5, 09-Apr-2019", (2, 90, 5)),
                    "pv-test_singleFP.dat": ("v2x90.3, 19-Mar-2018", (2, 90, 3)),
                    "demo.dat": (None, None), "pulse_demo.dat": (None, None)}  # the writer stores no program
        for path in workspace.real:
            name = os.path.basename(path)
            with self.subTest(recording=name), fenwick.open(path) as rec:
                self.assertEqual((rec.path, rec.file_name), (path, name))
                self.assertEqual(rec.stored_file_name, name[:14])  # "pv-190604s1c2r": cut as stored
                self.assertEqual((rec.program, rec.program_version), programs[name])
                self.assertIn(rec.version, (8, 9, 1000))
        with fenwick.open(workspace.path("pm_sibling.pgf")) as rec:  # a tree file names its recording
            self.assertEqual((rec.path, rec.file_name), (workspace.path("pm_sibling.pgf"), "pm_sibling.pgf"))

    def test_sample_counts_and_durations_need_no_arithmetic(self):
        with fenwick.open(real("pv-test_singleFP.dat")) as rec:
            sweep = rec.groups[0].series[0].sweeps[0]
            self.assertEqual(sweep.traces[0].sampling_rate, 24999.999999999996)  # as stored: 1 / 4e-05
            self.assertEqual(sweep.traces[0].x_interval, 4e-05)
            self.assertEqual((sweep.sample_count, sweep.length), (25000, 25000))
            self.assertEqual(sweep.duration, 25000 * 4e-05)
            self.assertEqual(len(sweep.load()), sweep.sample_count)


class TimesAndArrays(unittest.TestCase):
    def test_times_are_x_start_plus_i_intervals(self):
        for path in [workspace.path("pm_bundle.dat"), workspace.path("pl_set.dat")] + workspace.real:
            with self.subTest(path=path), fenwick.open(path) as rec:
                rec.time_base = 3  # points count from their sweep's start too
                for series in rec.groups[0].series[:2]:
                    for sweep in series.sweeps[:3]:
                        for trace in sweep.traces:
                            n = trace.sample_count
                            for kwargs in ({}, {"start": n // 3, "count": n // 2, "compression": 3}):
                                times = trace.times(**kwargs)
                                first = kwargs.get("start", 0)
                                step = kwargs.get("compression", 1)
                                expected = [trace.x_start + (first + k * step) * trace.x_interval
                                            for k in range(len(times))]
                                self.assertEqual(times.tolist(), expected)
                                self.assertEqual(len(times), len(trace.load(**kwargs)))
                                self.assertEqual(times.tobytes(), trace.points(**kwargs)[:, 0].tobytes())

    def test_series_arrays_are_the_sweep_by_sweep_loads(self):
        cases = [(workspace.path("pm_bundle.dat"), 0, 0), (workspace.path("pm_fewer.dat"), 0, 0),
                 (workspace.path("pl_set.dat"), 0, 0)] + [(path, 0, s) for path in workspace.real for s in (0, 1)]
        options = ({}, {"compression": 3, "factor": 1e3}, {"start": 2, "count": 5}, {"start": -4})
        for path, g, s in cases:
            with self.subTest(path=path, series=s), fenwick.open(path) as rec:
                group = rec.groups[g]
                if s >= len(group.series):
                    continue
                series = group.series[s]
                for trace in range(len(series.traces)):
                    for kwargs in options:
                        got = series.array(trace, **kwargs)
                        rows = [sweep.load(trace, **kwargs) if trace < len(sweep.traces) else numpy.empty(0)
                                for sweep in series.sweeps]
                        width = max(len(row) for row in rows)
                        self.assertEqual((got.shape, got.dtype), ((len(rows), width), numpy.float64))
                        self.assertTrue(got.flags.c_contiguous)
                        for k, row in enumerate(rows):
                            self.assertEqual(got[k, :len(row)].tobytes(), row.tobytes())
                            self.assertTrue(numpy.isnan(got[k, len(row):]).all())

    def test_shorter_sweeps_and_sweeps_without_the_trace_are_padded_with_nan(self):
        with fenwick.open(workspace.path("pm_bundle.dat")) as rec:
            iv = rec.groups[0].series[0]  # sweeps of 10, 11 and 12 samples
            got = iv.array("Imon-1")
            self.assertEqual(got.shape, (3, 12))
            self.assertEqual([int(numpy.isnan(row).sum()) for row in got], [2, 1, 0])
            # One library call per sweep, into the array itself.
            calls = []
            real_fill = fenwick._loads.fill

            def fill(address, function, request, count, where, nbytes, stored_format, written):
                calls.append(where)
                return real_fill(address, function, request, count, where, nbytes, stored_format, written)

            with mock.patch.object(fenwick._loads, "fill", fill):
                got = iv.array(1)
            self.assertEqual(calls, [got.ctypes.data + 8 * 12 * k for k in range(3)])
        with fenwick.open(workspace.path("pm_fewer.dat")) as rec:  # sweeps of 3, 2 and 1 traces
            got = rec.groups[0].series[0].array(2)
            self.assertEqual(got.shape, (3, 30))
            self.assertEqual([bool(numpy.isnan(row).all()) for row in got], [False, True, True])

    def test_stimulus_arrays_are_the_sweeps_commands(self):
        with fenwick.open(real("ehp-1.dat")) as rec:
            for series in rec.groups[0].series:
                for channel in range(series.sweeps[0].stimulus_channels):
                    with self.subTest(series=series.index, channel=channel):
                        try:
                            commands = [sweep.stimulus(channel) for sweep in series.sweeps]
                        except fenwick.RecordingError as refused:
                            with self.assertRaises(fenwick.RecordingError) as caught:
                                series.stimulus_array(channel)
                            self.assertEqual(caught.exception.status, refused.status)
                            continue
                        got = series.stimulus_array(channel)
                        self.assertEqual(got.tobytes(), numpy.stack(commands).tobytes())


class Lookup(unittest.TestCase):
    def test_by_position_and_by_label(self):
        with fenwick.open(workspace.path("pm_bundle.dat")) as rec:
            group = rec.groups["Control"]
            self.assertIs(group, rec.groups[0])
            self.assertIs(rec["Drug"], rec.groups[1])
            self.assertIs(group.series["Ramp"], group.series[1])
            sweeps = group.series["IV"].sweeps
            self.assertIs(sweeps["b"], sweeps[1])               # its own label
            self.assertIs(sweeps["IV.Sweep3"], sweeps[2])       # where no label matches: its name
            self.assertIs(sweeps[1].traces["Vmon-1"], sweeps[1].traces[1])
            self.assertEqual(group.series["IV"].traces["Vmon-1"].index, 1)
            self.assertEqual(sweeps[1].load("Vmon-1").tobytes(), sweeps[1].load(1).tobytes())
            self.assertEqual(group.series["IV"].array("Vmon-1").tobytes(), group.series[0].array(1).tobytes())
            self.assertTrue("Ramp" in group.series and "Nothing" not in group.series)
            self.assertEqual(group.series.labels(), ("IV", "Ramp", "Empty"))
            with self.assertRaises(KeyError) as caught:
                group.series["Nothing"]
            self.assertIn("'IV', 'Ramp', 'Empty'", str(caught.exception))
        with fenwick.open(workspace.path("pm_fewer.dat")) as rec:
            traces = rec.groups[0].series[0].sweeps[0].traces  # three traces, every one "Imon-1"
            with self.assertRaises(KeyError) as caught:
                traces["Imon-1"]
            self.assertIn("3 traces are labelled 'Imon-1', at positions 0, 1, 2", str(caught.exception))
        with fenwick.open(real("pv-190604s1c2r1.dat")) as rec:
            self.assertEqual(rec.groups["E-1"].series[0].traces["Vmon-5"].index, 4)
        with fenwick.open(workspace.path("pl_set.dat")) as rec:  # Pulse: no labels; by name
            self.assertIs(rec.groups[0].series[0].sweeps[0].traces["trace 1"],
                          rec.groups[0].series[0].sweeps[0].traces[1])


def comparable(rows):
    """Rows with NaN as None, so that equal rows compare equal."""
    return [{k: None if isinstance(v, float) and v != v else v for k, v in row.items()} for row in rows]


class Table(unittest.TestCase):
    def check_rows(self, rec, rows):
        traces = [(g, s, w, t) for g in rec.groups for s in g.series for w in s.sweeps for t in w.traces]
        self.assertEqual(len(rows), len(traces))
        for row, (g, s, w, t) in zip(rows, traces):
            self.assertEqual((row["group"], row["series"], row["sweep"], row["trace"]),
                             (g.index, s.index, w.index, t.index))
            self.assertEqual((row["group_label"], row["series_label"], row["trace_label"], row["sweep_number"]),
                             (g.label, s.label, t.label, w.number))
            self.assertEqual((row["sample_count"], row["x_interval_s"], row["y_unit"], row["stimulation"]),
                             (t.sample_count, t.x_interval, t.y_unit, w.stimulation))
            self.assertEqual(row["time"], w.time)
            self.assertTrue(row["stored_time_s"] == w.seconds or math.isnan(w.seconds))
            self.assertEqual(row["mode"], t.mode.label)
            same_or_nan = (t.holding if t.mode.voltage_clamp else float("nan"), row["holding_V"])
            self.assertTrue(same_or_nan[0] == same_or_nan[1] or all(map(math.isnan, same_or_nan)))
            self.assertEqual(row["stimulus_channel"], t.stimulus_channel)

    def test_one_row_per_trace_of_every_recording_with_and_without_pandas(self):
        import pandas
        for path in every_recording():
            with self.subTest(path=path), fenwick.open(path) as rec:
                rows = rec.table(as_pandas=False)
                self.assertIsInstance(rows, list)
                self.assertTrue(all(list(row) == [name for name, _ in fenwick.COLUMNS] for row in rows))
                self.check_rows(rec, rows)
                frame = rec.table()
                self.assertIsInstance(frame, pandas.DataFrame)
                self.assertEqual(list(frame.columns), [name for name, _ in fenwick.COLUMNS])
                self.assertEqual(len(frame), len(rows))
                self.assertEqual(str(frame["time"].dtype), "datetime64[ns]")
                self.assertEqual(str(frame["stimulus_channel"].dtype), "Int64")
                for k in range(0, len(rows), max(1, len(rows) // 7)):
                    for name in ("sample_count", "trace_label", "rs_ohm", "gain_V_per_A", "time_s"):
                        a, b = frame[name].iloc[k], rows[k][name]
                        self.assertTrue(a == b or (a != a and b != b), (name, a, b))
                series = rec.groups[0].series[0]
                self.assertEqual(comparable(series.table(as_pandas=False)),
                                 comparable([row for row in rows if row["group"] == 0 and row["series"] == 0]))

    def test_units_as_the_files_store_them(self):
        with fenwick.open(real("ehp-1.dat")) as rec:
            row = rec.table(as_pandas=False)[1]  # V-mon of the first sweep: whole-cell
            series = rec.groups[0].series[0]
            self.assertEqual((row["y_unit"], row["x_unit"], row["mode"]), ("V", "s", "Whole-cell"))
            self.assertEqual(row["gain_V_per_A"], series.record.CurrentGain)  # as stored, V/A
            self.assertAlmostEqual(row["gain_V_per_A"] * 1e-9, series.gain, places=6)  # GetSeriesGain: mV/pA
            self.assertEqual(row["rs_ohm"], series.rs)
            self.assertEqual(row["c_slow_F"], series.sweeps[0].traces[1].c_slow)
        with fenwick.open(real("pv-190604s1c2r1.dat")) as rec:  # current clamp: no current gain, no volts
            row = rec.table(as_pandas=False)[0]
            self.assertEqual(row["mode"], "C-Clamp")
            self.assertTrue(all(math.isnan(row[name]) for name in ("gain_V_per_A", "holding_V", "voltage_V")))
        with fenwick.open(workspace.path("pl_set.dat")) as rec:  # Pulse: gain code 257, 1 mV/pA
            self.assertEqual(rec.table(as_pandas=False)[0]["gain_V_per_A"], 1e9)

    def test_numpy_without_pandas(self):
        script = ("import sys; sys.modules['pandas'] = None\n"
                  "import fenwick, numpy\n"
                  "with fenwick.open(sys.argv[1]) as rec:\n"
                  "    table = rec.table()\n"
                  "    print(type(table).__name__, len(table), type(rec.groups[0].series[0].array()).__name__)\n")
        out = subprocess.run([sys.executable, "-c", script, workspace.path("pm_bundle.dat")], check=True,
                             stdout=subprocess.PIPE, universal_newlines=True).stdout
        self.assertEqual(out.split(), ["list", "9", "ndarray"])

    def test_times_that_no_datetime_holds(self):
        with fenwick.open(workspace.path("pm_badtimes.dat")) as rec:
            sweeps = rec.groups[0].series[0].sweeps
            self.assertEqual([w.time is None for w in sweeps], [True, True, False, False, False])
            self.assertTrue(math.isnan(sweeps[0].seconds) and math.isinf(sweeps[1].seconds))
            self.assertIsNone(rec.groups[0].series[0].time)
            frame = rec.table()
            self.assertEqual(list(frame["time"].isna()), [True, True, False, False, False])
            self.assertEqual(frame["time_s"].iloc[2], 0.0)  # the first sweep whose time is a number
            self.assertEqual([row["time"] for row in rec.table(as_pandas=False)][:2], [None, None])


def properties(obj):
    """Every public property of an object's class."""
    return [name for name, value in inspect.getmembers(type(obj)) if isinstance(value, property)
            and not name.startswith("_")]


class EveryProperty(unittest.TestCase):
    def test_a_walk_of_every_property_never_raises(self):
        paths = every_recording() + [workspace.path("claims.dat")]
        walked = 0
        for path in paths:
            with self.subTest(path=path), fenwick.open(path) as rec, warnings.catch_warnings():
                warnings.simplefilter("ignore", DeprecationWarning)
                nodes = [rec] + [g for g in rec.groups] + [s for g in rec.groups for s in g.series]
                nodes += [t for g in rec.groups for s in g.series for t in s.traces]
                nodes += [w for g in rec.groups for s in g.series for w in s.sweeps[:4]]
                nodes += [t for g in rec.groups for s in g.series for w in s.sweeps[:4] for t in w.traces]
                for node in nodes:
                    for name in properties(node):
                        if name == "record" and isinstance(node, fenwick.HalyardTrace):
                            continue  # a Pulse trace has no record, by design
                        getattr(node, name)
                        walked += 1
        self.assertGreater(walked, 1000)


class DocsAndTypes(unittest.TestCase):
    def public_members(self):
        for name in fenwick.__all__:
            obj = getattr(fenwick, name)
            yield name, obj
            if inspect.isclass(obj) and obj.__module__.startswith("fenwick"):
                for member, value in vars(obj).items():
                    if not member.startswith("_") and (callable(value) or isinstance(value, property)):
                        yield "%s.%s" % (name, member), value

    def test_every_public_class_property_and_function_has_a_docstring(self):
        missing = [name for name, obj in self.public_members()
                   if not (getattr(obj, "__doc__", None) or "").strip() and not isinstance(obj, (str, tuple))]
        self.assertEqual(missing, [])

    def test_units_are_in_the_docstrings_of_physical_parameters(self):
        units = {"holding": "volts", "rs": "ohm", "c_slow": " F", "sampling_rate": "per second",
                 "x_interval": "Seconds", "x_start": "seconds", "duration": "Seconds", "gain": "mV/pA",
                 "bandwidth": "Hz", "temperature": "°C", "seconds": "seconds", "data_scale": "y_unit",
                 "zero_offset": "y_unit"}
        for cls in (fenwick.Trace, fenwick.Sweep, fenwick.Series, fenwick.FenwickSeries, fenwick.FenwickSweep):
            for name, word in units.items():
                member = inspect.getattr_static(cls, name, None)
                if isinstance(member, property):
                    self.assertIn(word, member.__doc__, "%s.%s" % (cls.__name__, name))

    def test_the_readme_gives_every_column_and_every_old_name(self):
        with open(os.path.join(require("FENWICK_TEST_SOURCE_DIR"), "python", "README.md"), encoding="utf-8") as f:
            readme = f.read()
        for name, _ in fenwick.COLUMNS:
            self.assertIn("| `%s` |" % name, readme)
        for old in ("series.length(trace)", "trace.point_count", "trace.stim_channel", "trace.recording_mode",
                    "trace.zero_current", "RecordingError.code", "rec.file_name"):
            self.assertIn("`%s`" % old, readme)

    def test_type_hints_and_the_import_namespace(self):
        package = os.path.dirname(fenwick.__file__)
        self.assertTrue(os.path.isfile(os.path.join(package, "py.typed")))
        for function in (fenwick.open, fenwick.Sweep.load, fenwick.Series.array, fenwick.Recording.table,
                         fenwick.Sweep.times, fenwick.Nodes.position):
            self.assertTrue(typing.get_type_hints(function), function)
        # Every public property says what it gives (but the old names), and every hint resolves at run time.
        unhinted = []
        for name, member in self.public_members():
            function = member.fget if isinstance(member, property) else member
            if not callable(function) or inspect.isclass(function):
                continue
            hints = typing.get_type_hints(function)
            old = "Deprecated since 1.2" in (member.__doc__ or "")
            if isinstance(member, property) and "return" not in hints and not old:
                unhinted.append(name)
        self.assertEqual(unhinted, [])
        modules = [info.name for info in pkgutil.walk_packages(fenwick.__path__, "fenwick.")]
        self.assertIn("fenwick.neo", modules)
        self.assertFalse([m for m in modules if m.split(".")[-1].startswith("lib")])
        contents = pydoc.render_doc(fenwick, renderer=pydoc.plaintext).split("PACKAGE CONTENTS")[1].split("\n\n")[0]
        self.assertIn("neo", contents.split())
        self.assertFalse([m for m in contents.split() if m.startswith("lib")], contents)
        self.assertEqual(os.path.basename(os.path.dirname(fenwick._library.LIBRARY_DIR + "/")), "_lib")
        require("FENWICK_LIBDIR")


if __name__ == "__main__":
    unittest.main()
