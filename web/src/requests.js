// Requests of loads: the caller's options as a tiller_request (tiller.h), and a request cut into pieces that each
// fit one call into the module's memory.

export const ALL = 0xFFFFFFFF;
const ALL_SAMPLES = 0xFFFFFFFFFFFFFFFFn;
const TIME_BASES = { recording: 0, group: 1, series: 2, sweep: 3 };

// An index or count from the caller: a whole number from 0 (a Number or a BigInt).
export function indexOf(value, what) {
  const number = typeof value === 'bigint' ? Number(value) : value;
  if (typeof number !== 'number' || !Number.isInteger(number)) {
    throw new TypeError(`${what} must be a whole number, not ${typeof value === 'object' ? 'an object' : value}`);
  }
  if (number < 0 || number > Number.MAX_SAFE_INTEGER) throw new RangeError(`${what} must be 0 or more, not ${value}`);
  return number;
}

// A time base by name ('recording', 'group', 'series', 'sweep') or by Tiller's number (0 to 3).
export function timeBaseOf(value) {
  if (typeof value === 'string' && value in TIME_BASES) return TIME_BASES[value];
  if (Number.isInteger(value) && value >= 0 && value <= 3) return value;
  throw new TypeError(`timeBase must be 'recording', 'group', 'series' or 'sweep', not ${value}`);
}

// {group, series, sweep, trace, start, count, compression, factor, timeBase} as the fields of a tiller_request.
// sweep 'all': every sweep of the series; series 'all': every sweep of every series of the group.
export function requestOf(options, points) {
  const { group = 0, series = 0, sweep = 0, trace = 0, start = 0, count, compression = 1, factor = 1 } = options;
  const wholeGroup = series === 'all';
  const wholeSeries = wholeGroup || sweep === 'all';
  if (typeof factor !== 'number') throw new TypeError(`factor must be a number, not ${factor}`);
  const request = {
    group: indexOf(group, 'group'),
    series: wholeGroup ? ALL : indexOf(series, 'series'),
    sweep: wholeSeries ? ALL : indexOf(sweep, 'sweep'),
    trace: indexOf(trace, 'trace'),
    first: indexOf(start, 'start'),
    count: count === undefined || count === null ? ALL_SAMPLES : indexOf(count, 'count'),
    compression: Math.max(1, indexOf(compression, 'compression')),
    time_base: points ? timeBaseOf(options.timeBase === undefined ? 'recording' : options.timeBase) : 0,
    factor,
  };
  if (wholeSeries && (request.first !== 0 || request.count !== ALL_SAMPLES)) {
    throw new TypeError('start and count take one sweep; a series or group loads whole traces');
  }
  return request;
}

// The pieces of a request, each at most `most` values ({request, values}), in the order of the request's values;
// countOf(request) gives a request's value count (and refuses what Tiller refuses). A request that fits is one
// piece; a longer sweep is cut into ranges of whole blocks; a longer series or group into its sweeps, each cut
// the same way (sweeps that lack the trace give nothing, as in one request).
export function pieces(tree, request, most, countOf) {
  const total = countOf(request);
  if (total <= most) return [{ request, values: total }];
  if (request.sweep !== ALL) return sweepPieces(tree, request, most, countOf);
  const group = tree.groups[request.group];
  const seriesList = request.series === ALL ? group.series : [group.series[request.series]];
  const result = [];
  for (const series of seriesList) {
    for (const sweep of series.sweeps) {
      if (sweep.traces.length <= request.trace) continue;
      const one = { ...request, series: series.index, sweep: sweep.index };
      result.push(...pieces(tree, one, most, countOf));
    }
  }
  return result;
}

function sweepPieces(tree, request, most, countOf) {
  const trace = tree.groups[request.group].series[request.series].sweeps[request.sweep].traces[request.trace];
  const end = request.count === ALL_SAMPLES ? trace.length : request.first + request.count;
  const step = most * request.compression;
  const result = [];
  for (let first = request.first; first < end; first += step) {
    const piece = { ...request, first, count: Math.min(step, end - first) };
    result.push({ request: piece, values: countOf(piece) });
  }
  return result;
}
