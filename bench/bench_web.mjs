// The JavaScript library (WebAssembly, in Node) against the native library: a whole recording opened and loaded
// (every trace of every series, all sweeps in one request each), the fastest of 20 runs of each, in one run, as a
// ratio. The goal: at most 3.
//
//   node bench/bench_web.mjs [NATIVE_BUILD [WEB_PACKAGE]]     (after make build and make web)
import { execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = fileURLToPath(new URL('../', import.meta.url));
const nativeBuild = process.argv[2] || path.join(root, 'build');
const packageDir = process.argv[3] || path.join(root, 'build/web/package');
const { open } = await import(pathToFileURL(path.join(packageDir, 'tiller.js')).href);
const REPEATS = 20;

// Each load fills one array, as the native side fills one vector.
let out = new Float64Array(0);
async function openAndLoad(file) {
  const rec = await open(file);
  let values = 0;
  for (const group of rec.tree().groups) {
    for (const series of group.series) {
      for (let trace = 0; trace < series.traceCount; trace += 1) {
        const request = { group: group.index, series: series.index, sweep: 'all', trace };
        const length = series.sweeps.reduce((sum, sweep) => sum + (sweep.traces[trace]?.length ?? 0), 0);
        if (out.length < length) out = new Float64Array(length);
        const loaded = await rec.load({ ...request, out }).catch(() => null);
        if (loaded) values += loaded.length;
      }
    }
  }
  rec.close();
  return values;
}

const dir = path.join(root, 'tests/data/recordings');
console.log('recording                    values   native (ms)  library (ms)  ratio');
for (const name of readdirSync(dir).filter((file) => file.endsWith('.dat')).sort()) {
  const file = path.join(dir, name);
  const native = execFileSync(path.join(nativeBuild, 'bench/load_whole'), [file, String(REPEATS)]);
  const [nativeSeconds, nativeValues] = native.toString().trim().split(' ').map(Number);
  let best = Infinity;
  let values = 0;
  for (let k = 0; k < REPEATS; k += 1) {
    const started = performance.now();
    values = await openAndLoad(file);
    best = Math.min(best, performance.now() - started);
  }
  if (values !== nativeValues) throw new Error(`${name}: ${values} values, the native library loads ${nativeValues}`);
  console.log(`${name.padEnd(26)} ${String(values).padStart(8)} ${(nativeSeconds * 1e3).toFixed(2).padStart(12)}`
    + ` ${best.toFixed(2).padStart(13)} ${(best / (nativeSeconds * 1e3)).toFixed(2).padStart(6)}`);
}
