// Failures as the library reports them: a table of bad inputs through open() with the error class, status and the
// words its message must hold; indices, closed recordings and bad arguments.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { lib, root } from './library.js';

const demo = readFileSync(path.join(root, 'examples/demo.dat'));
const pulse = (ext) => readFileSync(path.join(root, `examples/pulse_demo${ext}`));

// Bytes that no generator would give twice alike, but the same in every run.
function noise(count) {
  const bytes = new Uint8Array(count);
  let state = 0x2545f491;
  for (let k = 0; k < count; k += 1) {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    bytes[k] = state & 0xff;
  }
  return bytes;
}

const cases = [
  { what: 'empty bytes', data: new Uint8Array(0), error: lib.FormatError, status: 'NOT_A_RECORDING',
    reason: 'NOT_RECORDING', file: 'x.dat', words: ['x.dat', 'not a PatchMaster or Pulse recording'] },
  { what: 'random bytes', data: noise(4096), error: lib.FormatError, status: 'NOT_A_RECORDING',
    reason: 'NOT_RECORDING', file: 'x.dat', words: ['x.dat', 'DAT2'] },
  { what: 'a bundle cut short in its header', data: demo.subarray(0, 100), error: lib.TruncatedError,
    reason: 'TRUNCATED', file: 'x.dat' },
  { what: 'a bundle cut short in its trees', data: demo.subarray(0, demo.length - 1000), error: lib.TruncatedError,
    reason: 'TRUNCATED', file: 'x.dat' },
  { what: 'a Pulse data set without its .pgf', data: pulse('.dat'), siblings: { '.pul': pulse('.pul') },
    error: lib.NotFoundError, status: 'TREE_FILE_OPEN', reason: 'NOT_FOUND', file: 'x.pgf', words: ['x.pgf'] },
  { what: 'a Pulse data set without its .pul', data: pulse('.dat'), siblings: { '.pgf': pulse('.pgf') },
    error: lib.NotFoundError, reason: 'NOT_FOUND', file: 'x.pul', words: ['x.pul'] },
  { what: 'a Pulse data set whose .pul is cut short', data: pulse('.dat'),
    siblings: { '.pul': pulse('.pul').subarray(0, 300), '.pgf': pulse('.pgf') }, error: lib.TruncatedError,
    reason: 'TRUNCATED', file: 'x.pul' },
];

test('open() refuses bad files with the class, status and words that fit', async () => {
  for (const one of cases) {
    const blob = new Blob([one.data]);
    for (const data of [one.data, blob]) {
      await assert.rejects(lib.open(data, { name: 'x.dat', siblings: one.siblings }), (error) => {
        assert.ok(error instanceof one.error, `${one.what}: ${error.name} (${error.status}): ${error.message}`);
        assert.ok(error instanceof lib.RecordingError && error instanceof Error, one.what);
        if (one.status) assert.equal(error.status, one.status, one.what);
        assert.equal(error.reason, one.reason, `${one.what}: ${error.message}`);
        assert.equal(error.file, one.file, one.what);
        assert.equal(typeof error.code, 'number', one.what);
        assert.ok(error.message.length > 10, `${one.what}: a message in words: "${error.message}"`);
        for (const word of one.words || []) assert.ok(error.message.includes(word), `${one.what}: ${error.message}`);
        return true;
      }, one.what);
    }
  }
});

test('a path that names no file is a NotFoundError naming it', async () => {
  const missing = path.join(root, 'examples/no-such-recording.dat');
  await assert.rejects(lib.open(missing), (error) => error instanceof lib.NotFoundError
    && error.message.includes('no-such-recording.dat'));
});

test('indices the recording lacks, bad arguments and a closed recording', async () => {
  const rec = await lib.open(demo, { name: 'demo.dat' });
  const refusals = [
    [() => rec.load({ group: 1 }), lib.IndexError, 'GROUP_INDEX'],
    [() => rec.load({ series: 9 }), lib.IndexError, 'SERIES_INDEX'],
    [() => rec.load({ sweep: 99 }), lib.IndexError, 'SWEEP_INDEX'],
    [() => rec.load({ trace: 5 }), lib.IndexError, 'TRACE_INDEX'],
    [() => rec.load({ start: 6001 }), lib.IndexError, 'SAMPLE_RANGE'],
    [() => rec.load({ trace: 1.5 }), TypeError],
    [() => rec.load({ sweep: -1 }), RangeError],
    [() => rec.load({ sweep: 'all', start: 3 }), TypeError],
    [() => rec.points({ timeBase: 'century' }), TypeError],
    [() => rec.load({ copy: 0 }), TypeError],
    [() => rec.load({ copy: false, out: new Float64Array(6000) }), TypeError],
  ];
  for (const [call, Class, status] of refusals) {
    await assert.rejects(async () => call(), (error) => error instanceof Class && (!status || error.status === status),
      `${call}`);
  }
  assert.throws(() => rec.stimulus({ channel: 7 }), (error) => error.status === 'INVALID_ARGUMENT');
  // A view of the module's memory holds the values a copy holds, until the next load with copy false.
  const copied = await rec.load({ sweep: 'all' });
  const view = await rec.load({ sweep: 'all', copy: false });
  assert.deepEqual(view, copied);
  assert.notEqual(view.buffer, copied.buffer);
  rec.close();
  rec.close();
  await assert.rejects(rec.load({}), (error) => error instanceof lib.RecordingError && error.status === 'CLOSED');
  assert.throws(() => rec.tree(), (error) => error.status === 'CLOSED');
});

test('a stimulus that is not rebuilt is a StimulusError', async () => {
  const rec = await lib.open(pulse('.dat'), { name: 'p.dat', siblings: { pul: pulse('.pul'), pgf: pulse('.pgf') } });
  assert.throws(() => rec.stimulus({}), (error) => error instanceof lib.StimulusError
    && error.status === 'STIMULUS_NOT_SUPPORTED' && error.message.length > 10);
  rec.close();
});
