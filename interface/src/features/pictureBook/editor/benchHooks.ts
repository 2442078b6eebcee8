// The picture book's benchmarks, reached through its automation hooks and loaded only when a
// test driver runs one: the video through the encoder timed by phase, and the print PDF timed
// beside pdf-lib alone.
import { writeExportFile } from "../../../bridge/commands";
import { PDFDocument, PDFName, PDFRawStream } from "pdf-lib";
import type { Format, Page } from "../document/types";
import { browserRenderer } from "../render/browser";
import { rasteriser } from "../export/browser";
import { encodeVideo } from "../export/encodeVideo";
import { picturePdf } from "../export/products";
import type { PageRaster } from "../export/raster";
import { workerPdfWriter } from "../export/pdfWriterSource";
import { PDF_OBJECTS_PER_TICK } from "../export/pdfWriter";
import { frameDrawer, jpegFrames, printDrawers, videoPlan } from "../export/runExport";

/** The video through the encoder with the time of each phase, for the benchmark (not used by the dialog). */
export async function benchVideo(folderName: string, format: Format, pages: Page[], height: 1080 | 720, path: string, inWindow = false) {
  const t0 = performance.now();
  let drawingFrom = 0;
  const plan = await videoPlan({
    folderName,
    format,
    pages,
    video: { shape: "book", height, motion: "auto", transition: "flip", captions: "words" },
    matterText: `bench ${performance.now()}`,
    cancelled: () => false,
    progress: (_, label) => {
      if (label === "Drawing the pages" && !drawingFrom) drawingFrom = performance.now();
    },
  });
  const t1 = performance.now();
  const frames = inWindow ? { where: "window" as const, ahead: 1, ...frameDrawer(plan) } : await jpegFrames(plan);
  let drawMs = 0;
  try {
    await encodeVideo(
      {
        duration: plan.duration,
        rate: plan.rate,
        samples: plan.samples,
        drawJpeg: async (t) => {
          const a = performance.now();
          const b = await frames.jpeg(t);
          drawMs += performance.now() - a;
          return b;
        },
        drawAhead: frames.ahead,
        cancelled: () => false,
        progress: () => undefined,
      },
      path,
    );
  } finally {
    frames.release();
  }
  const t2 = performance.now();
  return {
    videoSeconds: plan.duration,
    frames: Math.ceil(plan.duration * 24),
    drawnIn: frames.where,
    drawers: frames.ahead,
    size: `${plan.width}x${plan.height}`,
    narrationSeconds: ((drawingFrom || t1) - t0) / 1000,
    pagesSeconds: (t1 - (drawingFrom || t1)) / 1000,
    encodeSeconds: (t2 - t1) / 1000,
    frameDrawingSeconds: drawMs / 1000,
    totalSeconds: (t2 - t0) / 1000,
  };
}

/** The page pictures of a PDF of page pictures, in page order. */
async function picturesIn(pdf: Uint8Array): Promise<PageRaster[]> {
  const doc = await PDFDocument.load(pdf);
  const size = (s: PDFRawStream, key: string) => Number(s.dict.get(PDFName.of(key))?.toString());
  return doc.context
    .enumerateIndirectObjects()
    .map(([, o]) => o)
    .filter((o): o is PDFRawStream => o instanceof PDFRawStream && o.dict.get(PDFName.of("Subtype")) === PDFName.of("Image"))
    .map((s) => ({ bytes: s.contents, width: size(s, "Width"), height: size(s, "Height") }));
}

/** pdf-lib alone writing page pictures on this thread, each embedded and drawn on its page: the benchmark's floor. */
async function pdfLibAlone(made: readonly PageRaster[], o: { title: string; dpi: number }): Promise<Uint8Array> {
  const pdf = await PDFDocument.create();
  pdf.setTitle(o.title);
  pdf.setProducer("Vernaco");
  pdf.setCreator("Vernaco");
  for (const r of made) {
    const image = await pdf.embedJpg(r.bytes);
    const w = (r.width / o.dpi) * 72;
    const h = (r.height / o.dpi) * 72;
    pdf.addPage([w, h]).drawImage(image, { x: 0, y: 0, width: w, height: h });
  }
  return pdf.save({ objectsPerTick: PDF_OBJECTS_PER_TICK });
}

/**
 * The print PDF of `pages` at 300 dpi, for the benchmark (not used by the dialog): drawn in the
 * frame workers and written in the PDF writer's worker (or, `inWindow`, drawn one page after
 * another and written in the window), then the same page pictures written again by pdf-lib alone
 * in the window (as it comes, copying each picture byte by byte), the floor. The longest stretch the interface thread went without running a
 * timer is measured during the first.
 */
export async function benchPrintPdf(folderName: string, format: Format, pages: Page[], path: string, inWindow = false) {
  const raster = rasteriser(browserRenderer(folderName, format));
  const drawers = inWindow ? { where: "window" as const, ahead: 1, rasterise: raster, release: () => undefined } : printDrawers(folderName, format, pages, raster);
  let longest = 0;
  let ticking = true;
  let last = performance.now();
  // Stretches over 50 ms, and when each page was written: [start, length] and end times, in ms from the start.
  const blocks: [number, number][] = [];
  const written: number[] = [];
  const tick = () => {
    // A tick after the PDF is done would time the floor's work.
    if (!ticking) return;
    const now = performance.now();
    longest = Math.max(longest, now - last);
    if (now - last > 50) blocks.push([Math.round(last - t0), Math.round(now - last)]);
    last = now;
    setTimeout(tick, 0);
  };
  setTimeout(tick, 0);
  const meta = { title: "Bench", dpi: 300, bleed: true };
  const t0 = performance.now();
  let bytes: Uint8Array;
  try {
    bytes = await picturePdf(pages, drawers.rasterise, meta, () => written.push(Math.round(performance.now() - t0)), undefined, drawers.ahead, inWindow ? undefined : workerPdfWriter());
  } finally {
    // The last stretch, up to the PDF being done.
    tick();
    ticking = false;
    drawers.release();
  }
  const t1 = performance.now();
  // The floor is given the page pictures as the PDF holds them, read back once it is made, so
  // nothing is copied for it while the PDF is timed.
  const made = await picturesIn(bytes);
  const t1b = performance.now();
  const again = await pdfLibAlone(made, meta);
  const t2 = performance.now();
  await writeExportFile(path, bytes);
  return {
    pages: pages.length,
    drawnIn: drawers.where,
    drawers: drawers.ahead,
    bytes: bytes.byteLength,
    sameAsFloor: again.byteLength === bytes.byteLength,
    oursSeconds: (t1 - t0) / 1000,
    pdfLibSeconds: (t2 - t1b) / 1000,
    ratio: (t1 - t0) / (t2 - t1b),
    longestBlockMs: Math.round(longest),
    blocks,
    written,
  };
}
