// Print geometry: the bleed, the safe margins and the gutter, which grows with the page count
// because a thicker book swallows more of each page into its spine.
import type { Format, Frame } from "./types";

export const BLEED_IN = 0.125;
export const SAFE_IN = 0.375;

/** Inside (gutter) margin in inches for a book of `pages` pages. */
export function gutterIn(pages: number): number {
  if (pages <= 150) return 0.375;
  if (pages <= 300) return 0.5;
  if (pages <= 500) return 0.625;
  if (pages <= 700) return 0.75;
  return 0.875;
}

/** Page index 0 is a right-hand page: its gutter is on the left and its bleed on the right. */
export const bleedOnRight = (pageIndex: number): boolean => pageIndex % 2 === 0;

/**
 * The safe frame in percent: the same margin on both sides (the larger of the outside margin
 * and the gutter, so a page keeps its frame whichever side of the spread it falls on).
 */
export function safeFrame(format: Format, pages: number): Frame {
  const mx = (Math.max(SAFE_IN, gutterIn(pages)) / format.widthIn) * 100;
  const my = (SAFE_IN / format.heightIn) * 100;
  return { x: mx, y: my, w: 100 - 2 * mx, h: 100 - 2 * my };
}

/** The whole page. */
export const PAGE_FRAME: Frame = { x: 0, y: 0, w: 100, h: 100 };

export const frameShown = (f: Frame | null | undefined): f is Frame => !!f && f.w > 0 && f.h > 0;

/** A frame moved inside `area`, shrunk to its size when larger. */
export function keepInside(f: Frame, area: Frame): Frame {
  const w = Math.min(f.w, area.w);
  const h = Math.min(f.h, area.h);
  const x = Math.min(Math.max(f.x, area.x), area.x + area.w - w);
  const y = Math.min(Math.max(f.y, area.y), area.y + area.h - h);
  return { x, y, w, h };
}

/** The overlap of two frames, or null when they do not overlap. */
export function overlap(a: Frame, b: Frame): Frame | null {
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  const r = Math.min(a.x + a.w, b.x + b.w);
  const bt = Math.min(a.y + a.h, b.y + b.h);
  return r > x && bt > y ? { x, y, w: r - x, h: bt - y } : null;
}

/** Whether two frames differ by 0.01 percent or more anywhere. */
export const frameMoved = (a: Frame, b: Frame): boolean =>
  Math.abs(a.x - b.x) >= 0.01 || Math.abs(a.y - b.y) >= 0.01 || Math.abs(a.w - b.w) >= 0.01 || Math.abs(a.h - b.h) >= 0.01;

/**
 * A picture of `nw` × `nh` pixels fitted into `box` (percent of a `format` page) keeping its
 * aspect, centred.
 */
export function fitAspect(box: Frame, nw: number, nh: number, format: Format): Frame {
  if (!(nw > 0 && nh > 0)) return { ...box };
  const boxW = (box.w / 100) * format.widthIn;
  const boxH = (box.h / 100) * format.heightIn;
  const s = Math.min(boxW / nw, boxH / nh);
  const w = ((nw * s) / format.widthIn) * 100;
  const h = ((nh * s) / format.heightIn) * 100;
  return { x: box.x + (box.w - w) / 2, y: box.y + (box.h - h) / 2, w, h };
}
