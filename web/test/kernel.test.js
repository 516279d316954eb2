// The module's 128-bit vector kernels against its portable path, bit for bit, in WebAssembly itself: the program
// test/kernel_check.cpp that make web builds beside the module (build-web/web/kernel-check.cjs).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { webBuild } from './library.js';

test('the vector kernels give the formula\'s values for every 16-bit sample, wider samples and runs', () => {
  const program = path.join(webBuild, 'web/kernel-check.cjs');
  assert.ok(existsSync(program), `the kernel check ${program} is missing: make web builds it`);
  const run = spawnSync(process.execPath, [program], { encoding: 'utf8' });
  assert.equal(run.status, 0, `the kernels differ from the formula:\n${run.stdout}${run.stderr}`);
});
