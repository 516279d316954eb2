"""HEKA patch-clamp recordings from Python: PatchMaster recordings and the Pulse program's data sets, over the
handle library Tiller (libtiller).

    import fenwick
    with fenwick.open("cell1.dat") as rec:
        sweep = rec.groups[0].series[0].sweeps[0]
        values = sweep.load(trace=0)          # array('d') in physical units

Any number of recordings may be open at once, and several threads may load from them at the same time.

The shared libraries are looked for in the directories of the environment variable FENWICK_LIBDIR (a list
separated by os.pathsep; when it is set nothing else is searched), then next to the package, then in the build
directory of a source checkout, then on the system's library path.
"""

from ._errors import LibraryNotFoundError, RecordingError, Status
from ._library import LIBDIR_VARIABLE, Library, library
from ._groups import Group, Series
from ._patchmaster import FenwickGroup, FenwickSeries, FenwickSweep, FenwickTrace
from ._pulse import HalyardGroup, HalyardSeries, HalyardSweep, HalyardTrace
from ._recording import Recording, days_to_datetime, open
from ._stimulus import SegmentClass, StimulusChannel, StimulusSegment
from ._sweeps import Sweep, Trace
from ._tiller import Format, SampleFormat
from . import _version

__version__ = _version.VERSION

__all__ = [
    "open", "Recording", "Group", "Series", "Sweep", "Trace",
    "FenwickGroup", "FenwickSeries", "FenwickSweep", "FenwickTrace",
    "HalyardGroup", "HalyardSeries", "HalyardSweep", "HalyardTrace",
    "StimulusChannel", "StimulusSegment", "SegmentClass",
    "RecordingError", "Status", "Format", "SampleFormat", "LibraryNotFoundError",
    "library", "Library", "days_to_datetime", "LIBDIR_VARIABLE",
]
