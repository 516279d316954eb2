// The viewer in headless Chromium, driven through its DevTools protocol: a real recording set on the file input,
// a series selected in the tree, every sweep drawn, the cursors dragged and the table read (equal to what the
// native build's loads give), the sweeps exported as CSV (equal to the native values), a file it cannot read, a
// phone-sized screen, and not one console error. Screenshots go to build/web/screenshots.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createReadStream, existsSync, mkdirSync, mkdtempSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { Browser } from './cdp.js';
import { nativeBuild, root } from './library.js';

const viewerDir = path.join(root, 'build/web/viewer');
const screenshots = path.join(root, 'build/web/screenshots');
const recording = path.join(root, 'tests/data/recordings/ehp-1.dat');
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };

// The viewer's files on 127.0.0.1, on a port the system picks.
function serve(dir) {
  const server = createServer((request, response) => {
    const name = path.normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)).replace(/^\/+/, '');
    const file = path.join(dir, name || 'index.html');
    if (!file.startsWith(dir) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The native loads of every sweep of a series' trace (recdump, indices from 1), one array per sweep.
function nativeSweeps(file, group, series, trace, lengths) {
  const out = path.join(mkdtempSync(path.join(tmpdir(), 'heka-web-')), 'values.csv');
  execFileSync(path.join(nativeBuild, 'tools/recdump'), ['export', file, '--group', String(group + 1), '--series',
    String(series + 1), '--trace', String(trace + 1), '-o', out]);
  const values = readFileSync(out, 'utf8').trim().split('\n').slice(1).map(Number);
  let at = 0;
  return lengths.map((length) => {
    const sweep = values.slice(at, at + length);
    at += length;
    return sweep;
  });
}

let browser;
let server;
let page;
let base;
const problems = [];

before(async () => {
  assert.ok(existsSync(path.join(viewerDir, 'index.html')), 'the viewer is missing: make web builds it');
  server = await serve(viewerDir);
  base = `http://127.0.0.1:${server.address().port}/`;
  browser = await Browser.launch();
  page = await browser.newPage();
  browser.on((message) => {
    if (message.sessionId !== page.sessionId) return;
    if (message.method === 'Runtime.exceptionThrown') problems.push(message.params.exceptionDetails.description
      || message.params.exceptionDetails.text);
    if (message.method === 'Runtime.consoleAPICalled' && ['error', 'warning', 'assert'].includes(message.params.type)) {
      problems.push(message.params.args.map((arg) => arg.value ?? arg.description).join(' '));
    }
    if (message.method === 'Log.entryAdded' && message.params.entry.level === 'error') {
      problems.push(message.params.entry.text);
    }
  });
  for (const domain of ['Page', 'Runtime', 'Log', 'DOM']) await page.send(`${domain}.enable`);
  mkdirSync(screenshots, { recursive: true });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

async function show(width, height, mobile = false) {
  await page.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile });
  const loaded = page.waitFor('Page.loadEventFired');
  await page.send('Page.navigate', { url: base });
  await loaded;
  await page.until('window.viewer && window.viewer.ready === true');
}

async function setFiles(files) {
  const { root: document } = await page.send('DOM.getDocument');
  const { nodeId } = await page.send('DOM.querySelector', { nodeId: document.nodeId, selector: '#file-input' });
  await page.send('DOM.setFileInputFiles', { nodeId, files });
}

async function screenshot(name) {
  const { data } = await page.send('Page.captureScreenshot', { format: 'png' });
  writeFileSync(path.join(screenshots, name), Buffer.from(data, 'base64'));
}

// The centre of an element in the page's coordinates.
async function centreOf(selector) {
  return page.evaluate(`(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2]; })()`);
}

test('the viewer opens a real recording, draws a series, measures between the cursors and exports', async () => {
  await show(1280, 720);
  await setFiles([recording]);
  await page.until("window.viewer.status === 'ready' && window.viewer.shown.length > 0");
  const tree = await page.evaluate('window.viewer.tree.groups.map((g) => g.series.map((s) => s.sweeps.length))');
  assert.deepEqual(tree, [[11, 11, 11, 1]]);

  // Another series, then the first one again, by clicking their rows in the tree.
  for (const series of [3, 0]) {
    const row = `#tree > li > ul > li:nth-child(${series + 1}) > .row`;
    await page.click(...(await centreOf(row)));
    await page.until(`window.viewer.selection && window.viewer.selection.series === ${series}`
      + ` && window.viewer.shown.length === ${tree[0][series]}`);
  }
  const drawn = await page.evaluate('({ drawn: viewer.drawnSweeps, shown: viewer.shown, ms: viewer.drawMs })');
  const samples = await page.evaluate('viewer.tree.groups[0].series[0].sweeps[0].traces[0].length');
  console.log(`# drawing the series (11 sweeps of ${samples} samples, both panels): ${drawn.ms.toFixed(1)} ms`);
  assert.equal(drawn.drawn, 11, 'every sweep of the series is drawn');
  assert.deepEqual(drawn.shown, [...Array(11).keys()]);

  // The cursors, dragged with the mouse to new places.
  const before = await page.evaluate('viewer.cursorPixels()');
  const y = (await centreOf('#response'))[1];
  await page.drag([before[0], y], [before[0] + 60, y]);
  await page.drag([before[1], y], [before[1] - 40, y]);
  const cursors = await page.evaluate('viewer.cursors.slice()');
  assert.ok(cursors[0] > 0 && cursors[1] > cursors[0], `cursors moved to ${cursors}`);
  const table = await page.evaluate('viewer.table');
  assert.equal(table.length, 11);
  await screenshot('viewer-1280x720.png');

  // The table against the native loads: the same samples, the same mean and peak to the bit.
  const lengths = await page.evaluate('viewer.tree.groups[0].series[0].sweeps.map((w) => w.traces[0].length)');
  const interval = await page.evaluate('viewer.tree.groups[0].series[0].sweeps[0].traces[0].xInterval');
  const native = nativeSweeps(recording, 0, 0, 0, lengths);
  const { measure, sampleRange } = await import(path.join(root, 'web/viewer/measure.js'));
  table.forEach((row, w) => {
    const sweep = { values: native[w], interval, xStart: 0 };
    const range = sampleRange(sweep, cursors[0], cursors[1]);
    assert.deepEqual([row.from, row.to], [range.from, range.to], `sweep ${w + 1}: the samples between the cursors`);
    const expected = measure(sweep, range);
    assert.equal(row.mean, expected.mean, `sweep ${w + 1}: mean`);
    assert.equal(row.peak, expected.peak, `sweep ${w + 1}: peak`);
    assert.equal(row.peakTime, expected.peakTime, `sweep ${w + 1}: time of the peak`);
  });

  // The shown sweeps as CSV, downloaded as a user would, against the native values.
  const downloads = mkdtempSync(path.join(tmpdir(), 'heka-downloads-'));
  await browser.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.click(...(await centreOf('#export-csv')));
  const name = await page.evaluate('viewer.lastDownload.name');
  const file = path.join(downloads, name);
  for (let k = 0; k < 200 && !existsSync(file); k += 1) await new Promise((resolve) => setTimeout(resolve, 50));
  const rows = readFileSync(file, 'utf8').trim().split('\n');
  assert.equal(rows.length, 1 + lengths[0]);
  assert.match(rows[0], /^time \(s\),sweep 1 \(A\),/);
  rows.slice(1).forEach((row, k) => {
    const cells = row.split(',').map(Number);
    assert.equal(cells[0], k * interval);
    native.forEach((sweep, w) => assert.equal(cells[1 + w], sweep[k], `sample ${k} of sweep ${w + 1}`));
  });

  assert.deepEqual(problems, [], 'no console errors');
});

test('200 sweeps of 100,000 samples draw in one pass of min and max per pixel column', async () => {
  // The viewer's own plot code on a canvas of the page's size, with sweeps of noise and one spike each.
  const result = await page.evaluate(`(async () => {
    const { Plot, TimeView, prepareSweep } = await import('./plot.js');
    const canvas = document.createElement('canvas');
    canvas.style.cssText = 'position: absolute; left: 0; top: 0; width: 900px; height: 400px';
    document.body.append(canvas);
    const view = new TimeView();
    const plot = new Plot(canvas, view);
    const sweeps = [];
    let seed = 1;
    for (let w = 0; w < 200; w += 1) {
      const values = new Float64Array(100000);
      for (let k = 0; k < values.length; k += 1) {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        values[k] = seed / 2147483648 - 0.5;
      }
      values[777 + w * 13] = 50;
      sweeps.push(prepareSweep(values, 1e-5, 0));
    }
    view.full = [0, 1];
    view.range = [0, 1];
    plot.setSweeps(sweeps, 'noise', 'V');
    const times = [];
    for (let k = 0; k < 5; k += 1) times.push(plot.draw());
    const peak = plot.visibleYRange()[1];
    canvas.remove();
    return { ms: Math.min(...times), drawn: plot.drawnSweeps, peak };
  })()`);
  assert.equal(result.drawn, 200);
  assert.ok(result.peak >= 50, 'the spikes are drawn');
  console.log(`# drawing 200 sweeps of 100,000 samples: ${result.ms.toFixed(1)} ms`);
  assert.deepEqual(problems, []);
});

test('the viewer steps through sweeps with the arrow keys', async () => {
  await page.click(...(await centreOf('#one-sweep')));
  await page.until('viewer.shown.length === 1');
  await page.click(...(await centreOf('#zoom-reset')));
  await page.key('ArrowRight');
  await page.key('ArrowRight');
  assert.deepEqual(await page.evaluate('viewer.shown'), [2]);
  assert.deepEqual(problems, []);
});

test('a Pulse data set dropped on the page with its siblings opens', async () => {
  const files = ['.dat', '.pul', '.pgf'].map((ext) => path.join(root, `examples/pulse_demo${ext}`));
  const [x, y] = await centreOf('#plots');
  const data = { items: [], files, dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await page.send('Input.dispatchDragEvent', { type, x, y, data });
  }
  await page.until("window.viewer.status === 'ready' && window.viewer.tree.format === 'PULSE'"
    + ' && window.viewer.shown.length > 0');
  const shown = await page.evaluate('({ shown: viewer.shown.length, drawn: viewer.drawnSweeps, '
    + 'name: viewer.fileName })');
  assert.equal(shown.name, 'pulse_demo.dat');
  assert.equal(shown.drawn, shown.shown);
  assert.deepEqual(problems, []);
});

test('a file it cannot read gives the library\'s words', async () => {
  const bad = path.join(mkdtempSync(path.join(tmpdir(), 'heka-bad-')), 'notes.dat');
  writeFileSync(bad, 'These are notes, not a recording.\n'.repeat(20));
  await setFiles([bad]);
  await page.until("window.viewer.status === 'error'");
  const message = await page.evaluate("document.getElementById('message').textContent");
  const error = await page.evaluate('viewer.error');
  assert.ok(message.includes('notes.dat') && message.includes(error.message), message);
  assert.deepEqual(problems, []);
});

test('on a phone-sized screen nothing reaches past its width', async () => {
  await show(390, 844, true);
  await setFiles([recording]);
  await page.until("window.viewer.status === 'ready' && window.viewer.shown.length === 11");
  const overflow = await page.evaluate('document.documentElement.scrollWidth - window.innerWidth');
  assert.ok(overflow <= 0, `the page is ${overflow} px wider than the screen`);
  await screenshot('viewer-phone.png');
  assert.deepEqual(problems, []);
});
