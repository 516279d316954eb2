// The tree of a recording as plain objects: Tiller's info structures (tiller.h) under the names that the Python
// package gives the same values, in camelCase (x_interval is xInterval, c_slow cSlow), with indices from 0. UNITS
// gives the unit of every number that has one, as the recordings store it.

export const FORMATS = { 1: 'PATCHMASTER_BUNDLE', 2: 'PATCHMASTER_FILES', 3: 'PULSE' };
export const SAMPLE_FORMATS = { 0: 'INT16', 1: 'INT32', 2: 'FLOAT32', 3: 'FLOAT64', 255: 'NONE' };
// The recording modes 0 to 8, by the names of the Python package's RecordingMode.
export const MODES = ['INSIDE_OUT', 'CELL_ATTACHED', 'OUTSIDE_OUT', 'WHOLE_CELL', 'C_CLAMP', 'V_CLAMP', 'NO_REC',
  'TEST_INTERNAL', 'TEST_EXTERNAL'];
const VOLTAGE_CLAMP = new Set([0, 1, 2, 3, 5]);

// Units as the files store the quantities; "yUnit" stands for the trace's own unit of values. Holding levels,
// voltages and stimulus levels are volts in the voltage-clamp modes (voltageClamp); the files give them no unit in
// current clamp.
export const UNITS = Object.freeze({
  recording: { seconds: 's' },
  group: { seconds: 's' },
  series: {
    seconds: 's', gain: 'mV/pA', rs: 'Ω', temperature: '°C', cSlow: 'F', bandwidth: 'Hz', holding: 'V',
    samplingRate: 'Hz',
  },
  sweep: { seconds: 's', temperature: '°C', markers: 's', duration: 's', zeroOffset: 'yUnit' },
  trace: {
    dataOffset: 'byte', dataScale: 'yUnit', zeroOffset: 'yUnit', xInterval: 's', xStart: 's', samplingRate: 'Hz',
    range: 'yUnit', resolution: 'yUnit', bandwidth: 'Hz', holding: 'V', voltage: 'V', cSlow: 'F', markers: 's',
    duration: 's', interleaveSize: 'byte', interleaveSkip: 'byte', sampleWidth: 'byte',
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

// A stored mode: its name, the acquisition program's name of it (Tiller's text: "Whole-cell"), and whether the
// amplifier clamps the voltage in it.
function modeOf(code, label) {
  return { mode: MODES[code] || String(code), modeLabel: label, voltageClamp: VOLTAGE_CLAMP.has(code) };
}

// The program's version text ("v2x90.5, 09-Apr-2019") as numbers: [2, 90, 5]; null without one.
export function programVersionOf(program) {
  const found = program ? /v?(\d+)x(\d+)(?:\.(\d+))?/.exec(program) : null;
  return found ? found.slice(1).filter((part) => part !== undefined).map(Number) : null;
}

function groupOf(info, days) {
  return {
    index: info.group, label: info.label, seconds: info.time, time: dateOfDays(days),
    seriesCount: info.series_count, series: [],
  };
}

function seriesOf(info, days) {
  return {
    group: info.group, index: info.series, label: info.name, seconds: info.time, time: dateOfDays(days),
    gain: info.gain, rs: info.rs, offset: info.offset, temperature: info.temperature, cSlow: info.cslow,
    bandwidth: info.bandwidth, holding: info.holding, samplingRate: info.sampling_rate,
    ...modeOf(info.recording_mode, info.mode),
    clipping: info.clipping, compression: info.compression, sweepCount: info.sweep_count,
    traceCount: info.trace_count, xUnit: '', yUnit: '', length: 0, sweeps: [],
  };
}

function sweepOf(info, days, stimulationNames) {
  return {
    group: info.group, series: info.series, index: info.sweep, label: info.label, name: info.name,
    number: info.number, stimIndex: info.stim_index, stimulation: stimulationNames[info.stim_index - 1] || '',
    seconds: info.time, time: dateOfDays(days), temperature: info.temperature, markers: info.markers,
    traceCount: info.trace_count, length: 0, sampleCount: 0, duration: 0, zeroOffset: 0, traces: [],
  };
}

function traceOf(info, stimulusChannel) {
  return {
    group: info.group, series: info.series, sweep: info.sweep, index: info.trace, label: info.label,
    length: info.point_count, sampleCount: info.point_count, duration: info.point_count * info.x_interval,
    xUnit: info.x_unit, yUnit: info.y_unit, xInterval: info.x_interval, xStart: info.x_start,
    samplingRate: info.sampling_rate, dataScale: info.scale, zeroOffset: info.zero_offset, range: info.y_range,
    resolution: info.resolution, bandwidth: info.bandwidth, holding: info.holding, voltage: info.voltage,
    cSlow: info.cslow, markers: info.markers, stimulusChannel: stimulusChannel < 0 ? null : stimulusChannel,
    stimChannel: info.stim_channel, ...modeOf(info.recording_mode, info.mode),
    sampleFormat: SAMPLE_FORMATS[info.format] || 'NONE', sampleWidth: info.sample_width,
    bigEndian: info.big_endian !== 0, dataOffset: info.data_offset, interleaveSize: info.interleave_size,
    interleaveSkip: info.interleave_skip,
  };
}

// The whole tree from the four arrays of tiller_get_tree (C names), the recording's info and what the records
// add: the stimulations' names, the program's version text, the calendar days of every item's time (the
// recording's, then the groups', series' and sweeps') and each trace's stimulus channel (from 0, -1 for none).
export function buildTree(recordingInfo, arrays, { path, program, stimulationNames, days, stimulusChannels }) {
  const root = {
    format: FORMATS[recordingInfo.format] || String(recordingInfo.format),
    version: recordingInfo.version,
    path,
    fileName: path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1),
    storedFileName: recordingInfo.file_name,
    program,
    programVersion: programVersionOf(program),
    seconds: recordingInfo.time,
    time: dateOfDays(days[0]),
    groupCount: recordingInfo.group_count,
    seriesCount: recordingInfo.series_count,
    sweepCount: recordingInfo.sweep_count,
    traceCount: recordingInfo.trace_count,
    stimulationCount: recordingInfo.stimulation_count,
    amplifierSeriesCount: recordingInfo.amplifier_series_count,
  };
  const seriesDays = 1 + arrays.groups.length;
  const sweepDays = seriesDays + arrays.series.length;
  const groups = arrays.groups.map((info, g) => groupOf(info, days[1 + g]));
  const series = arrays.series.map((info, s) => seriesOf(info, days[seriesDays + s]));
  const sweeps = arrays.sweeps.map((info, w) => sweepOf(info, days[sweepDays + w], stimulationNames));
  const traces = arrays.traces.map((info, t) => traceOf(info, stimulusChannels[t]));
  arrays.groups.forEach((info, g) => {
    groups[g].series = series.slice(info.first_series, info.first_series + info.series_count);
  });
  arrays.sweeps.forEach((info, w) => {
    const own = traces.slice(info.first_trace, info.first_trace + info.trace_count);
    Object.assign(sweeps[w], { traces: own });
    if (own.length > 0) {
      Object.assign(sweeps[w], { length: own[0].length, sampleCount: own[0].length, duration: own[0].duration,
        zeroOffset: own[0].zeroOffset });
    }
  });
  arrays.series.forEach((info, s) => {
    const own = sweeps.slice(info.first_sweep, info.first_sweep + info.sweep_count);
    series[s].sweeps = own;
    series[s].length = own.reduce((sum, sweep) => sum + sweep.length, 0);
    const first = own.find((sweep) => sweep.traces.length > 0);
    if (first) Object.assign(series[s], { xUnit: first.traces[0].xUnit, yUnit: first.traces[0].yUnit });
  });
  root.groups = groups;
  return root;
}
