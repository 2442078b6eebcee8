// The print PDF's writer writes the bytes pdf-lib writes by itself, its pictures copied in one go;
// written in its worker (its own code on the far side of a real message channel) it is the PDF
// written on the interface thread: the same pages, sizes and pictures, each page's bytes moved
// there rather than copied; a page pdf-lib can't embed fails the file with its reason, and the
// worker is stopped either way.
import { afterEach, describe, expect, it, vi } from "vitest";
import { MessageChannel, type MessagePort } from "node:worker_threads";
import { PDFDocument, PDFName, PDFRawStream } from "pdf-lib";
import { newPage } from "../../src/features/pictureBook/document/normalise";
import { picturePdf } from "../../src/features/pictureBook/export/products";
import type { PageRaster, Rasterise } from "../../src/features/pictureBook/export/raster";
import { servePdfWriter, trimBox, type PdfPort } from "../../src/features/pictureBook/export/pdfWriter";
import { workerPdfWriter, type PdfWorker } from "../../src/features/pictureBook/export/pdfWriterSource";

/** The start of a baseline JPEG of `w` × `h` (all pdf-lib reads), then `fill`. */
const jpeg = (w: number, h: number, fill: number) =>
  new Uint8Array([0xff, 0xd8, 0xff, 0xc0, 0, 17, 8, h >> 8, h & 255, w >> 8, w & 255, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1, ...new Array(64).fill(fill), 0xff, 0xd9]);

const PAGES = [newPage("full", "s"), newPage("full", "s"), newPage("full", "s")];
const SIZES: [number, number][] = [
  [2588, 2625],
  [2588, 2625],
  [2587, 2625],
];
const META = { title: "Moon & Fox", dpi: 300, bleed: true };

const ports: MessagePort[] = [];
afterEach(() => {
  for (const p of ports.splice(0)) p.close();
  vi.useRealTimers();
});

function worker() {
  const seen = { stopped: 0 };
  const start = (): PdfWorker => {
    const { port1, port2 } = new MessageChannel();
    ports.push(port1, port2);
    servePdfWriter(port2 as unknown as PdfPort);
    const w = port1 as unknown as PdfWorker;
    const close = port1.close.bind(port1);
    w.close = () => {
      seen.stopped++;
      close();
    };
    return w;
  };
  return { start, seen };
}

/** Each page's picture, and the pages' bytes as handed over, kept to see they were moved. */
function pictures(bad?: number) {
  const given: Uint8Array[] = [];
  const rasterise: Rasterise = async (_, i) => {
    const [w, h] = SIZES[i];
    const bytes = i === bad ? new Uint8Array([1, 2, 3]) : jpeg(w, h, i + 1);
    given.push(bytes);
    return { bytes, width: w, height: h } satisfies PageRaster;
  };
  return { rasterise, given };
}

/** The pages' sizes in points and their pictures' streams. */
async function read(bytes: Uint8Array) {
  const doc = await PDFDocument.load(bytes);
  const pages = doc.getPages().map((p) => [p.getWidth(), p.getHeight()]);
  const boxes = doc.getPages().map((p) => ({ trim: p.getTrimBox(), bleed: p.getBleedBox(), media: p.getMediaBox() }));
  const images = doc.context
    .enumerateIndirectObjects()
    .map(([, o]) => o)
    .filter((o): o is PDFRawStream => o instanceof PDFRawStream && o.dict.get(PDFName.of("Subtype"))?.toString() === "/Image")
    .map((o) => ({ filter: o.dict.get(PDFName.of("Filter"))?.toString(), w: o.dict.get(PDFName.of("Width"))?.toString(), fill: o.contents[21] }));
  return { title: doc.getTitle(), producer: doc.getProducer(), pages, images, boxes };
}

/** The file's text with its creation and modification times blanked. */
const timeless = (b: Uint8Array) => new TextDecoder("latin1").decode(b).replace(/D:\d{14}Z/g, "D:");

describe("the print PDF written in its worker", () => {
  it("has the bytes pdf-lib writes by itself", async () => {
    // Both files stamped in the same second: the times sit in a compressed stream, where blanking
    // them in the text can't reach, and two saves on a busy machine can straddle a second.
    vi.useFakeTimers({ toFake: ["Date"], now: new Date("2026-03-01T10:00:00Z") });
    const ours = await picturePdf(PAGES, pictures().rasterise, META);
    const pdf = await PDFDocument.create();
    pdf.setTitle(META.title);
    pdf.setProducer("Vernaco");
    pdf.setCreator("Vernaco");
    for (const [i, [w, h]] of SIZES.entries()) {
      const image = await pdf.embedJpg(jpeg(w, h, i + 1));
      const page = pdf.addPage([(w / 300) * 72, (h / 300) * 72]);
      page.drawImage(image, { x: 0, y: 0, width: (w / 300) * 72, height: (h / 300) * 72 });
      const t = trimBox(i, w, h, 300, true);
      page.setBleedBox(0, 0, (w / 300) * 72, (h / 300) * 72);
      page.setTrimBox(t.x, t.y, t.width, t.height);
    }
    const alone = await pdf.save();
    expect(timeless(ours)).toBe(timeless(alone));
    expect(timeless(ours)).toContain("/Filter /DCTDecode");
  });

  it("is the PDF written on the interface thread, each page's bytes moved there", async () => {
    const here = await read(await picturePdf(PAGES, pictures().rasterise, META));
    const { start, seen } = worker();
    const moved = pictures();
    const there = await read(await picturePdf(PAGES, moved.rasterise, META, undefined, undefined, 2, workerPdfWriter(start)));
    expect(there).toEqual(here);
    expect(there.pages).toEqual(SIZES.map(([w, h]) => [(w / 300) * 72, (h / 300) * 72]));
    expect(there.images).toEqual(SIZES.map(([w], i) => ({ filter: "/DCTDecode", w: String(w), fill: i + 1 })));
    expect(there.title).toBe("Moon & Fox");
    // Each page says where its trim and bleed lie: the bleed (38 pixels at 300 dpi) on the outer
    // side, the right of the first page and the left of the second.
    const pt = (px: number) => (px / 300) * 72;
    expect(there.boxes.map((b) => [b.trim.x, b.trim.y, b.trim.width, b.trim.height].map((v) => +v.toFixed(3)))).toEqual(
      SIZES.map(([w, h], i) => [i % 2 ? pt(38) : 0, pt(38), pt(w - 38), pt(h - 76)].map((v) => +v.toFixed(3))),
    );
    expect(there.boxes.every((b) => JSON.stringify(b.bleed) === JSON.stringify(b.media))).toBe(true);
    expect(moved.given.map((b) => b.byteLength)).toEqual([0, 0, 0]);
    expect(seen.stopped).toBe(1);
  });

  it("a page pdf-lib can't embed fails the file with its reason, and the worker is stopped", async () => {
    const { start, seen } = worker();
    await expect(picturePdf(PAGES, pictures(1).rasterise, META, undefined, undefined, 1, workerPdfWriter(start))).rejects.toThrow(/SOI not found/);
    expect(seen.stopped).toBe(1);
  });

  it("with no worker to start, it is written on the interface thread", async () => {
    const kept = pictures();
    const got = await read(await picturePdf(PAGES, kept.rasterise, META, undefined, undefined, 1, workerPdfWriter(() => null)));
    expect(got.images.map((i) => i.fill)).toEqual([1, 2, 3]);
    expect(kept.given.map((b) => b.byteLength)).toEqual(kept.given.map(() => jpeg(1, 1, 0).byteLength));
  });
});
