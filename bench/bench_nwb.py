#!/usr/bin/env python3
"""Speed of the NWB converter (fenwick.nwb) against plain code doing the same job, in one run.

    /usr/bin/python3 bench/bench_nwb.py [BUILD_DIR]      (default: build; needs h5py)

It prints, best of several runs taken in turns (a busy machine slows them alike):
  - a bundle of 50 sweeps of 4,000,000 16-bit samples (written by BUILD_DIR/bench/write_recording): its
    conversion against h5py alone writing the same arrays (every dataset of /acquisition and /stimulus of the
    converted file, held in memory beforehand) with the same chunking and compression, with gzip and without.
    Goal: at most 1.5 times h5py's time. MB/s counts the stored samples (400 MB);
  - the peak memory of that conversion (a child process's peak resident size) against the same process with the
    bundle open and the converter imported: the conversion needs a chunk, not a sweep;
  - each real recording of tests/data and the demo: its conversion without gzip against the package's load of all
    its traces (every trace of every sweep with load()). Goal: at most 40 times the load; a plain
    h5py writer took about 110 times.
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

from bench_neo import best_in_turns
from bench_python_tree import ROOT, package_of_build


def package_load(fenwick, path):
    with fenwick.open(path) as rec:
        for group in rec.groups:
            for series in group.series:
                for sweep in series.sweeps:
                    for trace in sweep.traces:
                        trace.load()


def arrays_of(h5py, nwb):
    """Every data array of the converted file's series, with its chunking: what plain h5py writes."""
    found = []
    with h5py.File(nwb, "r") as f:
        for place in ("acquisition", "stimulus/presentation"):
            for name, series in f[place].items():
                found.append((place + "/" + name, series["data"][()], series["data"].chunks))
    return found


def plain_h5py(h5py, arrays, path, compression):
    with h5py.File(path, "w") as f:
        for name, values, chunks in arrays:
            f.create_dataset(name + "/data", data=values, chunks=chunks, compression=compression)


def peak_memory(code):
    """The peak resident size (MiB) of a child Python running code (its VmHWM: getrusage's maximum would count
    what the parent held when it forked)."""
    probe = code + "\nprint([l for l in open('/proc/self/status') if l.startswith('VmHWM')][0].split()[1])"
    result = subprocess.run([sys.executable, "-c", probe], check=True, stdout=subprocess.PIPE,
                            universal_newlines=True, env=dict(os.environ, PYTHONPATH=os.path.join(ROOT, "python")))
    return int(result.stdout.split()[-1]) / 1024.0


def best_in_fresh_files(rounds, works, tmp):
    """The best time of each work(out), running them in turns, each into a new directory out whose files are
    removed after it is timed (neither replaces an earlier file)."""
    found = [float("inf")] * len(works)
    for _ in range(rounds):
        for k, work in enumerate(works):
            out = tempfile.mkdtemp(dir=tmp)
            start = time.perf_counter()
            work(out)
            found[k] = min(found[k], time.perf_counter() - start)
            shutil.rmtree(out)
    return found


def bundle(fenwick, nwb_module, h5py, writer, tmp):
    path = os.path.join(tmp, "sweeps50.dat")
    subprocess.run([writer, path, "1", "50", "1", "4000000"], check=True)
    megabytes = 50 * 4_000_000 * 2 / 1e6
    out = os.path.join(tmp, "out")
    for compression in ("gzip", None):
        nwb, = nwb_module.convert(path, out, compression=compression, overwrite=True)
        arrays = arrays_of(h5py, nwb)
        ours, plain = best_in_fresh_files(3, [
            lambda out: nwb_module.convert(path, out, compression=compression),
            lambda out: plain_h5py(h5py, arrays, os.path.join(out, "plain.h5"), compression)], tmp)
        print("50 x 4M int16, %s: conversion %.2f s (%.0f MB/s), h5py alone %.2f s (%.0f MB/s): ratio %.2f "
              "(goal: at most 1.5); %d series and commands" % (
                  compression or "no compression", ours, megabytes / ours, plain, megabytes / plain, ours / plain,
                  len(arrays)))
    opened = peak_memory("import fenwick, fenwick.nwb\nrec = fenwick.open(%r)" % path)
    converting = peak_memory("import fenwick.nwb\nfenwick.nwb.convert(%r, %r, overwrite=True)" % (path, out))
    print("peak memory: %.0f MiB converting, %.0f MiB with the bundle open and the converter imported: %.0f MiB "
          "more (a sweep is 8 MiB of samples, 32 MiB as doubles; the bundle 400 MB)" % (
              converting, opened, converting - opened))


def real_recordings(fenwick, nwb_module, tmp):
    paths = sorted(glob.glob(os.path.join(ROOT, "tests", "data", "**", "*.dat"), recursive=True))
    paths += [os.path.join(ROOT, "examples", name) for name in ("demo.dat", "pulse_demo.dat")]
    total_load = total = total_gzip = 0.0
    for path in paths:
        # Each conversion into a directory of its own, as a first conversion is (no old file to replace).
        load, ours, gzip = best_in_turns(10, [
            lambda: package_load(fenwick, path),
            lambda: nwb_module.convert(path, tempfile.mkdtemp(dir=tmp), compression=None),
            lambda: nwb_module.convert(path, tempfile.mkdtemp(dir=tmp))])
        megabytes = os.path.getsize(path) / 1e6
        print("%s: load %.1f ms; conversion %.1f ms (ratio %.1f, %.0f MB/s), with gzip %.1f ms (ratio %.1f)" % (
            os.path.basename(path), load * 1e3, ours * 1e3, ours / load, megabytes / ours, gzip * 1e3, gzip / load))
        total_load, total, total_gzip = total_load + load, total + ours, total_gzip + gzip
    print("all %d recordings: conversion %.2f times the load without gzip (goal: at most 40), %.2f with gzip" % (
        len(paths), total / total_load, total_gzip / total_load))


def main():
    writer, fenwick = package_of_build()
    import h5py
    import fenwick.nwb as nwb_module
    with tempfile.TemporaryDirectory() as tmp:
        real_recordings(fenwick, nwb_module, tmp)
        bundle(fenwick, nwb_module, h5py, writer, tmp)
    return 0


if __name__ == "__main__":
    sys.exit(main())
