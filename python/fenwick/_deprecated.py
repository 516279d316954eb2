"""Names that version 1.2 replaced: they keep working for one minor version, with a DeprecationWarning, and go in
1.3 (python/README.md lists them with their replacements)."""

import warnings

REMOVED_IN = "1.3"


def warn(old, new, stacklevel=3):
    warnings.warn("%s is deprecated and goes in version %s: use %s" % (old, REMOVED_IN, new), DeprecationWarning,
                  stacklevel=stacklevel)


def alias(cls_name, old, new, doc=None):
    """A read-only property `old` that warns and gives property `new` of the same object."""
    def get(self):
        warn("%s.%s" % (cls_name, old), "%s.%s" % (cls_name, new))
        return getattr(self, new)
    return property(get, doc=doc or "Deprecated since 1.2: use ``%s``." % new)


class Length(int):
    """A number of values (the property ``length`` of groups, series and sweeps) that can still be called as the
    method ``length(trace)`` of versions before 1.2 (deprecated: use ``.traces[trace].length``)."""

    def __new__(cls, value, owner, per_trace):
        length = int.__new__(cls, value)
        length._owner = owner
        length._per_trace = per_trace
        return length

    def __call__(self, trace=0):
        warn("%s.length(trace)" % type(self._owner).__name__,
             "the property length (of trace 0) or .traces[trace].length")
        return self._per_trace(trace)

    def __repr__(self):
        return int.__repr__(self)

    __str__ = __repr__

    def __reduce__(self):
        return (int, (int(self),))
