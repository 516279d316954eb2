"""NWB files from HEKA recordings, written with h5py alone.

    import fenwick.nwb
    paths = fenwick.nwb.convert("cell1.dat")              # cell1_g1.nwb, cell1_g2.nwb, ... beside it
    problems = fenwick.nwb.validate(paths[0])              # [] for a valid file (needs python3-hdmf)

Every file is NWB 2.6.0 with its schema cached in /specifications, so that any NWB reader opens it
without extensions. The command: python3 -m fenwick.nwb FILE... (see --help). python/README.md says what each
NWB field is filled from.
"""

from ._convert import convert
from ._file import NWB_VERSION

__all__ = ["convert", "validate", "NWB_VERSION"]


def validate(path):
    """The problems of an NWB file (a list of Problem; empty when it is valid): hdmf's validator run against the
    file's cached schema on every object against its own type, and the package's best-practice checks.
    Needs python3-hdmf."""
    from ._validate import validate as run
    return run(path)
