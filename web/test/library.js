// The library under test: the package that make web built (build/web/package), or the one HEKA_WEB_PACKAGE names;
// and the recordings the tests use.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const root = fileURLToPath(new URL('../../', import.meta.url));
export const packageDir = process.env.HEKA_WEB_PACKAGE || path.join(root, 'build/web/package');
if (!existsSync(path.join(packageDir, 'tiller.js'))) {
  throw new Error(`the package is missing in ${packageDir}: make web builds it`);
}
export const lib = await import(pathToFileURL(path.join(packageDir, 'tiller.js')).href);

// The native build whose programs the tests compare with (make build), or the one HEKA_NATIVE_BUILD names.
export const nativeBuild = process.env.HEKA_NATIVE_BUILD || path.join(root, 'build');

// The WebAssembly build that the package came from (make web), or the one HEKA_WEB_BUILD names.
export const webBuild = process.env.HEKA_WEB_BUILD || path.join(root, 'build-web');

// The recordings every walk covers, as tests/walk/CMakeLists.txt lists them: the demo recordings, the real ones.
export function walkRecordings() {
  const list = [];
  for (const folder of ['examples', 'tests/data/recordings']) {
    const dir = path.join(root, folder);
    for (const name of readdirSync(dir).sort()) if (name.endsWith('.dat')) list.push(path.join(dir, name));
  }
  return list;
}

// The sibling tree files of a data file that has them, as {'.pul': bytes, ...}.
export function siblingBytes(file) {
  const siblings = {};
  for (const ext of ['.pul', '.pgf', '.amp']) {
    const name = file.replace(/\.dat$/, ext);
    if (existsSync(name)) siblings[ext] = readFileSync(name);
  }
  return siblings;
}
