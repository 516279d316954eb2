"""What the declaration tables of the three libraries share: the C types of names, texts and cursors, and the
helpers that lay out packed records.
"""

from ctypes import POINTER, c_double, c_float, c_int32, c_uint8, c_uint32

# A length-prefixed name: a length byte, then the bytes.
NAME = POINTER(c_uint8)
# A caller-owned 256-byte text buffer: a length byte, then the text.
TEXT = POINTER(c_uint8)
TEXT_BUFFER_SIZE = 256
# The loaders' cursor: the address of the caller's pointer to doubles.
CURSOR = POINTER(POINTER(c_double))


def _u8(n):
    return c_uint8 * n


def _layout(cls, fields):
    """Gives a forward-declared packed record its fields (links to records declared later need this order)."""
    cls._pack_ = 1
    cls._fields_ = fields

# Short names of the declaration tables (name -> (result type, argument types)).
_i32, _u32, _u8r, _f64, _f32 = c_int32, c_uint32, c_uint8, c_double, c_float
