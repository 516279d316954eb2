// The library's errors: one family, RecordingError and its subclasses, each with the status of Tiller's that
// caused it (its name, `status`, and number, `code`), Tiller's message in words, and the file it is about.

// Every library failure. `status` is Tiller's status name ("STIMULUS_TREE_READ"), `code` its number, `reason`
// the finer cause of a failed open ("NOT_FOUND", "TRUNCATED", ...; "NONE" where none applies) and `file` the file
// it is about ("" for none). A load that failed part-way keeps what it loaded in `partial`.
export class RecordingError extends Error {
  constructor(message, { status = 'INTERNAL', code = 105, reason = 'NONE', file = '', partial } = {}) {
    super(message);
    this.name = new.target.name;
    this.status = status;
    this.code = code;
    this.reason = reason;
    this.file = file;
    if (partial !== undefined) this.partial = partial;
  }
}

// A file of the recording is missing: the one given, or a sibling (".pgf", ".pul") that its layout needs.
export class NotFoundError extends RecordingError {}

// A file that is not a recording of either format, or whose contents contradict the format.
export class FormatError extends RecordingError {}

// A tree or data file that ends before what it announces.
export class TruncatedError extends RecordingError {}

// An index or a range of samples that the recording does not hold.
export class IndexError extends RecordingError {}

// A stimulus that is not rebuilt (a sine, square or chirp segment, a Pulse stimulation) or whose records contradict
// the sweep.
export class StimulusError extends RecordingError {}

const INDEX_STATUSES = new Set(['TRACE_INDEX', 'SWEEP_INDEX', 'SERIES_INDEX', 'GROUP_INDEX', 'MARKER_INDEX',
  'SAMPLE_RANGE']);
const FORMAT_STATUSES = new Set(['NOT_A_RECORDING', 'PULSE_FILE', 'PATCHMASTER_FILE', 'STIMULUS_NOT_TREE',
  'NO_GROUP']);
const OPEN_STATUSES = new Set(['PULSE_TREE_OPEN', 'TREE_FILE_OPEN', 'DATA_FILE_OPEN', 'AMPLIFIER_FILE_OPEN']);
const READ_STATUSES = new Set(['PULSE_TREE_READ', 'STIMULUS_TREE_READ', 'DATA_FILE_READ', 'AMPLIFIER_TREE_READ']);

// The class of a failure, by its finer cause where Tiller gives one, else by its status.
export function errorClassOf(status, reason) {
  if (reason === 'NOT_FOUND' || reason === 'IS_DIRECTORY') return NotFoundError;
  if (reason === 'NOT_RECORDING' || reason === 'MALFORMED') return FormatError;
  if (reason === 'TRUNCATED') return TruncatedError;
  if (INDEX_STATUSES.has(status)) return IndexError;
  if (FORMAT_STATUSES.has(status)) return FormatError;
  if (status === 'STIMULUS_NOT_SUPPORTED' || status === 'BAD_STIMULUS') return StimulusError;
  if (OPEN_STATUSES.has(status)) return NotFoundError;
  if (READ_STATUSES.has(status)) return TruncatedError;
  return RecordingError;
}
