// The names of tiller_cause (tiller.h): why an open failed, as RecordingError.reason gives it.
export const CAUSE_NAMES = ['NONE', 'NOT_FOUND', 'IS_DIRECTORY', 'PERMISSION', 'LOCKED', 'NOT_RECORDING', 'TRUNCATED',
  'MALFORMED'];
