// A canvas plot of sweeps over a time axis that several plots share: min/max per pixel column (no spike is ever
// dropped, however many samples a column holds), axes with units, wheel zoom, drag to pan, two cursors.

const BLOCK = 64; // samples per entry of a sweep's min/max summary
const PREFIXES = [[1e-15, 'f'], [1e-12, 'p'], [1e-9, 'n'], [1e-6, 'µ'], [1e-3, 'm'], [1, ''], [1e3, 'k'], [1e6, 'M']];
export const COLORS = ['#1f5fa8', '#c8553d', '#2a9d8f', '#8f5aa8', '#e09f3e', '#4d908e', '#b5179e', '#577590',
  '#9c6644', '#43aa8b', '#d62828', '#3a86ff'];

// A sweep ready to draw: its values, their times (xStart + k × interval) and a min/max summary of blocks.
export function prepareSweep(values, interval, xStart) {
  const blocks = Math.ceil(values.length / BLOCK);
  const mins = new Float64Array(blocks);
  const maxs = new Float64Array(blocks);
  for (let b = 0; b < blocks; b += 1) {
    let low = Infinity;
    let high = -Infinity;
    const end = Math.min(values.length, (b + 1) * BLOCK);
    for (let k = b * BLOCK; k < end; k += 1) {
      const v = values[k];
      if (v < low) low = v;
      if (v > high) high = v;
    }
    mins[b] = low;
    maxs[b] = high;
  }
  return { values, interval, xStart, mins, maxs };
}

// The least and greatest value of samples [from, to).
function extremes(sweep, from, to) {
  let low = Infinity;
  let high = -Infinity;
  let k = from;
  const { values } = sweep;
  for (; k < to && k % BLOCK !== 0; k += 1) {
    if (values[k] < low) low = values[k];
    if (values[k] > high) high = values[k];
  }
  for (; k + BLOCK <= to; k += BLOCK) {
    const b = k / BLOCK;
    if (sweep.mins[b] < low) low = sweep.mins[b];
    if (sweep.maxs[b] > high) high = sweep.maxs[b];
  }
  for (; k < to; k += 1) {
    if (values[k] < low) low = values[k];
    if (values[k] > high) high = values[k];
  }
  return [low, high];
}

// The samples [from, to) of a sweep that a time range shows: from the last at or before its start to the first at
// or after its end, within the sweep.
function shownSamples(sweep, [t0, t1]) {
  const from = Math.max(0, Math.floor((t0 - sweep.xStart) / sweep.interval));
  const to = Math.min(sweep.values.length, Math.ceil((t1 - sweep.xStart) / sweep.interval) + 1);
  return [from, to];
}

// The prefix and factor that show numbers of this size readably ("p", 1e12 for 1e-11 A).
export function prefixFor(magnitude) {
  let chosen = PREFIXES[5];
  for (const entry of PREFIXES) if (magnitude >= entry[0]) chosen = entry;
  return { prefix: chosen[1], factor: 1 / chosen[0] };
}

function niceStep(span, count) {
  const raw = span / Math.max(1, count);
  const power = 10 ** Math.floor(Math.log10(raw));
  const unit = raw / power;
  return (unit < 1.5 ? 1 : unit < 3.5 ? 2 : unit < 7.5 ? 5 : 10) * power;
}

function ticks(low, high, count) {
  if (!(high > low)) return [low];
  const step = niceStep(high - low, count);
  const list = [];
  for (let v = Math.ceil(low / step) * step; v <= high + step * 1e-9; v += step) {
    list.push(Math.abs(v) < step * 1e-9 ? 0 : v);
  }
  return list;
}

function format(value) {
  return Number(value.toPrecision(6)).toString();
}

// The view that the plots of one page share: the time range shown, in seconds.
export class TimeView {
  constructor() {
    this.range = [0, 1];
    this.full = [0, 1];
    this.listeners = [];
  }

  set(range) {
    this.range = range;
    for (const listener of this.listeners) listener();
  }

  reset() {
    this.set([...this.full]);
  }
}

export class Plot {
  constructor(canvas, view, { cursors = null, onCursor = null } = {}) {
    this.canvas = canvas;
    this.view = view;
    this.cursors = cursors; // [t1, t2] in seconds, or null for a plot without cursors
    this.onCursor = onCursor;
    this.sweeps = [];
    this.unit = '';
    this.name = '';
    this.yRange = null;
    this.lastDrawMs = 0;
    this.drawnSweeps = 0;
    view.listeners.push(() => this.draw());
    this.listen();
    new ResizeObserver(() => this.draw()).observe(canvas);
  }

  setSweeps(sweeps, name, unit) {
    this.sweeps = sweeps;
    this.name = name;
    this.unit = unit;
    this.yRange = null;
  }

  margins() {
    return { left: 64, right: 10, top: 8, bottom: 30 };
  }

  // Pixel x of time t, and the time at pixel x.
  xOf(t, width) {
    const m = this.margins();
    const [t0, t1] = this.view.range;
    return m.left + ((t - t0) / (t1 - t0)) * (width - m.left - m.right);
  }

  timeAt(x, width) {
    const m = this.margins();
    const [t0, t1] = this.view.range;
    return t0 + ((x - m.left) / (width - m.left - m.right)) * (t1 - t0);
  }

  visibleYRange() {
    if (this.yRange) return this.yRange;
    let low = Infinity;
    let high = -Infinity;
    for (const sweep of this.sweeps) {
      const [from, to] = shownSamples(sweep, this.view.range);
      if (to <= from) continue;
      const [a, b] = extremes(sweep, from, to);
      if (a < low) low = a;
      if (b > high) high = b;
    }
    if (!Number.isFinite(low) || !Number.isFinite(high)) return [-1, 1];
    if (high === low) return [low - (Math.abs(low) || 1) * 0.1, high + (Math.abs(high) || 1) * 0.1];
    const pad = (high - low) * 0.05;
    return [low - pad, high + pad];
  }

  draw() {
    const started = performance.now();
    const ratio = window.devicePixelRatio || 1;
    const width = this.canvas.clientWidth;
    const height = this.canvas.clientHeight;
    if (width === 0 || height === 0) return 0;
    if (this.canvas.width !== Math.round(width * ratio)) this.canvas.width = Math.round(width * ratio);
    if (this.canvas.height !== Math.round(height * ratio)) this.canvas.height = Math.round(height * ratio);
    const ctx = this.canvas.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, width, height);
    const m = this.margins();
    const [y0, y1] = this.visibleYRange();
    const yOf = (v) => m.top + (1 - (v - y0) / (y1 - y0)) * (height - m.top - m.bottom);
    this.drawAxes(ctx, width, height, y0, y1, yOf);
    ctx.save();
    ctx.beginPath();
    ctx.rect(m.left, m.top, width - m.left - m.right, height - m.top - m.bottom);
    ctx.clip();
    this.drawnSweeps = 0;
    this.sweeps.forEach((sweep, k) => {
      ctx.strokeStyle = sweep.color || COLORS[k % COLORS.length];
      ctx.lineWidth = 1;
      if (this.drawSweep(ctx, sweep, width, yOf)) this.drawnSweeps += 1;
    });
    if (this.cursors) this.drawCursors(ctx, width, height);
    ctx.restore();
    this.lastDrawMs = performance.now() - started;
    return this.lastDrawMs;
  }

  // One sweep: its samples as a line where a pixel column holds few, else each column's min to max.
  drawSweep(ctx, sweep, width, yOf) {
    const m = this.margins();
    const [t0, t1] = this.view.range;
    const [from, to] = shownSamples(sweep, this.view.range);
    if (to - from < 1) return false;
    const columns = width - m.left - m.right;
    const perColumn = ((t1 - t0) / sweep.interval) / columns;
    ctx.beginPath();
    if (perColumn <= 2) {
      for (let k = from; k < to; k += 1) {
        const x = this.xOf(sweep.xStart + k * sweep.interval, width);
        if (k === from) ctx.moveTo(x, yOf(sweep.values[k]));
        else ctx.lineTo(x, yOf(sweep.values[k]));
      }
    } else {
      // Where a column holds many blocks of the summary, it takes the blocks that start in it: every sample lies
      // in exactly one column, less than a block (under a pixel) from where it belongs.
      const unit = perColumn >= 4 * BLOCK ? BLOCK : 1;
      const first = (t0 - sweep.xStart) / sweep.interval;
      const edge = (c) => Math.floor((first + c * perColumn) / unit) * unit;
      let started = false;
      for (let c = 0; c <= columns; c += 1) {
        const a = Math.max(from, edge(c));
        const b = Math.min(to, edge(c + 1));
        if (b <= a) continue;
        const [low, high] = extremes(sweep, a, b);
        const x = m.left + c + 0.5;
        if (!started) ctx.moveTo(x, yOf(high));
        started = true;
        ctx.lineTo(x, yOf(high));
        ctx.lineTo(x, yOf(low));
      }
    }
    ctx.stroke();
    return true;
  }

  drawAxes(ctx, width, height, y0, y1, yOf) {
    const m = this.margins();
    ctx.strokeStyle = '#9aa3ad';
    ctx.fillStyle = '#3b444d';
    ctx.font = '11px system-ui, sans-serif';
    ctx.lineWidth = 1;
    ctx.strokeRect(m.left + 0.5, m.top + 0.5, width - m.left - m.right - 1, height - m.top - m.bottom - 1);
    const y = prefixFor(Math.max(Math.abs(y0), Math.abs(y1)));
    ctx.textAlign = 'right';
    ctx.textBaseline = 'middle';
    for (const v of ticks(y0, y1, Math.max(2, Math.floor((height - m.top - m.bottom) / 40)))) {
      const py = Math.round(yOf(v)) + 0.5;
      ctx.beginPath();
      ctx.moveTo(m.left - 4, py);
      ctx.lineTo(m.left, py);
      ctx.stroke();
      ctx.fillText(format(v * y.factor), m.left - 6, py);
    }
    const [t0, t1] = this.view.range;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'top';
    for (const t of ticks(t0 * 1e3, t1 * 1e3, Math.max(2, Math.floor(width / 90)))) {
      const px = Math.round(this.xOf(t / 1e3, width)) + 0.5;
      ctx.beginPath();
      ctx.moveTo(px, height - m.bottom);
      ctx.lineTo(px, height - m.bottom + 4);
      ctx.stroke();
      ctx.fillText(format(t), px, height - m.bottom + 6);
    }
    ctx.textAlign = 'right';
    ctx.fillText('time (ms)', width - m.right, height - 12);
    ctx.save();
    ctx.translate(12, (m.top + height - m.bottom) / 2);
    ctx.rotate(-Math.PI / 2);
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    const unit = this.unit ? `${y.prefix}${this.unit}` : (y.prefix ? `×1e${Math.round(-Math.log10(y.factor))}` : '');
    ctx.fillText(unit ? `${this.name} (${unit})` : this.name, 0, 0);
    ctx.restore();
  }

  drawCursors(ctx, width, height) {
    const m = this.margins();
    this.cursors.forEach((t, k) => {
      const x = Math.round(this.xOf(t, width)) + 0.5;
      ctx.strokeStyle = k === 0 ? '#2b9348' : '#d00000';
      ctx.setLineDash([5, 3]);
      ctx.beginPath();
      ctx.moveTo(x, m.top);
      ctx.lineTo(x, height - m.bottom);
      ctx.stroke();
      ctx.setLineDash([]);
      ctx.fillStyle = ctx.strokeStyle;
      ctx.fillRect(x - 5, m.top, 10, 10);
    });
  }

  // The cursor within a few pixels of x, or -1.
  cursorNear(x) {
    if (!this.cursors) return -1;
    const width = this.canvas.clientWidth;
    let best = -1;
    let distance = 7;
    this.cursors.forEach((t, k) => {
      const d = Math.abs(this.xOf(t, width) - x);
      if (d < distance) {
        best = k;
        distance = d;
      }
    });
    return best;
  }

  listen() {
    const canvas = this.canvas;
    let drag = null;
    canvas.addEventListener('pointerdown', (event) => {
      const x = event.offsetX;
      const cursor = this.cursorNear(x);
      drag = { x, range: [...this.view.range], cursor };
      canvas.setPointerCapture(event.pointerId);
    });
    canvas.addEventListener('pointermove', (event) => {
      if (!drag) {
        canvas.style.cursor = this.cursorNear(event.offsetX) >= 0 ? 'ew-resize' : 'crosshair';
        return;
      }
      const width = canvas.clientWidth;
      if (drag.cursor >= 0) {
        this.cursors[drag.cursor] = this.timeAt(event.offsetX, width);
        if (this.onCursor) this.onCursor();
        this.draw();
        return;
      }
      const [t0, t1] = drag.range;
      const m = this.margins();
      const shift = ((event.offsetX - drag.x) / (width - m.left - m.right)) * (t1 - t0);
      this.view.set([t0 - shift, t1 - shift]);
    });
    const end = () => {
      drag = null;
    };
    canvas.addEventListener('pointerup', end);
    canvas.addEventListener('pointercancel', end);
    canvas.addEventListener('wheel', (event) => {
      event.preventDefault();
      const scale = Math.exp(Math.sign(event.deltaY) * 0.15);
      if (event.shiftKey) {
        const [y0, y1] = this.visibleYRange();
        const mid = (y0 + y1) / 2;
        this.yRange = [mid - ((mid - y0) * scale), mid + ((y1 - mid) * scale)];
        this.draw();
        return;
      }
      this.zoomAround(this.timeAt(event.offsetX, canvas.clientWidth), scale);
    }, { passive: false });
    canvas.addEventListener('dblclick', () => {
      this.yRange = null;
      this.view.reset();
    });
    canvas.addEventListener('keydown', (event) => {
      if (event.key === '+' || event.key === '=') this.zoomAround(null, 1 / 1.5);
      else if (event.key === '-') this.zoomAround(null, 1.5);
      else if (event.key === '0') {
        this.yRange = null;
        this.view.reset();
      } else if (event.shiftKey && (event.key === 'ArrowLeft' || event.key === 'ArrowRight')) {
        const [t0, t1] = this.view.range;
        const shift = (t1 - t0) * (event.key === 'ArrowLeft' ? -0.1 : 0.1);
        this.view.set([t0 + shift, t1 + shift]);
      } else return;
      event.stopPropagation();
      event.preventDefault();
    });
  }

  zoomAround(center, scale) {
    const [t0, t1] = this.view.range;
    const c = center === null ? (t0 + t1) / 2 : center;
    this.view.set([c - (c - t0) * scale, c + (t1 - c) * scale]);
  }
}
