"""One NWB file of one or more groups of an open recording: the file's header, devices and electrodes, its
general texts and the cached schema; the series (_series) and the tables (_tables) are written by the
mixins that NwbFile is made of.
"""

import datetime
import hashlib
import json
import math
import os
import uuid

from .. import _tiller
from .._recording import days_to_datetime
from . import _amplifier, _layout, _metadata
from ._hdf5 import Writer
from ._series import SeriesWriter
from ._tables import TablesWriter

NWB_VERSION = "2.6.0"

_SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "schema", "cached.json")


def cached_schema():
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
    """A stored time as a timezone-aware datetime to the microsecond (the package's datetimes are whole seconds).
    Raises ValueError for a time stamp that is no time (a damaged record)."""
    if not math.isfinite(seconds):
        raise ValueError("the recording's start, %r s, is not a time: an NWB file needs one" % (seconds,))
    whole = math.floor(seconds)
    base = days_to_datetime(_tiller.functions()["tiller_date_time"](float(whole)))
    moment = base + datetime.timedelta(microseconds=round((seconds - whole) * 1e6))
    return moment.astimezone() if zone is None else moment.replace(tzinfo=zone)


class NwbFile(SeriesWriter, TablesWriter):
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
            self._cache_schema()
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
        self.icephys = None  # made with the first electrode: a file without traces has no such group
        self.states = _amplifier.AmplifierStates(self.rec)
        state = self.states.first_with_serial([s for g in self.groups for s in g.series])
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
                if self.icephys is None:
                    self.icephys = w.group(self.general, "intracellular_ephys")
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

    def _cache_schema(self):
        w = self.w
        schema = w.group(w.root, "specifications")
        for namespace, cached in cached_schema().items():
            group = w.group(w.group(schema, namespace), cached["version"])
            for name, text in cached["texts"].items():
                w.dataset(group, name, text)
        w.attributes(w.root, {".specloc": w.reference("/specifications")})


