// The tree of a recording as plain objects: Tiller's info structures (tiller.h) under the names the Python
// package gives the same values, in camelCase, with indices from 0. UNITS gives the unit of every number that has
// one, as the recordings store it.

export const FORMATS = { 1: 'PATCHMASTER_BUNDLE', 2: 'PATCHMASTER_FILES', 3: 'PULSE' };
export const SAMPLE_FORMATS = { 0: 'INT16', 1: 'INT32', 2: 'FLOAT32', 3: 'FLOAT64', 255: 'NONE' };

export const UNITS = Object.freeze({
  recording: { seconds: 's' },
  group: { seconds: 's' },
  series: {
    seconds: 's', gain: 'mV/pA', rs: 'Ω', offset: 'V', temperature: '°C', cslow: 'F', bandwidth: 'Hz',
    holding: 'V', samplingRate: 'Hz',
  },
  sweep: { seconds: 's', temperature: '°C', markers: 's', duration: 's' },
  trace: {
    dataOffset: 'byte', scale: 'yUnit per stored unit', zeroOffset: 'yUnit', interval: 's', xStart: 's',
    samplingRate: 'Hz', yRange: 'yUnit', resolution: 'yUnit', bandwidth: 'Hz', holding: 'V', voltage: 'V',
    cslow: 'F', markers: 's', duration: 's', interleaveSize: 'byte', interleaveSkip: 'byte', sampleWidth: 'byte',
  },
  stimulusChannel: { holding: 'V', interval: 's' },
  segment: { start: 's', duration: 's', levelStart: 'V', levelEnd: 'V' },
});

const MS_PER_DAY = 86400000;
const DAYS_TO_1970 = 25569; // days from 1899-12-30 to 1970-01-01

// A calendar time from days since 1899-12-30 (tiller_date_time), or null for one no Date can hold.
export function dateOfDays(days) {
  const ms = (days - DAYS_TO_1970) * MS_PER_DAY;
  if (!Number.isFinite(ms) || Math.abs(ms) > 8.64e15) return null;
  return new Date(Math.round(ms));
}

function recordingOf(info, dateOf, fileName) {
  return {
    format: FORMATS[info.format] || String(info.format),
    version: info.version,
    fileName,
    storedFileName: info.file_name,
    seconds: info.time,
    time: dateOf(info.time),
    groupCount: info.group_count,
    seriesCount: info.series_count,
    sweepCount: info.sweep_count,
    traceCount: info.trace_count,
    stimulationCount: info.stimulation_count,
    amplifierSeriesCount: info.amplifier_series_count,
  };
}

function groupOf(info, dateOf) {
  return {
    index: info.group, label: info.label, seconds: info.time, time: dateOf(info.time),
    seriesCount: info.series_count, series: [],
  };
}

function seriesOf(info, dateOf) {
  return {
    group: info.group, index: info.series, label: info.name, seconds: info.time, time: dateOf(info.time),
    gain: info.gain, rs: info.rs, offset: info.offset, temperature: info.temperature, cslow: info.cslow,
    bandwidth: info.bandwidth, holding: info.holding, samplingRate: info.sampling_rate, mode: info.mode,
    recordingMode: info.recording_mode, clipping: info.clipping, compression: info.compression,
    sweepCount: info.sweep_count, traceCount: info.trace_count, sweeps: [],
  };
}

function sweepOf(info, dateOf) {
  return {
    group: info.group, series: info.series, index: info.sweep, label: info.label, name: info.name,
    number: info.number, stimIndex: info.stim_index, seconds: info.time, time: dateOf(info.time),
    temperature: info.temperature, markers: info.markers, traceCount: info.trace_count, sampleCount: 0, duration: 0,
    traces: [],
  };
}

function traceOf(info) {
  return {
    group: info.group, series: info.series, sweep: info.sweep, index: info.trace, label: info.label,
    length: info.point_count, duration: info.point_count * info.x_interval, yUnit: info.y_unit, xUnit: info.x_unit,
    interval: info.x_interval, xStart: info.x_start, samplingRate: info.sampling_rate, scale: info.scale,
    zeroOffset: info.zero_offset, yRange: info.y_range, resolution: info.resolution, bandwidth: info.bandwidth,
    holding: info.holding, voltage: info.voltage, cslow: info.cslow, markers: info.markers,
    stimulusChannel: info.stim_channel - 1, mode: info.mode, recordingMode: info.recording_mode,
    sampleFormat: SAMPLE_FORMATS[info.format] || 'NONE', sampleWidth: info.sample_width,
    bigEndian: info.big_endian !== 0, dataOffset: info.data_offset, interleaveSize: info.interleave_size,
    interleaveSkip: info.interleave_skip,
  };
}

// The whole tree from the four arrays of tiller_get_tree (C names) and the recording's info.
export function buildTree(recordingInfo, arrays, dateOf, fileName) {
  const root = recordingOf(recordingInfo, dateOf, fileName);
  const groups = arrays.groups.map((info) => groupOf(info, dateOf));
  const series = arrays.series.map((info) => seriesOf(info, dateOf));
  const sweeps = arrays.sweeps.map((info) => sweepOf(info, dateOf));
  const traces = arrays.traces.map(traceOf);
  arrays.groups.forEach((info, g) => {
    groups[g].series = series.slice(info.first_series, info.first_series + info.series_count);
  });
  arrays.series.forEach((info, s) => {
    series[s].sweeps = sweeps.slice(info.first_sweep, info.first_sweep + info.sweep_count);
  });
  arrays.sweeps.forEach((info, w) => {
    const own = traces.slice(info.first_trace, info.first_trace + info.trace_count);
    sweeps[w].traces = own;
    if (own.length > 0) {
      sweeps[w].sampleCount = own[0].length;
      sweeps[w].duration = own[0].duration;
    }
  });
  root.groups = groups;
  return root;
}
