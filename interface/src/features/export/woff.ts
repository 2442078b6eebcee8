// WOFF files unpacked into the plain font file they wrap. The PDF writer's font reader inflates
// a WOFF table again each time it reads from it, once per glyph, which doubled the time of a
// long book; unpacked once, the font reads as fast as a TrueType file.
import { unzlibSync } from "fflate";

const u32 = (d: DataView, at: number) => d.getUint32(at);

/** The sfnt (TrueType or OpenType) bytes of a WOFF file; any other bytes come back as they are. */
export function woffToSfnt(bytes: Uint8Array): Uint8Array {
  if (bytes.byteLength < 44) return bytes;
  const d = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (u32(d, 0) !== 0x774f4646) return bytes; // "wOFF"
  const flavor = u32(d, 4);
  const count = d.getUint16(12);
  if (44 + count * 20 > bytes.byteLength) throw new Error("The font file is cut short.");
  const tables: { tag: number; checksum: number; data: Uint8Array }[] = [];
  for (let i = 0; i < count; i++) {
    const at = 44 + i * 20;
    const [tag, offset, compLength, origLength, checksum] = [u32(d, at), u32(d, at + 4), u32(d, at + 8), u32(d, at + 12), u32(d, at + 16)];
    if (offset + compLength > bytes.byteLength) throw new Error("The font file is cut short.");
    const stored = bytes.subarray(offset, offset + compLength);
    const data = compLength < origLength ? unzlibSync(stored, { out: new Uint8Array(origLength) }) : stored;
    if (data.byteLength !== origLength) throw new Error("The font file has a table of the wrong length.");
    tables.push({ tag, checksum, data });
  }
  // The sfnt's table records go in tag order, each table on a 4-byte boundary.
  tables.sort((a, b) => a.tag - b.tag);
  const head = 12 + count * 16;
  const size = tables.reduce((n, t) => n + ((t.data.byteLength + 3) & ~3), head);
  const out = new Uint8Array(size);
  const o = new DataView(out.buffer);
  const entrySelector = count > 0 ? Math.floor(Math.log2(count)) : 0;
  o.setUint32(0, flavor);
  o.setUint16(4, count);
  o.setUint16(6, 16 << entrySelector);
  o.setUint16(8, entrySelector);
  o.setUint16(10, count * 16 - (16 << entrySelector));
  let at = head;
  tables.forEach((t, i) => {
    const rec = 12 + i * 16;
    o.setUint32(rec, t.tag);
    o.setUint32(rec + 4, t.checksum);
    o.setUint32(rec + 8, at);
    o.setUint32(rec + 12, t.data.byteLength);
    out.set(t.data, at);
    at += (t.data.byteLength + 3) & ~3;
  });
  return out;
}
