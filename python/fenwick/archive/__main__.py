"""The command: a catalogue of an archive, or its conversion, on this machine or a Dask cluster.

    python3 -m fenwick.archive catalogue DIR... -o catalogue.csv [--scheduler ADDRESS | --workers N] [--full]
    python3 -m fenwick.archive convert DIR... -o OUTDIR [--to nwb|npy] [--scheduler ADDRESS | --workers N]

Dask's progress display on a terminal, one line on standard error per file that failed, a summary line, and exit
status 1 when any file failed (2 for a command line that cannot run).
"""

import argparse
import contextlib
import os
import sys
import time

from . import _catalogue, _convert

EXIT_FAILED, EXIT_USAGE = 1, 2


def main(argv=None):
    parser = _parser()
    args = parser.parse_args(argv)
    try:
        return args.run(args)
    except (ImportError, ValueError, OSError) as e:
        print("fenwick.archive: %s" % e, file=sys.stderr)
        return EXIT_USAGE


def _parser():
    parser = argparse.ArgumentParser(prog="python3 -m fenwick.archive",
                                     description="A catalogue of a lab archive of HEKA recordings, or its batch "
                                                 "conversion, on this machine's cores or a Dask cluster.")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    catalogue = commands.add_parser("catalogue", help="one row per trace of every recording, into a CSV or parquet "
                                                      "file",
                                    description="Writes one row per trace of every sweep of every recording found "
                                                "(and one row per file that cannot be read). When the output file "
                                                "exists, it is refreshed: only files that changed are read.")
    catalogue.add_argument("paths", nargs="+", metavar="DIR", help="folders (every .dat below), files or patterns")
    catalogue.add_argument("-o", "--output", required=True, metavar="FILE",
                           help="the catalogue: .csv, or .parquet (needs pyarrow or fastparquet)")
    catalogue.add_argument("--full", action="store_true", help="read every file, even where OUTPUT says it is "
                                                               "unchanged")
    _add_cluster_options(catalogue)
    catalogue.set_defaults(run=_run_catalogue)

    convert = commands.add_parser("convert", help="convert every recording to NWB (or NumPy arrays)",
                                  description="Converts every recording found into OUTDIR, mirroring the folders; "
                                              "recordings whose outputs are up to date are kept.")
    convert.add_argument("paths", nargs="+", metavar="DIR", help="folders (every .dat below), files or patterns")
    convert.add_argument("-o", "--output", required=True, metavar="OUTDIR", help="folder for the outputs")
    convert.add_argument("--to", choices=sorted(_convert.WRITERS), default="nwb", help="output format (nwb)")
    convert.add_argument("--overwrite", action="store_true", help="convert every recording, even where its "
                                                                  "outputs are up to date")
    convert.add_argument("--per", choices=("group", "recording"), help="NWB: one file per group (default) or per "
                                                                       "recording")
    convert.add_argument("--exact", action="store_true", default=None,
                         help="NWB: the library's float64 values instead of the stored samples")
    convert.add_argument("--metadata", metavar="FILE", help="NWB: a JSON or YAML file of metadata")
    _add_cluster_options(convert)
    convert.set_defaults(run=_run_convert)
    return parser


def _add_cluster_options(parser):
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS", help="a Dask scheduler to run the tasks on "
                                                              "(tcp://host:8786)")
    where.add_argument("--workers", type=int, metavar="N", help="a local cluster of N single-threaded worker "
                                                                "processes (default: threads of this process)")


@contextlib.contextmanager
def _client(args):
    """The Dask client that the options ask for, or None (threads of this process)."""
    if args.scheduler is None and args.workers is None:
        yield None
        return
    import distributed

    if args.scheduler is not None:
        with distributed.Client(args.scheduler) as client:
            yield client
        return
    if args.workers < 1:
        raise ValueError("--workers must be at least 1")
    with distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        yield client


def _run_catalogue(args):
    if _catalogue.is_parquet(args.output):
        _catalogue.require_parquet()
    previous = None
    if not args.full and os.path.exists(args.output):
        previous = _catalogue.read_catalogue(args.output)
    started = time.perf_counter()
    with _client(args) as client:
        table = _catalogue.catalogue(args.paths, client=client, previous=previous)
    _catalogue.write_catalogue(table, args.output)
    failed = table[table[_catalogue.ERROR_COLUMN].notna()]
    for path, error in zip(failed["path"], failed[_catalogue.ERROR_COLUMN]):
        print("%s: %s" % (path, error), file=sys.stderr)
    files = table["path"].nunique()
    print("catalogue: %d recording%s, %d row%s, %d failed, %.1f s: %s"
          % (files, _s(files), len(table), _s(len(table)), len(failed), time.perf_counter() - started, args.output))
    return EXIT_FAILED if len(failed) else 0


def _run_convert(args):
    options = {name: value for name, value in (("per", args.per), ("exact", args.exact)) if value is not None}
    if args.metadata is not None:
        from ..nwb import _metadata

        options["metadata"] = _metadata.load(args.metadata)
    started = time.perf_counter()
    with _client(args) as client:
        results = _convert.convert(args.paths, args.output, to=args.to, client=client,
                                   skip_existing=not args.overwrite, **options)
    failed = results[results["error"].notna()]
    for path, error in zip(failed["path"], failed["error"]):
        print("%s: %s" % (path, error), file=sys.stderr)
    kept = int(results["skipped"].sum())
    converted = len(results) - kept - len(failed)
    print("convert: %d recording%s: %d converted, %d up to date, %d failed, %.1f MB written, %.1f s: %s"
          % (len(results), _s(len(results)), converted, kept, len(failed),
             results.loc[~results["skipped"], "bytes"].sum() / 1e6, time.perf_counter() - started, args.output))
    return EXIT_FAILED if len(failed) else 0


def _s(count):
    return "" if count == 1 else "s"


if __name__ == "__main__":
    sys.exit(main())
