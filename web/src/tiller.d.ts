// HEKA patch-clamp recordings in JavaScript (Tiller in WebAssembly). Indices count from 0. Every number is in the
// unit that its comment gives, as the recordings store it; every value is bit for bit what the native libraries
// give. Results of loads are new typed arrays (copies out of the module's memory, owned by the caller), or with
// copy false views of the module's memory, valid until the next call.

/** Data that open() reads: bytes, a Blob or browser File (read in blocks as needed), or in Node a path. */
export type RecordingData = ArrayBuffer | ArrayBufferView | Blob | string;

/** Sibling files of the sibling layout: Files (by their extension), {name, data}, or {'.pul': data, ...}. */
export type Siblings = Iterable<Blob & { name: string } | { name: string; data: ArrayBuffer | ArrayBufferView | Blob }>
  | Record<string, ArrayBuffer | ArrayBufferView | Blob>;

export interface OpenOptions {
  /** The ".pul", ".pgf" (and ".amp") files of a recording whose data file has its trees beside it. */
  siblings?: Siblings;
  /** The name of data that has none (bytes; a File brings its own): its extension decides nothing, its stem
   *  names the siblings in messages. Default "recording.dat". */
  name?: string;
  /** The WebAssembly module: its bytes or URL (default: tiller-wasm.wasm beside the library). */
  wasm?: ArrayBuffer | ArrayBufferView | string | URL;
}

/** Opens a PatchMaster recording (a "DAT2" bundle, or a data file with siblings) or a Pulse data set. */
export function open(data: RecordingData, options?: OpenOptions): Promise<Recording>;
/** The library's version, "1.0.0". */
export function version(options?: Pick<OpenOptions, 'wasm'>): Promise<string>;

export type Format = 'PATCHMASTER_BUNDLE' | 'PATCHMASTER_FILES' | 'PULSE';
export type SampleFormat = 'INT16' | 'INT32' | 'FLOAT32' | 'FLOAT64' | 'NONE';
/** The recording mode (the Python package's RecordingMode); a code outside 0 to 8 as its number's text. */
export type Mode = 'INSIDE_OUT' | 'CELL_ATTACHED' | 'OUTSIDE_OUT' | 'WHOLE_CELL' | 'C_CLAMP' | 'V_CLAMP' | 'NO_REC'
  | 'TEST_INTERNAL' | 'TEST_EXTERNAL' | string;
export type TimeBase = 'recording' | 'group' | 'series' | 'sweep' | 0 | 1 | 2 | 3;

/** The recording mode as a level has it. */
export interface ModeFields {
  mode: Mode;
  /** The acquisition program's name of it: "Whole-cell", "V-Clamp", ... */
  modeLabel: string;
  /** Whether the amplifier clamps the voltage in it (then holding levels and commands are volts). */
  voltageClamp: boolean;
}

export interface RecordingTree {
  format: Format;
  /** The version number at the start of the pulse tree (PatchMaster: 9 or more; Pulse: 8 or less). */
  version: number;
  /** The name or path the recording was opened by, and its last part. */
  path: string;
  fileName: string;
  /** The data file's name as the recording stores it (up to 14 characters). */
  storedFileName: string;
  /** The version text of the program that wrote it ("v2x90.5, 09-Apr-2019"), as numbers ([2, 90, 5]); null
   *  where the recording stores none. */
  program: string | null;
  programVersion: number[] | null;
  /** Stored time of the first sweep, s on the acquisition program's clock; `time` the same as a Date (null where
   *  none can hold it). */
  seconds: number;
  time: Date | null;
  groupCount: number;
  seriesCount: number;
  sweepCount: number;
  traceCount: number;
  /** Stimulation records of the stimulus tree. */
  stimulationCount: number;
  /** Series of the amplifier tree; -1 without one. */
  amplifierSeriesCount: number;
  groups: Group[];
}

export interface Group {
  index: number;
  label: string;
  /** s (stored), and as a Date. */
  seconds: number;
  time: Date | null;
  seriesCount: number;
  series: Series[];
}

export interface Series extends ModeFields {
  group: number;
  index: number;
  /** The series' label (PatchMaster), a Pulse series' stimulation name. */
  label: string;
  seconds: number;
  time: Date | null;
  /** Amplifier current gain, mV/pA (0 where the file stores none, as in current clamp). */
  gain: number;
  /** Series resistance, Ω: 1 / the stored conductance (0 where that is 0). */
  rs: number;
  /** The stored series offset. */
  offset: number;
  /** °C. */
  temperature: number;
  /** C-slow, F. */
  cSlow: number;
  /** Of its trace 0: bandwidth (Hz), holding level (V in voltage clamp), sampling rate (Hz), units. */
  bandwidth: number;
  holding: number;
  samplingRate: number;
  xUnit: string;
  yUnit: string;
  /** The stored clipping byte. */
  clipping: number;
  compression: number;
  sweepCount: number;
  /** The trace indices its series-wide values and loads take. */
  traceCount: number;
  /** Samples of trace 0 in all its sweeps (what a load of trace 0 of the series gives). */
  length: number;
  sweeps: Sweep[];
}

export interface Sweep {
  group: number;
  series: number;
  index: number;
  label: string;
  name: string;
  /** The stored sweep number, from 1. */
  number: number;
  /** Its stimulation's number, from 1, and name ("" where the records name none). */
  stimIndex: number;
  stimulation: string;
  seconds: number;
  time: Date | null;
  /** °C. */
  temperature: number;
  /** The 4 stored sweep markers, s (Recording.markers() shifts them to a time base). */
  markers: number[];
  traceCount: number;
  /** Samples of trace 0 (length and sampleCount alike; the stimulus has as many), and their duration, s. */
  length: number;
  sampleCount: number;
  duration: number;
  /** The stored zero offset of trace 0 (its yUnit). */
  zeroOffset: number;
  traces: Trace[];
}

export interface Trace extends ModeFields {
  group: number;
  series: number;
  sweep: number;
  index: number;
  /** The stored trace name, "I-mon" (Pulse data sets store none: ""). */
  label: string;
  /** Samples (length and sampleCount alike), and length × xInterval, s. */
  length: number;
  sampleCount: number;
  duration: number;
  /** Units of values ("A", "V") and of time ("s"), as stored (Pulse: ""). */
  yUnit: string;
  xUnit: string;
  /** s between samples; the first sample's time in the sweep, s; 1 / xInterval, Hz. */
  xInterval: number;
  xStart: number;
  samplingRate: number;
  /** A stored sample r is worth r × dataScale (yUnit); the loads apply no zero offset. */
  dataScale: number;
  zeroOffset: number;
  /** The stored range of the values and its 16-bit step (yUnit). */
  range: number;
  resolution: number;
  /** Hz. */
  bandwidth: number;
  /** Holding level of its stimulus channel, and the sweep's stimulus voltage (V in voltage clamp). */
  holding: number;
  voltage: number;
  /** C-slow, F. */
  cSlow: number;
  /** The 10 stored trace markers, s. */
  markers: number[];
  /** The stimulus channel of the sweep's stimulation that drove it, from 0; null where the records name none. */
  stimulusChannel: number | null;
  /** The stimulus channel as stored (from 1; 0 for none, and for Pulse). */
  stimChannel: number;
  sampleFormat: SampleFormat;
  /** Bytes per stored sample (0 for NONE); samples stored big-endian; where the samples start, bytes. */
  sampleWidth: number;
  bigEndian: boolean;
  dataOffset: number;
  /** Interleaved samples: blocks of interleaveSize bytes, interleaveSkip bytes apart (0: not interleaved). */
  interleaveSize: number;
  interleaveSkip: number;
}

/** A trace of one sweep; sweep 'all': every sweep of the series; series 'all': every sweep of the group. */
export interface LoadRequest {
  group?: number;
  series?: number | 'all';
  sweep?: number | 'all';
  trace?: number;
  /** A range of one sweep's samples: from `start`, `count` of them (default: to the end). */
  start?: number;
  count?: number;
  /** Samples averaged per value (blocks start at `start`; the last takes what is left). Default 1. */
  compression?: number;
  /** Multiplies every value (in extended precision, rounded once). Default 1. */
  factor?: number;
  /** An array to fill instead of a new one (load: a value each, points: two): the result is a view of its start.
   *  Too short an array is a TypeError. */
  out?: Float64Array;
  /** false: the result is a view of the module's memory instead of a copy (no copy of the values, in one piece).
   *  It stays valid only until the next call into the library (of any recording): the next load with copy false
   *  frees its memory, closing the recording frees it too, and any call may grow the memory, which empties the
   *  view. Copy what must be kept. Default true; with `out` a TypeError. */
  copy?: boolean;
}

export interface PointsRequest extends LoadRequest {
  /** Where time 0 lies: the start of the recording's first sweep (default), the group's, the series', the sweep. */
  timeBase?: TimeBase;
}

export interface StimulusRequest {
  group?: number;
  series?: number;
  sweep?: number;
  /** The stimulus channel, from 0; default: the channel that drove `trace` (default 0), else channel 0. */
  channel?: number;
  trace?: number;
}

export interface StimulusChannel {
  channel: number;
  /** V (the units the stimulus stores), and s between the command's values. */
  holding: number;
  interval: number;
  sampleCount: number;
  segmentCount: number;
  /** The stored number (from 1) of the segment whose level is the sweep's voltage. */
  voltageSegment: number;
  flags: number;
  /** Whether its segment levels count from the holding level. */
  relative: boolean;
}

export interface Segment {
  /** s from the start of the stimulus, and s in this sweep. */
  start: number;
  duration: number;
  /** Levels at its start and end (V for a voltage clamp's command). */
  levelStart: number;
  levelEnd: number;
  firstSample: number;
  sampleCount: number;
  kind: 'CONSTANT' | 'RAMP';
  /** Whether the sweep's traces record it. */
  stored: boolean;
}

export class Recording {
  /** The name or path it was opened by. */
  readonly path: string;
  readonly closed: boolean;
  /** The whole tree, built on the first call and kept. */
  tree(): RecordingTree;
  /** Values in the trace's yUnit (× factor). */
  load(request?: LoadRequest): Promise<Float64Array>;
  /** Points as time (s), value, time, value, ... */
  points(request?: PointsRequest): Promise<Float64Array>;
  /** One sweep's stored samples, unscaled, as the format stores them (an empty Uint8Array for NONE). */
  stored(request?: Omit<LoadRequest, 'compression' | 'factor'>): Promise<Int16Array | Int32Array | Float32Array |
    Float64Array | Uint8Array>;
  /** Marker times, s from the time base's start: a sweep's 4, or with `trace` a trace's 10 (0 where unset). */
  markers(request?: { group?: number; series?: number; sweep?: number; trace?: number; timeBase?: TimeBase }): number[];
  stimulusChannels(request?: { group?: number; series?: number; sweep?: number }): StimulusChannel[];
  segments(request?: StimulusRequest): Segment[];
  /** The command, one value per sample of the sweep's first trace (V for a voltage clamp's). */
  stimulus(request?: StimulusRequest): Float64Array;
  /** Releases everything; every later call throws a RecordingError with status "CLOSED". */
  close(): void;
}

/** Units of the tree's numbers, by level and name. */
export const UNITS: Readonly<Record<string, Readonly<Record<string, string>>>>;
export const SAMPLE_FORMATS: Readonly<Record<number, SampleFormat>>;
/** The recording modes 0 to 8 by name. */
export const MODES: readonly Mode[];

export interface ErrorDetails {
  status?: string;
  code?: number;
  reason?: string;
  file?: string;
  partial?: Float64Array | ArrayBufferView;
}

/** Every failure of the library. */
export class RecordingError extends Error {
  constructor(message: string, details?: ErrorDetails);
  /** Tiller's status name ("STIMULUS_TREE_READ") and number (10). */
  readonly status: string;
  readonly code: number;
  /** Why an open failed: "NOT_FOUND", "NOT_RECORDING", "TRUNCATED", "MALFORMED", ...; "NONE" otherwise. */
  readonly reason: string;
  /** The file the failure is about ("" for none). */
  readonly file: string;
  /** What a load loaded before it failed. */
  readonly partial?: Float64Array | ArrayBufferView;
}
/** A file of the recording is missing (the one given, or a sibling its layout needs). */
export class NotFoundError extends RecordingError {}
/** Not a recording of either format, or contents that contradict it. */
export class FormatError extends RecordingError {}
/** A tree or data file that ends before what it announces. */
export class TruncatedError extends RecordingError {}
/** An index or sample range that the recording does not hold. */
export class IndexError extends RecordingError {}
/** A stimulus that is not rebuilt, or whose records contradict the sweep. */
export class StimulusError extends RecordingError {}
