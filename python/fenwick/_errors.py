"""Exceptions of the package."""


class RecordingError(Exception):
    """A call into Fenwick or Halyard failed.

    ``code`` is the library's error code (see the libraries' error table; 0 when the library failed without
    storing one), ``message`` its message, ``library`` "fenwick" or "halyard" and ``function`` the export that
    failed. A load that failed part-way keeps what it did load in ``partial`` (otherwise None).
    """

    def __init__(self, code, message, library=None, function=None, partial=None):
        super().__init__(code, message)
        self.code = code
        self.message = message
        self.library = library
        self.function = function
        self.partial = partial

    def __str__(self):
        where = ""
        if self.library:
            where = " (%s%s)" % (self.library, "." + self.function if self.function else "")
        return "code %s: %s%s" % (self.code, self.message, where)


class RecordingBusyError(RecordingError):
    """The library that a recording needs already has another recording open.

    Each library keeps one data file and one set of trees for the whole process, so only one recording per
    library can be open at a time; close the first one (or leave its ``with`` block) before opening the next.
    ``code`` is None.
    """

    def __init__(self, message, library=None):
        super().__init__(None, message, library=library)

    def __str__(self):
        return self.message


class LibraryNotFoundError(OSError):
    """libfenwick or libhalyard could not be found or loaded."""
