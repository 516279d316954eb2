"""fenwick.nwb.convert: a recording to NWB files, written under a temporary name and renamed when complete."""

import os

from .. import _recording
from . import _metadata
from ._file import NwbFile

PER = ("group", "recording")


def output_paths(path, out, per, group_count):
    """The files that convert() writes: <stem>_g<N>.nwb per group, or <stem>.nwb for the recording, in `out`
    (a directory; None: the recording's own), or `out` itself where it names a .nwb file and one file results."""
    stem = os.path.splitext(os.path.basename(path))[0]
    names = ["%s.nwb" % stem] if per == "recording" else ["%s_g%d.nwb" % (stem, k + 1) for k in range(group_count)]
    if out is not None and os.fspath(out).lower().endswith(".nwb") and not os.path.isdir(out):
        if len(names) != 1:
            raise ValueError("out=%r names one file, but the recording makes %d (per group)" % (out, len(names)))
        return [os.fspath(out)]
    directory = os.path.dirname(os.path.abspath(path)) if out is None else os.fspath(out)
    return [os.path.join(directory, name) for name in names]


def convert(path, out=None, *, per="group", exact=False, compression="gzip", overwrite=False, metadata=None):
    """Converts a recording to NWB 2.6.0 files and returns their paths.

    One file per group of the recording (``<stem>_g<N>.nwb``, N from 1), or with ``per="recording"`` one file for
    the whole recording (``<stem>.nwb``), in the directory ``out`` (None: beside the recording; a path ending in
    ".nwb" names the one file; a directory that does not exist is made). ``exact=True`` writes the library's float64
    values (bit-equal to ``sweep.load``) instead of the stored samples with their scale as ``conversion``;
    ``compression`` is "gzip" or None. An existing file is refused (FileExistsError) unless ``overwrite``.
    ``metadata`` (a dict, see fenwick.nwb._metadata) fills in what the recording does not hold: subject,
    experimenter, institution, lab, session description, keywords, cell ids per group, the time zone of the
    recording's clock.

    Each file is written under a temporary name in its directory and renamed when it is complete: a failure
    leaves no partial file behind, and no file of the recording. A trace that the data file cuts short keeps the
    samples the file holds (its description and the file's notes say so).
    """
    if per not in PER:
        raise ValueError("per must be 'group' or 'recording', not %r" % (per,))
    if compression not in ("gzip", None):
        raise ValueError("compression must be 'gzip' or None, not %r" % (compression,))
    metadata = _metadata.checked(metadata)
    path = os.fspath(path)
    with _recording.open(path) as rec:
        groups = list(rec.groups)
        targets = output_paths(path, out, per, len(groups))
        for target in targets:
            if os.path.exists(target) and not overwrite:
                raise FileExistsError("%s exists (overwrite=True replaces it)" % target)
        parts = [[group] for group in groups] if per == "group" else [groups]
        for directory in {os.path.dirname(os.path.abspath(target)) for target in targets}:
            os.makedirs(directory, exist_ok=True)
        written = []
        try:
            for part, target in zip(parts, targets):
                _write(NwbFile(rec, part, per, exact, compression, metadata), target)
                written.append(target)
        except BaseException:
            for target in written:  # the files of a recording come whole or not at all
                _remove(target)
            raise
    return targets


def _write(nwb_file, target):
    directory = os.path.dirname(os.path.abspath(target))
    temporary = os.path.join(directory, ".%s.%d.part" % (os.path.basename(target), os.getpid()))
    try:
        nwb_file.write(temporary)
        os.replace(temporary, target)
    except BaseException:
        _remove(temporary)
        raise


def _remove(path):
    try:
        os.remove(path)
    except FileNotFoundError:
        pass
