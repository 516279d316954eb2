// The WebAssembly module behind the library: made once, on first use, from the bytes of tiller-wasm.wasm beside
// this file (fetched in a browser or a worker, read from disk in Node) or from bytes or a URL the caller gives.

import createTillerModule from './tiller-wasm.js';
import { Layout } from './layout.js';
import { SourceTable } from './sources.js';

const isNode = typeof process !== 'undefined' && Boolean(process.versions && process.versions.node);

async function wasmBytes(wasm) {
  if (wasm instanceof ArrayBuffer || ArrayBuffer.isView(wasm)) return wasm;
  const url = wasm ? new URL(String(wasm), import.meta.url) : new URL('./tiller-wasm.wasm', import.meta.url);
  if (isNode && url.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`cannot fetch the WebAssembly module ${url}: ${response.status}`);
  return response.arrayBuffer();
}

// The module with the library's own parts: the layout of its structures, its file sources, and the functions
// that the library calls.
export class TillerModule {
  static async create(wasm) {
    const bytes = await wasmBytes(wasm);
    const module = await createTillerModule({ wasmBinary: bytes });
    return new TillerModule(module);
  }

  constructor(module) {
    this.module = module;
    this.layout = new Layout(module);
    this.sources = new SourceTable(module);
    module.heka = this.sources;
    this.opening = Promise.resolve();
    this.functions = new Map();
    this.view = null; // the memory of the last load's view (copy false): {address, recording}
    // Room for the arguments and outputs of calls that complete at once (a request and its count, an index),
    // which nothing holds from one such call to the next.
    this.scratch = this.malloc(64);
    if (this.layout.size('tiller_request') + 8 > 64) throw new Error('a request does not fit the scratch room');
  }

  get heapU8() {
    return this.module.HEAPU8;
  }

  get heapF64() {
    return this.module.HEAPF64;
  }

  call(name, ...args) {
    let call = this.functions.get(name);
    if (!call) {
      call = this.module[`_${name}`];
      this.functions.set(name, call);
    }
    return call(...args);
  }

  // size bytes of the module's memory, zero-filled (or left as they are: `filled` false, for outputs).
  malloc(size, filled = true) {
    // The module's sizes are 32-bit: a larger one would wrap round to a smaller allocation.
    if (!(size < 2 ** 31)) throw new RangeError(`the module has no room for ${size} bytes`);
    const address = this.module._malloc(Math.max(1, size));
    if (address === 0) throw new RangeError(`the module has no room for ${size} bytes`);
    if (filled) this.heapU8.fill(0, address, address + size);
    return address;
  }

  free(address) {
    if (address) this.module._free(address);
  }

  // Keeps the memory of a load's view (copy false) until the next such load, or until its recording closes.
  keepView(address, recording) {
    this.dropView();
    this.view = { address, recording };
  }

  // Frees the memory of the view kept (only if it is the recording's, when one is given).
  dropView(recording) {
    if (!this.view || (recording && this.view.recording !== recording)) return;
    this.free(this.view.address);
    this.view = null;
  }

  text(address) {
    return this.module.UTF8ToString(address);
  }

  // A zero-terminated UTF-8 copy of text in the module's memory (the caller frees it).
  cString(text) {
    const size = this.module.lengthBytesUTF8(text) + 1;
    const address = this.malloc(size);
    this.module.stringToUTF8(text, address, size);
    return address;
  }

  u32(address) {
    return this.module.HEAPU32[address >> 2];
  }

  i32(address) {
    return this.module.HEAP32[address >> 2];
  }

  // A 64-bit count as the Number nearest it.
  u64(address) {
    const words = this.module.HEAPU32;
    return words[address >> 2] + words[(address >> 2) + 1] * 4294967296;
  }

  // Runs one open after another: the names of an open's files are registered only while it runs.
  serialized(task) {
    const run = this.opening.then(task, task);
    this.opening = run.catch(() => undefined);
    return run;
  }
}

let shared = null;

// The module every recording of this page or process shares.
export function sharedModule(wasm) {
  if (!shared) {
    shared = TillerModule.create(wasm);
    shared.catch(() => {
      shared = null;
    });
  }
  return shared;
}

export { isNode };
