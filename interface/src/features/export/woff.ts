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
  evenGlyphs(tables);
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

const tagOf = (name: string) => [...name].reduce((n, c) => n * 256 + c.charCodeAt(0), 0) >>> 0;

/**
 * Glyphs each padded to an even length, with long offsets. Some subset files store glyphs
 * unpadded; the PDF writer's subsetter halves their offsets into the short form, which shifts
 * every glyph after an odd-length one and draws accented letters as nothing.
 */
function evenGlyphs(tables: { tag: number; checksum: number; data: Uint8Array }[]) {
  const find = (name: string) => tables.find((t) => t.tag === tagOf(name));
  const [head, loca, glyf, maxp] = [find("head"), find("loca"), find("glyf"), find("maxp")];
  if (!head || !loca || !glyf || !maxp || head.data.byteLength < 54 || maxp.data.byteLength < 6) return;
  const h = new DataView(head.data.buffer, head.data.byteOffset, head.data.byteLength);
  const long = h.getInt16(50) === 1;
  const count = new DataView(maxp.data.buffer, maxp.data.byteOffset, maxp.data.byteLength).getUint16(4);
  const l = new DataView(loca.data.buffer, loca.data.byteOffset, loca.data.byteLength);
  if (loca.data.byteLength < (count + 1) * (long ? 4 : 2)) return;
  const at = (i: number) => (long ? l.getUint32(i * 4) : l.getUint16(i * 2) * 2);
  let odd = false;
  for (let i = 0; i <= count && !odd; i++) odd = at(i) % 2 === 1;
  if (!odd) return;
  const offsets = new Uint32Array(count + 1);
  let size = 0;
  for (let i = 0; i < count; i++) {
    offsets[i] = size;
    size += (Math.max(0, Math.min(glyf.data.byteLength, at(i + 1)) - at(i)) + 1) & ~1;
  }
  offsets[count] = size;
  const out = new Uint8Array(size);
  for (let i = 0; i < count; i++) {
    const from = at(i);
    const to = Math.min(glyf.data.byteLength, at(i + 1));
    if (to > from) out.set(glyf.data.subarray(from, to), offsets[i]);
  }
  const newLoca = new Uint8Array((count + 1) * 4);
  const nl = new DataView(newLoca.buffer);
  offsets.forEach((o, i) => nl.setUint32(i * 4, o));
  const newHead = head.data.slice();
  new DataView(newHead.buffer).setInt16(50, 1);
  glyf.data = out;
  loca.data = newLoca;
  head.data = newHead;
  for (const t of [glyf, loca, head]) t.checksum = checksum(t.data);
}

function checksum(data: Uint8Array): number {
  let sum = 0;
  for (let i = 0; i < data.byteLength; i += 4) sum = (sum + (((data[i] << 24) | ((data[i + 1] ?? 0) << 16) | ((data[i + 2] ?? 0) << 8) | (data[i + 3] ?? 0)) >>> 0)) >>> 0;
  return sum;
}
