// The JavaScript library (WebAssembly, in Node) against the native library: a whole recording opened and loaded
// (every trace of every series, all sweeps in one request each), the fastest of 20 runs of each, as a ratio. The
// goal: at most 3. The library is timed in a process of its own for each way of taking the values, every recording
// in turn as the native side is: as views of the module's memory (copy: false; the native side's values lie in one
// vector it keeps), and copied into one array of the caller's (out).
//
//   node bench/bench_web.mjs [NATIVE_BUILD [WEB_PACKAGE]]     (after make build and make web)
import { execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = fileURLToPath(new URL('../', import.meta.url));
const REPEATS = 20;
const dir = path.join(root, 'tests/data/recordings');
const recordings = readdirSync(dir).filter((file) => file.endsWith('.dat')).sort();

// Each load gives a view of the module's memory, or fills one array.
async function openAndLoad(open, file, copied, buffer) {
  const rec = await open(file);
  let values = 0;
  for (const group of rec.tree().groups) {
    for (const series of group.series) {
      for (let trace = 0; trace < series.traceCount; trace += 1) {
        const request = { group: group.index, series: series.index, sweep: 'all', trace };
        if (copied) {
          const length = series.sweeps.reduce((sum, sweep) => sum + (sweep.traces[trace]?.length ?? 0), 0);
          if (buffer.out.length < length) buffer.out = new Float64Array(length);
          request.out = buffer.out;
        } else {
          request.copy = false;
        }
        const loaded = await rec.load(request).catch(() => null);
        if (loaded) values += loaded.length;
      }
    }
  }
  rec.close();
  return values;
}

// The library's side, in a process of its own: the fastest of REPEATS runs of every recording, as JSON.
async function librarySide(packageDir, copied) {
  const { open } = await import(pathToFileURL(path.join(packageDir, 'tiller.js')).href);
  const buffer = { out: new Float64Array(0) };
  const result = {};
  for (const name of recordings) {
    let best = Infinity;
    let values = 0;
    for (let k = 0; k < REPEATS; k += 1) {
      const started = performance.now();
      values = await openAndLoad(open, path.join(dir, name), copied, buffer);
      best = Math.min(best, performance.now() - started);
    }
    result[name] = { ms: best, values };
  }
  return result;
}

if (process.argv[2] === '--library') {
  console.log(JSON.stringify(await librarySide(process.argv[3], process.argv[4] === 'copied')));
} else {
  const nativeBuild = process.argv[2] || path.join(root, 'build');
  const packageDir = process.argv[3] || path.join(root, 'build/web/package');
  const library = (way) => JSON.parse(execFileSync(process.execPath,
    [fileURLToPath(import.meta.url), '--library', packageDir, way]).toString());
  const views = library('view');
  const copies = library('copied');
  const column = (ms, width) => ms.toFixed(2).padStart(width);
  console.log('recording                    values   native (ms)  views (ms)  ratio   copied (ms)  ratio');
  for (const name of recordings) {
    const native = execFileSync(path.join(nativeBuild, 'bench/load_whole'), [path.join(dir, name), String(REPEATS)]);
    const [nativeSeconds, nativeValues] = native.toString().trim().split(' ').map(Number);
    for (const side of [views, copies]) {
      if (side[name].values !== nativeValues) {
        throw new Error(`${name}: ${side[name].values} values, the native library loads ${nativeValues}`);
      }
    }
    const nativeMs = nativeSeconds * 1e3;
    console.log(`${name.padEnd(26)} ${String(nativeValues).padStart(8)} ${column(nativeMs, 12)}`
      + ` ${column(views[name].ms, 11)} ${column(views[name].ms / nativeMs, 6)}`
      + ` ${column(copies[name].ms, 13)} ${column(copies[name].ms / nativeMs, 6)}`);
  }
}
