"""The tables of an NWB file: the icephys tables (a row per response, per sweep, per series, and the repetitions and
conditions that metadata asks for), the markers and the stimulus segments. A mixin of NwbFile (_file), whose state
it shares; every table is a DynamicTable of columns written whole.
"""

import numpy

from ._hdf5 import REFERENCE, SERIES_RANGE

_SEGMENT_CLASSES = {0: "constant", 1: "ramp"}


class TablesWriter:
    """The tables of NwbFile."""

    def _table(self, parent, name, path, neurodata_type, description, columns, count, namespace="core"):
        """A DynamicTable of `count` rows: columns is a list of (name, write(table group, name)); colnames leaves
        out the VectorIndex columns ("<column>_index")."""
        w = self.w
        group = w.group(parent, name)
        w.attributes(group, self.typed(path, neurodata_type, namespace, description=description,
                                       colnames=[c for c, _ in columns if not c.endswith("_index")]))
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
        return series.sweeps[0].stimulation or series.label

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
