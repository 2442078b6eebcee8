// The print and plain PDFs' writer: page pictures (JPEG 0.95) each on a page of its pixels ÷ dpi
// × 72 points, written by pdf-lib. The same writer runs on the interface thread or in a worker of
// its own (`servePdfWriter`, started by pdfWriterSource.ts), so putting the file together keeps no
// window waiting.
import { PDFDocument, PDFRawStream, PDFStream, arrayAsString, copyStringIntoBuffer, type PDFContext, type PDFDict } from "pdf-lib";
import type { PageRaster } from "./raster";
import { BLEED_IN } from "../document/geometry";

/**
 * A page picture's stream, copied into the file in one go: pdf-lib copies a stream's contents
 * byte by byte, which for megabytes of pictures was most of the time the file took. The bytes
 * written are pdf-lib's own.
 */
class PictureStream extends PDFStream {
  constructor(
    dict: PDFDict,
    private readonly contents: Uint8Array,
  ) {
    super(dict);
  }
  getContents(): Uint8Array {
    return this.contents;
  }
  getContentsSize(): number {
    return this.contents.length;
  }
  getContentsString(): string {
    return arrayAsString(this.contents);
  }
  clone(context?: PDFContext): PictureStream {
    return new PictureStream(this.dict.clone(context), this.contents.slice());
  }
  copyBytesInto(buffer: Uint8Array, offset: number): number {
    this.updateDict();
    const start = offset;
    offset += this.dict.copyBytesInto(buffer, offset);
    offset += copyStringIntoBuffer("\nstream\n", buffer, offset);
    buffer.set(this.contents, offset);
    offset += this.contents.length;
    offset += copyStringIntoBuffer("\nendstream", buffer, offset);
    return offset - start;
  }
}

export interface PdfMeta {
  title: string;
  dpi: number;
  /** The pages carry the bleed on their outer side (the print PDF). */
  bleed?: boolean;
}

/**
 * Where the trim lies on a page picture of `width` × `height` pixels, in PDF points from the
 * bottom left: with bleed, one bleed in from the top and bottom and from the outer side (the
 * right of even pages, the left of odd ones, as the renderer draws them); without, the whole page.
 */
export function trimBox(index: number, width: number, height: number, dpi: number, bleed: boolean): { x: number; y: number; width: number; height: number } {
  const pt = (px: number) => (px / dpi) * 72;
  if (!bleed) return { x: 0, y: 0, width: pt(width), height: pt(height) };
  const b = Math.round(BLEED_IN * dpi);
  return { x: index % 2 === 1 ? pt(b) : 0, y: pt(b), width: pt(width - b), height: pt(height - 2 * b) };
}

export interface PdfWriter {
  add(page: PageRaster): Promise<void>;
  save(): Promise<Uint8Array>;
  release(): void;
}

export type MakePdfWriter = (meta: PdfMeta) => Promise<PdfWriter>;

/** Objects pdf-lib writes between yielding to the event loop on the interface thread: each page picture is megabytes. */
export const PDF_OBJECTS_PER_TICK = 2;

export async function pdfWriter(meta: PdfMeta, objectsPerTick = PDF_OBJECTS_PER_TICK): Promise<PdfWriter> {
  const pdf = await PDFDocument.create();
  pdf.setTitle(meta.title || "Picture book");
  pdf.setProducer("Vernaco");
  pdf.setCreator("Vernaco");
  let index = 0;
  return {
    add: async (r) => {
      const image = await pdf.embedJpg(r.bytes);
      // Embedded now (as saving would), its stream then copied in one go.
      await image.embed();
      const stream = pdf.context.lookup(image.ref);
      if (stream instanceof PDFRawStream) pdf.context.assign(image.ref, new PictureStream(stream.dict, stream.contents));
      const w = (r.width / meta.dpi) * 72;
      const h = (r.height / meta.dpi) * 72;
      const page = pdf.addPage([w, h]);
      page.drawImage(image, { x: 0, y: 0, width: w, height: h });
      // A printer's preflight reads the trim and the bleed from the page, not from its size.
      const t = trimBox(index++, r.width, r.height, meta.dpi, !!meta.bleed);
      page.setBleedBox(0, 0, w, h);
      page.setTrimBox(t.x, t.y, t.width, t.height);
    },
    save: () => pdf.save({ objectsPerTick }),
    release: () => undefined,
  };
}

export type PdfRequest = ({ kind: "start" } & PdfMeta) | { kind: "page"; bytes: ArrayBuffer; width: number; height: number } | { kind: "save" };
export type PdfReply = { kind: "saved"; bytes: ArrayBuffer } | { kind: "failed"; error: string };

export interface PdfPort {
  postMessage(message: PdfReply, transfer?: Transferable[]): void;
  onmessage: ((ev: MessageEvent<PdfRequest>) => void) | null;
}

/** The writer's worker side: requests are taken in the order sent; the first failure is told once and ends the file. */
export function servePdfWriter(port: PdfPort): void {
  let writer: PdfWriter | null = null;
  let steps = Promise.resolve();
  let failed = false;
  const step = async (m: PdfRequest) => {
    if (m.kind === "start") {
      // Nothing else runs here, so pdf-lib never needs to yield.
      writer = await pdfWriter({ title: m.title, dpi: m.dpi, bleed: m.bleed }, Number.MAX_SAFE_INTEGER);
      return;
    }
    if (!writer) throw new Error("The PDF wasn't started.");
    if (m.kind === "page") await writer.add({ bytes: new Uint8Array(m.bytes), width: m.width, height: m.height });
    else {
      const bytes = await writer.save();
      writer = null;
      const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength ? bytes : bytes.slice();
      port.postMessage({ kind: "saved", bytes: whole.buffer as ArrayBuffer }, [whole.buffer as ArrayBuffer]);
    }
  };
  port.onmessage = (ev) => {
    const m = ev.data;
    steps = steps.then(async () => {
      if (failed) return;
      try {
        await step(m);
      } catch (e) {
        failed = true;
        writer = null;
        port.postMessage({ kind: "failed", error: String(e instanceof Error ? e.message : e) });
      }
    });
  };
}
