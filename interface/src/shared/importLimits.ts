// What a document from outside may turn into once it is read. The zip limits bound the bytes a
// file unpacks to; these bound what those bytes become: a few kilobytes of Word XML can hold
// millions of paragraphs, a run of text longer than any book, or a "picture" that is hundreds of
// megabytes of nothing. The Word import and Word comparison both count against the same limits.

/** Paragraphs in every part of a Word document together (a very long book has some tens of thousands). */
export const WORD_MAX_PARAGRAPHS = 100_000;
/** Elements in every part together: a paragraph of real Word XML holds a few dozen. */
export const WORD_MAX_ELEMENTS = 3_000_000;
/** Characters of text in every part together (several times the longest novels). */
export const WORD_MAX_TEXT = 20_000_000;

/** A picture's file, in bytes. */
export const PICTURE_MAX_BYTES = 50 * 1024 * 1024;
/** A picture's width or height, in pixels. */
export const PICTURE_MAX_SIDE = 20_000;
/** A picture's width × height: what its decoding holds. */
export const PICTURE_MAX_PIXELS = 60_000_000;

/** Thrown while counting when a document passes one of the limits above. */
export class ContentTooLarge extends Error {}

/** Counts what the parts of one document hold, across all of them, against the Word limits. */
export class ContentCount {
  paragraphs = 0;
  elements = 0;
  text = 0;

  /** An element opened, by its local name. */
  element(local: string) {
    if (++this.elements > WORD_MAX_ELEMENTS) throw new ContentTooLarge();
    if (local === "p" && ++this.paragraphs > WORD_MAX_PARAGRAPHS) throw new ContentTooLarge();
  }

  /** Characters of text. */
  addText(n: number) {
    this.text += n;
    if (this.text > WORD_MAX_TEXT) throw new ContentTooLarge();
  }
}

const u32 = (b: Uint8Array, at: number) => ((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]) >>> 0;
const u16 = (b: Uint8Array, at: number) => (b[at] << 8) | b[at + 1];

const sizeFits = (w: number, h: number) => w > 0 && h > 0 && w <= PICTURE_MAX_SIDE && h <= PICTURE_MAX_SIDE && w * h <= PICTURE_MAX_PIXELS;

let crcTable: Uint32Array | null = null;
function crc32(b: Uint8Array, from: number, to: number): number {
  if (!crcTable) {
    crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c >>> 0;
    }
  }
  let c = 0xffffffff;
  for (let i = from; i < to; i++) c = crcTable[(c ^ b[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

/** A PNG's size when its chunks hold together: a sound header first, image data, an end. */
function pngSize(b: Uint8Array): { width: number; height: number } | null {
  if (b.length < 8 + 25 + 12 || !PNG_SIGNATURE.every((x, i) => b[i] === x)) return null;
  if (u32(b, 8) !== 13 || String.fromCharCode(b[12], b[13], b[14], b[15]) !== "IHDR") return null;
  if (crc32(b, 12, 29) !== u32(b, 29)) return null;
  const width = u32(b, 16);
  const height = u32(b, 20);
  const [depth, colour, compression, filter, interlace] = [b[24], b[25], b[26], b[27], b[28]];
  if (![1, 2, 4, 8, 16].includes(depth) || ![0, 2, 3, 4, 6].includes(colour) || compression || filter || interlace > 1) return null;
  if (!sizeFits(width, height)) return null;
  let at = 33;
  let data = false;
  for (;;) {
    if (at + 12 > b.length) return null;
    const length = u32(b, at);
    const type = String.fromCharCode(b[at + 4], b[at + 5], b[at + 6], b[at + 7]);
    if (!/^[A-Za-z]{4}$/.test(type) || at + 12 + length > b.length) return null;
    if (type === "IDAT") {
      // The image data starts with a deflate stream's header.
      if (!data && (length < 2 || (b[at + 8] & 0x0f) !== 8 || ((b[at + 8] << 8) | b[at + 9]) % 31)) return null;
      data = true;
    }
    if (type === "IEND") return data ? { width, height } : null;
    at += 12 + length;
  }
}

/** A JPEG's size when its segments hold together up to the frame header and the scan. */
function jpegSize(b: Uint8Array): { width: number; height: number } | null {
  if (b.length < 4 || b[0] !== 0xff || b[1] !== 0xd8) return null;
  let at = 2;
  let size: { width: number; height: number } | null = null;
  for (;;) {
    if (at + 4 > b.length || b[at] !== 0xff) return null;
    let marker = b[at + 1];
    // Fill bytes before a marker.
    while (marker === 0xff && at + 2 < b.length) marker = b[++at + 1];
    if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      at += 2;
      continue;
    }
    if (marker === 0x00 || marker === 0xd8 || marker === 0xd9) return null;
    if (at + 4 > b.length) return null;
    const length = u16(b, at + 2);
    if (length < 2 || at + 2 + length > b.length) return null;
    const frame = marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
    if (frame) {
      if (length < 8) return null;
      size = { height: u16(b, at + 5), width: u16(b, at + 7) };
      if (!sizeFits(size.width, size.height)) return null;
    }
    // The scan follows: the headers before it must have given the size.
    if (marker === 0xda) return size && at + 2 + length < b.length ? size : null;
    at += 2 + length;
  }
}

/**
 * "png" or "jpg" when the bytes are a picture of a kind the book shows, whole in its structure and
 * within the picture limits; else null.
 */
export function pictureKind(bytes: Uint8Array): "png" | "jpg" | null {
  if (bytes.length > PICTURE_MAX_BYTES) return null;
  if (pngSize(bytes)) return "png";
  if (jpegSize(bytes)) return "jpg";
  return null;
}

/**
 * Whether the picture really decodes, where this thread can decode one (a page or worker with
 * `createImageBitmap`); where it can't, a sound structure is taken for a picture.
 */
export async function decodesAsPicture(bytes: Uint8Array): Promise<boolean> {
  const kind = pictureKind(bytes);
  if (!kind) return false;
  if (typeof createImageBitmap !== "function" || typeof Blob !== "function") return true;
  try {
    const bitmap = await createImageBitmap(new Blob([bytes as BlobPart], { type: kind === "png" ? "image/png" : "image/jpeg" }));
    const ok = sizeFits(bitmap.width, bitmap.height);
    bitmap.close();
    return ok;
  } catch {
    return false;
  }
}
