"""The recordings of an archive: finding them, the files each one is made of, and what identifies their content.

A recording is named by its data file (".dat"); its tree files are the siblings of the same name with the
extensions ".pul", ".pgf" and ".amp" where they exist (a bundle holds its trees itself). Nothing here opens a
recording: these are plain file operations, cheap enough for the machine that plans the work.
"""

import glob
import hashlib
import os
import struct

DATA_EXTENSION = ".dat"
TREE_EXTENSIONS = (".pul", ".pgf", ".amp")
_BLOCK = 1 << 20

# A bundle starts with "DAT2" and a 256-byte header whose item table (12 slots of 16 bytes from byte 64, their
# count at byte 48) gives each item's start, length and kind (".dat", ".pul", ".pgf", ".amp", ...).
_BUNDLE_SIGNATURE = b"DAT2"
_BUNDLE_HEADER = 256
_ITEM_COUNT_AT, _ITEMS_AT, _ITEM_SLOTS, _ITEM_SIZE = 48, 64, 12, 16


def find_recordings(paths_or_globs):
    """The data files named by `paths_or_globs` (a path or pattern, or a list of them), absolute, sorted, once each.

    A directory stands for every ".dat" file below it (any case; names that start with "." are passed over, as
    are the folders that hold them); a file stands for itself, and a tree file (".pul", ".pgf", ".amp") for the
    data file beside it when there is one. Patterns are expanded as glob.glob(recursive=True) does ("**" for any
    depth). A path or pattern that names nothing raises FileNotFoundError, before anything is read.
    """
    if isinstance(paths_or_globs, (str, bytes, os.PathLike)):
        paths_or_globs = [paths_or_globs]
    found = set()
    for item in paths_or_globs:
        item = os.fsdecode(os.fspath(item))
        matches = [item] if os.path.exists(item) else sorted(glob.glob(item, recursive=True))
        if not matches:
            raise FileNotFoundError("no file or folder matches %r" % (item,))
        for match in matches:
            if os.path.isdir(match):
                found.update(_data_files_below(match))
            else:
                found.add(_data_file_of(os.path.abspath(match)))
    return sorted(found)


def _data_files_below(folder):
    for root, dirs, files in os.walk(os.path.abspath(folder)):
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        for name in files:
            if not name.startswith(".") and os.path.splitext(name)[1].lower() == DATA_EXTENSION:
                yield os.path.join(root, name)


def _data_file_of(path):
    stem, extension = os.path.splitext(path)
    if extension in TREE_EXTENSIONS and os.path.isfile(stem + DATA_EXTENSION):
        return stem + DATA_EXTENSION
    return path


def sibling_files(path):
    """The tree files beside the data file `path` that exist (the names the readers look for)."""
    stem = os.path.splitext(path)[0]
    return [stem + extension for extension in TREE_EXTENSIONS if os.path.isfile(stem + extension)]


def recording_files(path):
    """The data file and its sibling tree files that exist."""
    return [path] + sibling_files(path)


def file_state(path):
    """(size, mtime_ns) of a recording: the bytes of all its files, and the latest modification of any of them (a
    sibling added, removed or replaced changes it). (None, None) when the data file itself is missing."""
    size, mtime = 0, None
    for name in recording_files(path):
        try:
            stat = os.stat(name)
        except FileNotFoundError:
            if name == path:
                return None, None
            continue
        size += stat.st_size
        mtime = stat.st_mtime_ns if mtime is None else max(mtime, stat.st_mtime_ns)
    return size, mtime


def tree_hash(path):
    """SHA-256 (hex) of the stored bytes of the recording's trees: the ".pul", ".pgf" and ".amp" items of a bundle
    (where its item table places them), else the sibling tree files; the samples are not read. Two recordings with
    the same tree hash describe the same experiment (one is a copy of the other, or a data file with the same
    trees). OSError when the data file cannot be read."""
    digest = hashlib.sha256()
    with open(path, "rb") as data:
        header = data.read(_BUNDLE_HEADER)
        if header.startswith(_BUNDLE_SIGNATURE):
            for extension, start, length in _bundle_trees(header, os.fstat(data.fileno()).st_size):
                _add_part(digest, extension, _chunks(data, start, length))
            return digest.hexdigest()
    for name in sibling_files(path):
        with open(name, "rb") as tree:
            _add_part(digest, os.path.splitext(name)[1], _chunks(tree, 0, None))
    return digest.hexdigest()


def source_hash(path):
    """SHA-256 (hex) of everything the recording is made of: the data file and its sibling tree files, whole."""
    digest = hashlib.sha256()
    for name in recording_files(path):
        with open(name, "rb") as part:
            _add_part(digest, os.path.splitext(name)[1].lower(), _chunks(part, 0, None))
    return digest.hexdigest()


def _bundle_trees(header, file_size):
    """(extension, start, length) of the tree items that a bundle header lists, cut to the file's end."""
    if len(header) < _BUNDLE_HEADER:
        return []
    count = struct.unpack_from("<i", header, _ITEM_COUNT_AT)[0]
    items = []
    for slot in range(max(0, min(count, _ITEM_SLOTS))):
        start, length, kind = struct.unpack_from("<iI8s", header, _ITEMS_AT + slot * _ITEM_SIZE)
        extension = kind[:5].split(b"\0", 1)[0].decode("latin-1")
        if extension in TREE_EXTENSIONS and 0 <= start < file_size:
            items.append((extension, start, min(length, file_size - start)))
    return items


def _chunks(f, start, length):
    f.seek(start)
    left = length
    while left is None or left > 0:
        block = f.read(_BLOCK if left is None else min(_BLOCK, left))
        if not block:
            return
        if left is not None:
            left -= len(block)
        yield block


def _add_part(digest, extension, chunks):
    """Adds one tree or file to a digest as its kind and its own digest, so that parts never run together."""
    part = hashlib.sha256()
    for block in chunks:
        part.update(block)
    digest.update(extension.encode("latin-1") + b"\0" + part.digest())
