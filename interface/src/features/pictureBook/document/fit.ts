// "Fit to margin": pictures and text boxes brought inside the safe area, and text that no longer
// fits its box made smaller in half-point steps (never below 8 pt), with a report of what changed.
import { layoutBox, textFits, type Measurer } from "../render/layout";
import { frameMoved, frameShown, keepInside, overlap, safeFrame } from "./geometry";
import { replacePage } from "./edits";
import type { Frame, Page, PictureBookDoc, Picture, TextBox } from "./types";

export const MIN_FIT_PT = 8;
const MEASURE_DPI = 100;

export interface FitCounts {
  pictures: number;
  boxes: number;
  texts: number;
}

const none = (): FitCounts => ({ pictures: 0, boxes: 0, texts: 0 });
const add = (a: FitCounts, b: FitCounts): FitCounts => ({ pictures: a.pictures + b.pictures, boxes: a.boxes + b.boxes, texts: a.texts + b.texts });
export const changedAny = (c: FitCounts) => c.pictures + c.boxes + c.texts > 0;

function fitMain(pic: Picture, area: Frame): Picture {
  const cut = overlap(pic.frame, area);
  return { ...pic, frame: cut ?? keepInside(pic.frame, area) };
}

/** A box's font made smaller until its lines fit, in 0.5 pt steps, stopping at 8 pt. */
export function shrinkToFit(ctx: Measurer, box: TextBox, doc: PictureBookDoc): TextBox {
  let b = box;
  while (b.fontSize > MIN_FIT_PT && !textFits(layoutBox(ctx, b, doc.format, MEASURE_DPI, 0, 0).laid)) {
    b = { ...b, fontSize: Math.max(MIN_FIT_PT, Math.round((b.fontSize - 0.5) * 2) / 2) };
  }
  return b;
}

function fitBox(ctx: Measurer, box: TextBox, area: Frame, doc: PictureBookDoc, counts: FitCounts): TextBox {
  const frame = keepInside(box.frame, area);
  let b = box;
  if (frameMoved(frame, box.frame)) {
    b = { ...box, frame };
    counts.boxes++;
  }
  const shrunk = shrinkToFit(ctx, b, doc);
  if (shrunk.fontSize !== b.fontSize) counts.texts++;
  return shrunk;
}

/** One page fitted; `boxId` limits it to that text box. */
export function fitPage(ctx: Measurer, doc: PictureBookDoc, index: number, boxId?: string): { page: Page; counts: FitCounts } {
  const page = doc.pages[index];
  const area = safeFrame(doc.format, doc.pages.length);
  const counts = none();
  if (boxId !== undefined) {
    const textBoxes = page.textBoxes.map((b) => (b.id === boxId ? fitBox(ctx, b, area, doc, counts) : b));
    return { page: changedAny(counts) ? { ...page, textBoxes } : page, counts };
  }
  const movePic = (pic: Picture | null, main: boolean): Picture | null => {
    if (!pic || !frameShown(pic.frame)) return pic;
    const next = main ? fitMain(pic, area) : { ...pic, frame: keepInside(pic.frame, area) };
    if (!frameMoved(next.frame, pic.frame)) return pic;
    counts.pictures++;
    return next;
  };
  const image = movePic(page.image, true);
  const extraImages = page.extraImages?.map((p) => movePic(p, false)!);
  const textBoxes = page.textBoxes.map((b) => fitBox(ctx, b, area, doc, counts));
  if (!changedAny(counts)) return { page, counts };
  return { page: { ...page, image, ...(extraImages ? { extraImages } : {}), textBoxes }, counts };
}

export type FitTarget = { kind: "box"; index: number; boxId: string } | { kind: "page"; index: number } | { kind: "book" };

export interface FitResult {
  doc: PictureBookDoc;
  changed: boolean;
  title: string;
  details: string;
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function fitDetails(c: FitCounts): string {
  const parts: string[] = [];
  if (c.pictures) parts.push(`${plural(c.pictures, "picture", "pictures")} brought inside`);
  if (c.boxes) parts.push(`${plural(c.boxes, "text box", "text boxes")} moved`);
  if (c.texts) parts.push(`${plural(c.texts, "text", "texts")} made smaller to fit`);
  return parts.join(", ");
}

/** Fits a box, a page or the whole book, with the report to show. */
export function fitToMargin(ctx: Measurer, doc: PictureBookDoc, target: FitTarget): FitResult {
  let d = doc;
  let counts = none();
  let pagesChanged = 0;
  const indexes = target.kind === "book" ? doc.pages.map((_, i) => i) : [target.index];
  for (const i of indexes) {
    if (!d.pages[i]) continue;
    const r = fitPage(ctx, d, i, target.kind === "box" ? target.boxId : undefined);
    if (changedAny(r.counts)) {
      d = replacePage(d, i, r.page);
      pagesChanged++;
      counts = add(counts, r.counts);
    }
  }
  const changed = pagesChanged > 0;
  let title: string;
  if (target.kind === "box") title = changed ? "Fitted to the margin" : "Already inside the margin";
  else if (target.kind === "page") title = changed ? "Page fitted to the margin" : "This page is already inside the margin";
  else title = changed ? `Whole book fitted to the margin (${plural(pagesChanged, "page", "pages")})` : "The whole book is already inside the margin";
  return { doc: changed ? d : doc, changed, title, details: fitDetails(counts) };
}
