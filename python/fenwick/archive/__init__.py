"""Archives of many recordings: a catalogue of all of them, lazy arrays, and batch conversion, on this machine's
cores or on a Dask cluster.

    import fenwick.archive
    table = fenwick.archive.catalogue("/data/lab")                 # one row per trace of every recording
    table = fenwick.archive.catalogue("/data/lab", previous=table)  # a refresh: reads what changed
    results = fenwick.archive.convert(table, "/data/nwb")           # one task per recording; failures as rows

With ``client=`` (a ``dask.distributed.Client``) the work runs as tasks on the client's workers, each of which
opens the files by their paths: the workers need the package with its libraries, and the files at the same paths.
Without, it runs on Dask's pool of processes on this machine. Needs pandas and Dask (Debian: python3-pandas,
python3-dask, python3-distributed); NWB conversion needs h5py. The command: python3 -m fenwick.archive --help.
"""

from ._arrays import series_array
from ._catalogue import catalogue, columns, kinds, parquet_available, read_catalogue, write_catalogue
from ._convert import convert
from ._files import find_recordings, source_hash, tree_hash

__all__ = ["catalogue", "series_array", "convert", "columns", "kinds", "read_catalogue", "write_catalogue",
           "parquet_available", "find_recordings", "source_hash", "tree_hash"]
