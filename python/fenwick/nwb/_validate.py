"""fenwick.nwb.validate: hdmf's validator against a file's cached schema, on every object against its own
type, and best-practice checks of our own modelled on the NWB inspector's.

hdmf 3.5 validates the children of /acquisition and /stimulus only against the base type of their place (a
VoltageClampSeries is checked as an NWBDataInterface), so the root's validation misses what a series' own type
requires; here every object that names a neurodata_type is validated against that type as well.
"""

import collections
import datetime
import warnings

import h5py
import numpy

Problem = collections.namedtuple("Problem", "location message check")
Problem.__doc__ = "One problem of an NWB file: where (an HDF5 path), what, and which check found it."
Problem.__str__ = lambda self: "%s: %s [%s]" % (self.location, self.message, self.check)


def validate(path):
    """The problems of the NWB file at path (a list of Problem, empty when it is valid)."""
    problems = _schema_problems(path)
    with h5py.File(path, "r") as f:
        problems += _Checks(f).run()
    return problems


# ---- hdmf ---------------------------------------------------------------------------------------------------------

def _schema_problems(path):
    from hdmf.backends.hdf5 import HDF5IO
    from hdmf.build import BuildManager, TypeMap
    from hdmf.validate import ValidatorMap

    from ._schema import empty_catalog

    catalog = empty_catalog()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            HDF5IO.load_namespaces(catalog, path)
        except Exception as e:  # noqa: BLE001 - any failure to read the cache is the file's problem
            return [Problem("/specifications", "the cached schema cannot be read: %s" % e, "schema")]
    if "core" not in catalog.namespaces:
        return [Problem("/specifications", "no cached core namespace", "schema")]
    validators = set(catalog.namespaces)
    core = ValidatorMap(catalog.get_namespace("core"))
    problems = []
    with HDF5IO(path, mode="r", manager=BuildManager(TypeMap(catalog))) as io:
        root = io.read_builder()
        seen = set()
        for builder in _typed_builders(root):
            namespace = builder.attributes.get("namespace")
            neurodata_type = builder.attributes.get("neurodata_type")
            if _text(namespace) not in validators:
                problems.append(Problem(builder.path, "namespace %r is not cached" % (namespace,), "schema"))
                continue
            try:
                # The core namespace's validators know the types of what it includes and their subtypes in core
                # (a DynamicTableRegion of hdmf-common may point to a core table).
                validator = core.get_validator(_text(neurodata_type))
            except ValueError:
                problems.append(Problem(builder.path, "type %r is not in namespace %r" % (neurodata_type, namespace),
                                        "schema"))
                continue
            for error in validator.validate(builder):
                key = (error.location, str(error))
                if key not in seen:
                    seen.add(key)
                    problems.append(Problem(error.location or builder.path, str(error), "schema"))
    return problems


def _typed_builders(builder):
    """Every group and dataset builder under (and with) builder that names a neurodata_type, once each."""
    from hdmf.build import DatasetBuilder, GroupBuilder
    stack, seen = [builder], set()
    while stack:
        item = stack.pop()
        if id(item) in seen:
            continue
        seen.add(id(item))
        if "neurodata_type" in item.attributes:
            yield item
        if isinstance(item, GroupBuilder):
            stack.extend(item.groups.values())
            stack.extend(item.datasets.values())
        elif not isinstance(item, DatasetBuilder):
            continue


def _text(value):
    return value.decode("utf-8") if isinstance(value, bytes) else value


# ---- best practice ------------------------------------------------------------------------------------------------

class _Checks:
    """Checks of our own: what hdmf does not look at, modelled on the inspector's best practices."""

    def __init__(self, f):
        self.f = f
        self.problems = []

    def problem(self, location, message, check):
        self.problems.append(Problem(location, message, check))

    def run(self):
        self._start_time()
        self.f.visititems(self._object)
        self._strings(self.f)
        self._recordings()
        return self.problems

    def _start_time(self):
        for name in ("session_start_time", "timestamps_reference_time"):
            if name not in self.f:
                continue
            text = _text(self.f[name][()])
            try:
                moment = datetime.datetime.fromisoformat(text)
            except (TypeError, ValueError):
                self.problem("/" + name, "%r is not an ISO 8601 time" % (text,), "start_time")
                continue
            if moment.tzinfo is None:
                self.problem("/" + name, "%s has no time zone" % text, "start_time")
            elif moment > datetime.datetime.now(datetime.timezone.utc):
                self.problem("/" + name, "%s lies in the future" % text, "start_time")

    def _object(self, name, item):
        location = "/" + name
        if "/" in name.rsplit("/", 1)[-1]:
            self.problem(location, "a name holds '/'", "names")
        self._strings(item)
        if not isinstance(item, h5py.Group):
            return
        kind = _text(item.attrs.get("neurodata_type", ""))
        if "data" in item and ("starting_time" in item or "timestamps" in item):
            self._series(location, item)
        if "colnames" in item.attrs and "id" in item:
            self._table(location, item, kind)

    def _series(self, location, group):
        data = group["data"]
        if data.size == 0:
            self.problem(location + "/data", "a series without samples", "empty")
        if "unit" not in data.attrs or not _text(data.attrs["unit"]).strip():
            self.problem(location + "/data", "no unit", "units")
        if data.ndim > 1 and data.shape[1] > data.shape[0]:
            self.problem(location + "/data", "time is not the first dimension (shape %s)" % (data.shape,), "time")
        if "starting_time" in group:
            rate = group["starting_time"].attrs.get("rate")
            if rate is None or not numpy.isfinite(rate) or rate <= 0:
                self.problem(location + "/starting_time", "rate %r is not above 0" % (rate,), "rate")
        if "sweep_number" in group.attrs:
            number = group.attrs["sweep_number"]
            if numpy.asarray(number).dtype.kind != "u":
                self.problem(location, "sweep_number %r is not an unsigned integer" % (number,), "sweep_number")

    def _table(self, location, group, kind):
        ids = group["id"][()]
        if len(ids) == 0 and kind != "IntracellularRecordingsTable":
            self.problem(location, "an empty table", "empty")
        if len(numpy.unique(ids)) != len(ids):
            self.problem(location + "/id", "ids repeat", "ids")
        for column in (_text(c) for c in group.attrs["colnames"]):
            if column not in group:
                self.problem(location, "column %r is named but missing" % column, "columns")
            elif _text(group[column].attrs.get("neurodata_type", "")) == "VectorIndex":
                self.problem(location, "colnames names the index %r" % column, "columns")
            elif len(group[column]) != len(ids) and column + "_index" not in group:
                self.problem(location + "/" + column, "%d values for %d rows" % (len(group[column]), len(ids)),
                             "columns")

    def _strings(self, item):
        """Every text is a variable-length UTF-8 string (hdmf reads fixed-length ones without a word)."""
        for name, value in item.attrs.items():
            self._string_type(item.attrs.get_id(name).dtype, "%s@%s" % (item.name, name))
        if isinstance(item, h5py.Dataset):
            self._string_type(item.dtype, item.name)

    def _string_type(self, dtype, location):
        info = h5py.check_string_dtype(dtype)
        if info is not None and (info.length is not None or info.encoding != "utf-8"):
            self.problem(location, "a %s string (%s); NWB texts are variable-length UTF-8" % (
                "fixed-length" if info.length is not None else "variable-length", info.encoding), "strings")
        if dtype.names:
            for field in dtype.names:
                self._string_type(dtype.fields[field][0], location)

    def _recordings(self):
        """Each row's stimulus and response: ranges within their series, and as long as each other."""
        path = "/general/intracellular_ephys/intracellular_recordings"
        if path not in self.f:
            return
        table = self.f[path]
        ranges = {}
        for part, column in (("stimuli", "stimulus"), ("responses", "response")):
            if part in table and column in table[part]:
                ranges[column] = table[part][column][()]
        for column, rows in ranges.items():
            for row, (start, count, reference) in enumerate(rows):
                if start == -1 and count == -1:
                    continue
                if not reference:
                    self.problem("%s/%s" % (path, column), "row %d refers to nothing" % row, "references")
                    continue
                data = self.f[reference].get("data")
                length = 0 if data is None else len(data)
                if start < 0 or count < 0 or start + count > length:
                    self.problem("%s/%s" % (path, column), "row %d: samples %d..%d of a series of %d" % (
                        row, start, start + count, length), "references")
        if "stimulus" in ranges and "response" in ranges:
            for row, (stimulus, response) in enumerate(zip(ranges["stimulus"], ranges["response"])):
                if stimulus[0] != -1 and response[0] != -1 and stimulus[1] != response[1]:
                    self.problem(path, "row %d: a stimulus of %d samples for a response of %d" % (
                        row, stimulus[1], response[1]), "stimulus_length")
