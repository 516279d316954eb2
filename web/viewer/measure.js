// What the viewer computes from loaded sweeps: the values between two cursors, each sweep's stepping level, and
// the files it exports (CSV, NumPy's .npy).

// The samples of a sweep between times a and b (either order): indices [from, to] inclusive, on the sweep's grid
// (sample k at xStart + k × interval); null where none lies between them.
export function sampleRange(sweep, a, b) {
  const low = Math.min(a, b);
  const high = Math.max(a, b);
  const from = Math.max(0, Math.ceil((low - sweep.xStart) / sweep.interval));
  const to = Math.min(sweep.values.length - 1, Math.floor((high - sweep.xStart) / sweep.interval));
  return to >= from ? { from, to } : null;
}

// Mean (summed from the first sample on) and peak (the value of largest magnitude, the first of equals) of
// samples [from, to], with the peak's time.
export function measure(sweep, range) {
  let sum = 0;
  let peakAt = range.from;
  for (let k = range.from; k <= range.to; k += 1) {
    sum += sweep.values[k];
    if (Math.abs(sweep.values[k]) > Math.abs(sweep.values[peakAt])) peakAt = k;
  }
  return {
    mean: sum / (range.to - range.from + 1),
    peak: sweep.values[peakAt],
    peakTime: peakAt * sweep.interval + sweep.xStart,
  };
}

// What changes from sweep to sweep in a series: the level of the first segment whose level changes, else the
// duration of the first whose duration changes; segmentsOf(w) gives sweep w's segments (or throws). Returns
// {what, unit, values: per sweep, segment} or null where nothing steps (or the stimulus is not rebuilt).
export function stepping(sweepCount, segmentsOf) {
  let all;
  try {
    all = Array.from({ length: sweepCount }, (_, w) => segmentsOf(w));
  } catch {
    return null;
  }
  if (sweepCount === 0) return null;
  const count = Math.min(...all.map((segments) => segments.length));
  for (const [field, what] of [['levelEnd', 'level'], ['duration', 'duration']]) {
    for (let k = 0; k < count; k += 1) {
      const values = all.map((segments) => segments[k][field]);
      if (values.some((v) => v !== values[0])) {
        return { what, segment: k, values, start: all.map((segments) => [segments[k].start, segments[k].duration]) };
      }
    }
  }
  return null;
}

function csvCell(value) {
  if (value === undefined || value === null) return '';
  if (typeof value === 'number') return Number.isNaN(value) ? 'NaN' : String(value);
  const text = String(value);
  return /[",\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

// Rows as CSV text, numbers as the shortest text that reads back as the same double.
export function toCsv(header, rows) {
  return [header, ...rows].map((row) => row.map(csvCell).join(',')).join('\n') + '\n';
}

// The sweeps as columns of one CSV: the first shown sweep's times (s), then each sweep's values; shorter sweeps
// end with empty cells.
export function sweepsCsv(sweeps, labels) {
  const length = Math.max(0, ...sweeps.map((sweep) => sweep.values.length));
  const first = sweeps[0];
  const rows = [];
  for (let k = 0; k < length; k += 1) {
    rows.push([first ? k * first.interval + first.xStart : k, ...sweeps.map((sweep) => sweep.values[k])]);
  }
  return toCsv(['time (s)', ...labels], rows);
}

// The sweeps as a 2-D float64 NumPy array, sweeps × samples, shorter sweeps padded with NaN (format 1.0).
export function sweepsNpy(sweeps) {
  const length = Math.max(0, ...sweeps.map((sweep) => sweep.values.length));
  let header = `{'descr': '<f8', 'fortran_order': False, 'shape': (${sweeps.length}, ${length}), }`;
  const unpadded = 10 + header.length + 1;
  header += ' '.repeat((64 - (unpadded % 64)) % 64) + '\n';
  const bytes = new Uint8Array(10 + header.length + sweeps.length * length * 8);
  bytes.set([0x93, 0x4e, 0x55, 0x4d, 0x50, 0x59, 1, 0, header.length & 0xff, header.length >> 8]);
  for (let k = 0; k < header.length; k += 1) bytes[10 + k] = header.charCodeAt(k);
  const values = new DataView(bytes.buffer, 10 + header.length);
  sweeps.forEach((sweep, row) => {
    for (let k = 0; k < length; k += 1) {
      values.setFloat64((row * length + k) * 8, k < sweep.values.length ? sweep.values[k] : NaN, true);
    }
  });
  return bytes;
}
