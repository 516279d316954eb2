"""The generic part of the tree's objects: a node and the fields of its info structure, and the containers of its
children, which index by position and by label.

A node reads its parameters from the tree that the recording copied when it opened (Recording._tree), without a
call into the library; every read checks that the recording is still open.
"""

from typing import Any, Iterator, Tuple, Union, overload

from ._errors import RecordingError
from ._library import decode_text as _text  # c_char fields read as bytes up to the first zero byte
from ._tiller import SampleFormat


class Nodes(tuple):
    """The children of a recording, group, series or sweep: a tuple that also indexes by label.

    ``nodes[k]`` is the child at position k (any integral index, negative from the end, or a slice);
    ``nodes["I-mon"]`` the child whose ``label`` is "I-mon" (where no child has that label, the one of that
    ``name``, such as a sweep's "IV.Sweep3" or a Pulse trace's "trace 0"). A label that no child has raises
    KeyError, and so does one that several children share (the message names their positions: index by position
    then). ``label in nodes`` says whether a child has that label or name.
    """

    _PLURALS = {"group": "groups", "series": "series", "sweep": "sweeps", "trace": "traces"}

    def __new__(cls, items, kind="trace"):
        nodes = tuple.__new__(cls, items)
        nodes._kind = kind
        return nodes

    def __getnewargs__(self):
        return (tuple(self), self._kind)

    @overload
    def __getitem__(self, key: Union[int, str]) -> Any: ...

    @overload
    def __getitem__(self, key: slice) -> Tuple[Any, ...]: ...

    def __getitem__(self, key):
        if isinstance(key, str):
            return self[self.position(key)]
        return tuple.__getitem__(self, key)

    def __contains__(self, item: object) -> bool:
        if isinstance(item, str):
            return bool(self._positions(item))
        return tuple.__contains__(self, item)

    def _positions(self, label):
        found = [k for k, node in enumerate(self) if node.label == label]
        return found or [k for k, node in enumerate(self) if node.name == label]

    def position(self, label: str) -> int:
        """The position of the child labelled (or named) `label`; KeyError where none or several are."""
        found = self._positions(label)
        if len(found) == 1:
            return found[0]
        if not found:
            raise KeyError("no %s is labelled %r (labels: %s)"
                           % (self._kind, label, ", ".join(repr(node.label) for node in self[:20]) or "none"))
        raise KeyError("%d %s are labelled %r, at positions %s: index them by position"
                       % (len(found), self._PLURALS.get(self._kind, self._kind), label,
                          ", ".join(str(k) for k in found)))

    def labels(self) -> Tuple[str, ...]:
        """The children's labels, in order."""
        return tuple(node.label for node in self)


_KINDS = {plural: kind for kind, plural in Nodes._PLURALS.items()}  # a level of the tree -> its kind of node


class _Children:
    """A container of the tree (Recording.groups, Group.series, Series.sweeps, Sweep.traces): the children of its
    holder as Nodes, made from the recording's tree view on first use, once, under the recording's lock. Any use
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
        return Nodes([make(rec, index, info, parent) for index, info in enumerate(infos)], _KINDS[self._level])


class _Holder:
    """len(), iteration and indexing (by position or label) over the children of a holder (its container
    ``_children``)."""

    __slots__ = ()

    def __len__(self) -> int:
        return len(self._children)

    def __iter__(self) -> Iterator[Any]:
        return iter(self._children)

    def __getitem__(self, key):
        return self._children[key]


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
    def recording(self) -> Any:
        """The Recording this object belongs to."""
        return self._rec

    @property
    def record(self) -> Any:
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


_SAMPLE_FORMATS = {int(form): form for form in SampleFormat}


def sample_format_of(info):
    """The stored sample format of a trace info (SampleFormat.NONE for a format code that stores nothing)."""
    return _SAMPLE_FORMATS.get(info.format, SampleFormat.NONE)


def info_field(name, doc, kind=float):
    """A property that gives a field of the node's info structure (of type `kind`)."""
    def get(self):
        return getattr(self._values(), name)
    get.__annotations__ = {"return": kind}
    return property(get, doc=doc)


def info_text(name, doc):
    """A property that gives a text field of the node's info structure."""
    def get(self) -> str:
        return _text(getattr(self._values(), name))
    return property(get, doc=doc)
