// The print PDF's pages drawn by the frame worker's own code on the far side of real message
// channels (structured clone, as between the window and a worker): the same pages as the window
// draws, in page order, several at once; a worker drawing each page on the canvas of its last one,
// made as new; a page whose face the worker lacks, and every page after a worker fails, is drawn
// by the window instead.
import { afterEach, describe, expect, it } from "vitest";
import { MessageChannel, type MessagePort } from "node:worker_threads";
import { createRenderer } from "../../src/features/pictureBook/render/render";
import { newDocument, newPage } from "../../src/features/pictureBook/document/normalise";
import type { Page } from "../../src/features/pictureBook/document/types";
import { serveFrames, type FramePort } from "../../src/features/pictureBook/export/frameServer";
import type { FrameWorker } from "../../src/features/pictureBook/export/frameSource";
import { workerPages, type PageWorkerDeps } from "../../src/features/pictureBook/export/pageSource";
import { pagesInOrder } from "../../src/features/pictureBook/export/products";
import type { PageRaster, RasterOptions, Rasterise } from "../../src/features/pictureBook/export/raster";
import { RasterCanvas, solidPicture } from "./raster";
import { until } from "../wait";

const format = newDocument().format;
const COLOURS = ["red", "blue", "green", "gold", "teal", "plum"];
const PICTURES = Object.fromEntries(COLOURS.map((c) => [`${c}.png`, solidPicture(40, 30, c)]));

const page = (colour: string, text: string, fontFamily?: string): Page => {
  const p = newPage("full", "s");
  return {
    ...p,
    image: { path: `${colour}.png`, fit: "fill", frame: { x: 0, y: 0, w: 100, h: 60 }, naturalW: 40, naturalH: 30 },
    textBoxes: p.textBoxes.map((b) => ({ ...b, text, ...(fontFamily ? { fontFamily } : {}) })),
  };
};
const PAGES = COLOURS.map((c, i) => page(c, `Page ${i + 1}: the ${c} fox.`));
const OPTIONS: RasterOptions = { dpi: 20, bleed: true, type: "image/jpeg", quality: 0.95 };

/** A page's "JPEG": its pixels and the text drawn on it, so pages compare exactly. */
const bytesOf = (c: RasterCanvas) => new TextEncoder().encode(JSON.stringify([c.pixels, c.texts]));

/** The window's own drawing: the renderer on a canvas of its own. */
const window: Rasterise = async (p, index, o) => {
  const r = createRenderer<RasterCanvas>({ format, createCanvas: (w, h) => new RasterCanvas(w, h), loadPicture: async (path) => PICTURES[path] });
  const c = await r.render(p, { dpi: o.dpi, bleed: o.bleed, pageIndex: index, textless: o.textless });
  return { bytes: bytesOf(c), width: c.width, height: c.height };
};

const ports: MessagePort[] = [];
afterEach(() => {
  for (const p of ports.splice(0)) p.close();
});

/** Workers that are the worker's code on the far end of real channels; counts what they draw and are sent. */
function workers(opts: { faces?: (font: string) => boolean; breakAfter?: number; reset?: boolean; firstReadLast?: boolean; cacheBytes?: number } = {}) {
  // With `firstReadLast`, the first page's picture is read only once the second's has been.
  let secondRead: () => void = () => undefined;
  const second = new Promise<void>((resolve) => (secondRead = resolve));
  const seen = { drawn: 0, decoded: 0, closed: 0, atOnce: 0, most: 0, pageCanvases: 0, resets: 0, sent: [] as string[][] };
  const deps: PageWorkerDeps = {
    start: (): FrameWorker => {
      const { port1, port2 } = new MessageChannel();
      ports.push(port1, port2);
      const sent: string[] = [];
      seen.sent.push(sent);
      const post = port1.postMessage.bind(port1);
      port1.postMessage = ((m: { kind: string; families?: string[]; index?: number }, t?: Transferable[]) => {
        sent.push(m.kind === "faces" ? `faces ${m.families!.join(",")}` : m.kind === "page" ? `page ${m.index}` : m.kind);
        post(m, t as never);
      }) as typeof port1.postMessage;
      serveFrames<RasterCanvas>(port2 as unknown as FramePort, {
        createCanvas: (w, h) => {
          if (w > 1) seen.pageCanvases++;
          return new RasterCanvas(w, h);
        },
        ...(opts.reset
          ? {
              reset: (c: RasterCanvas) => {
                seen.resets++;
                c.reset();
                return true;
              },
            }
          : {}),
        jpeg: async (c) => {
          if (opts.breakAfter !== undefined && seen.drawn >= opts.breakAfter) throw new Error("out of memory");
          seen.drawn++;
          return bytesOf(c).buffer as ArrayBuffer;
        },
        fonts: { add: () => undefined, check: opts.faces ?? (() => true) },
        // The picture's "file" is decoded on the worker's side, into a bitmap of its own to close.
        decode: async (file) => {
          seen.decoded++;
          let open = true;
          return {
            ...PICTURES[(file as { file: string }).file],
            close: () => {
              expect(open).toBe(true);
              open = false;
              seen.closed++;
            },
          };
        },
        ...(opts.cacheBytes !== undefined ? { cacheBytes: opts.cacheBytes } : {}),
      });
      return port1 as unknown as FrameWorker;
    },
    picture: async (path) => {
      seen.most = Math.max(seen.most, ++seen.atOnce);
      await Promise.resolve();
      if (opts.firstReadLast && path === PAGES[0].image?.path) await second;
      if (path === PAGES[1].image?.path) secondRead();
      seen.atOnce--;
      return { file: path };
    },
  };
  return { deps, seen };
}

const all = async (pages: Page[], rasterise: Rasterise, ahead: number) => {
  const out: PageRaster[] = [];
  for await (const r of pagesInOrder(pages, rasterise, OPTIONS, ahead)) out.push(r);
  return out;
};
const text = (r: PageRaster) => new TextDecoder().decode(r.bytes);

describe("the print PDF's pages drawn in workers", () => {
  it("are the pages the window draws, in page order, several asked at once", async () => {
    const { deps, seen } = workers();
    const drawers = workerPages(format, window, deps, 2);
    expect(drawers.where).toBe("worker");
    expect(drawers.ahead).toBe(4);
    const got = await all(PAGES, drawers.rasterise, drawers.ahead);
    const want = await all(PAGES, window, 1);
    expect(got.map(text)).toEqual(want.map(text));
    expect(got.map((r) => [r.width, r.height])).toEqual(want.map((r) => [r.width, r.height]));
    // Every page came from a worker, and pages were under way side by side.
    expect(seen.drawn).toBe(PAGES.length);
    expect(seen.decoded).toBe(PAGES.length);
    expect(seen.most).toBeGreaterThan(1);
    // Pages differ, so the comparison means something.
    expect(new Set(got.map(text)).size).toBe(PAGES.length);
    drawers.release();
  });

  it("a worker draws each page on the canvas of its last page, made as new, and is told the pages' faces before the first", async () => {
    const { deps, seen } = workers({ reset: true });
    const drawers = workerPages(format, window, deps, 2, ["Lora", "Pacifico"]);
    const got = await all(PAGES, drawers.rasterise, drawers.ahead);
    expect(got.map(text)).toEqual((await all(PAGES, window, 1)).map(text));
    // One page canvas per worker, made as new for each page after its first.
    expect(seen.drawn).toBe(PAGES.length);
    expect(seen.pageCanvases).toBe(2);
    expect(seen.resets).toBe(PAGES.length - 2);
    for (const sent of seen.sent) {
      expect(sent[0]).toBe("faces Lora,Pacifico");
      expect(sent[1]).toMatch(/^page \d$/);
    }
    drawers.release();
  });

  it("a picture shown on many pages is decoded once per worker, within the budget, and closed at the end", async () => {
    // Twelve pages showing three pictures, 40×30 each (4800 bytes of pixels).
    const pages = Array.from({ length: 12 }, (_, i) => page(COLOURS[i % 3], `Page ${i + 1}.`));
    const want = (await all(pages, window, 1)).map(text);
    // Workers, the budget, then how many decodes at most and how many pictures still kept before the release.
    for (const [count, cacheBytes, decoded, kept] of [
      [1, undefined, 3, 3],
      [2, undefined, 6, undefined],
      // Room for two of the three, least recently drawn dropped: every page's picture decoded anew.
      [1, 2 * 4800, 12, 2],
      // Room for none: each page's picture closed after it.
      [1, 0, 12, 0],
    ] as const) {
      const { deps, seen } = workers(cacheBytes === undefined ? {} : { cacheBytes });
      const drawers = workerPages(format, window, deps, count);
      expect((await all(pages, drawers.rasterise, drawers.ahead)).map(text)).toEqual(want);
      expect(seen.drawn).toBe(pages.length);
      if (kept === undefined) expect(seen.decoded).toBeLessThanOrEqual(decoded);
      else {
        expect(seen.decoded).toBe(decoded);
        expect(seen.closed).toBe(decoded - kept);
      }
      drawers.release();
      // The rest are closed once the drawers are released.
      const decodedAll = seen.decoded;
      await until(() => seen.closed === decodedAll, "every decoded picture closed");
    }
  });

  it("a worker is sent its pages in the order given, though a later page's pictures are read first", async () => {
    const { deps, seen } = workers({ firstReadLast: true });
    const drawers = workerPages(format, window, deps, 1);
    expect((await all(PAGES, drawers.rasterise, drawers.ahead)).map(text)).toEqual((await all(PAGES, window, 1)).map(text));
    expect(seen.sent[0]).toEqual(PAGES.map((_, i) => `page ${i}`));
    drawers.release();
  });

  it("a page in a face the worker lacks, and every page once a worker fails, is drawn by the window alike", async () => {
    const pages = [PAGES[0], page("plum", "In another face.", "Pacifico"), ...PAGES.slice(1)];
    const want = (await all(pages, window, 1)).map(text);
    const lacking = workers({ faces: (f) => !f.includes("Pacifico") });
    const a = workerPages(format, window, lacking.deps, 2);
    expect((await all(pages, a.rasterise, a.ahead)).map(text)).toEqual(want);
    expect(lacking.seen.drawn).toBe(pages.length - 1);
    a.release();

    const failing = workers({ breakAfter: 2 });
    const b = workerPages(format, window, failing.deps, 1);
    expect((await all(pages, b.rasterise, b.ahead)).map(text)).toEqual(want);
    expect(failing.seen.drawn).toBe(2);
    b.release();
  });

  it("with no worker to start, the window draws every page", async () => {
    const drawers = workerPages(format, window, { start: () => null, picture: async (p) => ({ file: p }) }, 3);
    expect(drawers.where).toBe("window");
    expect(drawers.ahead).toBe(1);
    expect(drawers.rasterise).toBe(window);
  });

  it("pages finishing out of order are still given in page order, never more than `ahead` asked", async () => {
    const waiting: { index: number; done: () => void }[] = [];
    let most = 0;
    const slow: Rasterise = (_, index) =>
      new Promise((resolve) => {
        waiting.push({ index, done: () => resolve({ bytes: new Uint8Array([index]), width: 1, height: 1 }) });
        most = Math.max(most, waiting.length);
        // The latest asked finishes first.
        queueMicrotask(() => {
          if (waiting.length === 3 || index === PAGES.length - 1) for (const w of waiting.splice(0).reverse()) w.done();
        });
      });
    const got = await all(PAGES, slow, 3);
    expect(got.map((r) => r.bytes[0])).toEqual(PAGES.map((_, i) => i));
    expect(most).toBe(3);
  });
});
