// Every value the library gives equals the native build's: the walk of tests/walk (every field of the tree, the
// marker times, every load and its digest) of the demo recordings and every real recording, through the library
// with each kind of source (from a path, as views of the module's memory: copy false), compared file by file with
// the native tiller_walk.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { lib, nativeBuild, siblingBytes, walkRecordings } from './library.js';
import { digest, splitByFile, walk } from './walk.js';

const files = walkRecordings();

function nativeWalk() {
  const program = path.join(nativeBuild, 'tests/walk/tiller_walk');
  assert.ok(existsSync(program), `the native walk ${program} is missing: make build first`);
  const out = path.join(mkdtempSync(path.join(tmpdir(), 'heka-web-')), 'walk.txt');
  execFileSync(program, [out, ...files]);
  return splitByFile(readFileSync(out));
}

function firstDifference(expected, actual) {
  const a = expected.toString('latin1').split('\n');
  const b = actual.toString('latin1').split('\n');
  const line = a.findIndex((text, k) => text !== b[k]);
  return `line ${line + 1}: native "${a[line]}", library "${b[line]}"`;
}

const sources = {
  bytes: (file) => () => lib.open(readFileSync(file), { name: path.basename(file), siblings: siblingBytes(file) }),
  blob: (file) => () => lib.open(new Blob([readFileSync(file)]), {
    name: path.basename(file),
    siblings: Object.fromEntries(Object.entries(siblingBytes(file)).map(([ext, b]) => [ext, new Blob([b])])),
  }),
  path: (file) => () => lib.open(file),
};

const native = nativeWalk();
for (const [kind, opener] of Object.entries(sources)) {
  test(`every value equals the native build's, from ${kind}`, async () => {
    for (const file of files) {
      const expected = native.get(file);
      assert.ok(expected, `the native walk has no ${file}`);
      const actual = await walk(file, opener(file), { copy: kind !== 'path' });
      const same = digest(expected) === digest(actual);
      assert.ok(same, `${path.basename(file)}: ${same || firstDifference(expected, actual)}`);
    }
  });
}
