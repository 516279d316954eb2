"""The series of an NWB file: a response per trace of every sweep, the command of every stimulus channel that drove
one, their data streamed in chunks, and the amplifier's settings in the fields of their types (see _layout for the
rules). A mixin of NwbFile (_file), whose state it shares.

Samples go through in chunks of at most CHUNK values (one buffer per sample type, made once): a sweep of any
length converts in the memory of one chunk, and each chunk is one chunk of the dataset.
"""

import math

import numpy

from .._errors import RecordingError
from .._tiller import SampleFormat
from . import _amplifier, _layout

CHUNK = 1 << 20  # values per chunk of a series' data: 2 MiB of int16 samples, 8 MiB of doubles

STORED_DTYPES = {SampleFormat.INT16: numpy.int16, SampleFormat.INT32: numpy.int32,
                 SampleFormat.FLOAT32: numpy.float32, SampleFormat.FLOAT64: numpy.float64}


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


class SeriesWriter:
    """The series of NwbFile."""

    def _series(self):
        number = 0
        for group in self.groups:
            for series in group.series:
                stimulation = None
                for sweep in series.sweeps:
                    traces = [t for t in sweep.traces if t.length]
                    if len(traces) < len(sweep.traces):
                        self._note(sweep, "traces without samples have no series")
                    if not traces:
                        continue
                    self._sweep_numbers[sweep._indices()] = number
                    if stimulation is None:
                        stimulation = sweep.stimulation or series.label
                    responses = [self._response(t, number, stimulation) for t in traces]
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

    def _response(self, trace, number, stimulation):
        w, sweep = self.w, trace.sweep
        kind, unit = _layout.response_type(trace)
        electrode = self.electrodes[(sweep.series.group.index, _layout.amplifier_channel(trace))]
        response = _Response(trace, self.names.response(trace), electrode)
        group = w.group(self.acquisition, response.name)
        fmt = trace.sample_format
        description = "Series %r, sweep %d, trace %r (%s)" % (sweep.series.label, sweep.index + 1, trace.label,
                                                              _layout.mode_text(trace.mode))
        if self.exact or fmt not in STORED_DTYPES:
            dtype, conversion = numpy.float64, 1.0
            fill = lambda start, out: sweep.load(trace.index, start=start, count=len(out), out=out)  # noqa: E731
            description += "; the library's values in %s" % unit
            if fmt not in STORED_DTYPES:
                description += " (its format code stores no samples: zeros)"
        else:
            dtype, conversion = STORED_DTYPES[fmt], trace.data_scale
            fill = lambda start, out: sweep.stored(trace.index, start=start, count=len(out), out=out)  # noqa: E731
            description += "; the stored %s samples, times conversion in %s" % (fmt.name.lower(), unit)
        description += "; stored zero offset %r %s (not applied: the loads apply none)" % (trace.zero_offset, unit)
        if trace.length < trace.sample_count:
            description += "; the data file ends after %d of its %d samples" % (trace.length, trace.sample_count)
            self._note(sweep, "traces that the data file cuts short have the samples it holds")
        attributes = self.typed(response.path, kind, description=description, comments=self._comments(kind),
                                stimulus_description=stimulation, sweep_number=numpy.uint32(number))
        w.attributes(group, attributes)
        resolution = trace.data_scale if fmt in (SampleFormat.INT16, SampleFormat.INT32) else -1.0
        self._data(group, trace.length, dtype, fill,
                   {"conversion": float(conversion), "offset": 0.0, "resolution": float(resolution), "unit": unit})
        self._timing(group, sweep, trace.x_start, trace.x_interval)
        w.link(group, "electrode", electrode)
        self._amplifier_fields(group, kind, trace,
                               self.states.of(sweep.series, _layout.amplifier_channel(trace)))
        self.responses.append(response)
        return response

    @staticmethod
    def _comments(kind):
        if kind == "PatchClampSeries":
            return "Not the clamp's response (a monitor beside it, or a trace whose unit or mode names no clamp)."
        return "no comments"

    def _timing(self, group, sweep, x_start, interval):
        if not (math.isfinite(interval) and interval > 0):
            raise ValueError("%s: a sampling interval of %r s is no rate (a damaged record)" % (
                self.names.sweep(sweep), interval))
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
            voltage_clamp = any(_layout.voltage_clamped(r.trace) for r in driven)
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
