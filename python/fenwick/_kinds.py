"""The strategy that a recording follows: the classes of its tree's objects, chosen by the program that wrote it."""

from ._patchmaster import FenwickGroup, FenwickSeries, FenwickSweep, FenwickTrace
from ._pulse import HalyardGroup, HalyardSeries, HalyardSweep, HalyardTrace
from ._tiller import Format


class _Kind:
    """The classes of one program's recordings, named by the tree's levels whose objects they make."""

    def __init__(self, name, groups, series, sweeps, traces):
        self.name = name
        self.groups = groups
        self.series = series
        self.sweeps = sweeps
        self.traces = traces


_FENWICK = _Kind("fenwick", FenwickGroup, FenwickSeries, FenwickSweep, FenwickTrace)
_HALYARD = _Kind("halyard", HalyardGroup, HalyardSeries, HalyardSweep, HalyardTrace)


def kind_of(stored_format):
    """The kind of a recording stored as `stored_format` (a Format): Halyard's for a Pulse data set, else
    Fenwick's."""
    return _HALYARD if stored_format == Format.PULSE else _FENWICK
