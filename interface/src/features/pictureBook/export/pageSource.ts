// The still products' JPEG pages drawn in frame workers beside the interface thread, several at
// once, so drawing overlaps writing and the window stays responsive. Each page goes with the files
// of the pictures it shows, which the worker decodes (decoding is what blocked the window longest
// once drawing had moved); a page a worker refuses (a face that didn't load there) or fails is
// drawn by the window, with the same renderer on the same kind of canvas.
import type { Format, Page } from "../document/types";
import { pagePictures } from "../render/render";
import type { PageReply } from "./frameMessages";
import { BROWSER_WORKER, type FrameWorker } from "./frameSource";
import type { PageRaster, RasterOptions, Rasterise } from "./raster";

export interface PageWorkerDeps {
  start(): FrameWorker | null;
  /** A book picture as the worker decodes it: its file, in the browser. */
  picture(path: string): Promise<unknown>;
}

export interface PageDrawers {
  where: "worker" | "window";
  /** How many pages can be asked for at once. */
  ahead: number;
  rasterise: Rasterise;
  release(): void;
}

/** Workers for a book's pages: one processor is left to the window and the writer; more than three measured no faster. */
export function pageWorkerCount(cores = typeof navigator === "undefined" ? 2 : navigator.hardwareConcurrency || 2): number {
  return Math.max(1, Math.min(3, cores - 1));
}

interface Drawer {
  w: FrameWorker;
  busy: number;
  broken: boolean;
  /** Done once the last page given to the worker has been sent. */
  sent: Promise<void>;
  waiting: Map<number, (r: PageReply | null) => void>;
}

/**
 * Pages drawn in `count` workers, or by `inWindow` where no worker can be started. Pages other
 * than JPEG are drawn by the window. `families`, the faces the pages name, are loaded in each
 * worker at once, while the first pages' pictures are read.
 */
export function workerPages(format: Format, inWindow: Rasterise, deps: PageWorkerDeps, count = pageWorkerCount(), families: Iterable<string> = []): PageDrawers {
  const drawers: Drawer[] = [];
  const faces = [...families];
  for (let i = 0; i < count; i++) {
    const w = deps.start();
    if (!w) break;
    if (faces.length) w.postMessage({ kind: "faces", families: faces });
    const d: Drawer = { w, busy: 0, broken: false, sent: Promise.resolve(), waiting: new Map() };
    const fail = () => {
      d.broken = true;
      for (const done of d.waiting.values()) done(null);
      d.waiting.clear();
    };
    w.onmessage = (ev) => {
      const m = ev.data;
      if (m.kind !== "page") return;
      const done = d.waiting.get(m.id);
      d.waiting.delete(m.id);
      done?.(m);
    };
    if ("onerror" in w) w.onerror = fail;
    drawers.push(d);
  }
  if (!drawers.length) return { where: "window", ahead: 1, rasterise: inWindow, release: () => undefined };

  let next = 1;
  const inWorker = async (d: Drawer, page: Page, index: number, o: RasterOptions): Promise<PageRaster | null> => {
    // A worker draws pages in the order they reach it: a page goes after the pages given to the
    // worker before it, even when its pictures are read sooner, so the first page isn't kept waiting.
    const before = d.sent;
    let sent!: () => void;
    d.sent = new Promise<void>((resolve) => (sent = resolve));
    let reply: Promise<PageReply | null>;
    try {
      const paths = [...new Set(pagePictures(page).map((p) => p.path))];
      // An unreadable picture: the window's renderer gives its error.
      const pictures = await Promise.all(paths.map(async (path): Promise<[string, unknown]> => [path, await deps.picture(path)])).catch(() => null);
      await before;
      if (!pictures || d.broken) return null;
      const id = next++;
      reply = new Promise<PageReply | null>((resolve) => {
        d.waiting.set(id, resolve);
        d.w.postMessage({ kind: "page", id, format, page, index, dpi: o.dpi, bleed: o.bleed, textless: o.textless, quality: o.quality ?? 0.92, pictures });
      });
    } finally {
      sent();
    }
    const r = await reply;
    if (!r || r.refused) return null;
    if (!r.bytes || r.width === undefined || r.height === undefined) {
      // A worker that failed once (out of memory, a lost context) draws no more pages.
      d.broken = true;
      return null;
    }
    return { bytes: new Uint8Array(r.bytes), width: r.width, height: r.height };
  };

  return {
    where: "worker",
    // One page waiting in each worker while it draws another.
    ahead: 2 * drawers.length,
    rasterise: async (page, index, o) => {
      const d = o.type === "image/jpeg" ? drawers.filter((x) => !x.broken).sort((a, b) => a.busy - b.busy)[0] : undefined;
      if (!d) return inWindow(page, index, o);
      d.busy++;
      try {
        return (await inWorker(d, page, index, o)) ?? (await inWindow(page, index, o));
      } finally {
        d.busy--;
      }
    },
    release: () => {
      for (const d of drawers) {
        d.broken = true;
        for (const done of d.waiting.values()) done(null);
        d.waiting.clear();
        d.w.onmessage = null;
        // Its decoded pictures closed at once, not whenever the worker goes.
        d.w.postMessage({ kind: "release" });
        if (d.w.terminate) d.w.terminate();
        else d.w.close?.();
      }
    },
  };
}

/** The browser's workers, with each picture's file read once for the whole export (a Blob is sent by reference). */
export function browserPageDeps(read: (path: string) => Promise<Blob>): PageWorkerDeps {
  const cache = new Map<string, Promise<Blob>>();
  return {
    start: BROWSER_WORKER.start,
    picture: (path) => {
      let p = cache.get(path);
      if (!p) {
        p = read(path);
        p.catch(() => cache.delete(path));
        cache.set(path, p);
      }
      return p;
    },
  };
}
