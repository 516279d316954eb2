"""HEKA patch-clamp recordings from Python: PatchMaster recordings and the Pulse program's data sets, over the
handle library Tiller (libtiller).

    import fenwick
    with fenwick.open("cell1.dat") as rec:
        series = rec.groups["E-1"].series[0]
        currents = series.array("I-mon")      # sweeps × samples, NumPy float64, in the trace's unit (A)
        times = series.sweeps[0].times("I-mon")
        table = rec.table()                   # one row per trace of every sweep (a pandas DataFrame)

Values are in the units the files store (A, V, s), exactly as the library's loaders give them. Any number of
recordings may be open at once, and several threads may load from them at the same time. Failures raise
fenwick.RecordingError; those about a file are also the built-in exception that fits (FileNotFoundError, ...).

The shared libraries are looked for in the directories of the environment variable FENWICK_LIBDIR (a list
separated by os.pathsep; when it is set nothing else is searched), then in the package's own fenwick/_lib/, then
in the build directory of a source checkout, then on the system's library path.
"""

from ._enums import RecordingMode
from ._errors import (AccessError, Cause, DirectoryError, FormatError, LibraryNotFoundError, LockedError,
                      NotFoundError, OutOfRangeError, RecordingError, Status, TruncatedError)
from ._library import LIBDIR_VARIABLE, Library, library
from ._groups import Group, Series, SeriesTrace
from ._nodes import Nodes
from ._patchmaster import FenwickGroup, FenwickSeries, FenwickSweep, FenwickTrace
from ._pulse import HalyardGroup, HalyardSeries, HalyardSweep, HalyardTrace
from ._recording import Recording, days_to_datetime, open
from ._stimulus import SegmentClass, StimulusChannel, StimulusSegment
from ._sweeps import Sweep, Trace
from ._table import COLUMNS
from ._tiller import Format, SampleFormat
from . import _version

from . import _groups as _groups_module

# The type hints' forward references (modules that cannot import each other), resolvable at run time too
# (typing.get_type_hints).
_groups_module.Recording, _groups_module.Trace = Recording, Trace

__version__ = _version.VERSION

__all__ = [
    "open", "Recording", "Group", "Series", "Sweep", "Trace", "SeriesTrace", "Nodes",
    "FenwickGroup", "FenwickSeries", "FenwickSweep", "FenwickTrace",
    "HalyardGroup", "HalyardSeries", "HalyardSweep", "HalyardTrace",
    "StimulusChannel", "StimulusSegment", "SegmentClass", "RecordingMode", "COLUMNS",
    "RecordingError", "NotFoundError", "DirectoryError", "AccessError", "LockedError", "FormatError",
    "TruncatedError", "OutOfRangeError", "Status", "Cause", "Format", "SampleFormat", "LibraryNotFoundError",
    "library", "Library", "days_to_datetime", "LIBDIR_VARIABLE",
]
