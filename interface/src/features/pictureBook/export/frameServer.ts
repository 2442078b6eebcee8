// The frame worker's work: composes frames from the plan and encodes them as JPEG, one request at
// a time; and draws single pages with the one page renderer for the still products, one page after
// another. The pictures arrive as ImageBitmaps; the shipped faces are loaded into the worker's own
// font set (for pages, only the families they name, which can be asked for before the first page),
// and a plan or page whose faces cannot be loaded there is refused, so the window draws it.
import { loadPictureBookFonts, pageFamilies } from "../render/fonts";
import type { LaidBox } from "../render/layout";
import { createRenderer, type DrawCanvas, type PictureImage } from "../render/render";
import { drawFrame, type VideoPlan } from "./videoFrame";
import type { FrameReply, FrameRequest, PageRequest } from "./frameMessages";

export const FRAME_QUALITY = 0.92;

export interface FramePort {
  postMessage(message: FrameReply, transfer?: Transferable[]): void;
  onmessage: ((ev: MessageEvent<FrameRequest>) => void) | null;
}

export interface FrameServerDeps<C extends DrawCanvas> {
  /** `opaque`: the frame itself, drawn without alpha. */
  createCanvas(width: number, height: number, opaque: boolean): C;
  jpeg(canvas: C, quality: number): Promise<ArrayBuffer>;
  /** The worker's font set; none means text can't be drawn the way the window lays it out. */
  fonts?: { add(face: FontFace): void; check(font: string): boolean };
  /** A page's picture as sent (decoded here, off the interface thread); as it is when absent. */
  decode?(data: unknown): Promise<PictureImage>;
  /**
   * Makes a drawn canvas as new (blank, its state reset) so the next page of its size is drawn on
   * it; false when it can't. Drawing on a canvas afresh measured about twice the encoding time.
   */
  reset?(canvas: C): boolean;
  /** The most bytes of decoded page pictures kept for later pages; PICTURE_CACHE_BYTES when absent. */
  cacheBytes?: number;
}

/**
 * A worker keeps the pictures it decoded for the pages after (a book shows the same picture on
 * several pages, and decoding one measured a good part of a page's time), up to this many bytes of
 * pixels, least recently drawn dropped first: with three workers, a few hundred MB at most.
 */
export const PICTURE_CACHE_BYTES = 128 * 1024 * 1024;

const pixelBytes = (pic: PictureImage) => Math.max(1, pic.width * pic.height * 4);

const fontsIn = (boxes: readonly LaidBox[]) => boxes.flatMap((b) => b.lines.flatMap((l) => l.words.flatMap((w) => w.pieces.map((x) => x.font))));
const fontsOf = (p: VideoPlan<PictureImage>) => new Set(p.pages.flatMap((pg) => fontsIn(pg.boxes)));

const closeAll = (pictures: Iterable<PictureImage>) => {
  for (const pic of pictures) (pic as Partial<ImageBitmap>).close?.();
};

const message = (e: unknown) => String(e instanceof Error ? e.message : e);

export function serveFrames<C extends DrawCanvas>(port: FramePort, deps: FrameServerDeps<C>): void {
  let plan: VideoPlan<PictureImage> | null = null;
  let canvases: { out: C; scratch: C; second: C } | null = null;

  async function setUp(p: VideoPlan<PictureImage>): Promise<void> {
    const fonts = deps.fonts;
    if (!fonts) throw new Error("This worker can't draw text.");
    await loadPictureBookFonts(fonts);
    for (const font of fontsOf(p)) if (!fonts.check(font)) throw new Error(`The face ${font} didn't load in the worker.`);
    const out = deps.createCanvas(p.width, p.height, true);
    const scratch = deps.createCanvas(p.box.w, p.box.h, false);
    const second = deps.createCanvas(p.box.w, p.box.h, false);
    if (!out.getContext("2d") || !scratch.getContext("2d") || !second.getContext("2d")) throw new Error("This worker can't draw.");
    plan = p;
    canvases = { out, scratch, second };
  }

  async function frame(id: number, t: number): Promise<void> {
    if (!plan || !canvases) throw new Error("No plan.");
    const { out, scratch, second } = canvases;
    drawFrame(plan, t, out, scratch, second);
    const bytes = await deps.jpeg(out, FRAME_QUALITY);
    port.postMessage({ kind: "frame", id, bytes }, [bytes]);
  }

  // The last page's canvas, kept for the next page of the same size.
  let spare: C | null = null;
  const pageCanvas = (w: number, h: number): C => {
    if (spare && spare.width === w && spare.height === h) {
      const c = spare;
      spare = null;
      if (deps.reset?.(c)) return c;
      c.width = c.height = 0;
    }
    return deps.createCanvas(w, h, false);
  };

  // Decoded pictures by path, in the order last drawn (a Map keeps insertion order).
  const decoded = new Map<string, PictureImage>();
  let decodedBytes = 0;
  const budget = deps.cacheBytes ?? PICTURE_CACHE_BYTES;
  const forget = (path: string) => {
    const pic = decoded.get(path);
    if (!pic) return;
    decoded.delete(path);
    decodedBytes -= pixelBytes(pic);
    closeAll([pic]);
  };
  const clearDecoded = () => {
    for (const path of [...decoded.keys()]) forget(path);
  };
  const decodeOnce = async (path: string, data: unknown): Promise<PictureImage> => {
    const had = decoded.get(path);
    if (had) {
      decoded.delete(path);
      decoded.set(path, had);
      return had;
    }
    const pic = deps.decode ? await deps.decode(data) : (data as PictureImage);
    decoded.set(path, pic);
    decodedBytes += pixelBytes(pic);
    return pic;
  };
  // After a page, over the budget, the least recently drawn go (a picture bigger than it, at once).
  const trim = () => {
    for (const path of [...decoded.keys()]) {
      if (decodedBytes <= budget) break;
      forget(path);
    }
  };

  // A page with the pictures sent with it, decoded here unless this worker has them from a page before.
  async function page(m: PageRequest): Promise<void> {
    const pictures = new Map<string, PictureImage>();
    try {
      for (const [path, data] of m.pictures) pictures.set(path, await decodeOnce(path, data));
      const fonts = deps.fonts;
      if (!fonts) return port.postMessage({ kind: "page", id: m.id, refused: true });
      await loadPictureBookFonts(fonts, pageFamilies([m.page]));
      const renderer = createRenderer<C>({
        format: m.format,
        createCanvas: pageCanvas,
        loadPicture: async (path) => {
          const pic = pictures.get(path);
          if (!pic) throw new Error("A picture wasn't sent.");
          return pic;
        },
      });
      if (!m.textless && fontsIn(renderer.layoutText(m.page, m.dpi)).some((f) => !fonts.check(f))) return port.postMessage({ kind: "page", id: m.id, refused: true });
      const canvas = await renderer.render(m.page, { dpi: m.dpi, bleed: m.bleed, pageIndex: m.index, textless: m.textless });
      const { width, height } = canvas;
      try {
        const bytes = await deps.jpeg(canvas, m.quality);
        port.postMessage({ kind: "page", id: m.id, bytes, width, height }, [bytes]);
      } finally {
        if (deps.reset) {
          if (spare) spare.width = spare.height = 0;
          spare = canvas;
        } else canvas.width = canvas.height = 0;
      }
    } finally {
      trim();
    }
  }

  function release(): void {
    for (const page of plan?.pages ?? []) {
      (page.picture as Partial<ImageBitmap>).close?.();
      (page.backdrop as Partial<ImageBitmap> | undefined)?.close?.();
    }
    if (canvases) for (const c of Object.values(canvases)) c.width = c.height = 0;
    if (spare) spare.width = spare.height = 0;
    clearDecoded();
    plan = null;
    canvases = null;
    spare = null;
  }

  // Pages are drawn one after another, so a worker holds one page canvas, kept for the next page.
  let pages = Promise.resolve();

  port.onmessage = (ev) => {
    const m = ev.data;
    if (m.kind === "plan")
      setUp(m.plan).then(
        () => port.postMessage({ kind: "ready" }),
        (e) => port.postMessage({ kind: "failed", error: message(e) }),
      );
    else if (m.kind === "frame") frame(m.id, m.t).catch((e) => port.postMessage({ kind: "frame", id: m.id, error: message(e) }));
    else if (m.kind === "page") pages = pages.then(() => page(m).catch((e) => port.postMessage({ kind: "page", id: m.id, error: message(e) })));
    else if (m.kind === "faces") {
      if (deps.fonts) void loadPictureBookFonts(deps.fonts, m.families);
    } else release();
  };
}
