"""Loading speed from Python against NumPy, in one run.

The 4,000,000-sample 16-bit bundle (written by build/bench/write_bench_bundle) is loaded
  - by NumPy: np.fromfile of the trace's bytes, .astype(np.float64), * scale (a new array each time);
  - by the package, returning a new array (as_numpy=True);
  - by the package into a preallocated array (out=), where the package offers it;
  - by the library's LoadSweepTrace itself through ctypes into a preallocated array (what out= can reach).
Goals: out= at least 1.5 times faster than NumPy; a new array no slower than NumPy.

Run: PYTHONPATH=python python3 bench/bench_python.py [--repeat N]   (from the top of a built checkout)
"""
import argparse
import ctypes
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

import fenwick


def best_of(fn, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=30)
    parser.add_argument("--writer", default=os.path.join("build", "bench", "write_bench_bundle"))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "int16.dat")
        subprocess.run([args.writer, path], check=True)
        with fenwick.open(path) as rec:
            sweep = rec.groups[0].series[0].sweeps[0]
            layout = sweep.traces[0].record
            offset, count, scale = layout.DataOffset, layout.PointCount, layout.DataScale

            def numpy_load():
                raw = np.fromfile(path, dtype="<i2", count=count, offset=offset)
                return raw.astype(np.float64) * scale

            def package_new():
                return sweep.load(trace=0, as_numpy=True)

            expected = numpy_load()
            numpy_s = best_of(numpy_load, args.repeat)
            new_s = best_of(package_new, args.repeat)
            print(f"numpy fromfile+astype+multiply: {numpy_s * 1e3:.3f} ms")
            print(f"package, new array:             {new_s * 1e3:.3f} ms  ratio to numpy {new_s / numpy_s:.3f}"
                  f" (goal: at most 1)")
            out = np.empty(count)
            try:
                sweep.load(trace=0, out=out)
            except TypeError:
                print("package, out=: not offered by this version of the package (it comes with the move to Tiller)")
                return 0
            out_s = best_of(lambda: sweep.load(trace=0, out=out), args.repeat)
            print(f"package, out=:                  {out_s * 1e3:.3f} ms  numpy / out= {numpy_s / out_s:.3f}"
                  f" (goal: at least 1.5)")
            print(f"values differing from numpy's plain products: {int(np.count_nonzero(out != expected))}")
        # Fenwick holds its file exclusively: it opens the bundle once the package has closed it.
        functions = fenwick.library("fenwick").functions
        encoded = os.fsencode(path)
        name = (ctypes.c_uint8 * (len(encoded) + 1)).from_buffer_copy(bytes([len(encoded)]) + encoded)
        if functions["OpenDATFile"](ctypes.cast(name, ctypes.POINTER(ctypes.c_uint8))) != 1:
            print("LoadSweepTrace via ctypes: OpenDATFile failed")
            return 1
        load = functions["LoadSweepTrace"]
        double_p = ctypes.POINTER(ctypes.c_double)
        direct = np.empty(count)

        def library_out():
            # A cursor of its own each time: the load advances it past what it wrote.
            cursor = ctypes.pointer(ctypes.cast(direct.ctypes.data, double_p))
            return load(cursor, 0, 0, 0, 0, 1, 1.0)

        if library_out() != count:
            print("LoadSweepTrace via ctypes: a short load")
            return 1
        ctypes_s = best_of(library_out, args.repeat)
        functions["CloseDATFile"]()
        print(f"LoadSweepTrace via ctypes, out: {ctypes_s * 1e3:.3f} ms  numpy / it {numpy_s / ctypes_s:.3f}"
              f" (what out= can reach)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
