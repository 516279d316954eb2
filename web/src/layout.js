// The structures of tiller.h in the module's memory, read and written by the offsets that the module itself reports
// (tiller_fields in web/tiller_fields.cpp): no offset is written down twice.

const KIND = { 1: 'f64', 2: 'u64', 3: 'i32', 4: 'u32', 5: 'u16', 6: 'u8', 7: 'text', 8: 'pointer' };
const WIDTH = { f64: 8, u64: 8, i32: 4, u32: 4, u16: 2, u8: 1, text: 1, pointer: 4 };

// Text as stored: one character per byte (Latin-1), up to the first zero byte, as the Python package reads it.
function latin1(bytes, start, capacity) {
  let end = start;
  while (end < start + capacity && bytes[end] !== 0) end += 1;
  let text = '';
  for (let k = start; k < end; k += 1) text += String.fromCharCode(bytes[k]);
  return text;
}

function readField(view, bytes, base, field) {
  const at = base + field.offset;
  const one = (offset) => {
    switch (field.kind) {
      case 'f64': return view.getFloat64(offset, true);
      case 'u64': return Number(view.getBigUint64(offset, true));
      case 'i32': return view.getInt32(offset, true);
      case 'u32': return view.getUint32(offset, true);
      case 'u16': return view.getUint16(offset, true);
      case 'u8': return view.getUint8(offset);
      default: return view.getUint32(offset, true);
    }
  };
  if (field.kind === 'text') return latin1(bytes, at, field.count);
  if (field.count === 1) return one(at);
  const values = new Array(field.count);
  for (let k = 0; k < field.count; k += 1) values[k] = one(at + k * WIDTH[field.kind]);
  return values;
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

// The layout of every structure: its size and its fields by name.
export class Layout {
  constructor(module) {
    this.module = module;
    this.structures = new Map();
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
        layout.fields.push({ name, offset: words[entry + 2], kind: KIND[words[entry + 3]], count: words[entry + 4] });
      }
    }
  }

  size(structure) {
    return this.of(structure).size;
  }

  of(structure) {
    const layout = this.structures.get(structure);
    if (!layout) throw new Error(`the module describes no structure ${structure}`);
    return layout;
  }

  // The structure at address as a plain object of its fields under their C names.
  read(structure, address) {
    const { fields } = this.of(structure);
    const bytes = this.module.HEAPU8;
    const view = new DataView(bytes.buffer);
    const result = {};
    for (const field of fields) result[field.name] = readField(view, bytes, address, field);
    return result;
  }

  // count structures that follow each other from address.
  readArray(structure, address, count) {
    const size = this.size(structure);
    const items = new Array(count);
    for (let k = 0; k < count; k += 1) items[k] = this.read(structure, address + k * size);
    return items;
  }

  // Writes the named fields of values into the structure at address (which the caller zeroed or filled).
  write(structure, address, values) {
    const { fields } = this.of(structure);
    const view = new DataView(this.module.HEAPU8.buffer);
    for (const field of fields) if (field.name in values) writeField(view, address, field, values[field.name]);
  }
}
