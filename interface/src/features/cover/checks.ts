// The checklists shown beside a design and before an export.
import { luminance } from "./colors";
import type { Rect, Wrap } from "./geometry";
import { SPINE_TEXT_PAGES, UNITS } from "./geometry";
import { PLACEHOLDER_BIO, PLACEHOLDER_BLURB } from "./template";

export interface CheckItem {
  level: "error" | "warning" | "info";
  text: string;
}

export const KDP = { minRatio: 1.6, minW: 625, minH: 1000, maxSide: 10000, maxMB: 50 };

export interface EbookFacts {
  objects: number;
  /** Largest enlargement of a picture at the export size. */
  maxEnlarge: number;
  width: number;
  height: number;
  /** Estimated file size in bytes. */
  bytes: number;
  background: string;
  border: boolean;
  /** Picture books keep their own shape. */
  ratioRule: boolean;
}

export function ebookChecks(f: EbookFacts): CheckItem[] {
  const out: CheckItem[] = [];
  if (f.objects === 0) out.push({ level: "error", text: "Cover is empty – add an image or some text." });
  if (f.maxEnlarge > 1.25) {
    out.push({ level: "warning", text: `An image is enlarged ${f.maxEnlarge.toFixed(1)}× at this export size and may look soft. Use a larger source image.` });
  }
  const ratio = f.height / f.width;
  if (f.ratioRule && ratio < KDP.minRatio) out.push({ level: "error", text: `Ratio is ${ratio.toFixed(2)}:1 – KDP needs at least 1.6:1 (height to width).` });
  if (f.width < KDP.minW || f.height < KDP.minH) out.push({ level: "error", text: `Too small – KDP minimum is ${KDP.minW} × ${KDP.minH} px.` });
  if (f.width > KDP.maxSide || f.height > KDP.maxSide) out.push({ level: "error", text: `Too large – KDP maximum is ${KDP.maxSide} px on either side.` });
  const mb = f.bytes / (1024 * 1024);
  if (mb > KDP.maxMB) out.push({ level: "error", text: `File is ${mb.toFixed(1)} MB – KDP's limit is 50 MB.` });
  if (luminance(f.background) > 0.7 && !f.border) {
    out.push({ level: "warning", text: "Light background: it may blend into the white store page. KDP suggests a thin grey border (see Export)." });
  }
  out.push({ level: "info", text: "Exports as RGB. Check the thumbnail preview – most shoppers see the cover very small." });
  return out;
}

export interface PaperbackText {
  text: string;
  /** Bounds in canvas units. */
  box: Rect;
  sizePt: number;
}

export interface PaperbackPicture {
  /** Effective resolution at print size. */
  dpi: number;
}

const inUnits = (r: Rect): Rect => ({ x: r.x * UNITS, y: r.y * UNITS, w: r.w * UNITS, h: r.h * UNITS });
const within = (a: Rect, b: Rect) => a.x >= b.x - 0.5 && a.y >= b.y - 0.5 && a.x + a.w <= b.x + b.w + 0.5 && a.y + a.h <= b.y + b.h + 0.5;
const overlaps = (a: Rect, b: Rect) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

export function paperbackChecks(wrap: Wrap, texts: PaperbackText[], pictures: PaperbackPicture[]): CheckItem[] {
  const out: CheckItem[] = [];
  const safe = [wrap.safe.back, wrap.safe.spine, wrap.safe.front].map(inUnits);
  const spine = inUnits(wrap.spineRect);
  for (const t of texts) {
    const name = t.text.replace(/\s+/g, " ").trim().slice(0, 24);
    if (!safe.some((s) => within(t.box, s))) out.push({ level: "error", text: `Text “${name}” is outside the safe area or crosses a fold line.` });
    if (t.sizePt < 7) out.push({ level: "warning", text: `Text “${name}” is under 7 pt and may not print legibly.` });
    if (wrap.rulePages < SPINE_TEXT_PAGES && overlaps(t.box, spine)) {
      out.push({ level: "error", text: `Text “${name}” is on the spine, but books under ${SPINE_TEXT_PAGES} pages can't have spine text.` });
    }
  }
  for (const p of pictures) {
    if (p.dpi < 300) out.push({ level: "warning", text: `An image prints at ${Math.round(p.dpi)} DPI – 300 DPI or more is recommended.` });
  }
  out.push({ level: "info", text: "Export is flattened RGB at 300 DPI. KDP converts to CMYK when printing." });
  return out;
}

/** The texts new designs start with where the book gives none. */
export const DEFAULT_TEXTS = { ebookTitle: "YOUR TITLE", title: "Your Title", revaro: "Revaro Name", added: "Your text" } as const;

const PLACEHOLDERS = new Set([...Object.values(DEFAULT_TEXTS), PLACEHOLDER_BLURB, PLACEHOLDER_BIO].map((t) => t.replace(/\s+/g, " ").trim()));

/** A line for every placeholder text still in the design, so none prints unnoticed. */
export function placeholderChecks(texts: string[]): CheckItem[] {
  const seen = new Set<string>();
  const out: CheckItem[] = [];
  for (const t of texts) {
    const flat = t.replace(/\s+/g, " ").trim();
    if (!PLACEHOLDERS.has(flat) || seen.has(flat)) continue;
    seen.add(flat);
    out.push({ level: "warning", text: `Placeholder text “${flat.slice(0, 24)}” is still in the design – replace it with your own.` });
  }
  return out;
}

/** The warning title before an export with errors. */
export function problemsTitle(errors: number): string {
  return `${errors} ${errors === 1 ? "problem" : "problems"} found`;
}

/** The file-name part of a title: characters no file system takes are removed. */
export function cleanFileTitle(title: string): string {
  const t = title.replace(/[\\/:*?"<>|]/g, "").trim();
  return t === "" ? "cover" : t;
}
