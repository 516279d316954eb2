"""The neo reader (fenwick.neo): neo's own compliance checks and test classes on every recording, and what those
never look at: the values (against the package's loads), every trace once, chunks, t_starts, events and epochs,
lazy loading and time slices, several readers at once, and the annotations."""

import random
import subprocess
import sys
import threading
import unittest
from unittest import mock

import numpy
import quantities as pq
from neo.io.proxyobjects import AnalogSignalProxy
from neo.test.iotest import common_io_test
from neo.test.rawiotest import common_rawio_test, rawio_compliance

from fixture_support import NEO_FIXTURES, Workspace, fenwick
from fenwick.neo import FenwickIO, FenwickRawIO

# neo's test classes skip unless datalad imports (they would download neo's own test files); these read local files.
common_rawio_test.HAVE_DATALAD = True
common_io_test.HAVE_DATALAD = True

COMPLIANCE = (rawio_compliance.header_is_total, rawio_compliance.count_element,
              rawio_compliance.read_analogsignals, rawio_compliance.read_spike_times,
              rawio_compliance.read_spike_waveforms, rawio_compliance.read_events,
              rawio_compliance.has_annotations)

workspace = None


def setUpModule():
    global workspace
    workspace = Workspace()
    NeoRawIOClass.entities_to_test = recordings()
    NeoIOClass.entities_to_test = recordings()


def tearDownModule():
    if workspace is not None:
        workspace.remove()


def recordings():
    """The writer's fixtures for neo, then every real recording."""
    return [workspace.path(name) for name in NEO_FIXTURES] + workspace.real


def real(name):
    for path in workspace.real:
        if path.endswith(name):
            return path
    raise AssertionError("%s is missing from the real recordings" % name)


def parsed(path, exact=False):
    reader = FenwickRawIO(path, exact=exact)
    reader.parse_header()
    return reader


def series_of(rec):
    """The recording's series in block order."""
    return [series for group in rec.groups for series in group.series]


def placements(reader, rec):
    """Every (block, segment, stream) that holds samples, with its sweep and the members of its channels: trace
    indices (traces) or stimulus channels (stimulus)."""
    streams = reader.header["signal_streams"]
    for b, series in enumerate(series_of(rec)):
        for s, sweep in enumerate(series.sweeps):
            annotations = reader.raw_annotations["blocks"][b]["segments"][s]["signals"]
            for k in range(len(streams)):
                if reader.get_signal_size(b, s, k) == 0:
                    continue
                ids = annotations[k]["__array_annotations__"]["channel_ids"]
                stimulus = annotations[k]["stimulus"]
                members = [int(i.split()[-1]) for i in ids]
                yield b, s, k, sweep, stimulus, members


def expected_values(sweep, stimulus, member):
    return sweep.stimulus(member, as_numpy=True) if stimulus else sweep.load(member, as_numpy=True)


def rescaled(reader, b, s, k, dtype="float64", **range_):
    raw = reader.get_analogsignal_chunk(block_index=b, seg_index=s, stream_index=k, **range_)
    return raw, reader.rescale_signal_raw_to_float(raw, dtype=dtype, stream_index=k)


def grid_offset(sweep):
    """The sweep's time after its series' first sweep, rounded to the series' sampling grid (a segment's
    t_start)."""
    first = sweep.series.sweeps[0]
    interval = first.traces[0].x_interval
    return round((sweep.seconds - first.seconds) / interval) * interval


def ulps_apart(values, reference):
    """Per value: 0 when equal, 1 when neighbours, 2 for anything farther."""
    up = numpy.nextafter(reference, numpy.inf)
    down = numpy.nextafter(reference, -numpy.inf)
    return numpy.where(values == reference, 0, numpy.where((values == up) | (values == down), 1, 2))


# ---- neo's own checks ---------------------------------------------------------------------------------------------

class Compliance(unittest.TestCase):
    """The functions of neo.test.rawiotest.rawio_compliance on every recording, in both modes."""

    def test_every_recording_passes_neos_checks(self):
        for path in recordings():
            for exact in (False, True):
                reader = parsed(path, exact)
                for check in COMPLIANCE:
                    with self.subTest(path=path, exact=exact, check=check.__name__):
                        check(reader)


class _RunsOffline:
    """neo's test classes skip where they cannot run; here that is a failure."""

    def setUp(self):
        try:
            super().setUp()
        except unittest.SkipTest as e:
            self.fail("neo's test class would skip: %s" % e)


class NeoRawIOClass(_RunsOffline, common_rawio_test.BaseTestRawIO, unittest.TestCase):
    rawioclass = FenwickRawIO
    entities_to_test = []  # set in setUpModule
    entities_to_download = []

    def test_it_tests_every_recording(self):
        self.assertEqual(len(self.entities_to_test), len(NEO_FIXTURES) + len(workspace.real))


class NeoIOClass(_RunsOffline, common_io_test.BaseTestIO, unittest.TestCase):
    ioclass = FenwickIO
    entities_to_test = []  # set in setUpModule
    entities_to_download = []

    def test_it_tests_every_recording(self):
        self.assertEqual(self.files_to_test, recordings())


# ---- The mapping --------------------------------------------------------------------------------------------------

class Mapping(unittest.TestCase):
    def test_one_block_per_series_and_one_segment_per_sweep(self):
        for path in recordings():
            with self.subTest(path=path), fenwick.open(path) as rec:
                reader = parsed(path)
                series = series_of(rec)
                self.assertEqual(reader.block_count(), len(series))
                self.assertEqual([reader.segment_count(b) for b in range(len(series))],
                                 [len(s.sweeps) for s in series])

    def test_every_trace_of_every_sweep_appears_once(self):
        for path in recordings():
            with self.subTest(path=path), fenwick.open(path) as rec:
                reader = parsed(path)
                found = {}
                for b, s, k, sweep, stimulus, members in placements(reader, rec):
                    if not stimulus:
                        found.setdefault((b, s), []).extend(members)
                        self.assertEqual(reader.get_signal_size(b, s, k), sweep.traces[members[0]].point_count)
                for b, series in enumerate(series_of(rec)):
                    for s, sweep in enumerate(series.sweeps):
                        self.assertEqual(sorted(found.get((b, s), [])), [t.index for t in sweep.traces])

    def test_streams_of_the_real_recordings(self):
        # Sweeps of other lengths keep their stream; a changed amplifier gain (ehp-1.dat's last series) gives the
        # samples of other channels; the command of each stimulus that can be rebuilt is a stream of its own.
        cases = {
            "ehp-1.dat": [("I-mon, V-mon", "int16", False), ("stimulus 0, stimulus 1", "float64", True),
                          ("I-mon, V-mon (2)", "int16", False)],
            "pv-190604s1c2r1.dat": [(", ".join("Vmon-%d" % k for k in range(1, 9)), "int16", False),
                                    ("stimulus 0 … stimulus 7 (8 channels)", "float64", True)],
            "pv-test_singleFP.dat": [("Vmon-1", "int16", False), ("stimulus 0", "float64", True)],
        }
        for name, expected in cases.items():
            with self.subTest(recording=name):
                reader = parsed(real(name))
                streams = reader.header["signal_streams"]
                channels = reader.header["signal_channels"]
                found = []
                for stream in streams:
                    mine = channels[channels["stream_id"] == stream["id"]]
                    found.append((stream["name"], mine["dtype"][0],
                                  reader.raw_annotations["blocks"][0]["segments"][0]["signals"][len(found)][
                                      "stimulus"]))
                self.assertEqual(found, expected)

    def test_units_gains_and_commands(self):
        reader = parsed(real("ehp-1.dat"))
        channels = reader.header["signal_channels"]
        self.assertEqual(list(channels["units"]), ["A", "V", "V", "", "A", "V"])
        self.assertEqual(list(channels["offset"]), [0.0] * 6)
        with fenwick.open(real("ehp-1.dat")) as rec:
            first, last = rec.groups[0].series[0].sweeps[0], rec.groups[0].series[3].sweeps[0]
            self.assertEqual(list(channels["gain"]), [first.traces[0].data_scale, first.traces[1].data_scale, 1.0,
                                                      1.0, last.traces[0].data_scale, last.traces[1].data_scale])
        # The command of stimulus channel 0 drives traces recorded in whole-cell mode: volts.
        self.assertEqual(reader.get_signal_size(0, 0, 1), 7900)

    def test_varying_trace_counts_and_gains(self):
        # neo_mix.dat "Varying": sweeps of Imon and Vmon, of Imon alone, and of both with another Vmon scale.
        reader = parsed(workspace.path("neo_mix.dat"))
        streams = reader.header["signal_streams"]
        sizes = [[reader.get_signal_size(0, s, k) for k in range(len(streams))] for s in range(3)]
        names = list(streams["name"])
        self.assertEqual(names[:4], ["Imon, Vmon", "stimulus 0", "Imon", "Imon, Vmon (2)"])
        self.assertEqual([row[:4] for row in sizes], [[20, 20, 0, 0], [0, 20, 20, 0], [0, 20, 0, 20]])
        channels = reader.header["signal_channels"]
        gains = [list(channels[channels["stream_id"] == str(k)]["gain"]) for k in (0, 2, 3)]
        self.assertEqual(gains, [[1e-12, 1e-4], [1e-12], [1e-12, 2e-4]])

    def test_a_format_that_stores_nothing_gives_the_librarys_values(self):
        reader = parsed(workspace.path("neo_mix.dat"))
        channels = reader.header["signal_channels"]
        none = channels[channels["name"] == "None"]
        self.assertEqual((none["dtype"][0], none["gain"][0]), ("float64", 1.0))


class Names(unittest.TestCase):
    def test_names_are_whole_unique_and_of_one_form_in_every_recording(self):
        from fenwick._neo_layout import NAME_WIDTH
        for path in recordings():
            with self.subTest(path=path):
                io = FenwickIO(path)
                streams = io.header["signal_streams"]
                channels = io.header["signal_channels"]
                self.assertEqual(len(set(streams["name"])), len(streams))
                for stream in streams:
                    mine = list(channels[channels["stream_id"] == stream["id"]]["name"])
                    self.assertEqual(len(set(mine)), len(mine))
                    self.assertLessEqual(len(stream["name"]), NAME_WIDTH)
                    # the channels joined (with a suffix where an earlier stream has them), or the short form
                    base = stream["name"].rsplit(" (", 1)[0] if stream["name"].endswith(")") else stream["name"]
                    self.assertTrue(base == ", ".join(mine) or stream["name"].startswith(mine[0] + " … "),
                                    (stream["name"], mine))
                for block in io.read(lazy=True):
                    for segment in block.segments:
                        for signal in segment.analogsignals:
                            self.assertNotIn("Channels:", signal.name)
                        # no empty event or epoch objects
                        self.assertTrue(all(e.shape[0] > 0 for e in segment.events + segment.epochs))
                # every event channel holds something somewhere
                for k in range(io.event_channels_count()):
                    self.assertTrue(any(io.event_count(b, s, k) for b in range(io.block_count())
                                        for s in range(io.segment_count(b))), io.header["event_channels"][k])

    def test_epochs_end_with_their_segments_signals(self):
        for path in recordings():
            with self.subTest(path=path):
                reader = parsed(path)
                for b in range(reader.block_count()):
                    for s in range(reader.segment_count(b)):
                        ends = [reader.get_signal_t_start(b, s, k) + reader.get_signal_size(b, s, k)
                                / reader.get_signal_sampling_rate(k) for k in range(reader.signal_streams_count())
                                if reader.get_signal_size(b, s, k)]
                        for k in range(reader.event_channels_count()):
                            times, durations, _ = reader.get_event_timestamps(b, s, k)
                            if durations is not None and len(times):
                                self.assertLessEqual(float((times + durations).max()), max(ends) + 1e-12)


# ---- Values -------------------------------------------------------------------------------------------------------

class Values(unittest.TestCase):
    def test_rescaled_values_equal_the_packages_load_within_one_ulp(self):
        counts = {}
        for path in recordings():
            with self.subTest(path=path), fenwick.open(path) as rec:
                reader = parsed(path)
                apart = total = 0
                for b, s, k, sweep, stimulus, members in placements(reader, rec):
                    raw, values = rescaled(reader, b, s, k)
                    self.assertEqual(values.dtype, numpy.float64)
                    for column, member in enumerate(members):
                        distance = ulps_apart(values[:, column], expected_values(sweep, stimulus, member))
                        self.assertLessEqual(int(distance.max(initial=0)), 1)
                        apart += int(numpy.count_nonzero(distance))
                        total += len(distance) if not stimulus else 0
                counts[path] = (apart, total)
        # neo scales the stored samples in plain double precision; the library's values are exact.
        self.assertEqual(counts[real("ehp-1.dat")], (146, 621400))

    def test_float32_values_are_within_float32_precision(self):
        for path in recordings():
            with self.subTest(path=path), fenwick.open(path) as rec:
                reader = parsed(path)
                for b, s, k, sweep, stimulus, members in placements(reader, rec):
                    raw, values = rescaled(reader, b, s, k, "float32")
                    self.assertEqual(values.dtype, numpy.float32)
                    for column, member in enumerate(members):
                        reference = expected_values(sweep, stimulus, member).astype(numpy.float32)
                        self.assertLessEqual(int(ulps_apart(values[:, column], reference).max(initial=0)), 1)

    def test_exact_mode_gives_the_librarys_values_bit_for_bit(self):
        for path in recordings():
            with self.subTest(path=path), fenwick.open(path) as rec:
                reader = parsed(path, exact=True)
                channels = reader.header["signal_channels"]
                self.assertEqual(set(channels["dtype"]), {"float64"} if len(channels) else set())
                self.assertEqual(set(channels["gain"]), {1.0} if len(channels) else set())
                for b, s, k, sweep, stimulus, members in placements(reader, rec):
                    raw, values = rescaled(reader, b, s, k)
                    for column, member in enumerate(members):
                        self.assertEqual(numpy.ascontiguousarray(values[:, column]).tobytes(),
                                         expected_values(sweep, stimulus, member).tobytes())

    def test_the_io_gives_the_same_values(self):
        path = workspace.path("neo_mix.dat")
        with fenwick.open(path) as rec:
            blocks = FenwickIO(path, exact=True).read(signal_group_mode="split-all")
            for b, series in enumerate(series_of(rec)):
                for s, sweep in enumerate(series.sweeps):
                    signals = [a for a in blocks[b].segments[s].analogsignals
                               if len(a) and not a.annotations["stimulus"]]
                    loaded = sorted((int(a.array_annotations["channel_ids"][0]), a.magnitude[:, 0].tobytes())
                                    for a in signals)
                    self.assertEqual(loaded, [(t.index, t.load(as_numpy=True).tobytes()) for t in sweep.traces])


# ---- Chunks -------------------------------------------------------------------------------------------------------

class Chunks(unittest.TestCase):
    def test_chunks_cut_at_random_boundaries_reassemble_the_sweep(self):
        rng = random.Random(15)
        for path in recordings():
            with self.subTest(path=path), fenwick.open(path) as rec:
                for exact in (False, True):
                    reader = parsed(path, exact)
                    done = set()
                    for b, s, k, sweep, stimulus, members in placements(reader, rec):
                        if (b, k) in done:  # one segment of each stream of each block
                            continue
                        done.add((b, k))
                        whole = reader.get_analogsignal_chunk(b, s, stream_index=k)
                        size = len(whole)
                        cuts = sorted(rng.sample(range(1, size), min(size - 1, 6))) if size > 1 else []
                        bounds = [0] + cuts + [size]
                        parts = [reader.get_analogsignal_chunk(b, s, i, j, stream_index=k)
                                 for i, j in zip(bounds, bounds[1:])]
                        self.assertTrue(numpy.array_equal(numpy.concatenate(parts), whole))
                        backwards = list(range(len(members)))[::-1]
                        subset = reader.get_analogsignal_chunk(b, s, stream_index=k, channel_indexes=backwards)
                        self.assertTrue(numpy.array_equal(subset, whole[:, backwards]))

    def test_a_chunk_reads_its_range_only(self):
        reader = parsed(workspace.path("neo_mix.dat"))
        long_stream = 4  # neo_mix.dat "Long": Imon and Vmon of 50,000 samples, interleaved
        self.assertEqual(reader.get_signal_size(1, 0, long_stream), 50000)
        asked = []
        real_stored = fenwick.Sweep.stored

        def stored(sweep, trace=0, **kwargs):
            asked.append((trace, kwargs["start"], kwargs["count"]))
            return real_stored(sweep, trace, **kwargs)

        with mock.patch.object(fenwick.Sweep, "stored", stored):
            chunk = reader.get_analogsignal_chunk(1, 0, 30000, 31024, stream_index=long_stream)
        self.assertEqual(chunk.shape, (1024, 2))
        self.assertEqual(asked, [(0, 30000, 1024), (1, 30000, 1024)])
        with fenwick.open(workspace.path("neo_mix.dat")) as rec:
            sweep = rec.groups[0].series[1].sweeps[0]
            self.assertEqual(chunk[:, 1].tobytes(), sweep.stored(1, as_numpy=True)[30000:31024].tobytes())

    def test_chunks_outside_the_signal_are_refused(self):
        reader = parsed(workspace.path("neo_mix.dat"))
        for i_start, i_stop in ((-1, 10), (0, 50001), (50001, 50002)):
            with self.subTest(i_start=i_start, i_stop=i_stop):
                with self.assertRaises(IndexError):
                    reader.get_analogsignal_chunk(1, 0, i_start, i_stop, stream_index=4)
        self.assertEqual(reader.get_analogsignal_chunk(1, 0, 50000, 50000, stream_index=4).shape, (0, 2))
        self.assertEqual(reader.get_analogsignal_chunk(1, 0, 10, 5, stream_index=4).shape, (0, 2))
        # A stream that the segment does not hold has no samples there.
        self.assertEqual(reader.get_analogsignal_chunk(0, 0, stream_index=4).shape, (0, 2))


# ---- Times, events and epochs -------------------------------------------------------------------------------------

class Times(unittest.TestCase):
    def test_t_starts_count_from_the_series_first_sweep_on_its_sampling_grid(self):
        for path in recordings():
            with self.subTest(path=path), fenwick.open(path) as rec:
                reader = parsed(path)
                for b, s, k, sweep, stimulus, members in placements(reader, rec):
                    first = series_of(rec)[b].sweeps[0]
                    trace = sweep.traces[0 if stimulus else members[0]]
                    exact = sweep.seconds - first.seconds
                    interval = first.traces[0].x_interval
                    offset = grid_offset(sweep)
                    self.assertLessEqual(abs(offset - exact), interval / 2)
                    self.assertEqual(offset, round(offset / interval) * interval)
                    self.assertEqual(reader.get_signal_t_start(b, s, k), offset + trace.x_start)
                    self.assertLessEqual(reader.segment_t_start(b, s), reader.get_signal_t_start(b, s, k))
                    annotations = reader.raw_annotations["blocks"][b]["segments"][s]
                    self.assertEqual(float(annotations["time_since_first_sweep"].rescale("s")), exact)

    def test_sweeps_of_equal_length_give_slices_of_equal_length(self):
        # The same windows relative to each segment's t_start, at positions that fall between samples.
        rng = random.Random(21)
        checked = 0
        for path in workspace.real:
            with self.subTest(path=path):
                io = FenwickIO(path)
                for b in range(io.block_count()):
                    block = io.read_block(block_index=b, lazy=True)
                    by_shape = {}
                    for segment in block.segments:
                        for proxy in segment.analogsignals:
                            by_shape.setdefault((proxy.name, proxy.shape), []).append((segment, proxy))
                    for (name, shape), found in by_shape.items():
                        if len(found) < 2:
                            continue
                        duration = shape[0] / float(found[0][1].sampling_rate.rescale("Hz"))
                        for _ in range(3):
                            a = rng.uniform(0.0, duration / 2) * pq.s
                            width = rng.uniform(duration / 10, duration / 3) * pq.s
                            lengths = set()
                            for segment, proxy in found:
                                start = proxy.t_start + a
                                lengths.add(len(proxy.load(time_slice=(start, start + width))))
                                whole = proxy.load()
                                lengths.add(len(whole.time_slice(start, start + width)) + 0)
                            self.assertLessEqual(len(lengths), 2, (name, lengths))
                            loaded = {len(proxy.load(time_slice=(segment.t_start + a, segment.t_start + a + width)))
                                      for segment, proxy in found}
                            self.assertEqual(len(loaded), 1, (path, b, name, loaded))
                            checked += 1
        self.assertGreater(checked, 10)

    def test_t_starts_of_known_sweeps(self):
        cases = [  # recording, block, segment, stream, t_start
            ("pm_bundle.dat", 0, 0, 0, 0.0),
            ("pm_bundle.dat", 0, 1, 1, 2.002),   # 2 s after the first sweep; Vmon starts 2 ms into its sweep
            ("neo_mix.dat", 0, 2, 3, 1.0),
            ("neo_mix.dat", 0, 1, 1, 0.5),       # the command of the second sweep
        ]
        for name, b, s, k, t_start in cases:
            with self.subTest(recording=name, block=b, segment=s, stream=k):
                reader = parsed(workspace.path(name))
                self.assertAlmostEqual(reader.get_signal_t_start(b, s, k), t_start, places=12)
        # Stored seconds near 5e9 keep their microseconds: the offsets are small numbers.
        reader = parsed(real("ehp-1.dat"))
        starts = [reader.get_signal_t_start(0, s, 0) for s in range(11)]
        self.assertEqual(starts[0], 0.0)
        self.assertTrue(all(0 < b - a < 60 for a, b in zip(starts, starts[1:])), starts)

    def test_a_segment_spans_its_signals_and_events(self):
        for path in recordings():
            with self.subTest(path=path):
                reader = parsed(path)
                for b in range(reader.block_count()):
                    for s in range(reader.segment_count(b)):
                        start, stop = reader.segment_t_start(b, s), reader.segment_t_stop(b, s)
                        self.assertLess(start, stop)
                        for k in range(reader.signal_streams_count()):
                            t0 = reader.get_signal_t_start(b, s, k)
                            t1 = t0 + reader.get_signal_size(b, s, k) / reader.get_signal_sampling_rate(k)
                            self.assertTrue(start <= t0 and t1 <= stop)
                        for ev in range(reader.event_channels_count()):
                            times, durations, _ = reader.get_event_timestamps(b, s, ev)
                            ends = times if durations is None else times + durations
                            self.assertTrue(numpy.all(times >= start) and numpy.all(ends <= stop))


class Events(unittest.TestCase):
    def events(self, reader, b, s, name):
        names = list(reader.header["event_channels"]["name"])
        times, durations, labels = reader.get_event_timestamps(b, s, names.index(name))
        annotations = reader.raw_annotations["blocks"][b]["segments"][s]["events"][names.index(name)]
        return list(times), None if durations is None else list(durations), list(labels), \
            annotations["__array_annotations__"]

    def test_markers_are_events(self):
        reader = parsed(workspace.path("neo_mix.dat"))
        self.assertEqual(self.events(reader, 0, 0, "sweep markers")[:3],
                         ([0.0005, 0.0015], None, ["marker 1", "marker 3"]))
        times, durations, labels, arrays = self.events(reader, 0, 2, "trace markers")
        self.assertEqual(times, [1.0 + 0.001, 1.0 + 0.0019])
        self.assertEqual(labels, ["Imon marker 1", "Imon marker 10"])
        self.assertEqual(list(arrays["trace_index"]), [0, 0])
        self.assertEqual(self.events(reader, 0, 1, "trace markers")[0], [])

    def test_stored_stimulus_segments_are_epochs(self):
        # "Long": four segments, the last one not stored; the sweep's 50,000 samples at 5e-5 s end at 2.5 s.
        reader = parsed(workspace.path("neo_mix.dat"))
        times, durations, labels, arrays = self.events(reader, 1, 0, "stimulus 0")
        self.assertEqual(times, [0.0, 0.5, 1.5])
        self.assertEqual(durations, [0.5, 1.0, 1.0])
        self.assertEqual(labels, ["segment 1", "segment 2", "segment 3"])
        self.assertEqual(list(arrays["segment_class"]), ["constant", "ramp", "constant"])
        self.assertEqual(list(arrays["level_start"]), [-0.07, -0.07, -0.07])  # a ramp starts where the
        # segment before it ends
        self.assertEqual(list(arrays["level_end"]), [-0.07, 0.03, -0.07])
        self.assertEqual(list(arrays["cut"]), [False, False, False])
        # Channel 1's one segment lasts as long as the data.
        self.assertEqual(self.events(reader, 1, 0, "stimulus 1")[:2], ([0.0], [2.5]))

    def test_epochs_are_the_packages_stored_segments_within_the_data_on_real_recordings(self):
        unstored = 0
        for path in workspace.real:
            with self.subTest(path=path), fenwick.open(path) as rec:
                reader = parsed(path)
                for b, series in enumerate(series_of(rec)):
                    for s, sweep in enumerate(series.sweeps):
                        start = grid_offset(sweep) + sweep.traces[0].x_start
                        end = start + sweep.traces[0].length * sweep.traces[0].x_interval
                        for c in range(sweep.stimulus_channels):
                            try:
                                segments = sweep.stimulus_segments(c)
                            except fenwick.RecordingError:
                                continue
                            kept = [x for x in segments if x.stored and start + x.start < end]
                            unstored += len(segments) - len(kept)
                            times, durations, _, arrays = self.events(reader, b, s, "stimulus %d" % c)
                            self.assertEqual(times, [start + x.start for x in kept])
                            self.assertEqual(durations, [min(x.duration, end - (start + x.start)) for x in kept])
                            self.assertTrue(all(t + d <= end for t, d in zip(times, durations)))
                            self.assertEqual(list(arrays["cut"]), [d < x.duration for d, x in zip(durations, kept)])
        self.assertGreater(unstored, 0)  # pv-190604s1c2r1.dat's sweeps end before their protocols

    def test_pulse_data_sets_have_no_markers_and_no_epochs(self):
        reader = parsed(workspace.path("pl_set.dat"))
        self.assertEqual(reader.event_channels_count(), 0)

    def test_events_in_a_time_range(self):
        reader = parsed(workspace.path("neo_mix.dat"))
        names = list(reader.header["event_channels"]["name"])
        times, durations, labels = reader.get_event_timestamps(1, 0, names.index("stimulus 0"), 0.4, 2.0)
        self.assertEqual((list(times), list(durations), list(labels)), ([0.5, 1.5], [1.0, 1.0],
                                                                        ["segment 2", "segment 3"]))


# ---- The IO: blocks, lazy loading, time slices, annotations -------------------------------------------------------

class Blocks(unittest.TestCase):
    def test_read_gives_every_series_and_read_block_the_first(self):
        path = workspace.path("pm_bundle.dat")
        with fenwick.open(path) as rec:
            series = series_of(rec)
            blocks = FenwickIO(path).read()
            self.assertEqual([b.name for b in blocks], [s.name for s in series])
            self.assertEqual([len(b.segments) for b in blocks], [len(s.sweeps) for s in series])
            self.assertEqual(FenwickIO(path).read_block().name, series[0].name)
            self.assertEqual(FenwickIO(path).read_block(block_index=3).annotations["group"], "Drug")

    def test_annotations(self):
        path = workspace.path("neo_mix.dat")
        with fenwick.open(path) as rec:
            series = rec.groups[0].series[0]
            block = FenwickIO(path).read_block()
            self.assertEqual(block.rec_datetime, series.time)
            for key, value in (("group", "Mix"), ("group_index", 0), ("series_index", 0),
                               ("recording_mode", "Whole-cell")):
                self.assertEqual(block.annotations[key], value)
            # Parameters with their units, as the files store them.
            for key, value, units in (("holding", series.holding, "V"), ("sampling_rate", series.sampling_rate, "Hz"),
                                      ("bandwidth", series.bandwidth, "Hz"), ("gain", series.gain * 1e9, "V/A"),
                                      ("rs", series.rs, "ohm")):
                with self.subTest(key=key):
                    self.assertAlmostEqual(float(block.annotations[key].rescale(units)), value, delta=abs(value) * 1e-7)
            for s, segment in enumerate(block.segments):
                sweep = series.sweeps[s]
                self.assertEqual((segment.name, segment.rec_datetime, segment.annotations["sweep_number"]),
                                 (sweep.name, sweep.time, sweep.number))
                self.assertEqual(float(segment.annotations["voltage"].rescale("V")), sweep.voltage)
                self.assertEqual(float(segment.annotations["seconds"].rescale("s")), sweep.seconds)
            # neo_mix "Varying" sweep 3: Imon and Vmon, one signal per unit, named by its channel.
            signals = [a for a in block.segments[2].analogsignals if not a.annotations["stimulus"]]
            self.assertEqual([a.name for a in signals], ["Imon (2)", "Vmon (2)"])
            for signal, trace in zip(signals, series.sweeps[2].traces):
                self.assertEqual(list(signal.array_annotations["holding"]), [trace.holding])
                self.assertEqual(signal.annotations["holding_units"], "V")  # whole-cell
                self.assertEqual(list(signal.array_annotations["zero_offset"]), [trace.zero_offset])
            self.assertEqual(signals[0].array_annotations["zero_offset"][0], 4e-12)

    def test_groups_gather_each_streams_signals_over_the_segments(self):
        io = FenwickIO(real("ehp-1.dat"))
        traces = ["I-mon", "V-mon"]
        commands = ["stimulus 0", "stimulus 1"]
        # In stream order: the last series' traces are a stream after the commands' (see below), of other names.
        for b, sweeps, names in ((0, 11, traces + commands), (3, 1, commands + ["I-mon (2)", "V-mon (2)"])):
            with self.subTest(block=b):
                block = io.read_block(block_index=b)
                self.assertEqual([(g.name, len(g.analogsignals)) for g in block.groups],
                                 [(name, sweeps) for name in names])
                for group in block.groups:
                    self.assertEqual(len({a.annotations["stream_id"] for a in group.analogsignals}), 1)
                    self.assertEqual([a.segment for a in group.analogsignals], block.segments)
                self.assertEqual(sorted(id(a) for g in block.groups for a in g.analogsignals),
                                 sorted(id(a) for seg in block.segments for a in seg.analogsignals))
        # The last series' amplifier gain differs: its signals are those of other channels.
        first, last = io.read_block(block_index=0), io.read_block(block_index=3)
        self.assertNotEqual(first.groups[0].annotations["stream_id"], last.groups[2].annotations["stream_id"])
        self.assertEqual(io.read_block(create_group_across_segment=False).groups, [])
        self.assertEqual(len(io.read_block(signal_group_mode="split-all").groups), 4)

    def test_lazy_proxies_load_what_the_io_reads(self):
        for path in (workspace.path("neo_mix.dat"), real("ehp-1.dat"), workspace.path("pl_set.dat")):
            with self.subTest(path=path):
                io = FenwickIO(path)
                for b in range(io.block_count()):
                    lazy = io.read_block(block_index=b, lazy=True)
                    eager = io.read_block(block_index=b)
                    for proxies, signals in zip(lazy.segments, eager.segments):
                        for proxy, signal in zip(proxies.analogsignals, signals.analogsignals):
                            self.assertIsInstance(proxy, AnalogSignalProxy)
                            loaded = proxy.load()
                            self.assertEqual(loaded.t_start, signal.t_start)
                            self.assertEqual(loaded.sampling_rate, signal.sampling_rate)
                            self.assertTrue(numpy.array_equal(loaded.magnitude, signal.magnitude))
                        for proxy, event in zip(proxies.events + proxies.epochs, signals.events + signals.epochs):
                            loaded = proxy.load()
                            self.assertTrue(numpy.array_equal(loaded.times, event.times))
                            self.assertTrue(numpy.array_equal(loaded.labels, event.labels))

    def test_time_slices_load_their_samples(self):
        io = FenwickIO(workspace.path("neo_mix.dat"))
        proxy = io.read_block(block_index=1, lazy=True).segments[0].analogsignals[0]  # "Long" Imon
        self.assertEqual((proxy.name, proxy.shape), ("Imon (3)", (50000, 1)))
        whole = proxy.load()
        rate = float(whole.sampling_rate.rescale("Hz").magnitude)
        for first, last in ((0, 100), (1234, 40000), (49000, 49999)):
            with self.subTest(first=first, last=last):
                # neo takes the samples from the first at or after the slice's start, up to the one before the
                # whole sample the slice's end lies in.
                part = proxy.time_slice((first + 0.25) / rate * pq.s, (last + 0.25) / rate * pq.s)
                self.assertAlmostEqual(float(part.t_start.rescale("s")), (first + 1) / rate, places=12)
                self.assertTrue(numpy.array_equal(part.magnitude, whole.magnitude[first + 1:last]))
        # A segment's signals are those its sweep holds, so that a time slice of the segment works.
        segment = io.read_segment(block_index=1, seg_index=0, time_slice=(0.4 * pq.s, 2.0 * pq.s))
        self.assertEqual(list(segment.epochs[0].times.rescale("s").magnitude), [0.5, 1.5])
        self.assertEqual([len(a) for a in segment.analogsignals], [32000] * 4)  # Imon, Vmon, the two commands
        loaded = io.read_block(block_index=1).segments[0].time_slice(0.4 * pq.s, 2.0 * pq.s)
        self.assertEqual([len(a) for a in loaded.analogsignals], [32000] * 4)

    def test_the_io_reads_every_recording(self):
        for path in recordings():
            with self.subTest(path=path), fenwick.open(path) as rec:
                blocks = FenwickIO(path).read()
                self.assertEqual(len(blocks), len(series_of(rec)))

    def test_refusals(self):
        with self.assertRaises(fenwick.RecordingError):
            FenwickIO(workspace.path("missing.dat"))
        with self.assertRaises(fenwick.RecordingError) as caught:
            parsed(workspace.path("pm_nogroup.dat"))
        self.assertEqual(caught.exception.status, fenwick.Status.NO_GROUP)
        # A trace that runs past the end of the file: its signal is what the file holds of it.
        reader = parsed(workspace.path("pm_cut.dat"))
        self.assertEqual(reader.get_signal_size(0, 0, 0), 3)
        with fenwick.open(workspace.path("pm_cut.dat")) as rec:
            self.assertEqual(reader.get_analogsignal_chunk(0, 0, stream_index=0)[:, 0].tolist(),
                             rec.groups[0].series[0].sweeps[0].stored(count=3).tolist())
        # Blocks and segments out of range: neo's IndexError, with the count.
        io = FenwickIO(workspace.path("pm_bundle.dat"))
        for call, words in ((lambda: io.read_block(block_index=99), "the recording has 4 blocks"),
                            (lambda: io.read_segment(block_index=0, seg_index=3), "has 3 segments"),
                            (lambda: io.read_segment(block_index=-5), "the recording has 4 blocks"),
                            (lambda: io.get_signal_size(0, 7, 0), "has 3 segments")):
            with self.assertRaises(IndexError) as caught:
                call()
            self.assertIn(words, str(caught.exception))
        self.assertEqual(io.read_block(block_index=-1).name, io.read_block(block_index=3).name)

    def test_importing_fenwick_does_not_import_neo(self):
        script = "import sys, fenwick; fenwick.Recording; print('neo' in sys.modules)"
        out = subprocess.run([sys.executable, "-c", script], check=True, stdout=subprocess.PIPE,
                             universal_newlines=True).stdout
        self.assertEqual(out.strip(), "False")


# ---- Several readers ----------------------------------------------------------------------------------------------

def whole_recording(reader):
    """Every stream of every segment, raw, as bytes."""
    return {(b, s, k): reader.get_analogsignal_chunk(b, s, stream_index=k).tobytes()
            for b in range(reader.block_count()) for s in range(reader.segment_count(b))
            for k in range(reader.signal_streams_count())}


class Readers(unittest.TestCase):
    def test_several_readers_alive_at_once(self):
        paths = recordings() + [real("ehp-1.dat")]  # the same file twice, too
        alone = [whole_recording(parsed(path)) for path in paths]
        readers = [parsed(path) for path in paths]
        found = [{} for _ in readers]
        chunk = 1000
        pending = True
        offset = 0
        while pending:  # every reader in turn reads its next chunk of every signal
            pending = False
            for reader, got in zip(readers, found):
                for b in range(reader.block_count()):
                    for s in range(reader.segment_count(b)):
                        for k in range(reader.signal_streams_count()):
                            size = reader.get_signal_size(b, s, k)
                            if offset <= size:
                                stop = min(size, offset + chunk)
                                got.setdefault((b, s, k), []).append(
                                    reader.get_analogsignal_chunk(b, s, offset, stop, stream_index=k))
                                pending = pending or stop < size
            offset += chunk
        for path, reference, got in zip(paths, alone, found):
            with self.subTest(path=path):
                self.assertEqual({key: numpy.concatenate(parts).tobytes() for key, parts in got.items()},
                                 reference)

    def test_one_reader_from_several_threads(self):
        reader = parsed(real("pv-190604s1c2r1.dat"))
        reference = whole_recording(reader)
        results, failures = [None] * 4, []

        def work(index):
            try:
                results[index] = whole_recording(reader)
            except Exception as e:  # reported below
                failures.append(e)

        threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(failures, [])
        self.assertTrue(all(r == reference for r in results))


if __name__ == "__main__":
    unittest.main()
