#!/usr/bin/env python3
"""Speed of fenwick.archive on the tests' lab archive scaled up, on LocalClusters of 1, 2, 4 and 8 workers.

    python3 bench/bench_archive.py [BUILD_DIR] [--recordings 2000] [--rounds 3] [--to nwb|npy] [--workers 1,2,4,8]

Run by hand after building (BUILD_DIR, default build, holds the fixture writer of the Python tests). The archive is
that of tests/python/archive_support.py (the writer's fixtures, the real recordings of tests/data and the demo
recordings, three damaged files) with as many copies (hard links) as make --recordings recordings, in a temporary
folder. It prints, for each number of single-threaded worker processes of a LocalCluster:
  - the catalogue's time (best of --rounds, taken in turns) and its speed-up against one worker (the goal: at
    least 3 with 4 workers);
  - batch conversion's time (once: every recording converted, into an empty folder) and its speed-up against one
    worker (the goal: at least 3 with 4 workers);
and the catalogue's time on this machine without a cluster (threads; the goal: under 30 s for 2,000
recordings). The machine's load average before and after is printed too: ratios mean little on a busy machine.
"""

import argparse
import logging
import math
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path[:0] = [os.path.join(ROOT, "python"), os.path.join(ROOT, "tests", "python")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("--recordings", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--to", default="nwb", choices=("nwb", "npy"))
    parser.add_argument("--workers", default="1,2,4,8")
    parser.add_argument("--out", help="folder that the conversions write into (default: a temporary folder beside "
                                      "the archive; /dev/shm leaves the disk out)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    os.environ.setdefault("FENWICK_LIBDIR", os.pathsep.join(os.path.join(build, d)
                                                             for d in ("tiller", "patchmaster", "pulse")))
    os.environ["FENWICK_TEST_MAKE_FIXTURES"] = os.path.join(build, "tests", "python", "py_make_fixtures")
    os.environ["FENWICK_TEST_SOURCE_DIR"] = ROOT

    import distributed

    import fenwick.archive as archive
    from archive_support import Archive

    workers = [int(w) for w in args.workers.split(",")]
    print("load average before: %.2f %.2f %.2f (%d processors)" % (os.getloadavg() + (os.cpu_count(),)))
    with tempfile.TemporaryDirectory(prefix="fenwick-bench-archive-") as tmp:
        lab_dir = os.path.join(tmp, "lab")
        os.mkdir(lab_dir)
        lab = Archive(lab_dir, link=True, readable=args.recordings - 3)
        files = lab.all_files()
        size = sum(os.path.getsize(p) for p in files)
        print("archive: %d recordings (%d damaged), %.0f MB, %d traces"
              % (len(files), len(lab.damaged), size / 1e6, sum(map(lab.traces, lab.readable))))

        started = time.perf_counter()
        table = archive.catalogue(lab_dir, progress=False)
        print("catalogue on this machine, no client (first run, the files read from disk): %.2f s, %d rows"
              % (time.perf_counter() - started, len(table)))
        for scheduler in ("processes", "threads", "sync"):
            local = best_of(args.rounds, lambda: archive.catalogue(lab_dir, progress=False, scheduler=scheduler))
            print("catalogue on this machine, no client, Dask's %-9s scheduler: %.2f s (goal: under 30 s for 2,000 "
                  "recordings)" % (scheduler, local))

        clusters = {}
        try:
            for n in workers:
                cluster = distributed.LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                                                   dashboard_address=None)
                clusters[n] = (cluster, distributed.Client(cluster))
            catalogue_times = {n: math.inf for n in workers}
            for _ in range(args.rounds):
                for n in workers:
                    client = clusters[n][1]
                    catalogue_times[n] = min(catalogue_times[n], best_of(1, lambda: archive.catalogue(
                        lab_dir, client=client, progress=False)))
            report("catalogue", catalogue_times)

            convert_times = {}
            for n in workers:
                out = os.path.join(args.out or tmp, "fenwick-bench-archive-out")
                started = time.perf_counter()
                results = archive.convert(lab_dir, out, to=args.to, client=clusters[n][1], skip_existing=False,
                                          progress=False)
                convert_times[n] = time.perf_counter() - started
                failed = results["error"].notna().sum()
                written = results["bytes"].sum()
                print("convert to %s, %d worker%s: %d recordings, %d failed, %.0f MB written"
                      % (args.to, n, "" if n == 1 else "s", len(results), failed, written / 1e6))
                shutil.rmtree(out)
            report("convert to %s" % args.to, convert_times)
        finally:
            logging.getLogger("distributed").setLevel(logging.CRITICAL)  # workers that lose the scheduler as it ends
            for cluster, client in clusters.values():
                client.close()
                cluster.close()
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())


def best_of(rounds, work):
    best = math.inf
    for _ in range(rounds):
        started = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - started)
    return best


def report(what, times):
    one = times[min(times)]
    for n, seconds in sorted(times.items()):
        print("%-16s %d worker%s: %8.2f s  speed-up %.2f against %d" % (what, n, " " if n == 1 else "s", seconds,
                                                                      one / seconds, min(times)))


if __name__ == "__main__":
    main()
