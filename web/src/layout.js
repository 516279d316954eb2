// The structures of tiller.h in the module's memory, read and written by the offsets that the module itself reports
// (tiller_fields in web/tiller_fields.cpp): no offset is written down twice.

const KIND = { 1: 'f64', 2: 'u64', 3: 'i32', 4: 'u32', 5: 'u16', 6: 'u8', 7: 'text', 8: 'pointer' };
const WIDTH = { f64: 8, u64: 8, i32: 4, u32: 4, u16: 2, u8: 1, text: 1, pointer: 4 };
const TWO_TO_32 = 4294967296;

// One number of a kind at a byte of the module's memory (a 64-bit count as the Number nearest it).
const NUMBER = {
  f64: (view, at) => view.getFloat64(at, true),
  u64: (view, at) => view.getUint32(at, true) + view.getUint32(at + 4, true) * TWO_TO_32,
  i32: (view, at) => view.getInt32(at, true),
  u32: (view, at) => view.getUint32(at, true),
  u16: (view, at) => view.getUint16(at, true),
  u8: (view, at) => view.getUint8(at),
  pointer: (view, at) => view.getUint32(at, true),
};

// Text as stored: one character per byte (Latin-1), up to the first zero byte, as the Python package reads it.
export function latin1(bytes, start, capacity) {
  let end = start;
  while (end < start + capacity && bytes[end] !== 0) end += 1;
  return String.fromCharCode.apply(null, bytes.subarray(start, end));
}

// The reader of a field, made once: (view, bytes, base) gives its value in the structure at base of the bytes (and
// the view over them).
function readerOf({ kind, offset, count }) {
  if (kind === 'text') return (view, bytes, base) => latin1(bytes, base + offset, count);
  const number = NUMBER[kind];
  if (count === 1) return (view, bytes, base) => number(view, base + offset);
  const width = WIDTH[kind];
  return (view, bytes, base) => {
    const values = new Array(count);
    for (let k = 0; k < count; k += 1) values[k] = number(view, base + offset + k * width);
    return values;
  };
}

function writeField(view, base, field, value) {
  const at = base + field.offset;
  switch (field.kind) {
    case 'f64': view.setFloat64(at, value, true); break;
    case 'u64': view.setBigUint64(at, BigInt(value), true); break;
    case 'i32': view.setInt32(at, value, true); break;
    case 'u32': view.setUint32(at, value, true); break;
    default: throw new TypeError(`a field of kind ${field.kind} is not written`);
  }
}

// The records of a structure: each a copy of the structure's bytes, whose fields (under their C names) are read
// from it when they are asked for. Made once per structure, so that every record has the same few properties of its
// own and the fields are getters of one prototype.
function recordClassOf(fields) {
  class Record {
    constructor(view, bytes, base) {
      this.view = view;
      this.bytes = bytes;
      this.base = base;
    }
  }
  for (const { name, read } of fields) {
    Object.defineProperty(Record.prototype, name, {
      get() {
        return read(this.view, this.bytes, this.base);
      },
    });
  }
  return Record;
}

// The layout of every structure: its size and its fields by name.
export class Layout {
  constructor(module) {
    this.module = module;
    this.structures = new Map();
    this.dataView = null;
    const countAt = module._malloc(4);
    const table = module._tiller_fields(countAt);
    const count = module.HEAPU32[countAt >> 2];
    module._free(countAt);
    for (let k = 0; k < count; k += 1) {
      const entry = (table >> 2) + k * 5;
      const words = module.HEAPU32;
      const structure = module.UTF8ToString(words[entry]);
      const name = module.UTF8ToString(words[entry + 1]);
      if (!this.structures.has(structure)) this.structures.set(structure, { size: 0, fields: [] });
      const layout = this.structures.get(structure);
      if (name === '') layout.size = words[entry + 2];
      else {
        const field = { name, offset: words[entry + 2], kind: KIND[words[entry + 3]], count: words[entry + 4] };
        layout.fields.push({ ...field, read: readerOf(field) });
      }
    }
    for (const layout of this.structures.values()) layout.Record = recordClassOf(layout.fields);
  }

  size(structure) {
    return this.of(structure).size;
  }

  of(structure) {
    const layout = this.structures.get(structure);
    if (!layout) throw new Error(`the module describes no structure ${structure}`);
    return layout;
  }

  // The structure at address: a record of its fields under their C names, from a copy of its bytes.
  read(structure, address) {
    return this.readArray(structure, address, 1)[0];
  }

  // count structures that follow each other from address, as records.
  readArray(structure, address, count) {
    const { size, Record } = this.of(structure);
    const bytes = this.module.HEAPU8.slice(address, address + count * size);
    const view = new DataView(bytes.buffer);
    const records = new Array(count);
    for (let k = 0; k < count; k += 1) records[k] = new Record(view, bytes, k * size);
    return records;
  }

  // Writes the named fields of values into the structure at address (which the caller zeroed or filled).
  write(structure, address, values) {
    const { fields } = this.of(structure);
    const { buffer } = this.module.HEAPU8;
    if (!this.dataView || this.dataView.buffer !== buffer) this.dataView = new DataView(buffer);
    for (const field of fields) if (field.name in values) writeField(this.dataView, address, field, values[field.name]);
  }
}
