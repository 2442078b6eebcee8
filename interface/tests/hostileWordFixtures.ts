// Word files that are small on disk and huge once read, made at test time: millions of empty
// paragraphs, millions of one-letter ones, one run of text longer than any book, and a "picture"
// that is a PNG's first chunk followed by hundreds of megabytes of zeros.

const W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

interface Zlib {
  deflateRawSync(d: Uint8Array, o?: { level?: number }): Uint8Array;
  crc32(d: Uint8Array): number;
}
const zlib = async () => (await import(/* @vite-ignore */ "node:zlib" as string)) as Zlib;

/** A zip of the entries, each deflated (Node's zlib: fast on hundreds of megabytes). */
export async function zipOf(entries: Record<string, string | Uint8Array>): Promise<Uint8Array> {
  const z = await zlib();
  const enc = new TextEncoder();
  const locals: Uint8Array[] = [];
  const centrals: Uint8Array[] = [];
  let offset = 0;
  for (const [name, data] of Object.entries(entries)) {
    const raw = typeof data === "string" ? enc.encode(data) : data;
    const packed = z.deflateRawSync(raw);
    const crc = z.crc32(raw) >>> 0;
    const n = enc.encode(name);
    const local = new Uint8Array(30 + n.length);
    const lv = new DataView(local.buffer);
    lv.setUint32(0, 0x04034b50, true);
    lv.setUint16(4, 20, true);
    lv.setUint16(8, 8, true);
    lv.setUint32(14, crc, true);
    lv.setUint32(18, packed.length, true);
    lv.setUint32(22, raw.length, true);
    lv.setUint16(26, n.length, true);
    local.set(n, 30);
    const central = new Uint8Array(46 + n.length);
    const cv = new DataView(central.buffer);
    cv.setUint32(0, 0x02014b50, true);
    cv.setUint16(4, 20, true);
    cv.setUint16(6, 20, true);
    cv.setUint16(10, 8, true);
    cv.setUint32(16, crc, true);
    cv.setUint32(20, packed.length, true);
    cv.setUint32(24, raw.length, true);
    cv.setUint16(28, n.length, true);
    cv.setUint32(42, offset, true);
    central.set(n, 46);
    locals.push(local, packed);
    centrals.push(central);
    offset += local.length + packed.length;
  }
  const size = centrals.reduce((s, c) => s + c.length, 0);
  const end = new Uint8Array(22);
  const ev = new DataView(end.buffer);
  ev.setUint32(0, 0x06054b50, true);
  ev.setUint16(8, centrals.length, true);
  ev.setUint16(10, centrals.length, true);
  ev.setUint32(12, size, true);
  ev.setUint32(16, offset, true);
  const out = new Uint8Array(offset + size + 22);
  let at = 0;
  for (const part of [...locals, ...centrals, end]) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

/** A Word document of this body XML, with the parts given beside it. */
export function wordZip(body: string, more: Record<string, string | Uint8Array> = {}, rels = ""): Promise<Uint8Array> {
  return zipOf({
    "[Content_Types].xml": `<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>`,
    "_rels/.rels": `<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="${REL}officeDocument" Target="word/document.xml"/></Relationships>`,
    "word/_rels/document.xml.rels": `<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${rels}</Relationships>`,
    "word/document.xml": `<?xml version="1.0"?><w:document xmlns:w="${W}"><w:body>${body}</w:body></w:document>`,
    ...more,
  });
}

const INLINE_PICTURE = (rId: string) =>
  `<w:p><w:r><w:drawing><wp:inline xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"><wp:extent cx="952500" cy="952500"/><wp:docPr id="1" name="Picture"/><a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:nvPicPr><pic:cNvPr id="0" name="p"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:embed="${rId}"/></pic:blipFill><pic:spPr/></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>`;

/** A PNG's signature and a sound first chunk (1 × 1), then `zeros` bytes of nothing. */
export function pngHeadThenZeros(zeros: number): Uint8Array {
  const head = Uint8Array.from(atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABAQMAAAAl21bK"), (c) => c.charCodeAt(0));
  const out = new Uint8Array(head.length + zeros);
  out.set(head);
  return out;
}

export type HostileWord = "empty paragraphs" | "one-letter paragraphs" | "one long run" | "a picture of zeros";

/** Words the picture file holds around its "picture", which an import keeps. */
export const PICTURE_FILE_WORDS = ["Before the picture.", "After the picture."];

/** The four files, full size. */
export async function hostileWord(kind: HostileWord): Promise<Uint8Array> {
  switch (kind) {
    case "empty paragraphs":
      return wordZip("<w:p/>".repeat(5_000_000));
    case "one-letter paragraphs":
      return wordZip("<w:p><w:r><w:t>a</w:t></w:r></w:p>".repeat(2_000_000));
    case "one long run":
      return wordZip(`<w:p><w:r><w:t>${"word ".repeat(34_000_000)}</w:t></w:r></w:p>`);
    case "a picture of zeros":
      return wordZip(
        `<w:p><w:r><w:t>${PICTURE_FILE_WORDS[0]}</w:t></w:r></w:p>${INLINE_PICTURE("rPic")}<w:p><w:r><w:t>${PICTURE_FILE_WORDS[1]}</w:t></w:r></w:p>`,
        { "word/media/image1.png": pngHeadThenZeros(240 * 1024 * 1024) },
        `<Relationship Id="rPic" Type="${REL}image" Target="media/image1.png"/>`,
      );
  }
}

export const HOSTILE_WORD: HostileWord[] = ["empty paragraphs", "one-letter paragraphs", "one long run", "a picture of zeros"];
