"""One NWB file of one or more groups of an open recording: the file's header, devices and electrodes, a series
per trace and per command, the icephys tables, markers and stimulus segments, and the cached specification.

Samples go through in chunks of at most CHUNK values (one buffer per sample type, made once): a sweep of any
length converts in the memory of one chunk, and each chunk is one chunk of the dataset.
"""

import datetime
import hashlib
import json
import math
import os
import uuid

import numpy

from .. import _tiller
from .._errors import RecordingError
from .._recording import days_to_datetime
from .._tiller import SampleFormat
from . import _amplifier, _layout, _metadata
from ._hdf5 import REFERENCE, SERIES_RANGE, Writer

NWB_VERSION = "2.6.0"
CHUNK = 1 << 20  # values per chunk of a series' data: 2 MiB of int16 samples, 8 MiB of doubles

_SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "schema", "cached.json")
_STORED_DTYPES = {SampleFormat.INT16: numpy.int16, SampleFormat.INT32: numpy.int32,
                  SampleFormat.FLOAT32: numpy.float32, SampleFormat.FLOAT64: numpy.float64}
_SEGMENT_CLASSES = {0: "constant", 1: "ramp"}


def cached_specifications():
    """{namespace: {"version": ..., "texts": {name: JSON text}}}: what /specifications holds."""
    with open(_SCHEMA, encoding="utf-8") as f:
        return json.load(f)


def identifier(rec, groups, per):
    """The file's identifier: a UUID made from the recording's content (its size, the pulse tree's root and every
    record of the groups as the tree lists them) and the groups it holds, the same whenever it is converted."""
    digest = hashlib.sha256()
    digest.update(b"fenwick.nwb %s %s" % (per.encode(), os.path.getsize(rec.path).to_bytes(8, "little")))
    digest.update(rec.root)
    tree = rec._tree
    for group in groups:
        info = tree.groups[group.index]
        digest.update(group.index.to_bytes(4, "little") + bytes(info))
        for s in tree.series[info.first_series:info.first_series + info.series_count]:
            digest.update(bytes(s))
            for w in tree.sweeps[s.first_sweep:s.first_sweep + s.sweep_count]:
                digest.update(bytes(w))
                digest.update(b"".join(bytes(t) for t in tree.traces[w.first_trace:w.first_trace + w.trace_count]))
    return str(uuid.UUID(bytes=digest.digest()[:16], version=4))


def start_datetime(seconds, zone):
    """A stored time as a timezone-aware datetime to the microsecond (the package's datetimes are whole seconds)."""
    whole = math.floor(seconds)
    base = days_to_datetime(_tiller.functions()["tiller_date_time"](float(whole)))
    moment = base + datetime.timedelta(microseconds=round((seconds - whole) * 1e6))
    return moment.astimezone() if zone is None else moment.replace(tzinfo=zone)


class _Response:
    __slots__ = ("trace", "name", "path", "length", "electrode", "stimulus", "row", "channel")

    def __init__(self, trace, name, electrode):
        self.trace = trace
        self.channel = trace.stimulus_channel
        self.name = name
        self.path = "/acquisition/" + name
        self.length = trace.length
        self.electrode = electrode
        self.stimulus = None  # (path, length) of its command where it has one in the table


class NwbFile:
    """Writes the NWB file of `groups` (of one open recording) to `path`."""

    def __init__(self, rec, groups, per, exact, compression, metadata):
        self.rec = rec
        self.groups = groups
        self.per = per
        self.exact = exact
        self.compression = compression
        self.metadata = metadata
        self.names = _layout.Names(groups, per == "recording")
        self.notes = []
        self._without = {}  # why some responses have no stimulus -> the sweeps it applies to
        self.identifier = identifier(rec, groups, per)
        self._buffers = {}
        self._sweep_numbers = {}
        self.responses = []
        self.stimuli = []  # (sweep, channel, path)
        self.electrodes = {}  # (group index, amplifier channel) -> path

    # -- object ids: deterministic, and unique across files since the identifier is part of them
    def object_id(self, path):
        return str(uuid.uuid5(uuid.UUID(self.identifier), path))

    def typed(self, path, neurodata_type, namespace="core", **attributes):
        attributes.update(namespace=namespace, neurodata_type=neurodata_type, object_id=self.object_id(path))
        return attributes

    # -- the whole file
    def write(self, path):
        w = self.w = Writer(path)
        try:
            self._header()
            self._devices_and_electrodes()
            self._series()
            self._tables()
            self._intervals()
            self._general_texts()
            self._specifications()
        finally:
            w.close()

    def _session_seconds(self):
        if self.per == "group":
            seconds = self.groups[0].seconds
        else:
            seconds = self.rec.seconds
        if seconds is None:
            times = [w.seconds for g in self.groups for s in g.series for w in s.sweeps]
            seconds = min(times) if times else 0.0
        return seconds

    def _header(self):
        w, metadata = self.w, self.metadata
        self.session_seconds = self._session_seconds()
        zone = _metadata.zone(metadata["timezone"]) if "timezone" in metadata else None
        start = start_datetime(self.session_seconds, zone)
        self.start = start
        where = ("the time zone %s of the metadata" % metadata["timezone"]) if zone is not None else \
            ("this machine's time zone (%s)" % start.tzname())
        self.notes.append("The recording stores its times as local time without a zone: session_start_time takes "
                          "them to be in %s." % where)
        root = w.root
        w.attributes(root, self.typed("/", "NWBFile", nwb_version=NWB_VERSION))
        w.dataset(root, "identifier", self.identifier)
        label = ", ".join(g.label for g in self.groups)
        description = metadata.get("session_description") or "%s: %s %s" % (
            os.path.basename(self.rec.path), "group" if len(self.groups) == 1 else "groups", label)
        w.dataset(root, "session_description", description)
        w.dataset(root, "session_start_time", start.isoformat())
        w.dataset(root, "timestamps_reference_time", start.isoformat())
        created = datetime.datetime.now(datetime.timezone.utc).astimezone().isoformat()
        w.dataset(root, "file_create_date", [created])
        for name in ("acquisition", "analysis", "processing", "general", "intervals"):
            setattr(self, name, w.group(root, name))
        stimulus = w.group(root, "stimulus")
        self.presentation = w.group(stimulus, "presentation")
        w.group(stimulus, "templates")

    # -- devices and electrodes
    def _devices_and_electrodes(self):
        w = self.w
        devices = w.group(self.general, "devices")
        self.icephys = w.group(self.general, "intracellular_ephys")
        state = next((_amplifier.series_state(s) for g in self.groups for s in g.series
                      if _amplifier.series_state(s) is not None), None)
        description = "The amplifier that recorded the %s recording" % (
            "PatchMaster" if self.rec.library == "fenwick" else "Pulse")
        if state is not None and state.serial:
            description += ": %s, serial number %s" % (state.kind, state.serial)
        device = w.group(devices, "amplifier")
        w.attributes(device, self.typed("/general/devices/amplifier", "Device", description=description,
                                        manufacturer="HEKA"))
        for group in self.groups:
            channels = sorted({_layout.amplifier_channel(t) for s in group.series for sweep in s.sweeps
                               for t in sweep.traces if t.length})
            cell = _metadata.cell_id(self.metadata, group.index + 1, group.label)
            for channel in channels:
                name = self.names.electrode(group, channel)
                path = "/general/intracellular_ephys/" + name
                electrode = w.group(self.icephys, name)
                w.attributes(electrode, self.typed(path, "IntracellularElectrode"))
                w.dataset(electrode, "description", "Amplifier channel %d of group %s" % (channel, group.label))
                w.dataset(electrode, "cell_id", cell)
                first = next((s for s in group.series if len(s.sweeps)), None)
                if first is not None and first.rs > 0 and math.isfinite(first.rs):
                    w.dataset(electrode, "initial_access_resistance", "%.6g ohm (the series resistance of "
                              "series %s)" % (first.rs, first.label))
                w.link(electrode, "device", "/general/devices/amplifier")
                self.electrodes[(group.index, channel)] = path

    # -- series
    def _series(self):
        number = 0
        for group in self.groups:
            for series in group.series:
                state = _amplifier.series_state(series)
                stimulation = None
                for sweep in series.sweeps:
                    traces = [t for t in sweep.traces if t.length]
                    if len(traces) < len(sweep.traces):
                        self._note(sweep, "traces without samples have no series")
                    if not traces:
                        continue
                    self._sweep_numbers[sweep._indices()] = number
                    if stimulation is None:
                        stimulation = _amplifier.stimulation_label(sweep) or series.label
                    responses = [self._response(t, number, stimulation, state) for t in traces]
                    self._commands(sweep, responses, number, stimulation)
                    number += 1
        self.sweep_count = number
        for text, sweeps in self._without.items():
            self.notes.append("%s: %s." % (", ".join(sweeps), text))

    def _note(self, sweep, text):
        self._without.setdefault(text, []).append(self.names.sweep(sweep))

    def _buffer(self, dtype):
        buffer = self._buffers.get(dtype)
        if buffer is None:
            buffer = self._buffers[dtype] = numpy.empty(CHUNK, dtype=dtype)
        return buffer

    def _data(self, parent, length, dtype, fill, attributes):
        """The data dataset of a series: `length` values of dtype, each chunk filled by fill(start, out)."""
        chunk = min(length, CHUNK)
        dataset = self.w.series_data(parent, "data", dtype, length, chunk, self.compression, attributes)
        buffer = self._buffer(numpy.dtype(dtype))
        for start in range(0, length, chunk):
            part = buffer[:min(chunk, length - start)]
            fill(start, part)
            self.w.write(dataset, start, part, whole=len(part) == length)

    def _response(self, trace, number, stimulation, state):
        w, sweep = self.w, trace.sweep
        kind, unit = _layout.response_type(trace)
        electrode = self.electrodes[(sweep.series.group.index, _layout.amplifier_channel(trace))]
        response = _Response(trace, self.names.response(trace), electrode)
        group = w.group(self.acquisition, response.name)
        fmt = trace.sample_format
        description = "Series %r, sweep %d, trace %r (%s)" % (sweep.series.label, sweep.index + 1, trace.label,
                                                              trace.mode)
        if self.exact or fmt not in _STORED_DTYPES:
            dtype, conversion = numpy.float64, 1.0
            fill = lambda start, out: sweep.load(trace.index, start=start, count=len(out), out=out)  # noqa: E731
            description += "; the library's values in %s" % unit
            if fmt not in _STORED_DTYPES:
                description += " (its format code stores no samples: zeros)"
        else:
            dtype, conversion = _STORED_DTYPES[fmt], trace.data_scale
            fill = lambda start, out: sweep.stored(trace.index, start=start, count=len(out), out=out)  # noqa: E731
            description += "; the stored %s samples, times conversion in %s" % (fmt.name.lower(), unit)
        description += "; stored zero offset %r %s (not applied: the loads apply none)" % (trace.zero_offset, unit)
        attributes = self.typed(response.path, kind, description=description, comments=self._comments(kind),
                                stimulus_description=stimulation, sweep_number=numpy.uint32(number))
        w.attributes(group, attributes)
        resolution = trace.data_scale if fmt in (SampleFormat.INT16, SampleFormat.INT32) else -1.0
        self._data(group, trace.length, dtype, fill,
                   {"conversion": float(conversion), "offset": 0.0, "resolution": float(resolution), "unit": unit})
        self._timing(group, sweep, trace.x_start, trace.x_interval)
        w.link(group, "electrode", electrode)
        self._amplifier_fields(group, kind, trace, state)
        self.responses.append(response)
        return response

    @staticmethod
    def _comments(kind):
        if kind == "PatchClampSeries":
            return "Not the clamp's response (a monitor beside it, or a trace whose unit or mode names no clamp)."
        return "no comments"

    def _timing(self, group, sweep, x_start, interval):
        self.w.dataset(group, "starting_time", numpy.float64(sweep.seconds - self.session_seconds + x_start),
                       {"rate": 1.0 / interval, "unit": "seconds"})

    def _amplifier_fields(self, group, kind, trace, state):
        """The amplifier's settings in the fields that the series' type has, where the recording holds them."""
        w = self.w
        series = trace.sweep.series
        fields = []
        if kind == "VoltageClampSeries":
            if state is not None:
                if state.current_gain > 0:
                    fields.append(("gain", state.current_gain, None))
                if state.c_fast > 0:
                    fields.append(("capacitance_fast", state.c_fast, "farads"))
                fields.append(("resistance_comp_correction", 100.0 * state.rs_fraction, "percent"))
            if trace.c_slow > 0:  # C-slow compensates the cell's capacitance
                fields.append(("whole_cell_capacitance_comp", trace.c_slow, "farads"))
            if series.rs > 0 and math.isfinite(series.rs):
                fields.append(("whole_cell_series_resistance_comp", series.rs, "ohms"))
        elif kind == "CurrentClampSeries" and state is not None:
            fields.append(("bias_current", state.holding_current, None))
        for name, value, unit in fields:
            w.dataset(group, name, numpy.float64(value), {"unit": unit} if unit else None)

    def _commands(self, sweep, responses, number, stimulation):
        """The command of each stimulus channel that drove one of the sweep's responses."""
        channels = sorted({r.channel for r in responses if r.channel is not None})
        if len(channels) < len({r.channel for r in responses}):
            self._note(sweep, "the records name no stimulus channel for some traces, which have no stimulus%s" % (
                self._why_not(sweep)))
        for channel in channels:
            driven = [r for r in responses if r.channel == channel]
            try:
                length = sweep.stimulus_length(channel)
            except RecordingError as e:
                self._note(sweep, "the command of stimulus channel %d is not rebuilt, so its responses have no "
                                  "stimulus (%s)" % (channel + 1, e.message))
                continue
            voltage_clamp = any(r.trace.recording_mode in _layout.VOLTAGE_CLAMP_MODES for r in driven)
            self._command(sweep, channel, length, driven, number, stimulation, voltage_clamp)

    @staticmethod
    def _why_not(sweep):
        """Why the sweep's only command is not rebuilt either, where it has one (a Pulse data set's)."""
        try:
            if sweep.stimulus_channels == 1:
                sweep.stimulus_length(0)
        except RecordingError as e:
            return " (and the sweep's command is not rebuilt: %s)" % e.message
        return ""

    def _command(self, sweep, channel, length, driven, number, stimulation, voltage_clamp):
        w = self.w
        name = self.names.stimulus(sweep, channel)
        path = "/stimulus/presentation/" + name
        group = w.group(self.presentation, name)
        description = "The command of stimulus channel %d in sweep %d of series %r, rebuilt from the stimulus " \
                      "tree" % (channel + 1, sweep.index + 1, sweep.series.label)
        if voltage_clamp:
            kind, unit = "VoltageClampStimulusSeries", "volts"
            attributes = self.typed(path, kind, description=description, comments="no comments",
                                    stimulus_description=stimulation, sweep_number=numpy.uint32(number))
        else:
            stored = _amplifier.dac_unit(sweep, channel)
            kind, unit = "TimeSeries", stored or "unknown"
            attributes = self.typed(path, kind, description=description + (
                "; in the unit the channel stores (%r), which the records do not establish for a current-clamp "
                "command: not a CurrentClampStimulusSeries" % stored),
                comments="no comments")
        w.attributes(group, attributes)
        info = sweep.stimulus_channel(channel)
        if length <= CHUNK:
            fill = lambda start, out: sweep.stimulus(channel, out=out)  # noqa: E731
        else:
            segments = sweep.stimulus_segments(channel)
            fill = lambda start, out: _render(segments, info.interval, start, out)  # noqa: E731
        self._data(group, length, numpy.float64, fill,
                   {"conversion": 1.0, "offset": 0.0, "resolution": -1.0, "unit": unit})
        first = sweep.traces[0]
        self._timing(group, sweep, first.x_start, info.interval)
        if voltage_clamp:
            w.link(group, "electrode", driven[0].electrode)
        self.stimuli.append((sweep, channel, path, length))
        for response in driven:
            same_start = response.trace.x_start == first.x_start
            if voltage_clamp and response.length == length and same_start:
                response.stimulus = (path, length)

    # -- the icephys tables
    def _table(self, parent, name, path, neurodata_type, description, columns, count, namespace="core"):
        """A DynamicTable of `count` rows: columns is a list of (name, write(table group, name))."""
        w = self.w
        group = w.group(parent, name)
        w.attributes(group, self.typed(path, neurodata_type, namespace, description=description,
                                       colnames=[c for c, _ in columns]))
        w.dataset(group, "id", numpy.arange(count, dtype=numpy.int64),
                  self.typed(path + "/id", "ElementIdentifiers", "hdmf-common"))
        for column, write in columns:
            write(group, column)
        return group

    def _column(self, path, values, description, neurodata_type="VectorData", namespace="hdmf-common", **more):
        def write(group, name):
            self.w.dataset(group, name, values, self.typed(path + "/" + name, neurodata_type, namespace,
                                                            description=description, **more))
        return write

    def _ragged(self, path, name, rows, table, description):
        """A DynamicTableRegion column of row lists and its VectorIndex."""
        flat = numpy.array([k for row in rows for k in row], dtype=numpy.int64)
        ends = numpy.cumsum([len(row) for row in rows])
        index_type = numpy.min_scalar_type(int(ends[-1]) if len(ends) else 0)
        index_type = index_type if index_type.kind == "u" else numpy.dtype(numpy.uint8)

        def write_index(group, index_name):
            self.w.dataset(group, index_name, ends.astype(index_type),
                           self.typed(path + "/" + index_name, "VectorIndex", "hdmf-common",
                                      description="Index of " + name, target=self.w.reference(path + "/" + name)))
        return [(name, self._column(path, flat, description, "DynamicTableRegion", table=self.w.reference(table))),
                (name + "_index", write_index)]

    def _tables(self):
        if not self.responses:
            return
        w, base = self.w, "/general/intracellular_ephys/"
        recordings = base + "intracellular_recordings"
        n = len(self.responses)
        group = w.group(self.icephys, "intracellular_recordings")
        w.attributes(group, self.typed(
            recordings, "IntracellularRecordingsTable",
            description="A table to group together a stimulus and response from a single electrode and a single "
                        "simultaneous recording and for storing metadata about the intracellular recording.",
            colnames=[], categories=["electrodes", "stimuli", "responses"]))
        w.dataset(group, "id", numpy.arange(n, dtype=numpy.int64),
                  self.typed(recordings + "/id", "ElementIdentifiers", "hdmf-common"))
        electrodes = [w.reference(r.electrode) for r in self.responses]
        stimuli = numpy.array([(0, r.stimulus[1], w.reference(r.stimulus[0])) if r.stimulus else
                               (-1, -1, w.reference(r.path)) for r in self.responses], dtype=SERIES_RANGE)
        responses = numpy.array([(0, r.length, w.reference(r.path)) for r in self.responses], dtype=SERIES_RANGE)
        parts = (("electrodes", "IntracellularElectrodesTable",
                  "Table for storing intracellular electrode related metadata.", "electrode",
                  numpy.array(electrodes, dtype=REFERENCE), "VectorData", "hdmf-common",
                  "The electrode of each recording"),
                 ("stimuli", "IntracellularStimuliTable", "Table for storing intracellular stimulus related metadata.",
                  "stimulus", stimuli, "TimeSeriesReferenceVectorData", "core",
                  "The command of each recording ((-1, -1) where it has none)"),
                 ("responses", "IntracellularResponsesTable",
                  "Table for storing intracellular response related metadata.", "response", responses,
                  "TimeSeriesReferenceVectorData", "core", "The response of each recording"))
        for name, kind, text, column, values, column_type, namespace, column_text in parts:
            path = recordings + "/" + name
            self._table(group, name, path, kind, text,
                        [(column, self._column(path, values, column_text, column_type, namespace))], n)
        for row, response in enumerate(self.responses):
            response.row = row
        # one row per sweep, one per series
        by_sweep, by_series = {}, {}
        for response in self.responses:
            sweep = response.trace.sweep
            by_sweep.setdefault(sweep._indices(), []).append(response.row)
        sweeps = list(by_sweep)
        for k, indices in enumerate(sweeps):
            by_series.setdefault(indices[:2], []).append(k)
        simultaneous = base + "simultaneous_recordings"
        self._table(self.icephys, "simultaneous_recordings", simultaneous, "SimultaneousRecordingsTable",
                    "The recordings of each sweep, one row per sweep (its row is the sweep_number of its series)",
                    self._ragged(simultaneous, "recordings", list(by_sweep.values()), recordings,
                                 "The rows of the sweep's recordings"), len(sweeps))
        series_keys = list(by_series)
        stimulus_types = [self._stimulus_type(key) for key in series_keys]
        sequential = base + "sequential_recordings"
        self._table(self.icephys, "sequential_recordings", sequential, "SequentialRecordingsTable",
                    "The sweeps of each series, one row per series",
                    self._ragged(sequential, "simultaneous_recordings", list(by_series.values()), simultaneous,
                                 "The rows of the series' sweeps") +
                    [("stimulus_type", self._column(sequential, stimulus_types, "The series' stimulation"))],
                    len(series_keys))
        self._repetitions(series_keys, sequential)

    def _stimulus_type(self, key):
        g, s = key
        series = self.rec.groups[g].series[s]
        return _amplifier.stimulation_label(series.sweeps[0]) or series.label

    def _repetitions(self, series_keys, sequential):
        repetitions = self.metadata.get("repetitions")
        if not repetitions:
            return
        rows = []
        for repetition in repetitions:
            row = []
            for number in repetition:
                if not (isinstance(number, int) and 1 <= number <= len(series_keys)):
                    raise ValueError("metadata 'repetitions': series %r is not one of the file's %d series" % (
                        number, len(series_keys)))
                row.append(number - 1)
            rows.append(row)
        path = "/general/intracellular_ephys/repetitions"
        self._table(self.icephys, "repetitions", path, "RepetitionsTable", "Series that repeat one protocol",
                    self._ragged(path, "sequential_recordings", rows, sequential, "The rows of the series"),
                    len(rows))
        conditions = self.metadata.get("experimental_conditions")
        if not conditions:
            return
        names, rows_of = [], []
        for name, numbers in conditions.items():
            if not all(isinstance(k, int) and 1 <= k <= len(rows) for k in numbers):
                raise ValueError("metadata 'experimental_conditions' %r: repetitions count from 1 to %d" % (
                    name, len(rows)))
            names.append(str(name))
            rows_of.append([k - 1 for k in numbers])
        path = "/general/intracellular_ephys/experimental_conditions"
        self._table(self.icephys, "experimental_conditions", path, "ExperimentalConditionsTable",
                    "Repetitions under one experimental condition",
                    self._ragged(path, "repetitions", rows_of, "/general/intracellular_ephys/repetitions",
                                 "The rows of the repetitions") +
                    [("condition", self._column(path, names, "The condition's name"))], len(names))

    # -- markers and stimulus segments
    def _intervals(self):
        self._markers()
        self._segments()

    def _intervals_table(self, name, description, starts, stops, columns):
        path = "/intervals/" + name
        self._table(self.intervals, name, path, "TimeIntervals", description,
                    [("start_time", self._column(path, numpy.array(starts, dtype=numpy.float64), "Start (s)")),
                     ("stop_time", self._column(path, numpy.array(stops, dtype=numpy.float64), "Stop (s)"))] +
                    [(column, self._column(path, values, text)) for column, values, text in columns], len(starts))

    def _markers(self):
        if self.rec.library != "fenwick":
            return
        times, labels, numbers = [], [], []
        previous = self.rec.time_base
        self.rec.time_base = 3  # marker times counted from their sweep's start
        try:
            for indices, number in self._sweep_numbers.items():
                g, s, k = indices
                sweep = self.rec.groups[g].series[s].sweeps[k]
                start = sweep.seconds - self.session_seconds
                for j, marker in enumerate(sweep.markers):
                    if marker != 0.0:
                        times.append(start + marker)
                        labels.append("sweep marker %d" % (j + 1))
                        numbers.append(number)
                for trace in sweep.traces:
                    for j, marker in enumerate(trace.markers):
                        if marker != 0.0:
                            times.append(start + marker)
                            labels.append("%s marker %d" % (trace.label, j + 1))
                            numbers.append(number)
        finally:
            self.rec.time_base = previous
        if times:
            self._intervals_table("markers", "The sweep and trace markers that are set (start = stop)", times, times,
                                  [("marker", labels, "Which marker"),
                                   ("sweep_number", numpy.array(numbers, dtype=numpy.uint32), "Its sweep")])

    def _segments(self):
        by_series = {}
        for sweep, channel, path, length in self.stimuli:
            by_series.setdefault(sweep.series, []).append((sweep, channel))
        for series, commands in by_series.items():
            rows = {"start": [], "stop": [], "class": [], "level_start": [], "level_end": [], "stored": [],
                    "channel": [], "sweep": []}
            for sweep, channel in commands:
                start = sweep.seconds - self.session_seconds + sweep.traces[0].x_start
                for segment in sweep.stimulus_segments(channel):
                    rows["start"].append(start + segment.start)
                    rows["stop"].append(start + segment.start + segment.duration)
                    rows["class"].append(_SEGMENT_CLASSES.get(int(segment.segment_class), "other"))
                    rows["level_start"].append(segment.level_start)
                    rows["level_end"].append(segment.level_end)
                    rows["stored"].append(int(segment.stored))
                    rows["channel"].append(channel + 1)
                    rows["sweep"].append(self._sweep_numbers[sweep._indices()])
            if rows["start"]:
                self._intervals_table(
                    "stimulus_segments_" + self.names.series(series),
                    "The stimulus segments of series %r, sweep by sweep, stored or not" % series.label,
                    rows["start"], rows["stop"],
                    [("segment_class", rows["class"], "constant or ramp"),
                     ("level_start", numpy.array(rows["level_start"]), "The level at its start"),
                     ("level_end", numpy.array(rows["level_end"]), "The level at its end"),
                     ("stored", numpy.array(rows["stored"], dtype=numpy.uint8), "1 where the traces record it"),
                     ("channel", numpy.array(rows["channel"], dtype=numpy.uint32), "Stimulus channel, from 1"),
                     ("sweep_number", numpy.array(rows["sweep"], dtype=numpy.uint32), "Its sweep")])

    # -- general
    def _general_texts(self):
        w, metadata, general = self.w, self.metadata, self.general
        for key in ("institution", "lab", "experiment_description", "session_id", "protocol"):
            if metadata.get(key):
                w.dataset(general, key, metadata[key])
        for key in ("experimenter", "keywords"):
            values = _metadata.names(metadata, key)
            if values:
                w.dataset(general, key, values)
        subject = metadata.get("subject")
        if subject:
            group = w.group(general, "subject")
            w.attributes(group, self.typed("/general/subject", "Subject"))
            for key, value in subject.items():
                w.dataset(group, key, str(value))
        notes = list(self.notes)
        if metadata.get("notes"):
            notes.insert(0, metadata["notes"])
        mode = "the library's values (float64, conversion 1)" if self.exact else \
            "the stored samples, with conversion the trace's data scale and offset 0"
        notes.append("Converted by fenwick.nwb from %s: the data are %s." % (os.path.basename(self.rec.path), mode))
        w.dataset(general, "notes", "\n".join(notes))

    def _specifications(self):
        w = self.w
        specifications = w.group(w.root, "specifications")
        for namespace, cached in cached_specifications().items():
            group = w.group(w.group(specifications, namespace), cached["version"])
            for name, text in cached["texts"].items():
                w.dataset(group, name, text)
        w.attributes(w.root, {".specloc": w.reference("/specifications")})


def _render(segments, interval, start, out):
    """Values start .. start + len(out) - 1 of a command, made from its segments as the library makes them:
    a constant segment's level on its samples, a ramp's level at each sample's time on its line."""
    stop = start + len(out)
    for segment in segments:
        first, count = segment.first_sample, segment.sample_count
        if not segment.stored:
            break
        a, b = max(first, start), min(first + count, stop)
        if a >= b:
            continue
        if int(segment.segment_class) == 1:
            times = numpy.arange(a, b, dtype=numpy.uint64).astype(numpy.float64) * interval - segment.start
            fraction = numpy.clip(times / segment.duration, 0.0, 1.0)
            out[a - start:b - start] = segment.level_start + (segment.level_end - segment.level_start) * fraction
        else:
            out[a - start:b - start] = segment.level_end
