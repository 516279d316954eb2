#!/usr/bin/env python3
"""Speed of the neo reader (fenwick.neo) against the package's own loads.

    python3 bench/bench_neo.py [BUILD_DIR]      (default: build; needs neo, as the tests do)

Run by hand after building (the large recordings are written by BUILD_DIR/bench/write_recording into a temporary
directory). It prints, best of many runs taken in turns (a busy machine slows them alike):
  - for each real recording in tests/data: the package's whole-recording load (fenwick.open, then every trace of
    every sweep with load(as_numpy=True)) against neo's FenwickRawIO(path).parse_header() followed by every signal
    of every segment read whole with get_analogsignal_chunk: the trace streams alone (the samples the package
    loads), every stream (the stimulus commands too), every stream scaled by neo to float64
    (rescale_signal_raw_to_float), and every stream in exact mode. Goal: within 2 times the package's load.
    FenwickIO(path).read(), which builds every neo object, for scale;
  - parse_header of a bundle of 20,000 traces (50 series of 100 sweeps of 4 traces of 16 samples), opening
    included. Goal: under 0.5 s;
  - one chunk of 1,024 samples at a random place of a sweep of 20,000,000 samples, raw and scaled. Goal: under
    5 ms.
"""

import glob
import os
import random
import subprocess
import tempfile

from bench_python_tree import best, package_of_build

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def best_in_turns(rounds, works):
    """The best time of each work, running them in turns."""
    found = [float("inf")] * len(works)
    for _ in range(rounds):
        for k, work in enumerate(works):
            found[k] = min(found[k], best(1, work))
    return found


def package_load(fenwick, path):
    with fenwick.open(path) as rec:
        for group in rec.groups:
            for series in group.series:
                for sweep in series.sweeps:
                    for trace in sweep.traces:
                        trace.load(as_numpy=True)


def neo_read(FenwickRawIO, path, commands=True, scaled=False, exact=False):
    reader = FenwickRawIO(path, exact=exact)
    reader.parse_header()
    channels = reader.header["signal_channels"]
    for k, stream in enumerate(reader.header["signal_streams"]):
        if not commands and channels[channels["stream_id"] == stream["id"]]["id"][0].startswith("stimulus"):
            continue
        for b in range(reader.block_count()):
            for s in range(reader.segment_count(b)):
                raw = reader.get_analogsignal_chunk(b, s, stream_index=k)
                if scaled:
                    reader.rescale_signal_raw_to_float(raw, dtype="float64", stream_index=k)
    reader.close()


def io_read(FenwickIO, path):
    io = FenwickIO(path)
    io.read()
    io.close()


def real_recordings(fenwick, FenwickRawIO, FenwickIO):
    for path in sorted(glob.glob(os.path.join(ROOT, "tests", "data", "**", "*.dat"), recursive=True)):
        ours, traces, signals, scaled, exact, io = best_in_turns(20, [
            lambda: package_load(fenwick, path),
            lambda: neo_read(FenwickRawIO, path, commands=False),
            lambda: neo_read(FenwickRawIO, path),
            lambda: neo_read(FenwickRawIO, path, scaled=True),
            lambda: neo_read(FenwickRawIO, path, exact=True),
            lambda: io_read(FenwickIO, path)])
        print("%s: package load %.2f ms; neo parse_header + the trace streams %.2f ms (ratio %.2f), + the "
              "commands %.2f ms (%.2f), scaled to float64 %.2f ms (%.2f), exact mode %.2f ms (%.2f); "
              "FenwickIO.read() %.1f ms" % (os.path.basename(path), ours * 1e3, traces * 1e3, traces / ours,
                                            signals * 1e3, signals / ours, scaled * 1e3, scaled / ours,
                                            exact * 1e3, exact / ours, io * 1e3))


def large_tree(FenwickRawIO, writer, tmp):
    path = os.path.join(tmp, "traces20000.dat")
    subprocess.run([writer, path, "50", "100", "4", "16"], check=True)

    def parse():
        reader = FenwickRawIO(path)
        reader.parse_header()
        reader.close()

    print("parse_header of 20,000 traces (5,000 sweeps), opening included: %.1f ms" % (best(5, parse) * 1e3))


def long_sweep(FenwickRawIO, writer, tmp):
    path = os.path.join(tmp, "samples20M.dat")
    subprocess.run([writer, path, "1", "1", "1", "20000000"], check=True)
    reader = FenwickRawIO(path)
    reader.parse_header()
    size = reader.get_signal_size(0, 0, 0)
    rng = random.Random(15)
    starts = [rng.randrange(0, size - 1024) for _ in range(200)]

    def chunks(scaled):
        def work():
            for i in starts:
                raw = reader.get_analogsignal_chunk(0, 0, i, i + 1024, stream_index=0)
                if scaled:
                    reader.rescale_signal_raw_to_float(raw, dtype="float64", stream_index=0)
        return work

    raw = best(5, chunks(False)) / len(starts)
    scaled = best(5, chunks(True)) / len(starts)
    print("a 1,024-sample chunk of a %d-sample sweep: %.3f ms raw, %.3f ms scaled to float64" % (size, raw * 1e3,
                                                                                            scaled * 1e3))
    reader.close()


def main():
    writer, fenwick = package_of_build()
    from fenwick.neo import FenwickIO, FenwickRawIO

    real_recordings(fenwick, FenwickRawIO, FenwickIO)
    with tempfile.TemporaryDirectory(prefix="fenwick-bench-neo-") as tmp:
        large_tree(FenwickRawIO, writer, tmp)
        long_sweep(FenwickRawIO, writer, tmp)


if __name__ == "__main__":
    main()
