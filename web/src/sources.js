// The files that the module reads: byte sources by name, which core/NativeFile_wasm.cpp opens and reads.
//
// - Bytes in memory (an ArrayBuffer, a typed array, a Node Buffer): read where they are, at once.
// - A Blob or browser File: read in blocks with Blob.slice(), asynchronously. A read that reaches a block not
//   fetched yet returns the bytes before it and notes the block; the call that read it is repeated once the block
//   is there (every call of the library is a pure function of the bytes it reads, so a repeated call gives what
//   one call with every byte at hand gives). Each repetition of one call fetches twice as far ahead as the one
//   before, so a call that reads n bytes is repeated about log2(n / 1 MiB) times. Blocks stay cached up to a
//   budget; those of calls still running are never dropped.
// - In Node, a file of the system by its path: read with fs.readSync straight into the module's memory.

const BLOCK = 1 << 20;
const FIRST_AHEAD = 1 << 20;
const MOST_AHEAD = 64 << 20;
const CACHE_BUDGET = 64 << 20;

class BytesSource {
  constructor(bytes) {
    this.bytes = bytes;
    this.size = bytes.length;
  }

  read(heap, address, size, offset) {
    const count = Math.max(0, Math.min(size, this.size - offset));
    if (count > 0) heap.set(this.bytes.subarray(offset, offset + count), address);
    return count;
  }
}

class NodeFileSource {
  constructor(fs, descriptor, size) {
    this.fs = fs;
    this.descriptor = descriptor;
    this.size = size;
  }

  read(heap, address, size, offset) {
    let done = 0;
    while (done < size) {
      const got = this.fs.readSync(this.descriptor, heap, address + done, size - done, offset + done);
      if (got <= 0) break;
      done += got;
    }
    return done;
  }

  close() {
    this.fs.closeSync(this.descriptor);
  }
}

class BlobSource {
  constructor(blob, table) {
    this.blob = blob;
    this.size = blob.size;
    this.table = table;
    this.blocks = new Map(); // block index -> { bytes, used: serial of the last call that read it }
  }

  read(heap, address, size, offset) {
    let done = 0;
    const end = Math.min(offset + size, this.size);
    while (offset + done < end) {
      const at = offset + done;
      const block = this.blocks.get(Math.floor(at / BLOCK));
      if (!block) {
        this.table.missed(this, at, end - at);
        break;
      }
      block.used = this.table.serial;
      const start = at % BLOCK;
      const count = Math.min(block.bytes.length - start, end - at);
      heap.set(block.bytes.subarray(start, start + count), address + done);
      done += count;
    }
    return done;
  }

  // Fetches the blocks from offset on: at least `wanted` bytes, at least `ahead`.
  async fetch(offset, wanted, ahead) {
    const first = Math.floor(offset / BLOCK);
    const end = Math.min(this.size, Math.max(offset + wanted, offset + ahead));
    let last = Math.ceil(end / BLOCK);
    let from = first;
    while (from < last && this.blocks.has(from)) from += 1;
    while (last > from && this.blocks.has(last - 1)) last -= 1;
    if (from >= last) return;
    const buffer = await this.blob.slice(from * BLOCK, Math.min(this.size, last * BLOCK)).arrayBuffer();
    for (let index = from; index < last; index += 1) {
      const start = (index - from) * BLOCK;
      const bytes = new Uint8Array(buffer, start, Math.min(BLOCK, buffer.byteLength - start));
      if (!this.blocks.has(index)) this.blocks.set(index, { bytes, used: this.table.serial });
    }
  }

  cachedBytes() {
    let total = 0;
    for (const block of this.blocks.values()) total += block.bytes.length;
    return total;
  }

  // Drops blocks that no call still running has read, the least recently read first, down to the budget.
  trim(budget, oldestRunning) {
    let total = this.cachedBytes();
    const byAge = [...this.blocks.entries()].sort((a, b) => a[1].used - b[1].used);
    for (const [index, block] of byAge) {
      if (total <= budget || block.used >= oldestRunning) break;
      this.blocks.delete(index);
      total -= block.bytes.length;
    }
  }
}

function asBytes(data) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  return null;
}

// Whether data is a Blob (a browser File, or Node's Blob).
function isBlob(data) {
  return typeof Blob !== 'undefined' && data instanceof Blob;
}

// A source for data given to open(): bytes, a Blob, or null for anything else.
export function sourceOf(data, table) {
  const bytes = asBytes(data);
  if (bytes) return new BytesSource(bytes);
  if (isBlob(data)) return new BlobSource(data, table);
  return null;
}

// The table of one module instance: names registered for the open running now, and the sources that the module
// holds open, by number.
export class SourceTable {
  constructor(module) {
    this.module = module;
    this.names = new Map();
    this.fileSystem = null; // Node's fs while an open by path runs: unregistered names are the system's files
    this.held = [];
    this.misses = [];
    this.serial = 0;
    this.running = new Set();
  }

  // ---- What the module calls (NativeFile_wasm.cpp) ----

  open(name) {
    let source = this.names.get(name);
    if (!source && this.fileSystem) source = this.openSystemFile(name);
    if (!source) return -1;
    let slot = this.held.indexOf(null);
    if (slot < 0) slot = this.held.push(null) - 1;
    this.held[slot] = source;
    return slot;
  }

  exists(name) {
    if (this.names.has(name)) return 1;
    return this.fileSystem && this.fileSystem.existsSync(name) ? 1 : 0;
  }

  kind(name) {
    if (this.names.has(name)) return 2;
    if (!this.fileSystem) return 0;
    try {
      return this.fileSystem.statSync(name).isDirectory() ? 1 : 2;
    } catch {
      return 0;
    }
  }

  size(slot) {
    return this.held[slot] ? this.held[slot].size : 0;
  }

  // 1 for a source whose reads complete at once (bytes, Node's files), which the module may read whole.
  atOnce(slot) {
    return this.held[slot] && !(this.held[slot] instanceof BlobSource) ? 1 : 0;
  }

  read(slot, address, size, offset) {
    const source = this.held[slot];
    return source ? source.read(this.module.HEAPU8, address, size, offset) : 0;
  }

  close(slot) {
    const source = this.held[slot];
    this.held[slot] = null;
    try {
      if (source && source.close) source.close();
      return 1;
    } catch {
      return 0;
    }
  }

  // ---- Reads that reached blocks not fetched yet ----

  missed(source, offset, wanted) {
    this.misses.push({ source, offset, wanted });
  }

  // Runs call (which calls into the module) until it runs without reaching a block not fetched yet, fetching
  // such blocks in between; returns what its last run returned.
  async complete(call) {
    const serial = ++this.serial;
    this.running.add(serial);
    try {
      let ahead = FIRST_AHEAD;
      for (;;) {
        this.misses = [];
        const result = call();
        const misses = this.misses;
        this.misses = [];
        if (misses.length === 0) return result;
        await Promise.all(misses.map((miss) => miss.source.fetch(miss.offset, miss.wanted, ahead)));
        ahead = Math.min(ahead * 2, MOST_AHEAD);
      }
    } finally {
      this.running.delete(serial);
      this.trim();
    }
  }

  trim() {
    const oldestRunning = this.running.size ? Math.min(...this.running) : Infinity;
    const blobs = new Set(this.held.filter((source) => source instanceof BlobSource));
    for (const source of blobs) source.trim(CACHE_BUDGET / Math.max(1, blobs.size), oldestRunning);
  }

  // ---- Names for one open ----

  register(name, source) {
    this.names.set(name, source);
  }

  clearNames() {
    this.names.clear();
    this.fileSystem = null;
  }

  openSystemFile(name) {
    const fs = this.fileSystem;
    let descriptor;
    try {
      descriptor = fs.openSync(name, 'r');
    } catch {
      return null;
    }
    try {
      const stat = fs.fstatSync(descriptor);
      if (!stat.isFile()) throw new Error('not a file');
      return new NodeFileSource(fs, descriptor, stat.size);
    } catch {
      fs.closeSync(descriptor);
      return null;
    }
  }
}
