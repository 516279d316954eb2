// The walk of tests/walk/tiller_walk.cpp through the JavaScript library: the same lines, byte for byte (every
// field of the tree, the marker times, every load as its status, count and FNV-1a digest, each sweep's stimulus),
// so that the library's output can be compared with the native build's. The native walk's lines of statuses that
// the library gives as exceptions only (IGNORED_KEYS) are left out of the comparison.

import { lib } from './library.js';

const { SAMPLE_FORMATS, MODES } = lib;
const modeCode = (mode) => (MODES.includes(mode) ? MODES.indexOf(mode) : Number(mode));

const FORMAT_CODES = Object.fromEntries(Object.entries(SAMPLE_FORMATS).map(([code, name]) => [name, Number(code)]));
const FORMAT_NUMBERS = { PATCHMASTER_BUNDLE: 1, PATCHMASTER_FILES: 2, PULSE: 3 };

const scratch = new DataView(new ArrayBuffer(8));
function hexBits(value) {
  scratch.setFloat64(0, value, true);
  return scratch.getBigUint64(0, true).toString(16).padStart(16, '0');
}

// FNV-1a over bytes, 64 bits wide, in two 32-bit halves (its prime is 2^40 + 0x1b3).
export function digest(bytes) {
  let hi = 0xcbf29ce4;
  let lo = 0x84222325;
  for (let k = 0; k < bytes.length; k += 1) {
    lo = (lo ^ bytes[k]) >>> 0;
    const product = lo * 0x1b3;
    const low = product >>> 0;
    hi = (Math.imul(hi, 0x1b3) + (product - low) / 4294967296 + (lo << 8)) >>> 0;
    lo = low;
  }
  return hi.toString(16).padStart(8, '0') + lo.toString(16).padStart(8, '0');
}

function bytesOf(array) {
  return new Uint8Array(array.buffer, array.byteOffset, array.byteLength);
}

class Lines {
  constructor() {
    this.lines = [];
  }

  add(line) {
    this.lines.push(line);
  }

  bits(key, values) {
    this.add(`${key} ${(Array.isArray(values) ? values : [values]).map(hexBits).join(' ')}`);
  }

  text(key, text) {
    this.add(`${key} "${text}"`);
  }

  toBuffer() {
    return Buffer.from(this.lines.map((line) => `${line}\n`).join(''), 'latin1');
  }
}

// A load's line: its status, what it wrote and the digest of those bytes.
async function load(out, key, run, width) {
  let status = 0;
  let result;
  try {
    result = await run();
  } catch (error) {
    if (error.code === undefined) throw error;
    status = error.code;
    result = error.partial || new Float64Array(0);
  }
  out.add(`${key} s:${status} n:${result.length / width} h:${digest(bytesOf(result))}`);
}

// The marker times under each time base, as `key`_status and `key`s lines.
function markerLines(out, key, rec, where) {
  for (let timeBase = 0; timeBase < 4; timeBase += 1) {
    try {
      const times = rec.markers({ ...where, timeBase });
      out.add(`${key}_status 0`);
      out.bits(`${key}s`, times);
    } catch (error) {
      if (error.code === undefined) throw error;
      out.add(`${key}_status ${error.code}`);
    }
  }
}

// A sweep's stimulus: its channels, each with its levels, layout, segments and command.
async function stimulusLines(out, rec, sweep) {
  const where = { group: sweep.group, series: sweep.series, sweep: sweep.index };
  let channels = [];
  try {
    channels = rec.stimulusChannels(where);
  } catch (error) {
    if (error.code === undefined) throw error;
  }
  out.add(`stimulus_channels ${channels.length}`);
  for (const channel of channels) {
    out.add('stimulus_channel_info 0');
    out.bits('stimulus_levels', [channel.holding, channel.interval]);
    out.add(`stimulus_layout ${channel.sampleCount} ${channel.segmentCount} ${channel.voltageSegment} `
      + `${channel.flags} ${channel.relative ? 1 : 0}`);
    const one = { ...where, channel: channel.channel };
    try {
      const segments = rec.segments(one);
      out.add(`segments s:0 n:${segments.length}`);
      for (const x of segments) {
        out.bits('segment', [x.start, x.duration, x.levelStart, x.levelEnd]);
        out.add(`segment_layout ${x.firstSample} ${x.sampleCount} ${x.kind === 'RAMP' ? 1 : 0} ${x.stored ? 1 : 0}`);
      }
    } catch (error) {
      if (error.code === undefined) throw error;
      out.add(`segments s:${error.code} n:0`);
    }
    await load(out, 'command', () => rec.stimulus(one), 1);
  }
}

async function walkTrace(out, rec, t, copy) {
  out.add(`trace ${t.group} ${t.series} ${t.sweep} ${t.index}`);
  out.add(`data_offset ${t.dataOffset}`);
  out.bits('values', [t.dataScale, t.zeroOffset, t.xInterval, t.xStart, t.samplingRate, t.range, t.resolution,
    t.bandwidth, t.holding, t.voltage, t.cSlow]);
  out.bits('markers', t.markers);
  out.add(`layout ${t.length} ${t.interleaveSize} ${t.interleaveSkip} `
    + `${FORMAT_CODES[t.sampleFormat]} ${t.sampleWidth} ${t.bigEndian ? 1 : 0} ${modeCode(t.mode)}`);
  out.add(`stim_channel ${t.stimChannel}`);
  out.add('stimulus_channel_status 0');
  out.add(`stimulus_channel ${t.stimulusChannel === null ? -1 : t.stimulusChannel}`);
  out.text('label', t.label);
  out.text('units', `${t.yUnit}/${t.xUnit}/${t.modeLabel}`);
  const where = { group: t.group, series: t.series, sweep: t.sweep, trace: t.index };
  markerLines(out, 'trace_marker', rec, where);
  await load(out, 'values', () => rec.load({ ...where, copy }), 1);
  for (let timeBase = 0; timeBase < 4; timeBase += 1) {
    await load(out, 'points', () => rec.points({ ...where, timeBase, copy }), 2);
  }
  await load(out, 'compressed', () => rec.load({ ...where, compression: 3, factor: 1000, copy }), 1);
  let status = 0;
  let stored;
  try {
    stored = await rec.stored(where);
  } catch (error) {
    if (error.code === undefined) throw error;
    status = error.code;
    stored = error.partial || new Uint8Array(0);
  }
  out.add(`stored s:${status} n:${stored.length} h:${digest(bytesOf(stored))}`);
}

// The walk of one recording, opened by openRecording(), under the name `path` as tiller_walk prints it; with copy
// false, loads give views of the module's memory (each digested before the next load).
export async function walk(path, openRecording, { copy = true } = {}) {
  const out = new Lines();
  out.add(`file ${path}`);
  let rec;
  try {
    rec = await openRecording();
  } catch (error) {
    if (error.code === undefined) throw error;
    out.add(`open ${error.code}`);
    return out.toBuffer();
  }
  out.add('open 0');
  const tree = rec.tree();
  out.bits('time', tree.seconds);
  out.add(`recording ${FORMAT_NUMBERS[tree.format]} ${tree.version} ${tree.groupCount} ${tree.seriesCount} `
    + `${tree.sweepCount} ${tree.traceCount} ${tree.stimulationCount}`);
  out.add(`amplifier_series_count ${tree.amplifierSeriesCount}`);
  out.text('file_name', tree.storedFileName);
  const series = tree.groups.flatMap((group) => group.series);
  const sweeps = series.flatMap((one) => one.sweeps);
  const traces = sweeps.flatMap((sweep) => sweep.traces);
  let firstSeries = 0;
  for (const group of tree.groups) {
    out.add(`group ${group.index} ${group.seriesCount} ${firstSeries}`);
    firstSeries += group.series.length;
    out.bits('group_time', group.seconds);
    out.text('group_label', group.label);
  }
  let firstSweep = 0;
  for (const one of series) {
    out.add(`series ${one.group} ${one.index} ${one.sweepCount} ${one.traceCount} ${firstSweep} ${one.clipping} `
      + `${one.compression} ${modeCode(one.mode)}`);
    firstSweep += one.sweeps.length;
    out.bits('series_values', [one.seconds, one.gain, one.rs, one.offset, one.temperature, one.cSlow,
      one.bandwidth, one.holding, one.samplingRate]);
    out.text('series_name', one.label);
    out.text('series_mode', one.modeLabel);
  }
  let firstTrace = 0;
  for (const sweep of sweeps) {
    out.add(`sweep ${sweep.group} ${sweep.series} ${sweep.index} ${sweep.traceCount} ${firstTrace} ${sweep.number} `
      + `${sweep.stimIndex}`);
    firstTrace += sweep.traces.length;
    out.bits('sweep_values', [sweep.seconds, sweep.temperature]);
    out.bits('sweep_stored_markers', sweep.markers);
    markerLines(out, 'sweep_marker', rec, { group: sweep.group, series: sweep.series, sweep: sweep.index });
    out.text('sweep_label', `${sweep.label}/${sweep.name}`);
    await stimulusLines(out, rec, sweep);
  }
  for (const trace of traces) await walkTrace(out, rec, trace, copy);
  rec.close();
  return out.toBuffer();
}

// Keys of native lines the library's walk does not print: whether the stimulus channels could be counted (the
// library gives a sweep without them as none).
export const IGNORED_KEYS = ['stimulus_channels_status'];

// The native walk's output split into its files: path -> the bytes of that file's lines.
export function splitByFile(buffer) {
  const text = buffer.toString('latin1');
  const files = new Map();
  for (const block of text.split(/^(?=file )/m)) {
    if (!block) continue;
    const path = block.slice(5, block.indexOf('\n'));
    const kept = block.split('\n').filter((line) => !IGNORED_KEYS.includes(line.split(' ')[0])).join('\n');
    files.set(path, Buffer.from(kept, 'latin1'));
  }
  return files;
}
