// Paperback wrap geometry, page-count rules and the eBook sizes. Pure: the designer, its
// checks and its tests all measure from here. Inches throughout; the canvas uses UNITS per inch.

export const UNITS = 100;
export const BLEED = 0.125;
export const MIN_PAGES = 24;
export const MAX_PAGES = 828;
/** The first page count whose spine may carry text. */
export const SPINE_TEXT_PAGES = 79;

export type PaperId = "white" | "cream" | "premium-color" | "standard-color";

export const PAPERS: { id: PaperId; label: string; thickness: number }[] = [
  { id: "white", label: "Black & white – white paper", thickness: 0.002252 },
  { id: "cream", label: "Black & white – cream paper", thickness: 0.0025 },
  { id: "premium-color", label: "Premium color", thickness: 0.002347 },
  { id: "standard-color", label: "Standard color", thickness: 0.002252 },
];

export function paperThickness(paper: string): number {
  return (PAPERS.find((p) => p.id === paper) ?? PAPERS[1]).thickness;
}

export interface Trim {
  id: string;
  label: string;
  w: number;
  h: number;
}

const SIZES: [number, number][] = [
  [5, 8], [5.06, 7.81], [5.25, 8], [5.5, 8.5], [6, 9], [6.14, 9.21], [6.69, 9.61], [7, 10],
  [7.44, 9.69], [7.5, 9.25], [8, 10], [8.25, 6], [8.25, 8.25], [8.5, 8.5], [8.5, 11],
];

export const TRIM_PRESETS: Trim[] = SIZES.map(([w, h]) => ({ id: `${w}x${h}`, label: `${w}" × ${h}"`, w, h }));
export const DEFAULT_TRIM = "6x9";

/** The trims offered; a picture book's own size comes first as "book". */
export function trimOptions(bookSize?: { w: number; h: number } | null): Trim[] {
  if (!bookSize) return TRIM_PRESETS;
  return [{ id: "book", label: `This book (${bookSize.w}" × ${bookSize.h}")`, w: bookSize.w, h: bookSize.h }, ...TRIM_PRESETS];
}

export function findTrim(id: string, bookSize?: { w: number; h: number } | null): Trim {
  const all = trimOptions(bookSize);
  return all.find((t) => t.id === id) ?? all.find((t) => t.id === DEFAULT_TRIM)!;
}

/** The preset a measured page size matches within 0.03 inch, if any. */
export function matchTrim(w: number, h: number): Trim | null {
  return TRIM_PRESETS.find((t) => Math.abs(t.w - w) <= 0.03 && Math.abs(t.h - h) <= 0.03) ?? null;
}

/** Page counts are even and within the printer's range; anything unreadable is the default. */
export function clampPages(n: number): number {
  if (!Number.isFinite(n)) return 200;
  let p = Math.ceil(n);
  if (p % 2 !== 0) p += 1;
  return Math.min(MAX_PAGES, Math.max(MIN_PAGES, p));
}

export function spineTextAllowed(pages: number): boolean {
  return pages >= SPINE_TEXT_PAGES;
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface WrapInput {
  trim: { w: number; h: number };
  paper: string;
  pages: number;
  overrideOn?: boolean;
  /** Total cover width in inches, as typed. */
  overrideW?: string | number;
}

export interface Wrap {
  spine: number;
  width: number;
  height: number;
  /** The count the spine-text rule reads: the typed one, or the one a width override implies. */
  rulePages: number;
  back: Rect;
  spineRect: Rect;
  front: Rect;
  safe: { back: Rect; spine: Rect; front: Rect };
  barcode: Rect;
}

function inset(r: Rect, sx: number, sy: number): Rect {
  return { x: r.x + sx, y: r.y + sy, w: Math.max(0, r.w - 2 * sx), h: Math.max(0, r.h - 2 * sy) };
}

export function wrapGeometry(input: WrapInput): Wrap {
  const { w, h } = input.trim;
  const thick = paperThickness(input.paper);
  const pages = clampPages(input.pages);
  let spine = pages * thick;
  let rulePages = pages;
  const override = Number(input.overrideW);
  if (input.overrideOn && Number.isFinite(override) && override > 2 * w) {
    spine = override - 2 * BLEED - 2 * w;
    rulePages = Math.round(spine / thick);
  }
  const back: Rect = { x: BLEED, y: BLEED, w, h };
  const spineRect: Rect = { x: BLEED + w, y: BLEED, w: spine, h };
  const front: Rect = { x: BLEED + w + spine, y: BLEED, w, h };
  return {
    spine,
    width: 2 * BLEED + 2 * w + spine,
    height: 2 * BLEED + h,
    rulePages,
    back,
    spineRect,
    front,
    safe: { back: inset(back, 0.125, 0.125), spine: inset(spineRect, 0.0625, 0.125), front: inset(front, 0.125, 0.125) },
    barcode: { x: back.x + back.w - 0.25 - 2, y: back.y + back.h - 0.25 - 1.2, w: 2, h: 1.2 },
  };
}

/**
 * How far an object moves sideways when the spine changes from `oldWrap` to `newWidth`:
 * objects right of the old spine by the whole change, objects on it by half. Canvas units.
 */
export function spineShift(centreX: number, oldWrap: Wrap, newSpine: number): number {
  const delta = (newSpine - oldWrap.spine) * UNITS;
  const left = oldWrap.spineRect.x * UNITS;
  const right = (oldWrap.spineRect.x + oldWrap.spineRect.w) * UNITS;
  if (centreX > right) return delta;
  if (centreX >= left) return delta / 2;
  return 0;
}

export type Panel = "back" | "spine" | "front";

/**
 * How a trim change carries the design from `from` to `to`, in canvas units: each point keeps its
 * share of its panel (back, spine, front, and the bleed round them), so an object centred at 30
 * percent of the front's height stays there; `scale` is how much an object of a panel shrinks or
 * grows with it (the smaller of the width and height changes; the cover ratio for pictures that
 * fill a clipped area).
 */
export interface TrimMap {
  x(v: number): number;
  y(v: number): number;
  panelOf(x: number): Panel;
  scale(panel: Panel, cover?: boolean): number;
  /** The panel's safe area on the new wrap. */
  safe(panel: Panel): Rect;
}

const piecewise = (from: number[], to: number[]) => (v: number): number => {
  let i = 1;
  while (i < from.length - 1 && v > from[i]) i++;
  const span = from[i] - from[i - 1];
  return span <= 0 ? to[i - 1] : to[i - 1] + ((v - from[i - 1]) / span) * (to[i] - to[i - 1]);
};

export function trimMap(from: Wrap, to: Wrap): TrimMap {
  const xs = (g: Wrap) => [0, g.back.x, g.spineRect.x, g.front.x, g.front.x + g.front.w, g.width].map((v) => v * UNITS);
  const ys = (g: Wrap) => [0, g.back.y, g.back.y + g.back.h, g.height].map((v) => v * UNITS);
  const rect = (g: Wrap, p: Panel) => (p === "back" ? g.back : p === "spine" ? g.spineRect : g.front);
  return {
    x: piecewise(xs(from), xs(to)),
    y: piecewise(ys(from), ys(to)),
    panelOf: (x) => (x < from.spineRect.x * UNITS ? "back" : x <= from.front.x * UNITS ? "spine" : "front"),
    scale: (p, cover = false) => {
      const a = rect(from, p), b = rect(to, p);
      const rw = a.w > 0 ? b.w / a.w : 1, rh = a.h > 0 ? b.h / a.h : 1;
      return cover ? Math.max(rw, rh) : Math.min(rw, rh);
    },
    safe: (p) => inUnitsRect(to.safe[p]),
  };
}

const inUnitsRect = (r: Rect): Rect => ({ x: r.x * UNITS, y: r.y * UNITS, w: r.w * UNITS, h: r.h * UNITS });

export interface ManuscriptStats {
  words: number;
  paraLengths?: number[];
  headings?: number;
}

/** The printed page count a manuscript will need at this trim. */
export function estimatePages(stats: ManuscriptStats, trim: { w: number; h: number }): number {
  const tw = Math.max(1, trim.w - 1);
  const th = Math.max(1, trim.h - 1.25);
  if (stats.paraLengths && stats.paraLengths.length > 0) {
    const perLine = (60 * tw) / 5;
    const perPage = (35.46 * th) / 7.75;
    let lines = 0;
    for (const len of stats.paraLengths) lines += Math.max(1, Math.ceil(len / perLine));
    lines += 3.03 * (stats.headings ?? 0);
    return clampPages(lines / perPage);
  }
  const wordsPerPage = (385.5 * (tw * th)) / (5 * 7.75);
  return clampPages(stats.words / wordsPerPage + 40.8);
}

/** A manuscript shorter than this is not estimated. */
export const MIN_ESTIMATE_WORDS = 1000;

export interface EbookSize {
  id: "ideal" | "hd" | "xhd";
  label: string;
  w: number;
  h: number;
}

const EBOOK: [EbookSize["id"], number, number, string][] = [
  ["ideal", 1600, 2560, "(KDP ideal)"],
  ["hd", 2000, 3200, "(HD)"],
  ["xhd", 2560, 4096, "(large)"],
];

/** The export sizes; a picture book keeps the widths and takes its own shape. */
export function ebookSizes(bookAspect?: number | null): EbookSize[] {
  return EBOOK.map(([id, w, h, tag], i) => {
    const height = bookAspect ? Math.round(w * bookAspect) : h;
    const label = bookAspect ? `${w} × ${height}${i === 0 ? " (book shape)" : ""}` : `${w} × ${h} ${tag}`;
    return { id, label, w, h: height };
  });
}

/** The design canvas of an eBook cover, in canvas units (pixels at the ideal size). */
export function ebookCanvas(bookAspect?: number | null): { w: number; h: number } {
  return { w: 1600, h: bookAspect ? Math.round(1600 * bookAspect) : 2560 };
}

/** Where a new eBook design's title and author are centred, and their first sizes, on this canvas. */
export interface EbookDefaults {
  title: { x: number; y: number; fontSize: number };
  author: { x: number; y: number; fontSize: number };
  /** The width each may take, and the margin every default object keeps from the canvas's edges. */
  maxWidth: number;
  margin: number;
}

/**
 * The tall canvas's layout (title high, author low) in shares of the height; on a lower canvas
 * (a square or landscape picture book) the type is smaller in step with it.
 */
export function ebookDefaults(size: { w: number; h: number }): EbookDefaults {
  const scale = Math.min(1, size.h / 2000, size.w / 1600);
  const margin = Math.round(60 * scale);
  return {
    title: { x: size.w / 2, y: size.h * 0.297, fontSize: 210 * scale },
    author: { x: size.w / 2, y: size.h * 0.898, fontSize: 100 * scale },
    maxWidth: size.w - 2 * 110 * scale - 40 * scale,
    margin,
  };
}

/**
 * How a box comes to lie inside an area less a margin: first the scale it needs to fit (1 when it
 * fits), then the move that brings the scaled box (about its centre) inside.
 */
export function intoArea(box: Rect, area: { w: number; h: number }, margin: number): { scale: number; dx: number; dy: number } {
  const roomW = Math.max(1, area.w - 2 * margin);
  const roomH = Math.max(1, area.h - 2 * margin);
  const scale = Math.min(1, roomW / Math.max(box.w, 1e-9), roomH / Math.max(box.h, 1e-9));
  const w = box.w * scale, h = box.h * scale;
  const x = box.x + (box.w - w) / 2, y = box.y + (box.h - h) / 2;
  const into = (at: number, size: number, room: number) => Math.min(Math.max(at, margin), margin + room - size) - at;
  return { scale, dx: into(x, w, roomW), dy: into(y, h, roomH) };
}
