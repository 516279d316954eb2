// The npm package as a user gets it: its tarball installed into a project of its own with npm, the module found by
// its name through the manifest's exports, a recording opened with it, and the declarations beside it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { root } from './library.js';

test('the tarball installs with npm and its module opens a recording by the package name', () => {
  const built = path.join(root, 'build/web');
  const tarball = readdirSync(built).find((name) => /^fenwick-.*\.tgz$/.test(name));
  assert.ok(tarball, 'make web packs build/web/fenwick-VERSION.tgz');
  const project = mkdtempSync(path.join(tmpdir(), 'heka-npm-'));
  writeFileSync(path.join(project, 'package.json'), JSON.stringify({ name: 'user', private: true, type: 'module' }));
  execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', '--silent', path.join(built, tarball)],
    { cwd: project, stdio: 'pipe' });
  const installed = path.join(project, 'node_modules/fenwick');
  const manifest = JSON.parse(readFileSync(path.join(installed, 'package.json'), 'utf8'));
  assert.equal(manifest.exports['.'].default, './tiller.js');
  assert.equal(manifest.license, 'BSD-3-Clause');
  for (const file of ['tiller.js', 'tiller.d.ts', 'tiller-wasm.js', 'tiller-wasm.wasm', 'README.md', 'LICENSE',
    'LICENSE.emscripten']) {
    assert.ok(existsSync(path.join(installed, file)), `the package holds ${file}`);
  }
  writeFileSync(path.join(project, 'use.js'), `import { open, version } from 'fenwick';
const rec = await open(${JSON.stringify(path.join(root, 'examples/demo.dat'))});
const values = await rec.load({ series: 0, sweep: 'all' });
console.log(JSON.stringify({ version: await version(), series: rec.tree().seriesCount, values: values.length }));`);
  const out = JSON.parse(execFileSync(process.execPath, ['use.js'], { cwd: project }).toString());
  assert.deepEqual(out, { version: manifest.version, series: 3, values: 60000 });
});
