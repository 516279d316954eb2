// HEKA patch-clamp recordings in JavaScript: Tiller in WebAssembly. PatchMaster recordings (a "DAT2" bundle, or a
// data file with sibling ".pul"/".pgf" files) and the Pulse program's data sets, from bytes, a Blob or File, or in
// Node a path; every value bit for bit what the native libraries give.
//
//   import { open } from 'fenwick';
//   const rec = await open(file, { siblings: [pulFile, pgfFile] });
//   const values = await rec.load({ group: 0, series: 0, sweep: 0, trace: 0 });   // a Float64Array
//
// See tiller.d.ts for every function, its arguments and its units.

import { RecordingError, errorClassOf, NotFoundError } from './errors.js';
import { isNode, sharedModule } from './module.js';
import { sourceOf } from './sources.js';
import { buildTree, UNITS, SAMPLE_FORMATS, MODES } from './tree.js';
import { requestOf, pieces, timeBaseOf, indexOf, ALL } from './requests.js';
import { CAUSE_NAMES } from './causes.js';
import { latin1 } from './layout.js';

export { RecordingError, NotFoundError, UNITS };
export { FormatError, TruncatedError, IndexError, StimulusError } from './errors.js';

const PULSE = 3; // tiller_format of a Pulse data set
const TREE_PULSE = 1;
const TREE_STIMULUS = 2;
const TYPED_ARRAYS = { INT16: Int16Array, INT32: Int32Array, FLOAT32: Float32Array, FLOAT64: Float64Array };

// The error of the calling thread's last failure, as a RecordingError of the class that fits it.
function failure(lib, code, partial) {
  const status = lib.text(lib.call('tiller_status_name', code));
  const reason = CAUSE_NAMES[lib.call('tiller_last_cause')] || 'NONE';
  const file = lib.text(lib.call('tiller_last_file'));
  const message = lib.text(lib.call('tiller_last_message')) || lib.text(lib.call('tiller_status_text', code));
  const Class = errorClassOf(status, reason);
  return new Class(message, { status, code, reason, file, partial });
}

function extension(name) {
  const dot = name.lastIndexOf('.');
  return dot > Math.max(name.lastIndexOf('/'), name.lastIndexOf('\\')) ? name.slice(dot).toLowerCase() : '';
}

function stem(name) {
  const ext = extension(name);
  return ext ? name.slice(0, name.length - ext.length) : name;
}

// The siblings of an open as [extension, data]: from Files (or anything with a name), from {name, data} objects,
// or from an object keyed by extension ({'.pul': bytes, '.pgf': bytes}).
function siblingsOf(siblings) {
  if (!siblings) return [];
  const list = Array.isArray(siblings) || typeof siblings[Symbol.iterator] === 'function' ? [...siblings] : null;
  if (!list) return Object.entries(siblings).map(([key, data]) => [`.${key.replace(/^\./, '').toLowerCase()}`, data]);
  return list.map((item) => {
    if (item && typeof item.name === 'string' && 'data' in item) return [extension(item.name), item.data];
    if (item && typeof item.name === 'string') return [extension(item.name), item];
    throw new TypeError('a sibling is a File or Blob with a name, or an object {name, data}');
  });
}

/**
 * Opens a recording: bytes (ArrayBuffer, typed array, Node Buffer), a Blob or browser File, or in Node a path.
 * options.siblings: the ".pul", ".pgf" and ".amp" files of a recording in the sibling layout (Files, objects
 * {name, data}, or an object keyed by extension); options.name: the name of data that has none (bytes).
 */
export async function open(data, options = {}) {
  const lib = await sharedModule(options.wasm);
  return lib.serialized(() => openWith(lib, data, options));
}

async function openWith(lib, data, options) {
  const table = lib.sources;
  let pathAt = 0;
  let handleAt = 0;
  try {
    const name = await register(table, data, options);
    pathAt = lib.cString(name);
    handleAt = lib.malloc(4);
    const status = await table.complete(() => lib.call('tiller_open', pathAt, handleAt));
    if (status !== 0) throw failure(lib, status);
    return new Recording(lib, lib.u32(handleAt), name);
  } finally {
    table.clearNames();
    lib.free(pathAt);
    lib.free(handleAt);
  }
}

// Registers the files of an open under their names (the siblings under the data file's stem and their own
// extension) and returns the data file's name.
async function register(table, data, options) {
  let name;
  if (typeof data === 'string') {
    if (!isNode) throw new TypeError('a path opens in Node only; in a browser give a File, a Blob or bytes');
    table.fileSystem = await import('node:fs');
    name = data;
  } else {
    const source = sourceOf(data, table);
    if (!source) throw new TypeError('open() takes bytes (ArrayBuffer, typed array), a Blob or File, or a path');
    name = options.name || (typeof data.name === 'string' && data.name) || 'recording.dat';
    table.register(name, source);
  }
  for (const [ext, sibling] of siblingsOf(options.siblings)) {
    const source = sourceOf(sibling, table);
    if (!source) throw new TypeError(`the sibling ${ext} is neither bytes nor a Blob`);
    table.register(stem(name) + ext, source);
  }
  return name;
}

/** The library's version ("1.0.0"). */
export async function version(options = {}) {
  const lib = await sharedModule(options.wasm);
  return lib.text(lib.call('tiller_version'));
}

const CHUNK_VALUES = 1 << 22; // values per call into the module: 32 MiB of doubles at most

export class Recording {
  #lib;
  #handle;
  #tree = null;

  constructor(lib, handle, path) {
    this.#lib = lib;
    this.#handle = handle;
    /** The name the recording was opened by (a path in Node, a File's name, or options.name). */
    this.path = path;
  }

  get closed() {
    return this.#handle === 0;
  }

  /** Closes the recording and releases everything it holds; a closed recording refuses every call. */
  close() {
    if (this.#handle) this.#lib.call('tiller_close', this.#handle);
    this.#handle = 0;
    this.#lib.dropView(this);
  }

  #check() {
    if (!this.#handle) throw new RecordingError('The recording is closed.', { status: 'CLOSED', code: -1 });
    return this.#handle;
  }

  // Calls a Tiller function that reads no file; throws its failure.
  #call(name, ...args) {
    const status = this.#lib.call(name, this.#check(), ...args);
    if (status !== 0) throw failure(this.#lib, status);
  }

  #withBuffer(size, body) {
    const address = this.#lib.malloc(size);
    try {
      return body(address);
    } finally {
      this.#lib.free(address);
    }
  }

  // The calendar days of every item's time and each trace's stimulus channel (tiller_web_tree_facts).
  #treeFacts(arrays) {
    const lib = this.#lib;
    const dayCount = 1 + arrays.groups.length + arrays.series.length + arrays.sweeps.length;
    return this.#withBuffer(dayCount * 8 + arrays.traces.length * 4, (at) => {
      this.#call('tiller_web_tree_facts', at, at + dayCount * 8);
      return {
        days: lib.heapF64.slice(at >> 3, (at >> 3) + dayCount),
        stimulusChannels: lib.module.HEAP32.slice((at >> 2) + dayCount * 2, (at >> 2) + dayCount * 2 +
          arrays.traces.length),
      };
    });
  }

  /** The whole tree: {format, ..., groups: [{label, ..., series: [{..., sweeps: [{..., traces: [...]}]}]}]}. */
  tree() {
    this.#check();
    if (this.#tree) return this.#tree;
    const lib = this.#lib;
    const { layout } = lib;
    const info = this.#withBuffer(layout.size('tiller_recording_info'), (at) => {
      this.#call('tiller_get_recording_info', at);
      return layout.read('tiller_recording_info', at);
    });
    const arrays = this.#withBuffer(4, (at) => {
      this.#call('tiller_get_tree', at);
      const tree = layout.read('tiller_tree', lib.u32(at));
      return {
        groups: layout.readArray('tiller_group_info', tree.groups, tree.group_count),
        series: layout.readArray('tiller_series_info', tree.series, tree.series_count),
        sweeps: layout.readArray('tiller_sweep_info', tree.sweeps, tree.sweep_count),
        traces: layout.readArray('tiller_trace_info', tree.traces, tree.trace_count),
      };
    });
    this.#tree = buildTree(info, arrays, {
      path: this.path,
      program: info.format === PULSE ? null : this.#program(),
      stimulationNames: this.#stimulationNames(info.format === PULSE ? 'TStimulationRecord' : 'TpmStimulationRecord'),
      ...this.#treeFacts(arrays),
    });
    return this.#tree;
  }

  // The version text of the program that wrote a PatchMaster recording: bytes 4 to 35 of its pulse tree's root.
  #program() {
    const lib = this.#lib;
    const text = this.#withBuffer(8, (at) => {
      if (lib.call('tiller_tree_root', this.#check(), TREE_PULSE, at, at + 4) !== 0) return '';
      const root = lib.u32(at);
      const size = lib.u32(at + 4);
      return latin1(lib.heapU8, root + 4, Math.min(size, 36) - 4);
    });
    return text || null;
  }

  // The names of the stimulus tree's stimulations, in their order.
  #stimulationNames(structure) {
    const lib = this.#lib;
    return this.#withBuffer(8, (at) => {
      if (lib.call('tiller_tree_list', this.#check(), TREE_STIMULUS, at, at + 4) !== 0) return [];
      const first = lib.u32(at);
      const count = lib.u32(at + 4);
      if (!first) return [];
      const nameField = lib.layout.of(structure).fields[0];
      return lib.layout.readArray(structure, first, count).map((stimulation) => stimulation[nameField.name]);
    });
  }

  #trace(g, s, w, t) {
    const tree = this.tree();
    const group = tree.groups[g];
    const series = group && group.series[s];
    const sweep = series && series.sweeps[w];
    return sweep && sweep.traces[t];
  }

  // How many values (points, stored samples) a request gives.
  #valueCount(request) {
    const lib = this.#lib;
    const at = lib.scratch;
    lib.heapU8.fill(0, at, at + 8 + lib.layout.size('tiller_request'));
    lib.layout.write('tiller_request', at + 8, request);
    this.#call('tiller_value_count', at + 8, at);
    return lib.u64(at);
  }

  // Runs a request in pieces of at most CHUNK_VALUES values into one result of `width` doubles per value (or, with
  // copy false, in one piece into the module's memory, of which the result is a view).
  async #loadValues(name, options, width) {
    const lib = this.#lib;
    const request = requestOf(options, name === 'tiller_load_points');
    if (options.copy !== undefined && typeof options.copy !== 'boolean') {
      throw new TypeError(`copy must be true or false, not ${options.copy}`);
    }
    if (options.copy === false) {
      if (options.out !== undefined) throw new TypeError('a load takes out or copy: false, not both');
      return this.#loadView(name, request, width);
    }
    const parts = pieces(this.tree(), request, CHUNK_VALUES, (one) => this.#valueCount(one));
    const total = parts.length === 1 ? parts[0].values : parts.reduce((sum, piece) => sum + piece.values, 0);
    // The values are copied out of the module's memory into the caller's `out` (a view of its first values is the
    // result), or into a new array: in one pass for one piece, into one array filled piece by piece for more.
    const { out } = options;
    if (out !== undefined && (!(out instanceof Float64Array) || out.length < total * width)) {
      throw new TypeError(`out must be a Float64Array of at least ${total * width} values`);
    }
    let result = out ? out.subarray(0, total * width) : parts.length === 1 ? null : new Float64Array(total * width);
    let done = 0;
    // The request, the count written and the values, in one allocation of the module's memory.
    const requestSize = lib.layout.size('tiller_request');
    const requestAt = lib.malloc(requestSize + 8 + Math.min(total, CHUNK_VALUES) * width * 8, false);
    const writtenAt = requestAt + requestSize;
    const outAt = writtenAt + 8;
    try {
      for (const piece of parts) {
        lib.heapU8.fill(0, requestAt, requestAt + requestSize);
        lib.layout.write('tiller_request', requestAt, piece.request);
        const capacity = BigInt(piece.values * width);
        const status = await lib.sources.complete(() =>
          lib.call(name, this.#check(), requestAt, outAt, capacity, writtenAt));
        const written = lib.u64(writtenAt) * width;
        const values = lib.heapF64.subarray(outAt >> 3, (outAt >> 3) + written);
        if (result) result.set(values, done);
        else result = values.slice();
        done += written;
        if (status !== 0) throw failure(lib, status, result.slice(0, done));
      }
      return result || new Float64Array(0);
    } finally {
      lib.free(requestAt);
    }
  }

  // A request in one piece into the module's memory: the result is a view of it, which the module keeps until the
  // next load with copy false (of any recording) or until this recording closes.
  async #loadView(name, request, width) {
    const lib = this.#lib;
    const total = this.#valueCount(request);
    const requestSize = lib.layout.size('tiller_request');
    const requestAt = lib.malloc(requestSize + 8 + total * width * 8, false);
    const writtenAt = requestAt + requestSize;
    const outAt = writtenAt + 8;
    try {
      lib.heapU8.fill(0, requestAt, requestAt + requestSize);
      lib.layout.write('tiller_request', requestAt, request);
      const capacity = BigInt(total * width);
      const status = await lib.sources.complete(() =>
        lib.call(name, this.#check(), requestAt, outAt, capacity, writtenAt));
      const written = lib.u64(writtenAt) * width;
      if (status !== 0) throw failure(lib, status, lib.heapF64.slice(outAt >> 3, (outAt >> 3) + written));
      lib.keepView(requestAt, this);
      return lib.heapF64.subarray(outAt >> 3, (outAt >> 3) + written);
    } catch (error) {
      lib.free(requestAt);
      throw error;
    }
  }

  /**
   * The values of a trace (physical units: the trace's yUnit): of one sweep, or with sweep 'all' of every sweep
   * of the series, or with series 'all' of every sweep of the group. A copy out of the module's memory (or, with
   * copy false, a view of it).
   */
  load(options = {}) {
    return this.#loadValues('tiller_load_values', options, 1);
  }

  /** The points of the same requests as time, value, time, value, ... (seconds from the time base's start). */
  points(options = {}) {
    return this.#loadValues('tiller_load_points', options, 2);
  }

  /** One sweep's stored samples, unscaled: an Int16Array, Int32Array, Float32Array or Float64Array (a copy). */
  async stored(options = {}) {
    const lib = this.#lib;
    const request = { ...requestOf(options, false), compression: 1 };
    if (request.sweep === ALL) throw new TypeError('stored() takes one sweep');
    const count = this.#valueCount(request);
    const trace = this.#trace(request.group, request.series, request.sweep, request.trace);
    const Type = trace && TYPED_ARRAYS[trace.sampleFormat];
    if (!Type) return new Uint8Array(0);
    const bytes = count * Type.BYTES_PER_ELEMENT;
    const requestAt = lib.malloc(lib.layout.size('tiller_request'));
    const writtenAt = lib.malloc(8);
    const outAt = lib.malloc(bytes, false);
    try {
      lib.layout.write('tiller_request', requestAt, request);
      const status = await lib.sources.complete(() =>
        lib.call('tiller_load_stored', this.#check(), requestAt, outAt, BigInt(bytes), writtenAt));
      const written = lib.u64(writtenAt);
      const result = new Type(lib.heapU8.slice(outAt, outAt + written * Type.BYTES_PER_ELEMENT).buffer);
      if (status !== 0) throw failure(lib, status, result);
      return result;
    } finally {
      lib.free(outAt);
      lib.free(writtenAt);
      lib.free(requestAt);
    }
  }

  /** Marker times of a sweep (4) or, with a trace, of a trace (10), in seconds from the time base's start. */
  markers({ group = 0, series = 0, sweep = 0, trace, timeBase = 'recording' } = {}) {
    const g = indexOf(group, 'group');
    const s = indexOf(series, 'series');
    const w = indexOf(sweep, 'sweep');
    const base = timeBaseOf(timeBase);
    const count = trace === undefined ? 4 : 10;
    return this.#withBuffer(count * 8, (at) => {
      if (trace === undefined) this.#call('tiller_sweep_marker_times', g, s, w, base, at);
      else this.#call('tiller_trace_marker_times', g, s, w, indexOf(trace, 'trace'), base, at);
      return Array.from(this.#lib.heapF64.subarray(at >> 3, (at >> 3) + count));
    });
  }

  #stimulusIndices({ group = 0, series = 0, sweep = 0, channel, trace = 0 }) {
    const g = indexOf(group, 'group');
    const s = indexOf(series, 'series');
    const w = indexOf(sweep, 'sweep');
    let c = channel;
    if (c === undefined) {
      c = this.#withBuffer(4, (at) => {
        this.#call('tiller_trace_stimulus_channel', g, s, w, indexOf(trace, 'trace'), at);
        return this.#lib.i32(at);
      });
      if (c < 0) c = 0;
    }
    return [g, s, w, indexOf(c, 'channel')];
  }

  // The tiller_stimulus_channel_info of channel c of a sweep's stimulation, as a record of its C fields.
  #stimulusChannelInfo(g, s, w, c) {
    const { layout } = this.#lib;
    return this.#withBuffer(layout.size('tiller_stimulus_channel_info'), (at) => {
      this.#call('tiller_get_stimulus_channel_info', g, s, w, c, at);
      return layout.read('tiller_stimulus_channel_info', at);
    });
  }

  /**
   * The stimulus channels of a sweep's stimulation: [{channel, holding (V), interval (s), sampleCount,
   * segmentCount, voltageSegment, flags, relative}].
   */
  stimulusChannels({ group = 0, series = 0, sweep = 0 } = {}) {
    const lib = this.#lib;
    const [g, s, w] = this.#stimulusIndices({ group, series, sweep, channel: 0 });
    const count = this.#withBuffer(4, (at) => {
      this.#call('tiller_stimulus_channel_count', g, s, w, at);
      return lib.u32(at);
    });
    const channels = [];
    for (let c = 0; c < count; c += 1) {
      const info = this.#stimulusChannelInfo(g, s, w, c);
      channels.push({
        channel: info.channel, holding: info.holding, interval: info.interval, sampleCount: info.sample_count,
        segmentCount: info.segment_count, voltageSegment: info.voltage_segment, flags: info.flags,
        relative: info.relative !== 0,
      });
    }
    return channels;
  }

  /** A stimulus channel's segments in a sweep (channel: by default the one that drove `trace`, else 0). */
  segments(options = {}) {
    const lib = this.#lib;
    const [g, s, w, c] = this.#stimulusIndices(options);
    const size = lib.layout.size('tiller_stimulus_segment');
    const count = this.#stimulusChannelInfo(g, s, w, c).segment_count;
    return this.#withBuffer(count * size + 4, (at) => {
      this.#call('tiller_stimulus_segments', g, s, w, c, at + 4, count, at);
      return lib.layout.readArray('tiller_stimulus_segment', at + 4, lib.u32(at)).map((segment) => ({
        start: segment.start, duration: segment.duration, levelStart: segment.level_start,
        levelEnd: segment.level_end, firstSample: segment.first_sample, sampleCount: segment.sample_count,
        kind: segment.segment_class === 1 ? 'RAMP' : 'CONSTANT', stored: segment.stored !== 0,
      }));
    });
  }

  /** A stimulus channel's command in a sweep, one value per sample of its first trace (a copy). */
  stimulus(options = {}) {
    const lib = this.#lib;
    const [g, s, w, c] = this.#stimulusIndices(options);
    const count = this.#stimulusChannelInfo(g, s, w, c).sample_count;
    return this.#withBuffer(count * 8 + 8, (at) => {
      this.#call('tiller_stimulus_command', g, s, w, c, at + 8, BigInt(count), at);
      const written = lib.u64(at);
      return lib.heapF64.slice((at + 8) >> 3, ((at + 8) >> 3) + written);
    });
  }
}

export { SAMPLE_FORMATS, MODES };
