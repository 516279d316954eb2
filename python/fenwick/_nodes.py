"""The generic part of the tree's objects: a node and the fields of its info structure, and the containers of its
children.

A node reads its parameters from the tree that the recording copied when it opened (Recording._tree), without a
call into the library; every read checks that the recording is still open.
"""

from ._errors import RecordingError
from ._library import decode_text as _text  # c_char fields read as bytes up to the first zero byte
from ._tiller import SampleFormat


class _Children:
    """A container of the tree (Recording.groups, Group.series, Series.sweeps, Sweep.traces): the children of its
    holder as a tuple, made from the recording's tree view on first use, once, under the recording's lock. Any use
    after the recording is closed raises ValueError.

    `level` names the tree view's array of the children and the kind's class for them; the holder keeps the tuple
    in its attribute "_" + level. `span(holder)` gives the index of the first child in that array and the number
    of children."""

    def __init__(self, level, span, doc):
        self._level = level
        self._slot = "_" + level
        self._span = span
        self.__doc__ = doc

    def __get__(self, holder, owner=None):
        if holder is None:
            return self
        rec = holder._rec
        children = getattr(holder, self._slot, None)
        if children is not None and not rec._closed:
            return children
        rec._check()
        with rec._building:
            children = getattr(holder, self._slot, None)
            if children is None:
                children = self._make(rec, holder)
                setattr(holder, self._slot, children)
        return children

    def __set__(self, holder, value):
        raise AttributeError("the %s of a %s are read-only" % (self._level, type(holder).__name__))

    def __delete__(self, holder):
        self.__set__(holder, None)

    def _make(self, rec, holder):
        first, count = self._span(holder)
        infos = getattr(rec._tree, self._level)[first:first + count]
        make = getattr(rec._kind, self._level)
        parent = None if holder is rec else holder
        return tuple([make(rec, index, info, parent) for index, info in enumerate(infos)])


class _Holder:
    """len(), iteration and indexing over the children of a holder (its container ``_children``)."""

    __slots__ = ()

    def __len__(self):
        return len(self._children)

    def __iter__(self):
        return iter(self._children)

    def __getitem__(self, index):
        return self._children[index]


class _Node:
    """A group, series, sweep or trace: its recording, its info structure from the tree, its index among its
    siblings and its parent (None for a group)."""

    __slots__ = ("_rec", "_info", "index", "_parent")
    _level = None
    _record_type = None

    def __init__(self, recording, index, info, parent=None):
        self._rec = recording
        self._info = info
        self.index = index
        self._parent = parent

    @property
    def recording(self):
        return self._rec

    @property
    def record(self):
        """The library's in-memory record (a ctypes structure, borrowed: valid until the recording closes)."""
        return self._rec._record(self._level, self._indices(), self._record_type)

    def _fields(self):
        return self.record

    def _values(self):
        """The info structure, after checking that the recording is open."""
        if self._rec._closed:
            raise self._rec._closed_error()
        return self._info

    def __repr__(self):
        try:
            return "<%s %s %r>" % (type(self).__name__, self._path(), self.name)
        except (RecordingError, ValueError):
            return "<%s %s>" % (type(self).__name__, self._path())


def sample_format_of(info):
    """The stored sample format of a trace info (SampleFormat.NONE for a format code that stores nothing)."""
    try:
        return SampleFormat(info.format)
    except ValueError:
        return SampleFormat.NONE


def info_field(name, doc=None):
    """A property that gives a field of the node's info structure."""
    def get(self):
        return getattr(self._values(), name)
    return property(get, doc=doc)


def info_text(name, doc=None):
    """A property that gives a text field of the node's info structure."""
    def get(self):
        return _text(getattr(self._values(), name))
    return property(get, doc=doc)
