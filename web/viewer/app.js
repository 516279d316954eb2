// The viewer: opens a recording from the user's own disk (nothing is uploaded), shows its tree and the selected
// series' sweeps over their command, and measures between two cursors. Its state is window.viewer, for the
// page's tests and for anyone curious.

import { open, UNITS } from './lib/tiller.js';
import { COLORS, Plot, TimeView, prepareSweep, prefixFor } from './plot.js';
import { measure, sampleRange, stepping, sweepsCsv, sweepsNpy, toCsv } from './measure.js';
import { TreeView } from './tree-view.js';

const $ = (id) => document.getElementById(id);
const state = {
  status: 'empty', // 'opening', 'ready', 'error'
  fileName: '',
  tree: null,
  selection: null, // {group, series, sweep?, trace}
  sweeps: [], // indices of the series' sweeps loaded for the selected trace
  shown: [], // indices of the sweeps drawn
  drawnSweeps: 0,
  drawMs: 0,
  cursors: [0, 0],
  table: [],
  stepping: null,
  error: null,
  lastDownload: null,
};
window.viewer = state;

let recording = null;
let loaded = []; // per loaded sweep: {index, response, command, level}
const view = new TimeView();
const response = new Plot($('response'), view, { cursors: state.cursors, onCursor: () => cursorsMoved() });
const command = new Plot($('command'), view);
const tree = new TreeView($('tree'), (path) => select(path));

function showMessage(text) {
  const box = $('message');
  box.textContent = text;
  box.hidden = !text;
}

// ---- Opening ----------------------------------------------------------------------------------------------------

function extension(name) {
  const dot = name.lastIndexOf('.');
  return dot >= 0 ? name.slice(dot).toLowerCase() : '';
}

// The data file among the files given (the first .dat, else the first file) and its siblings (the others of its
// stem, whatever their case).
function arrange(files) {
  const list = [...files];
  const main = list.find((file) => extension(file.name) === '.dat') || list[0];
  const stem = main.name.slice(0, main.name.length - extension(main.name).length).toLowerCase();
  const siblings = list.filter((file) => file !== main
    && file.name.slice(0, file.name.length - extension(file.name).length).toLowerCase() === stem);
  return { main, siblings };
}

async function openFiles(files) {
  if (!files || files.length === 0) return;
  const { main, siblings } = arrange(files);
  if (recording) recording.close();
  recording = null;
  Object.assign(state, { status: 'opening', fileName: main.name, tree: null, error: null, selection: null });
  $('file-name').textContent = `Opening ${main.name}…`;
  showMessage('');
  try {
    recording = await open(main, { siblings });
    state.tree = recording.tree();
  } catch (error) {
    state.status = 'error';
    state.error = { name: error.name, status: error.status, message: error.message };
    $('file-name').textContent = main.name;
    showMessage(`${main.name} cannot be read: ${error.message}${error.status ? ` (${error.status})` : ''}`);
    $('tree').replaceChildren();
    return;
  }
  $('file-name').textContent = `${main.name}${siblings.length ? ` with ${siblings.map((f) => f.name).join(', ')}` : ''}`
    + ` — ${state.tree.format.toLowerCase().replace(/_/g, ' ')}, ${state.tree.seriesCount} series`;
  tree.show(state.tree);
  state.status = 'ready';
  const firstGroup = state.tree.groups[0];
  if (firstGroup && firstGroup.series.length) {
    const li = tree.find({ group: 0, series: 0 });
    if (li) tree.select(li);
  }
}

$('file-input').addEventListener('change', (event) => openFiles(event.target.files));
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  openFiles(event.dataTransfer.files);
});

// ---- Selection --------------------------------------------------------------------------------------------------

function nodeOf(path) {
  const group = state.tree.groups[path.group];
  const series = path.series === undefined ? null : group.series[path.series];
  const sweep = series && path.sweep !== undefined ? series.sweeps[path.sweep] : null;
  const trace = sweep && path.trace !== undefined ? sweep.traces[path.trace] : null;
  return { group, series, sweep, trace, node: trace || sweep || series || group };
}

function showParameters(path) {
  const { node } = nodeOf(path);
  const level = path.trace !== undefined ? 'trace' : path.sweep !== undefined ? 'sweep'
    : path.series !== undefined ? 'series' : 'group';
  $('parameters-title').textContent = `Parameters of the ${level}`;
  const units = UNITS[level] || {};
  const rows = [];
  for (const [key, value] of Object.entries(node)) {
    if (Array.isArray(value) && value.length && typeof value[0] === 'object') continue;
    let text = value instanceof Date ? value.toISOString() : Array.isArray(value) ? value.join(', ') : String(value);
    let unit = units[key] || '';
    if (unit === 'yUnit') unit = node.yUnit || '';
    if (unit && typeof value === 'number') text += ` ${unit}`;
    const dt = document.createElement('dt');
    dt.textContent = key;
    const dd = document.createElement('dd');
    dd.textContent = text;
    rows.push(dt, dd);
  }
  $('parameter-list').replaceChildren(...rows);
}

async function select(path) {
  showParameters(path);
  if (path.series === undefined) return;
  const trace = path.trace ?? (state.selection && state.selection.series === path.series
    && state.selection.group === path.group ? state.selection.trace : 0);
  const same = state.selection && state.selection.group === path.group && state.selection.series === path.series
    && state.selection.trace === trace;
  state.selection = { group: path.group, series: path.series, sweep: path.sweep, trace };
  if (!same) await loadSeries(path.group, path.series, trace);
  if (path.sweep !== undefined) {
    $('one-sweep').checked = true;
    showSweeps([path.sweep]);
  } else {
    showSweeps(null);
  }
}

function traceChoices(series) {
  const first = series.sweeps[0];
  const select = $('trace-select');
  select.replaceChildren(...(first ? first.traces : []).map((trace) => {
    const option = document.createElement('option');
    option.value = trace.index;
    option.textContent = `${trace.label || `Trace ${trace.index + 1}`} (${trace.yUnit || '?'})`;
    return option;
  }));
}

async function loadSeries(g, s, t) {
  const series = state.tree.groups[g].series[s];
  traceChoices(series);
  $('trace-select').value = String(t);
  const steps = stepping(series.sweeps.length, (w) => recording.segments({ group: g, series: s, sweep: w, trace: t }));
  state.stepping = steps;
  loaded = [];
  let commandNote = '';
  for (const sweep of series.sweeps) {
    const info = sweep.traces[t];
    if (!info) continue;
    const values = await recording.load({ group: g, series: s, sweep: sweep.index, trace: t });
    let commandValues = null;
    try {
      commandValues = recording.stimulus({ group: g, series: s, sweep: sweep.index, trace: t });
    } catch (error) {
      commandNote = error.message;
    }
    const level = steps ? steps.values[sweep.index] : info.voltage;
    loaded.push({
      index: sweep.index,
      info,
      level,
      response: prepareSweep(values, info.xInterval, info.xStart),
      command: commandValues && prepareSweep(commandValues, info.xInterval, info.xStart),
    });
  }
  state.sweeps = loaded.map((one) => one.index);
  const last = Math.max(0, ...loaded.map((one) => one.info.xStart + one.info.length * one.info.xInterval));
  view.full = [Math.min(0, ...loaded.map((one) => one.info.xStart)), last || 1];
  view.range = [...view.full];
  setDefaultCursors(steps);
  $('command').title = commandNote;
}

function setDefaultCursors(steps) {
  const [t0, t1] = view.full;
  if (steps && steps.what === 'level') {
    const [start, duration] = steps.start[0];
    state.cursors[0] = start + duration * 0.1;
    state.cursors[1] = start + duration * 0.9;
  } else {
    state.cursors[0] = t0 + (t1 - t0) * 0.25;
    state.cursors[1] = t0 + (t1 - t0) * 0.75;
  }
}

// Draws the sweeps (all of the series, or the indices given), their commands, legend and table.
function showSweeps(indices) {
  const single = $('one-sweep').checked;
  let shown = loaded;
  if (indices) shown = loaded.filter((one) => indices.includes(one.index));
  else if (single) shown = loaded.slice(0, 1);
  state.shown = shown.map((one) => one.index);
  $('sweep-shown').textContent = single && shown.length === 1 ? `sweep ${shown[0].index + 1} of ${loaded.length}` : '';
  const color = (one) => COLORS[loaded.indexOf(one) % COLORS.length];
  const first = shown[0] || loaded[0];
  response.setSweeps(shown.map((one) => ({ ...one.response, color: color(one) })),
    first ? first.info.label || 'value' : 'value', first ? first.info.yUnit : '');
  command.setSweeps(shown.filter((one) => one.command).map((one) => ({ ...one.command, color: color(one) })),
    'command', first && voltageClamp(first.info) ? 'V' : '');
  const started = performance.now();
  response.draw();
  command.draw();
  state.drawMs = performance.now() - started;
  state.drawnSweeps = response.drawnSweeps;
  showLegend(shown, color);
  cursorsMoved();
}

// The command of the channel that drove a trace recorded in a voltage-clamp mode is in volts.
function voltageClamp(trace) {
  return trace.voltageClamp && trace.stimulusChannel !== null;
}

function levelText(one) {
  const steps = state.stepping;
  if (!steps) return `${format(one.level, 'V')} (sweep voltage)`;
  return steps.what === 'level' ? format(one.level, 'V') : format(one.level, 's');
}

function format(value, unit) {
  if (!Number.isFinite(value)) return String(value);
  const { prefix, factor } = prefixFor(Math.abs(value) || 1);
  return `${Number((value * factor).toPrecision(5))} ${prefix}${unit}`;
}

function showLegend(shown, color) {
  const steps = state.stepping;
  const heading = document.createElement('span');
  heading.className = 'quiet';
  heading.textContent = steps ? `Segment ${steps.segment + 1} ${steps.what}:` : 'Sweep voltage:';
  $('legend').replaceChildren(heading, ...shown.map((one) => {
    const entry = document.createElement('span');
    const swatch = document.createElement('span');
    swatch.className = 'swatch';
    swatch.style.background = color(one);
    entry.append(swatch, `${one.index + 1}: ${levelText(one)}`);
    return entry;
  }));
}

// ---- Cursors and the table --------------------------------------------------------------------------------------

// The cursors' fields and the table, after the cursors moved or other sweeps are shown.
function cursorsMoved() {
  $('cursor-1').value = String(Number((state.cursors[0] * 1e3).toPrecision(8)));
  $('cursor-2').value = String(Number((state.cursors[1] * 1e3).toPrecision(8)));
  state.table = shownSweeps().map((one) => {
    const range = sampleRange(one.response, state.cursors[0], state.cursors[1]);
    const result = range ? measure(one.response, range) : { mean: NaN, peak: NaN, peakTime: NaN };
    return { sweep: one.index, level: one.level, from: range ? range.from : -1, to: range ? range.to : -1, ...result };
  });
  showTable();
}

function tableUnits() {
  const first = loaded[0];
  const yUnit = first ? first.info.yUnit : '';
  const levelUnit = state.stepping && state.stepping.what === 'duration' ? 's' : 'V';
  return { yUnit, levelUnit };
}

function tableRows() {
  return state.table.map((row) => [row.sweep + 1, row.level, row.mean, row.peak, row.peakTime]);
}

function tableHeader() {
  const { yUnit, levelUnit } = tableUnits();
  return ['sweep', `level (${levelUnit})`, `mean (${yUnit})`, `peak (${yUnit})`, 'peak time (s)'];
}

function showTable() {
  const { yUnit, levelUnit } = tableUnits();
  const head = document.createElement('tr');
  for (const text of ['Sweep', 'Level', 'Mean', 'Peak', 'Peak at']) {
    const th = document.createElement('th');
    th.scope = 'col';
    th.textContent = text;
    head.append(th);
  }
  $('measurements').tHead.replaceChildren(head);
  $('measurements').tBodies[0].replaceChildren(...state.table.map((row) => {
    const tr = document.createElement('tr');
    for (const text of [String(row.sweep + 1), format(row.level, levelUnit), format(row.mean, yUnit),
      format(row.peak, yUnit), `${Number((row.peakTime * 1e3).toPrecision(6))} ms`]) {
      const td = document.createElement('td');
      td.textContent = text;
      tr.append(td);
    }
    return tr;
  }));
}

for (const [k, id] of [[0, 'cursor-1'], [1, 'cursor-2']]) {
  $(id).addEventListener('change', () => {
    const value = Number($(id).value);
    if (!Number.isFinite(value)) return;
    state.cursors[k] = value / 1e3;
    response.draw();
    cursorsMoved();
  });
}

// ---- Export -----------------------------------------------------------------------------------------------------

function download(name, data, type) {
  state.lastDownload = { name, size: data.length ?? data.byteLength };
  const url = URL.createObjectURL(new Blob([data], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

function exportName(suffix) {
  const sel = state.selection;
  const stem = state.fileName.replace(/\.[^.]*$/, '');
  return `${stem}-g${sel.group + 1}-s${sel.series + 1}-t${sel.trace + 1}${suffix}`;
}

function shownSweeps() {
  return loaded.filter((one) => state.shown.includes(one.index));
}

$('copy-table').addEventListener('click', async () => {
  const text = toCsv(tableHeader(), tableRows()).replace(/,/g, '\t');
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    showMessage('The browser refused the clipboard: use "Table as CSV".');
  }
});
$('download-table').addEventListener('click', () => {
  if (state.selection) download(exportName('-cursors.csv'), toCsv(tableHeader(), tableRows()), 'text/csv');
});
$('export-csv').addEventListener('click', () => {
  if (!state.selection) return;
  const sweeps = shownSweeps();
  const unit = tableUnits().yUnit;
  const labels = sweeps.map((one) => `sweep ${one.index + 1} (${unit})`);
  download(exportName('.csv'), sweepsCsv(sweeps.map((one) => one.response), labels), 'text/csv');
});
$('export-npy').addEventListener('click', () => {
  if (state.selection) download(exportName('.npy'), sweepsNpy(shownSweeps().map((one) => one.response)),
    'application/octet-stream');
});

// ---- The view's own controls ------------------------------------------------------------------------------------

$('trace-select').addEventListener('change', async () => {
  if (!state.selection) return;
  const t = Number($('trace-select').value);
  state.selection = { ...state.selection, trace: t };
  await loadSeries(state.selection.group, state.selection.series, t);
  showSweeps($('one-sweep').checked ? [state.shown[0] ?? 0] : null);
});
$('one-sweep').addEventListener('change', () => showSweeps(null));
$('zoom-reset').addEventListener('click', () => {
  response.yRange = null;
  command.yRange = null;
  view.reset();
});
document.addEventListener('keydown', (event) => {
  if (!$('one-sweep').checked || loaded.length === 0) return;
  if (event.target.closest('input, select, [role="tree"]')) return;
  if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
  const at = loaded.findIndex((one) => one.index === state.shown[0]);
  const next = Math.min(loaded.length - 1, Math.max(0, at + (event.key === 'ArrowRight' ? 1 : -1)));
  showSweeps([loaded[next].index]);
  event.preventDefault();
});
view.listeners.push(() => {
  state.drawnSweeps = response.drawnSweeps;
});
// Where the cursors are drawn, in the page's coordinates (for tests that drag them).
state.cursorPixels = () => {
  const box = $('response').getBoundingClientRect();
  return state.cursors.map((t) => box.left + response.xOf(t, $('response').clientWidth));
};
state.ready = true;
