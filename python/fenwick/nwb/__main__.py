"""python3 -m fenwick.nwb FILE... : converts recordings to NWB files, one line per file and a summary; exit
status 1 if any file failed (the others are converted all the same)."""

import argparse
import concurrent.futures
import os
import sys
import time

from . import _metadata
from ._convert import convert


def parser():
    p = argparse.ArgumentParser(
        prog="python3 -m fenwick.nwb",
        description="Convert HEKA recordings (PatchMaster, Pulse) to NWB 2.6.0 files: one per group of each "
                    "recording (<stem>_g<N>.nwb), or one per recording.")
    p.add_argument("files", nargs="+", metavar="FILE", help="recordings (any of a recording's files names it)")
    p.add_argument("-o", "--output", metavar="DIR", help="directory of the NWB files (default: beside each "
                                                         "recording)")
    p.add_argument("--per", choices=("group", "recording"), default="group",
                   help="one file per group (default) or per recording")
    p.add_argument("--exact", action="store_true",
                   help="write the library's float64 values instead of the stored samples with their scale")
    p.add_argument("--no-compression", action="store_true", help="write the samples without gzip")
    p.add_argument("--metadata", metavar="FILE",
                   help="YAML or JSON file with what the recordings do not hold (subject, experimenter, lab, "
                        "institution, session description, keywords, cell ids per group, time zone)")
    p.add_argument("--overwrite", action="store_true", help="replace NWB files that exist")
    p.add_argument("--validate", action="store_true", help="validate every file written (needs python3-hdmf)")
    p.add_argument("--jobs", type=int, default=1, metavar="N", help="convert N files at once (processes)")
    return p


def _one(path, options):
    """Converts one recording: (path, written files, problems found by --validate, failure text or None)."""
    try:
        written = convert(path, options["output"], per=options["per"], exact=options["exact"],
                          compression=options["compression"], overwrite=options["overwrite"],
                          metadata=options["metadata"])
    except Exception as e:  # noqa: BLE001 - every failure is reported as the file's line
        return path, [], [], "%s: %s" % (type(e).__name__, e)
    problems = []
    if options["validate"]:
        from ._validate import validate
        for target in written:
            problems += ["%s: %s" % (os.path.basename(target), problem) for problem in validate(target)]
    return path, written, problems, None


class _Progress:
    """A bar on standard error while files convert, when it is a terminal."""

    def __init__(self, total, stream):
        self.total, self.done, self.stream = total, 0, stream
        self.shown = stream.isatty() and total > 1

    def line(self, text):
        if self.shown:
            self.stream.write("\r\033[K")
        print(text, flush=True)
        self.done += 1
        if self.shown and self.done < self.total:
            width = 30
            filled = width * self.done // self.total
            self.stream.write("[%s%s] %d/%d" % ("#" * filled, "." * (width - filled), self.done, self.total))
            self.stream.flush()


def main(argv=None):
    args = parser().parse_args(argv)
    if args.jobs < 1:
        parser().error("--jobs must be 1 or more")
    try:
        metadata = _metadata.load(args.metadata) if args.metadata else None
    except (OSError, ValueError, ImportError) as e:
        print("fenwick.nwb: --metadata %s: %s" % (args.metadata, e), file=sys.stderr)
        return 2
    if args.output:
        os.makedirs(args.output, exist_ok=True)
    options = {"output": args.output, "per": args.per, "exact": args.exact,
               "compression": None if args.no_compression else "gzip", "overwrite": args.overwrite,
               "metadata": metadata, "validate": args.validate}
    progress = _Progress(len(args.files), sys.stderr)
    started = time.perf_counter()
    failed = invalid = files = 0
    if args.jobs == 1:
        results = (_one(path, options) for path in args.files)
    else:
        pool = concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs)
        results = pool.map(_one, args.files, [options] * len(args.files))  # in the order given
    for path, written, problems, failure in results:
        if failure is not None:
            failed += 1
            progress.line("%s: failed: %s" % (path, failure))
            continue
        files += len(written)
        text = "%s: %s" % (path, ", ".join(written) if written else "no NWB file (no group)")
        if problems:
            invalid += 1
            text += "\n" + "\n".join("  invalid: " + problem for problem in problems)
        progress.line(text)
    if args.jobs > 1:
        pool.shutdown()
    converted = len(args.files) - failed
    summary = "%d of %d recordings converted to %d NWB files in %.1f s" % (converted, len(args.files), files,
                                                                            time.perf_counter() - started)
    if failed:
        summary += "; %d failed" % failed
    if invalid:
        summary += "; %d with files that do not validate" % invalid
    print(summary)
    return 1 if failed or invalid else 0


if __name__ == "__main__":
    sys.exit(main())
