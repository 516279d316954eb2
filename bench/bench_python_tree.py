#!/usr/bin/env python3
"""Speed of the Python package: opening a recording and walking its whole tree, and loading from threads.

    python3 bench/bench_python_tree.py [BUILD_DIR]      (default: build)

Run by hand after building (the recordings are written by BUILD_DIR/bench/write_recording into a temporary
directory). It prints, best of several runs:
  - open + walk of a bundle of 20,000 traces (50 series of 100 sweeps of 4 traces): fenwick.open, then every
    group, series, sweep and trace with a few parameters of each (name, time stamp, units, sample count,
    scale). Goal: well under 100 ms. For scale, the same walk over the same tree held as plain Python tuples of
    dicts (the least a walk in Python costs) is printed too, with the ratio;
  - loading each of the 4 traces of every series (series.load: 100 sweeps of 10,000 samples each) of a bundle of
    2,000 sweeps, from one thread and from four threads sharing one recording (the loads run without the
    interpreter's lock), into new arrays, new NumPy arrays and a buffer of each thread's own (out=), with the
    speed-up. Many small loads (a few tens of microseconds each) gain nothing from threads: the interpreter's
    lock changes hands at every load, and that costs about as much.
"""

import array
import os
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def best(runs, work):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def walk(rec):
    reads = 0
    for group in rec.groups:
        reads += len(group.label)
        for series in group.series:
            reads += len(series.name)
            for sweep in series.sweeps:
                reads += len(sweep.name) + (sweep.seconds > 0)
                for trace in sweep.traces:
                    reads += len(trace.name) + len(trace.y_unit) + trace.sample_count + (trace.data_scale > 0)
    return reads


def plain_tree(rec):
    """The same tree as tuples of dicts, and the same walk over it."""
    return tuple({"label": g.label, "series": tuple(
        {"name": s.name, "sweeps": tuple(
            {"name": w.name, "seconds": w.seconds, "traces": tuple(
                {"name": t.name, "y_unit": t.y_unit, "sample_count": t.sample_count, "data_scale": t.data_scale}
                for t in w.traces)} for w in s.sweeps)} for s in g.series)} for g in rec.groups)


def plain_walk(groups):
    reads = 0
    for group in groups:
        reads += len(group["label"])
        for series in group["series"]:
            reads += len(series["name"])
            for sweep in series["sweeps"]:
                reads += len(sweep["name"]) + (sweep["seconds"] > 0)
                for trace in sweep["traces"]:
                    reads += (len(trace["name"]) + len(trace["y_unit"]) + trace["sample_count"] +
                              (trace["data_scale"] > 0))
    return reads


def load_all(loads, kind):
    if kind == "out=":
        out = array.array("d", bytes(8 * max(series.traces[t].length for series, t in loads)))
        for series, t in loads:
            series.load(t, out=out)
    else:
        for series, t in loads:
            series.load(t, as_numpy=kind == "as_numpy")


def package_of_build():
    """The build directory (the first argument, default build), its recording writer, and the package of this
    checkout loading that build's libraries."""
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    os.environ.setdefault("FENWICK_LIBDIR", os.path.join(build, "tiller"))
    sys.path.insert(0, os.path.join(ROOT, "python"))
    import fenwick
    return os.path.join(build, "bench", "write_recording"), fenwick


def in_threads(count, loads, kind):
    threads = [threading.Thread(target=load_all, args=(loads[k::count], kind)) for k in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def main():
    writer, fenwick = package_of_build()

    with tempfile.TemporaryDirectory(prefix="fenwick-bench-") as tmp:
        tree_path = os.path.join(tmp, "traces20000.dat")
        subprocess.run([writer, tree_path, "50", "100", "4", "16"], check=True)
        with fenwick.open(tree_path) as rec:
            traces = sum(len(w.traces) for g in rec for s in g for w in s)
            plain = plain_tree(rec)
            expected = walk(rec)
        assert traces == 20000 and plain_walk(plain) == expected

        def open_and_walk():
            with fenwick.open(tree_path) as rec:
                assert walk(rec) == expected

        def open_only():
            fenwick.open(tree_path).close()

        ours = best(10, open_and_walk)
        opening = best(10, open_only)
        baseline = best(10, lambda: plain_walk(plain))
        print("open + walk of %d traces:  %.1f ms   (open alone %.1f ms; the walk over plain tuples and dicts "
              "%.1f ms: ratio %.1f)" % (traces, ours * 1e3, opening * 1e3, baseline * 1e3, ours / baseline))

        load_path = os.path.join(tmp, "sweeps2000x4.dat")
        subprocess.run([writer, load_path, "20", "100", "4", "10000"], check=True)
        with fenwick.open(load_path) as rec:
            loads = [(series, t) for group in rec for series in group for t in range(4)]
            samples = sum(series.traces[t].length for series, t in loads)
            for kind in ("array('d')", "as_numpy", "out="):
                one = best(3, lambda: load_all(loads, kind))
                four = best(3, lambda: in_threads(4, loads, kind))
                print("%d series loads (%d samples, %s): one thread %.1f ms (%.0f Msamples/s), four threads "
                      "%.1f ms: speed-up %.1f" % (len(loads), samples, kind, one * 1e3, samples / one / 1e6,
                                                  four * 1e3, one / four))

if __name__ == "__main__":
    main()
