"""NWB files (fenwick.nwb): every real recording and the writer's fixtures converted in both modes, validated
deeply, and read back with h5py: every trace of every sweep once, its values against the package's loads, every
command against sweep.stimulus, the icephys tables and their references, stable identifiers; broken outputs that
validate() must refuse; the command over several files with a bad one among them."""

import datetime
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

import h5py
import numpy

import fenwick.nwb
from fenwick.nwb import _file, _series
from fixture_support import Workspace, fenwick as fw

# The fixtures that convert (pm_cut.dat is cut short: it keeps the samples its data file holds).
NWB_FIXTURES = ("pm_bundle.dat", "pm_sibling.dat", "pl_set.dat", "neo_mix.dat", "pm_fewer.dat", "pm_modes.dat",
                "pm_cut.dat")
NAME = re.compile(r"^(?:g(\d+)_)?s(\d+)_w(\d+)_(t|c)(\d+)$")
INTRACELLULAR = "general/intracellular_ephys/"

workspace = None
converted = {}  # (recording, exact) -> NWB files


def setUpModule():
    global workspace
    workspace = Workspace()
    for path in recordings():
        for exact in (False, True):
            out = os.path.join(workspace.dir, "nwb-exact" if exact else "nwb")
            converted[(path, exact)] = fenwick.nwb.convert(path, out, exact=exact)


def tearDownModule():
    if workspace is not None:
        workspace.remove()


def recordings():
    return workspace.real + [workspace.path(name) for name in NWB_FIXTURES]


def real(name):
    return next(path for path in workspace.real if path.endswith(name))


def group_of(rec, nwb_path):
    """The group that a per-group file holds (<stem>_g<N>.nwb)."""
    return rec.groups[int(re.search(r"_g(\d+)\.nwb$", nwb_path).group(1)) - 1]


def located(rec, group, name):
    """The sweep and trace index (t) or stimulus channel (c) that a series' name gives."""
    g, s, w, kind, k = NAME.match(name).groups()
    group = rec.groups[int(g) - 1] if g else group
    return group.series[int(s) - 1].sweeps[int(w) - 1], kind, int(k) - 1


def ulps_apart(a, b):
    return numpy.abs(a - b) / numpy.spacing(numpy.maximum(numpy.abs(a), numpy.abs(b)))


class Conversions(unittest.TestCase):
    def test_every_file_validates_deeply(self):
        for (path, exact), files in converted.items():
            for nwb in files:
                with self.subTest(nwb=os.path.basename(nwb), exact=exact):
                    self.assertEqual([str(p) for p in fenwick.nwb.validate(nwb)], [])

    def test_every_trace_once_with_the_values_of_load(self):
        for (path, exact), files in converted.items():
            with self.subTest(recording=os.path.basename(path), exact=exact), fw.open(path) as rec:
                expected = {(g.index, s.index, w.index, t.index) for g in rec.groups for s in g.series
                            for w in s.sweeps for t in w.traces if t.length}
                seen = []
                for nwb in files:
                    with h5py.File(nwb, "r") as f:
                        for name, series in f["acquisition"].items():
                            sweep, kind, t = located(rec, group_of(rec, nwb), name)
                            self.assertEqual(kind, "t")
                            seen.append(sweep._indices() + (t,))
                            self._same_values(series, sweep, t, exact)
                self.assertEqual(sorted(seen), sorted(expected))

    def _same_values(self, series, sweep, t, exact):
        data = series["data"]
        loaded = sweep.load(t, count=sweep.traces[t].length)  # what the data file holds
        conversion, offset = data.attrs["conversion"], data.attrs["offset"]
        self.assertEqual((conversion.dtype, offset), (numpy.float64, 0.0))
        self.assertEqual(series["starting_time"].attrs["rate"].dtype, numpy.float64)
        values = data[()]
        if exact or values.dtype == numpy.float64 and conversion == 1.0:
            self.assertEqual(values.dtype, numpy.float64)
            self.assertEqual(values.view(numpy.uint64).tolist(), loaded.view(numpy.uint64).tolist())
        else:
            self.assertEqual(values.dtype, numpy.dtype(_series.STORED_DTYPES[sweep.traces[t].sample_format]))
            scaled = values.astype(numpy.float64) * conversion + offset
            self.assertLessEqual(float(numpy.max(ulps_apart(scaled, loaded), initial=0.0)), 1.0)

    def test_commands_are_the_sweeps_stimulus_and_as_long_as_their_responses(self):
        commands = 0
        for (path, exact), files in converted.items():
            with fw.open(path) as rec:
                for nwb in files:
                    with h5py.File(nwb, "r") as f:
                        for name, series in f["stimulus/presentation"].items():
                            sweep, kind, channel = located(rec, group_of(rec, nwb), name)
                            self.assertEqual(kind, "c")
                            stimulus = numpy.asarray(sweep.stimulus(channel))
                            self.assertEqual(series["data"][()].tobytes(), stimulus.tobytes(), name)
                            self.assertEqual(len(stimulus), sweep.traces[0].length)
                            commands += 1
        self.assertGreater(commands, 100)

    def test_tables_and_references(self):
        for (path, exact), files in converted.items():
            for nwb in files:
                with h5py.File(nwb, "r") as f:
                    if INTRACELLULAR + "intracellular_recordings" not in f:
                        self.assertEqual(len(f["acquisition"]), 0, nwb)
                        continue
                    with self.subTest(nwb=os.path.basename(nwb)):
                        self._check_tables(f)

    def _check_tables(self, f):
        table = f[INTRACELLULAR + "intracellular_recordings"]
        responses = table["responses/response"][()]
        stimuli = table["stimuli/stimulus"][()]
        electrodes = table["electrodes/electrode"][()]
        self.assertEqual(len(responses), len(f["acquisition"]))
        self.assertEqual(len(table["id"]), len(responses))
        sweep_rows = {}
        for row, ((start, count, response), stimulus, electrode) in enumerate(zip(responses, stimuli, electrodes)):
            series = f[response]
            self.assertEqual((start, count), (0, len(series["data"])))
            self.assertEqual(f[electrode].name, series["electrode"].name)
            if stimulus["idx_start"] == -1:
                self.assertEqual((stimulus["count"], f[stimulus["timeseries"]].name), (-1, series.name))
            else:
                command = f[stimulus["timeseries"]]
                self.assertEqual(command.parent.name, "/stimulus/presentation")
                self.assertEqual(stimulus["count"], count)
                self.assertEqual(len(command["data"]), count)
                self.assertEqual(command.attrs["sweep_number"], series.attrs["sweep_number"])
            sweep_rows.setdefault(int(series.attrs["sweep_number"]), []).append(row)
        simultaneous = f[INTRACELLULAR + "simultaneous_recordings"]
        ends = simultaneous["recordings_index"][()]
        rows = numpy.split(simultaneous["recordings"][()], ends[:-1])
        self.assertEqual(f[simultaneous["recordings"].attrs["table"]].name, table.name)
        self.assertEqual({k: list(r) for k, r in enumerate(rows)}, sweep_rows)  # row k: the sweep numbered k
        sequential = f[INTRACELLULAR + "sequential_recordings"]
        series_rows = numpy.split(sequential["simultaneous_recordings"][()],
                                  sequential["simultaneous_recordings_index"][:-1])
        self.assertEqual(sorted(int(k) for r in series_rows for k in r), list(range(len(rows))))
        self.assertEqual(len(sequential["stimulus_type"]), len(series_rows))

    def test_markers_at_their_time_in_the_session(self):
        path = workspace.path("pm_bundle.dat")
        nwb = converted[(path, False)][0]
        with fw.open(path) as rec, h5py.File(nwb, "r") as f:
            rec.time_base = 3  # marker times from their sweep's start
            group = rec.groups[0]
            expected = []
            for sweep in (w for s in group.series for w in s.sweeps):
                start = sweep.seconds - group.seconds
                expected += [start + m for m in sweep.markers if m]
                expected += [start + m for t in sweep.traces for m in t.markers if m]
            table = f["intervals/markers"]
            self.assertEqual(sorted(table["start_time"][()]), sorted(expected))
            self.assertEqual(table["stop_time"][()].tolist(), table["start_time"][()].tolist())
            self.assertEqual(len(table["marker"]), len(expected))

    def test_identifiers_are_stable_and_differ_between_groups(self):
        path = workspace.path("pm_bundle.dat")
        with tempfile.TemporaryDirectory() as out:
            again = fenwick.nwb.convert(path, out)
            identifiers = [_identifier(nwb) for nwb in again]
            self.assertEqual(identifiers, [_identifier(nwb) for nwb in converted[(path, False)]])
            self.assertEqual(len(set(identifiers)), 2)
            (whole,) = fenwick.nwb.convert(path, out, per="recording")
            self.assertNotIn(_identifier(whole), identifiers)
            self.assertEqual(fenwick.nwb.validate(whole), [])
            with h5py.File(whole, "r") as f:
                self.assertEqual(len(f["acquisition"]), sum(len(h5py.File(n, "r")["acquisition"]) for n in again))
                self.assertTrue(all(name.startswith(("g1_", "g2_")) for name in f["acquisition"]))

    def test_chunks_stream_samples_and_commands(self):
        # Chunks of 1,000 values: the 50,000-sample sweep of neo_mix.dat (with ramps) and the demo's ramps are
        # written chunk by chunk, their commands rendered chunk by chunk from their segments.
        with tempfile.TemporaryDirectory() as out, mock.patch.object(_series, "CHUNK", 1000):
            for path in (workspace.path("neo_mix.dat"), real("demo.dat")):
                for exact in (False, True):
                    nwb, = fenwick.nwb.convert(path, out, exact=exact, overwrite=True)
                    with fw.open(path) as rec, h5py.File(nwb, "r") as f:
                        for name, series in f["acquisition"].items():
                            sweep, _, t = located(rec, rec.groups[0], name)
                            self.assertLessEqual(series["data"].chunks[0], 1000)
                            self._same_values(series, sweep, t, exact)
                        for name, series in f["stimulus/presentation"].items():
                            sweep, _, c = located(rec, rec.groups[0], name)
                            self.assertEqual(series["data"][()].tobytes(),
                                             numpy.asarray(sweep.stimulus(c)).tobytes())

    def test_what_each_file_says(self):
        nwb, = converted[(real("ehp-1.dat"), False)]
        with h5py.File(nwb, "r") as f:
            acquisition = f["acquisition"]
            kinds = {_text(s.attrs["neurodata_type"]) for s in acquisition.values()}
            self.assertEqual(kinds, {"VoltageClampSeries", "PatchClampSeries"})  # the V-mon beside the current
            current = acquisition["s1_w01_t1"]
            self.assertEqual(_text(current["data"].attrs["unit"]), "amperes")
            self.assertEqual(current["data"].attrs["conversion"], 6.25e-14)
            self.assertEqual(_text(current.attrs["stimulus_description"]), "fast-app 11sweep")
            self.assertEqual(_text(acquisition["s1_w01_t2"]["data"].attrs["unit"]), "volts")
            self.assertIn("EPC 10, serial number 520021",
                          _text(f["general/devices/amplifier"].attrs["description"]))
            start = datetime.datetime.fromisoformat(_text(f["session_start_time"][()]))
            self.assertEqual(start.microsecond, 175248)  # the stored fraction of a second is kept
            self.assertIsNotNone(start.tzinfo)
        # The pv recordings keep their amplifiers' states in the amplifier tree: eight amplifiers in one, whose
        # holding currents are the series' bias currents (the single one holds at -891 pA).
        for name, amplifiers, bias in (("pv-test_singleFP.dat", 1, -8.909489694417285e-10),
                                       ("pv-190604s1c2r1.dat", 8, 1.5000000000000016e-11)):
            nwb, = converted[(real(name), False)]
            with h5py.File(nwb, "r") as f:
                electrodes = [k for k in f[INTRACELLULAR] if k.startswith("electrode")]
                self.assertEqual(len(electrodes), amplifiers)
                first = f["acquisition"][sorted(f["acquisition"])[0]]
                self.assertEqual(first["bias_current"][()], bias)
                self.assertIn("serial number 5801", _text(f["general/devices/amplifier"].attrs["description"]))
                commands = f["stimulus/presentation"]
                self.assertEqual({_text(c.attrs["neurodata_type"]) for c in commands.values()}, {"TimeSeries"})
                self.assertEqual({_text(c["data"].attrs["unit"]) for c in commands.values()}, {"A"})
                stimuli = f[INTRACELLULAR + "intracellular_recordings/stimuli/stimulus"][()]
                self.assertTrue(all(row["idx_start"] == -1 for row in stimuli))  # the unit is not established
        nwb, = converted[(real("pulse_demo.dat"), False)]
        with h5py.File(nwb, "r") as f:
            self.assertIn("not rebuilt", _text(f["general/notes"][()]))

    def test_series_types_by_recording_mode_and_unit(self):
        # pm_modes.dat: series k records mode k - 1 (codes 0 to 8) with Imon-1 (A), Vmon-1 (V) and Imon-2 (A) driven
        # by stimulus channels 1, 1 and 2; series 10 has a command that is not rebuilt.
        voltage_clamp = {0, 1, 2, 3, 5}
        nwb, = converted[(workspace.path("pm_modes.dat"), False)]
        with h5py.File(nwb, "r") as f:
            acquisition, commands = f["acquisition"], f["stimulus/presentation"]
            for mode in range(9):
                with self.subTest(mode=mode):
                    name = "s%02d_w1_" % (mode + 1)
                    kinds = [_text(acquisition[name + "t%d" % t].attrs["neurodata_type"]) for t in (1, 2, 3)]
                    response = "VoltageClampSeries" if mode in voltage_clamp else "PatchClampSeries"
                    self.assertEqual(kinds, [response, "CurrentClampSeries" if mode == 4 else "PatchClampSeries",
                                             response])
                    command = "VoltageClampStimulusSeries" if mode in voltage_clamp else "TimeSeries"
                    self.assertEqual([_text(commands[name + "c%d" % c].attrs["neurodata_type"]) for c in (1, 2)],
                                     [command, command])
                    links = [acquisition[name + "t%d" % t].get("electrode", getlink=True).path for t in (1, 2, 3)]
                    self.assertEqual([link.rsplit("/", 1)[-1] for link in links],
                                     ["electrode1", "electrode1", "electrode2"])
            self.assertNotIn("s10_w1_c1", commands)
            self.assertIn("s10_w1: the command of stimulus channel 1 is not rebuilt", _text(f["general/notes"][()]))

    def test_metadata(self):
        metadata = {"subject": {"subject_id": "m1", "species": "Mus musculus", "sex": "F", "age": "P30"},
                    "experimenter": ["A. Author", "B. Author"], "institution": "Somewhere", "lab": "Patch lab",
                    "session_description": "IV curves", "keywords": ["patch clamp"], "cell_ids": {"1": "cell A"},
                    "timezone": "Europe/Berlin", "repetitions": [[1, 2], [3]],
                    "experimental_conditions": {"control": [1], "drug": [2]}}
        with tempfile.TemporaryDirectory() as out:
            nwb, = fenwick.nwb.convert(real("ehp-1.dat"), out, metadata=metadata)
            self.assertEqual(fenwick.nwb.validate(nwb), [])
            with h5py.File(nwb, "r") as f:
                self.assertEqual(_text(f["general/subject/species"][()]), "Mus musculus")
                self.assertEqual([_text(x) for x in f["general/experimenter"][()]], ["A. Author", "B. Author"])
                self.assertEqual(_text(f[INTRACELLULAR + "electrode1/cell_id"][()]), "cell A")
                self.assertTrue(_text(f["session_start_time"][()]).endswith("+02:00"))
                self.assertIn("Europe/Berlin", _text(f["general/notes"][()]))
                self.assertEqual(len(f[INTRACELLULAR + "repetitions/id"]), 2)
                self.assertEqual(len(f[INTRACELLULAR + "experimental_conditions/id"]), 2)
            for bad in ({"colour": "red"}, {"timezone": "Mars/Olympus"}, {"subject": {"eyes": 2}}):
                with self.subTest(metadata=bad), self.assertRaises(ValueError):
                    fenwick.nwb.convert(real("ehp-1.dat"), out, metadata=bad, overwrite=True)

    def test_existing_files_and_failures_leave_nothing_behind(self):
        with tempfile.TemporaryDirectory() as out:
            nwb, = fenwick.nwb.convert(real("demo.dat"), out)
            with self.assertRaises(FileExistsError):
                fenwick.nwb.convert(real("demo.dat"), out)
            self.assertEqual(fenwick.nwb.convert(real("demo.dat"), os.path.join(out, "x.nwb")),
                             [os.path.join(out, "x.nwb")])
            # A failure while the second group's file is written: neither file of the recording stays.
            calls = []

            def failing(*args):
                calls.append(args)
                if len(calls) == 6:  # the first sweep of group 2 of pm_bundle.dat
                    raise OSError("no space left on the device")
                return commands(*args)
            commands = _series.SeriesWriter._commands
            with mock.patch.object(_series.SeriesWriter, "_commands", lambda self, *a: failing(self, *a)):
                with self.assertRaises(OSError):
                    fenwick.nwb.convert(workspace.path("pm_bundle.dat"), out)
            self.assertEqual(sorted(os.listdir(out)), ["demo_g1.nwb", "x.nwb"])

    def test_a_recording_cut_short_keeps_the_samples_it_holds(self):
        path = workspace.path("pm_cut.dat")
        nwb, = converted[(path, False)]
        with fw.open(path) as rec, h5py.File(nwb, "r") as f:
            series = f["acquisition/s1_w1_t1"]
            self.assertEqual(series["data"][()].tolist(), rec.groups[0].series[0].sweeps[0].stored(0, count=3).tolist())
            self.assertIn("the data file ends after 3 of its 10 samples", _text(series.attrs["description"]))
            self.assertIn("cuts short", _text(f["general/notes"][()]))

    def test_cached_schema_is_what_hdmf_makes_of_the_vendored_files(self):
        with tempfile.TemporaryDirectory() as out:
            made = os.path.join(out, "cached.json")
            tool = os.path.join(os.environ["FENWICK_TEST_SOURCE_DIR"], "tools", "nwb", "cached_schema.py")
            subprocess.run([sys.executable, tool, made], check=True)
            with open(made) as f:
                self.assertEqual(json.load(f), _file.cached_schema())


def _text(value):
    return value.decode("utf-8") if isinstance(value, bytes) else value


def _identifier(nwb):
    with h5py.File(nwb, "r") as f:
        return _text(f["identifier"][()])


# ---- what validate() must refuse -------------------------------------------------------------------------------

def _without_data(f):
    del f["acquisition/s1_w01_t1/data"]


def _float_sweep_number(f):
    series = f["acquisition/s1_w01_t1"]
    series.attrs["sweep_number"] = numpy.float64(series.attrs["sweep_number"])


def _stimulus_one_sample_short(f):
    stimuli = f[INTRACELLULAR + "intracellular_recordings/stimuli/stimulus"]
    rows = stimuli[()]
    row = next(k for k, r in enumerate(rows) if r["idx_start"] == 0)
    command = f[rows[row]["timeseries"]]
    values = command["data"][()][:-1]
    del command["data"]
    command.create_dataset("data", data=values)
    command["data"].attrs["unit"] = "volts"
    rows[row]["count"] -= 1
    stimuli[row] = rows[row]


def _fixed_length_text(f):
    series = f["acquisition/s1_w01_t1"]
    series.attrs.create("description", numpy.bytes_(b"fixed"), dtype=h5py.string_dtype("ascii", 5))


def _index_in_colnames(f):
    f[INTRACELLULAR + "simultaneous_recordings"].attrs["colnames"] = ["recordings", "recordings_index"]


BROKEN = (("a series without data", _without_data, "schema"),
          ("a float sweep number", _float_sweep_number, "sweep_number"),
          ("a stimulus one sample short", _stimulus_one_sample_short, "stimulus_length"),
          ("a fixed-length string", _fixed_length_text, "strings"),
          ("an index among the column names", _index_in_colnames, "columns"))


class RefusedOutputs(unittest.TestCase):
    def test_validate_refuses_broken_files(self):
        good, = converted[(real("ehp-1.dat"), False)]
        with tempfile.TemporaryDirectory() as out:
            for what, damage, check in BROKEN:
                with self.subTest(what):
                    broken = os.path.join(out, "broken.nwb")
                    shutil.copy(good, broken)
                    with h5py.File(broken, "r+") as f:
                        damage(f)
                    problems = fenwick.nwb.validate(broken)
                    self.assertIn(check, {p.check for p in problems}, [str(p) for p in problems])


class Command(unittest.TestCase):
    def test_several_files_with_a_bad_one(self):
        with tempfile.TemporaryDirectory() as out:
            files = [real("demo.dat"), workspace.path("short.dat"), workspace.path("pm_bundle.dat")]
            env = dict(os.environ)
            result = subprocess.run([sys.executable, "-m", "fenwick.nwb", *files, "-o", out, "--validate",
                                     "--jobs", "2"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    universal_newlines=True, env=env)
            self.assertEqual(result.returncode, 1, result.stderr)
            lines = result.stdout.splitlines()
            self.assertEqual(len(lines), 4, result.stdout)
            self.assertIn("short.dat: failed: FormatError", lines[1])
            self.assertIn("2 of 3 recordings converted to 3 NWB files", lines[3])
            self.assertEqual(sorted(os.listdir(out)), ["demo_g1.nwb", "pm_bundle_g1.nwb", "pm_bundle_g2.nwb"])


if __name__ == "__main__":
    unittest.main()
