"""The HDF5 side of the converter: groups, datasets, attributes, links and references through h5py's low-level
interface.

An NWB file of a real recording is thousands of small objects (a series is a group, three to ten datasets and some
twenty attributes), so writing it is dominated by the cost of each object, not by the samples: h5py's high-level
calls spend most of their time working out types and shapes. Here every type and the scalar dataspace are made
once per file, every text is a variable-length UTF-8 string, and every number is written with the type the file
needs (float64 where the schema's float32 would lose the scale of a trace).
"""

import h5py
import numpy
from h5py import h5a, h5d, h5g, h5p, h5r, h5s, h5t

TEXT = numpy.dtype(h5py.string_dtype("utf-8"))
REFERENCE = numpy.dtype(h5py.ref_dtype)
# TimeSeriesReferenceVectorData: a range of a series' samples and the series.
SERIES_RANGE = numpy.dtype([("idx_start", "<i4"), ("count", "<i4"), ("timeseries", REFERENCE)])

_FILE_TYPES = {
    numpy.dtype("int8"): h5t.STD_I8LE, numpy.dtype("uint8"): h5t.STD_U8LE,
    numpy.dtype("int16"): h5t.STD_I16LE, numpy.dtype("uint16"): h5t.STD_U16LE,
    numpy.dtype("int32"): h5t.STD_I32LE, numpy.dtype("uint32"): h5t.STD_U32LE,
    numpy.dtype("int64"): h5t.STD_I64LE, numpy.dtype("uint64"): h5t.STD_U64LE,
    numpy.dtype("float32"): h5t.IEEE_F32LE, numpy.dtype("float64"): h5t.IEEE_F64LE,
}


class Writer:
    """Writes one HDF5 file. Objects are addressed by their h5py low-level ids (GroupID, DatasetID)."""

    def __init__(self, path):
        self.file = h5py.File(path, "w")
        self.root = self.file.id
        self._text = h5t.py_create(TEXT, logical=True), h5t.py_create(TEXT)
        # Texts and references are Python objects in memory: their memory types convert them to the file's types.
        self._range = h5t.py_create(SERIES_RANGE, logical=True), h5t.py_create(SERIES_RANGE)
        self._reference = h5t.STD_REF_OBJ, h5t.py_create(REFERENCE)
        self._scalar = h5s.create(h5s.SCALAR)
        # Small datasets keep their values in their object header (no block of their own to allocate).
        self._compact = h5p.create(h5p.DATASET_CREATE)
        self._compact.set_layout(h5d.COMPACT)
        self._constants = {}  # text -> its array, for the texts that every object repeats
        self._numbers = {}  # numeric dtype -> its file and memory types

    def close(self):
        self.file.close()

    # -- objects
    def group(self, parent, name):
        return h5g.create(parent, name.encode())

    def link(self, parent, name, target):
        """An absolute soft link `name` in parent to the object at path `target`."""
        parent.links.create_soft(name.encode(), target.encode())

    def reference(self, path):
        return h5r.create(self.root, path.encode(), h5r.OBJECT)

    def _types(self, values):
        """The file and memory types of an array of values."""
        kind = values.dtype
        if kind.kind not in "OUV":
            types = self._numbers.get(kind)
            if types is None:
                types = self._numbers[kind] = _FILE_TYPES[kind.newbyteorder("=")], h5t.py_create(kind)
            return types
        if kind.names:
            return self._range
        if h5py.check_ref_dtype(kind) is not None:  # before texts: numpy finds all object types equal
            return self._reference
        return self._text

    def dataset(self, parent, name, values, attributes=None):
        """A dataset holding `values` whole (a scalar for a 0-d array): compact where it is small, else
        contiguous."""
        values = self._array(values)
        file_type, memory_type = self._types(values)
        space = self._scalar if values.ndim == 0 else h5s.create_simple(values.shape)
        small = values.nbytes < _COMPACT_BYTES and values.dtype.kind != "O" or values.ndim == 0
        dataset = h5d.create(parent, name.encode(), file_type, space, dcpl=self._compact if small else None)
        if values.size:
            dataset.write(h5s.ALL, h5s.ALL, values, mtype=memory_type)
        if attributes:
            self.attributes(dataset, attributes)
        return dataset

    def series_data(self, parent, name, dtype, length, chunk, compression, attributes):
        """A 1-d dataset of `length` values of dtype, chunked along time and compressed, to be filled by write()."""
        dtype = numpy.dtype(dtype)
        plist = h5p.create(h5p.DATASET_CREATE)
        plist.set_chunk((chunk,))
        if compression == "gzip":
            plist.set_deflate(4)
        elif compression is not None:
            raise ValueError("compression must be 'gzip' or None, not %r" % (compression,))
        dataset = h5d.create(parent, name.encode(), _FILE_TYPES[dtype], h5s.create_simple((length,)), dcpl=plist)
        self.attributes(dataset, attributes)
        return dataset

    @staticmethod
    def write(dataset, start, values, whole=False):
        """Writes the 1-d array values into a 1-d dataset from position start (whole: they are all of it)."""
        if whole:
            dataset.write(h5s.ALL, h5s.ALL, values)
            return
        space = dataset.get_space()
        space.select_hyperslab((start,), (len(values),))
        dataset.write(h5s.create_simple((len(values),)), space, values)

    # -- attributes
    def attributes(self, target, attributes):
        """Attributes from a dict: str (text), float (float64), numpy scalars and arrays as they are, lists of
        str (text arrays), h5py references."""
        for name, value in attributes.items():
            values = self._array(value)
            file_type, memory_type = self._types(values)
            space = self._scalar if values.ndim == 0 else h5s.create_simple(values.shape)
            attribute = h5a.create(target, name.encode(), file_type, space)
            attribute.write(values, mtype=memory_type)


    def _array(self, value):
        """A value as the array that is written; the arrays of short texts are kept and used again."""
        if isinstance(value, str) and len(value) < 40:
            values = self._constants.get(value)
            if values is None:
                values = self._constants[value] = numpy.array(value, dtype=TEXT)
            return values
        return _array(value)


_COMPACT_BYTES = 16384


def _array(value):
    """A value as the array that is written: text and lists of text as variable-length strings, floats as
    float64, references as object references."""
    if isinstance(value, numpy.ndarray):
        return value if value.dtype.kind != "U" else value.astype(TEXT)
    if isinstance(value, str):
        return numpy.array(value, dtype=TEXT)
    if isinstance(value, h5r.Reference):
        return numpy.array(value, dtype=REFERENCE)
    if isinstance(value, bool):
        raise TypeError("no boolean attributes in NWB files")
    if isinstance(value, float):
        return numpy.array(value, dtype=numpy.float64)
    if isinstance(value, (list, tuple)):
        if value and all(isinstance(v, h5r.Reference) for v in value):
            return numpy.array(value, dtype=REFERENCE)
        if all(isinstance(v, str) for v in value):
            return numpy.array(value, dtype=TEXT)
        return numpy.asarray(value)
    if isinstance(value, numpy.generic):
        return numpy.asarray(value)
    raise TypeError("cannot write %r to an NWB file" % (value,))
