"""What batch conversion writes for one recording: NWB files (fenwick.nwb) or NumPy arrays with a JSON table.

A writer writes a recording's outputs into a partial folder, moves them into the recording's output folder when
they are all complete, and says whether complete outputs of the recording as it is now are there already (by the
source hash that each output stores).
"""

import json
import math
import os
import re

from .. import _recording

SOURCE_HASH = "fenwick_source_sha256"  # the SHA-256 of the recording's files (source_hash)
OUTPUTS = "fenwick_outputs"  # the names of all outputs of the recording, each stored in every one
SETTINGS = "fenwick_conversion"  # the options of the conversion, as JSON, defaults included


def _stem(path):
    return os.path.splitext(os.path.basename(path))[0]


def _settings(defaults, options):
    """The options of a conversion with their defaults, as one text: outputs made with others are not kept."""
    return json.dumps(dict(defaults, **options), sort_keys=True, default=str)


class NwbWriter:
    """NWB files of fenwick.nwb.convert (one per group, or one per recording): each stores the source hash and the
    names of the recording's outputs as attributes of its root."""

    OPTIONS = ("per", "exact", "compression", "metadata")

    def check_options(self, options):
        unknown = sorted(set(options) - set(self.OPTIONS))
        if unknown:
            raise TypeError("unknown option(s) of an NWB conversion: %s (it takes %s)"
                            % (", ".join(unknown), ", ".join(self.OPTIONS)))

    def settings(self, options):
        import inspect

        from .. import nwb

        parameters = inspect.signature(nwb.convert).parameters
        return _settings({name: parameters[name].default for name in self.OPTIONS}, options)

    def _names(self, path, folder):
        pattern = re.compile(re.escape(_stem(path)) + r"(_g[0-9]+)?\.nwb")
        try:
            return sorted(name for name in os.listdir(folder) if pattern.fullmatch(name))
        except FileNotFoundError:
            return []

    def existing(self, path, folder, digest, options):
        import h5py

        names, settings = self._names(path, folder), self.settings(options)
        if not names:
            return None
        for name in names:
            try:
                with h5py.File(os.path.join(folder, name), "r") as f:
                    stored, listed, made = (f.attrs.get(key) for key in (SOURCE_HASH, OUTPUTS, SETTINGS))
            except OSError:
                return None
            listed = sorted(_text(n) for n in (listed if listed is not None else []))
            if _text(stored) != digest or listed != names or _text(made) != settings:
                return None
        return [os.path.join(folder, name) for name in names]

    def write(self, path, partial, folder, digest, options):
        import h5py

        from .. import nwb

        made = [os.fspath(m) for m in nwb.convert(path, partial, **options)]
        names, settings = sorted(os.path.basename(m) for m in made), self.settings(options)
        for output in made:
            with h5py.File(output, "r+") as f:
                f.attrs[SOURCE_HASH] = digest
                f.attrs[OUTPUTS] = names
                f.attrs[SETTINGS] = settings
        stale = set(self._names(path, folder)) - set(names)
        for output in made:
            os.replace(output, os.path.join(folder, os.path.basename(output)))
        for name in stale:
            os.remove(os.path.join(folder, name))
        return [os.path.join(folder, name) for name in names]


class NpyWriter:
    """A folder <stem>_npy per recording: g<G>_s<S>_t<T>.npy (indices from 0) for every series and trace, sweeps ×
    samples in float64, NaN after a sweep's end, and table.json: the source, its hash, what each array holds and
    the recording's table. The folder is moved into place whole."""

    TABLE = "table.json"
    DEFAULTS = {"compression": 1, "factor": 1.0}

    def check_options(self, options):
        unknown = sorted(set(options) - set(self.DEFAULTS))
        if unknown:
            raise TypeError("unknown option(s) of an npy conversion: %s (it takes compression, factor)"
                            % ", ".join(unknown))

    def settings(self, options):
        return _settings(self.DEFAULTS, options)

    def _folder(self, path, folder):
        return os.path.join(folder, _stem(path) + "_npy")

    def existing(self, path, folder, digest, options):
        target = self._folder(path, folder)
        try:
            with open(os.path.join(target, self.TABLE)) as f:
                table = json.load(f)
        except (OSError, ValueError):
            return None
        if table.get("source_sha256") != digest or table.get("conversion") != self.settings(options):
            return None
        if not all(os.path.isfile(os.path.join(target, a["file"])) for a in table.get("arrays", [])):
            return None
        return [target]

    def write(self, path, partial, folder, digest, options):
        import numpy

        built = os.path.join(partial, _stem(path) + "_npy")
        os.mkdir(built)
        compression, factor = (dict(self.DEFAULTS, **options)[key] for key in ("compression", "factor"))
        arrays = []
        with _recording.open(path) as rec:
            for group in rec.groups:
                for series in group.series:
                    for trace in range(len(series.traces)):
                        name = "g%d_s%d_t%d.npy" % (group.index, series.index, trace)
                        values = series.array(trace, compression, factor, as_numpy=True)
                        numpy.save(os.path.join(built, name), values)
                        arrays.append(_array_entry(name, group, series, trace, values.shape))
            table = _table_records(rec)
        with open(os.path.join(built, self.TABLE), "w") as f:
            json.dump({"source": path, "source_sha256": digest, "conversion": self.settings(options),
                       "arrays": arrays, "table": table}, f, indent=1, allow_nan=False)
        target = self._folder(path, folder)
        if os.path.exists(target):
            os.replace(target, os.path.join(partial, "replaced"))  # removed with the partial folder
        os.replace(built, target)
        return [target]


def _array_entry(name, group, series, trace, shape):
    first = next((sweep.traces[trace] for sweep in series.sweeps if trace < len(sweep.traces)), None)
    return {"file": name, "group": group.index, "series": series.index, "trace": trace,
            "group_label": group.label, "series_label": series.label,
            "trace_label": None if first is None else first.label,
            "y_unit": None if first is None else first.y_unit,
            "sampling_rate_Hz": None if first is None else _number(first.sampling_rate),
            "shape": list(shape)}


def _table_records(rec):
    from . import _rows

    table = _rows.table(rec)
    return [{key: _plain(value) for key, value in row.items()} for row in table.to_dict("records")]


def _plain(value):
    """A table's value as JSON holds it: numbers, text, ISO times, null for what is missing or infinite."""
    import pandas

    if value is None or (not isinstance(value, (str, bytes)) and pandas.isna(value)):
        return None  # None, NaN, NaT, pandas.NA
    if hasattr(value, "isoformat"):
        return value.isoformat()
    if hasattr(value, "item"):
        value = value.item()  # NumPy scalars
    if isinstance(value, float) and math.isinf(value):
        return None
    return value if isinstance(value, (bool, int, float, str)) else str(value)


def _number(value):
    return None if value is None or math.isnan(value) or math.isinf(value) else float(value)


def _text(value):
    return value.decode("utf-8") if isinstance(value, bytes) else value


WRITERS = {"nwb": NwbWriter(), "npy": NpyWriter()}
