// The one page renderer: the editor, the export preview and every export draw pages here, at any
// resolution, so a page looks the same everywhere. It needs only a 2D context and a way to make
// canvases and read pictures, so it runs as well in a worker on an OffscreenCanvas.
import { BLEED_IN, bleedOnRight, frameShown } from "../document/geometry";
import { isLight } from "../document/readable";
import type { Fit, Format, Page, Picture } from "../document/types";
import { layoutPage, type LaidBox, type LaidWord, type Measurer } from "./layout";

export const PICTURE_UNREADABLE = "A picture in this book could not be read.";
export const NO_CANVAS = "This computer can't draw the page images.";

/** The part of a 2D context the renderer uses. */
export interface DrawContext extends Measurer {
  fillStyle: string | CanvasGradient | CanvasPattern;
  strokeStyle: string | CanvasGradient | CanvasPattern;
  lineWidth: number;
  lineJoin: CanvasLineJoin;
  globalAlpha: number;
  shadowColor: string;
  shadowBlur: number;
  shadowOffsetX: number;
  shadowOffsetY: number;
  textBaseline: CanvasTextBaseline;
  textAlign: CanvasTextAlign;
  save(): void;
  restore(): void;
  beginPath(): void;
  rect(x: number, y: number, w: number, h: number): void;
  roundRect?(x: number, y: number, w: number, h: number, r: number): void;
  moveTo(x: number, y: number): void;
  arcTo(x1: number, y1: number, x2: number, y2: number, r: number): void;
  closePath(): void;
  clip(): void;
  fill(): void;
  fillRect(x: number, y: number, w: number, h: number): void;
  fillText(text: string, x: number, y: number): void;
  strokeText(text: string, x: number, y: number): void;
  drawImage(image: never, dx: number, dy: number, dw: number, dh: number): void;
  translate(x: number, y: number): void;
  scale(x: number, y: number): void;
}

export interface PictureImage {
  width: number;
  height: number;
}

export interface DrawCanvas {
  width: number;
  height: number;
  getContext(kind: "2d"): unknown;
}

export interface RendererDeps<C extends DrawCanvas = DrawCanvas> {
  format: Format;
  createCanvas(width: number, height: number): C;
  /** Reads a book-relative picture; called once per path per renderer. */
  loadPicture(path: string): Promise<PictureImage>;
}

/** How a word looks at a moment of a reveal: opacity, scale about its centre, lift in pixels, tint 0..1. */
export interface WordLook {
  opacity: number;
  scale: number;
  lift: number;
  tint: number;
}

export interface RenderOptions {
  dpi: number;
  bleed?: boolean;
  pageIndex?: number;
  textless?: boolean;
  textOnly?: boolean;
  /** Sentences before this index are drawn; or a function giving each word its look. */
  reveal?: number | ((word: LaidWord) => WordLook);
}

export interface PageGeometry {
  width: number;
  height: number;
  bleed: number;
  /** Where the trim starts on the canvas. */
  offsetX: number;
  offsetY: number;
  trimW: number;
  trimH: number;
}

/** The canvas size and trim position of a page; the bleed is on the outer side. */
export function pageGeometry(format: Format, dpi: number, bleed: boolean, pageIndex: number): PageGeometry {
  const trimW = Math.round(format.widthIn * dpi);
  const trimH = Math.round(format.heightIn * dpi);
  const b = bleed ? Math.round(BLEED_IN * dpi) : 0;
  return { width: trimW + b, height: trimH + 2 * b, bleed: b, offsetX: bleed && !bleedOnRight(pageIndex) ? b : 0, offsetY: b, trimW, trimH };
}

const EDGE = 0.01;

/** A picture frame in canvas pixels, run into the bleed on the trim edges it touches (outer side only). */
export function pictureRect(pic: Picture, g: PageGeometry, pageIndex: number): { x: number; y: number; w: number; h: number } {
  const f = pic.frame;
  let x = g.offsetX + (f.x / 100) * g.trimW;
  let y = g.offsetY + (f.y / 100) * g.trimH;
  let r = g.offsetX + ((f.x + f.w) / 100) * g.trimW;
  let b = g.offsetY + ((f.y + f.h) / 100) * g.trimH;
  if (g.bleed > 0 && (pic.fit === "fill" || pic.fit === "stretch")) {
    if (f.y <= EDGE) y -= g.bleed;
    if (f.y + f.h >= 100 - EDGE) b += g.bleed;
    if (bleedOnRight(pageIndex)) {
      if (f.x + f.w >= 100 - EDGE) r += g.bleed;
    } else if (f.x <= EDGE) x -= g.bleed;
  }
  return { x, y, w: r - x, h: b - y };
}

/** Where a picture of `iw` × `ih` lands in a rect for its fit. */
export function placeImage(fit: Fit, iw: number, ih: number, rect: { x: number; y: number; w: number; h: number }, dpi: number) {
  let w: number;
  let h: number;
  if (fit === "stretch" || !(iw > 0 && ih > 0)) {
    w = rect.w;
    h = rect.h;
  } else if (fit === "center") {
    w = (iw / 300) * dpi;
    h = (ih / 300) * dpi;
  } else {
    const s = fit === "fill" ? Math.max(rect.w / iw, rect.h / ih) : Math.min(rect.w / iw, rect.h / ih);
    w = iw * s;
    h = ih * s;
  }
  return { x: rect.x + (rect.w - w) / 2, y: rect.y + (rect.h - h) / 2, w, h };
}

const hex = (c: string): [number, number, number] => {
  const m = /^#([0-9a-f]{6})$/i.exec(c);
  const n = m ? parseInt(m[1], 16) : 0;
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
};

export { isLight };

/** `c` mixed towards the reveal's yellow by `t`. */
export function tint(c: string, t: number): string {
  if (!(t > 0)) return c;
  const [r, g, b] = hex(c);
  const [yr, yg, yb] = hex("#facc15");
  const mix = (a: number, z: number) => Math.round(a + (z - a) * Math.min(1, t));
  return `rgb(${mix(r, yr)}, ${mix(g, yg)}, ${mix(b, yb)})`;
}

function roundedRect(ctx: DrawContext, x: number, y: number, w: number, h: number, r: number) {
  const rr = Math.max(0, Math.min(r, w / 2, h / 2));
  ctx.beginPath();
  ctx.moveTo(x + rr, y);
  ctx.arcTo(x + w, y, x + w, y + h, rr);
  ctx.arcTo(x + w, y + h, x, y + h, rr);
  ctx.arcTo(x, y + h, x, y, rr);
  ctx.arcTo(x, y, x + w, y, rr);
  ctx.closePath();
}

/** Draws the laid-out boxes; the context is already moved to the trim's corner. */
export function drawText(ctx: DrawContext, boxes: readonly LaidBox[], reveal?: RenderOptions["reveal"]) {
  ctx.textBaseline = "alphabetic";
  ctx.textAlign = "left";
  for (const lb of boxes) {
    const box = lb.box;
    if (box.backing === "light" || box.backing === "dark") {
      ctx.save();
      ctx.fillStyle = box.backing === "light" ? "rgba(255,255,255,0.78)" : "rgba(0,0,0,0.55)";
      roundedRect(ctx, lb.x, lb.y, lb.w, lb.h, 1.5 * lb.padding);
      ctx.fill();
      ctx.restore();
    }
    for (const line of lb.lines) {
      for (const word of line.words) {
        if (typeof reveal === "number" && word.sentence >= reveal) continue;
        const look = typeof reveal === "function" ? reveal(word) : null;
        if (look && look.opacity <= 0) continue;
        ctx.save();
        if (look) {
          ctx.globalAlpha = Math.min(1, look.opacity);
          const cx = word.x + word.width / 2;
          const cy = line.baseline - lb.fontPx / 3;
          ctx.translate(cx, cy - look.lift);
          ctx.scale(look.scale, look.scale);
          ctx.translate(-cx, -cy);
        }
        if (box.backing === "shadow") {
          ctx.shadowColor = "rgba(0,0,0,0.75)";
          ctx.shadowBlur = 0.18 * lb.fontPx;
          ctx.shadowOffsetX = 0;
          ctx.shadowOffsetY = 0.05 * lb.fontPx;
        }
        for (const p of word.pieces) {
          ctx.font = p.font;
          if (box.backing === "outline") {
            ctx.lineWidth = 0.12 * lb.fontPx;
            ctx.lineJoin = "round";
            ctx.strokeStyle = isLight(p.color) ? "#000000" : "#ffffff";
            ctx.strokeText(p.text, p.x, line.baseline);
          }
          ctx.fillStyle = look ? tint(p.color, look.tint) : p.color;
          ctx.fillText(p.text, p.x, line.baseline);
        }
        ctx.restore();
      }
    }
  }
}

/** The pictures a page shows, in drawing order. */
/** The pictures a page prints: shown by their frame, and not a marked box of a refused picture. */
export const pagePictures = (page: Page): Picture[] => [...(page.image ? [page.image] : []), ...(page.extraImages ?? [])].filter((p) => frameShown(p.frame) && !p.missing);

export interface Renderer<C extends DrawCanvas> {
  render(page: Page, options: RenderOptions): Promise<C>;
  layoutText(page: Page, dpi: number): LaidBox[];
}

/** A renderer for one book's format; pictures are read once each. */
export function createRenderer<C extends DrawCanvas>(deps: RendererDeps<C>): Renderer<C> {
  const cache = new Map<string, Promise<PictureImage>>();
  let measurer: DrawContext | null = null;
  const context = (canvas: C): DrawContext => {
    const ctx = canvas.getContext("2d") as DrawContext | null;
    if (!ctx) throw new Error(NO_CANVAS);
    return ctx;
  };
  const make = (w: number, h: number): C => {
    try {
      return deps.createCanvas(w, h);
    } catch {
      throw new Error(NO_CANVAS);
    }
  };
  const picture = (path: string) => {
    let p = cache.get(path);
    if (!p) {
      p = deps.loadPicture(path).catch(() => {
        cache.delete(path);
        throw new Error(PICTURE_UNREADABLE);
      });
      cache.set(path, p);
    }
    return p;
  };
  const layoutText = (page: Page, dpi: number) => {
    measurer ??= context(make(1, 1));
    return layoutPage(measurer, page, deps.format, dpi);
  };
  return {
    layoutText,
    async render(page, o) {
      const index = o.pageIndex ?? 0;
      const g = pageGeometry(deps.format, o.dpi, o.bleed === true, index);
      const shown = o.textOnly ? [] : pagePictures(page);
      const images = await Promise.all(shown.map((p) => picture(p.path)));
      const canvas = make(g.width, g.height);
      const ctx = context(canvas);
      if (!o.textOnly) {
        ctx.fillStyle = page.bgColor;
        ctx.fillRect(0, 0, g.width, g.height);
        shown.forEach((pic, i) => {
          const rect = pictureRect(pic, g, index);
          const img = images[i];
          const at = placeImage(pic.fit, img.width, img.height, rect, o.dpi);
          ctx.save();
          ctx.beginPath();
          ctx.rect(rect.x, rect.y, rect.w, rect.h);
          ctx.clip();
          ctx.drawImage(img as never, at.x, at.y, at.w, at.h);
          ctx.restore();
        });
      }
      if (!o.textless) {
        const boxes = layoutPage(ctx, page, deps.format, o.dpi);
        ctx.save();
        ctx.translate(g.offsetX, g.offsetY);
        drawText(ctx, boxes, o.reveal);
        ctx.restore();
      }
      return canvas;
    },
  };
}
