"""Binary interface of libtiller, libfenwick and libhalyard: their structures and one declaration table per
library, one module each (_abi_fenwick.py, _abi_halyard.py, _abi_tiller.py); this module holds what they share
and gathers them.

Tiller's structures mirror include/tiller.h (natural alignment). The packed records mirror include/fenwick.h and
include/halyard.h field for field (the same names, the same offsets, 1-byte packing, 8-byte links on 64-bit
Linux); Tiller hands out the same records. The tables give, for every export, its result type and its argument
types; _library.py applies them and nothing else declares a foreign function.
"""

import ctypes

from ._abi_base import CURSOR, NAME, TEXT, TEXT_BUFFER_SIZE  # noqa: F401
from ._abi_fenwick import *  # noqa: F401,F403
from ._abi_halyard import *  # noqa: F401,F403
from ._abi_tiller import *  # noqa: F401,F403
from ._abi_fenwick import FENWICK_FUNCTIONS, FENWICK_RECORDS
from ._abi_halyard import HALYARD_FUNCTIONS, HALYARD_RECORDS

for _records in (FENWICK_RECORDS, HALYARD_RECORDS):
    for _cls, _size in _records.items():
        if ctypes.sizeof(_cls) != _size:  # pragma: no cover - a broken table must not load
            raise ImportError("%s is %d bytes, not %d" % (_cls.__name__, ctypes.sizeof(_cls), _size))

if len(FENWICK_FUNCTIONS) != 74 or len(HALYARD_FUNCTIONS) != 57:  # pragma: no cover
    raise ImportError("declaration tables must list 74 and 57 exports")
