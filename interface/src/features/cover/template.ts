// The back-cover templates: where the description, the biography and the photo go, and the
// text size that lets each fit its area.
import { UNITS, type Wrap } from "./geometry";
import type { CoverDoc } from "./project";

const PT = UNITS / 72;

export type TemplateBlock =
  | { kind: "text"; tpl?: "blurb" | "bio"; text: string; x: number; y: number; w: number; h: number; fontFamily: string; fontSize: number; fontWeight?: string; lineHeight?: number; charSpacing?: number }
  | { kind: "photo"; src: string | null; x: number; y: number; w: number; h: number };

export type Measure = (text: string, style: { fontFamily: string; fontSize: number; fontWeight?: string; lineHeight?: number; width: number; charSpacing?: number }) => number;

export const PLACEHOLDER_BLURB =
  "A gripping description of your book goes here. Tell readers who the story is about, what they want, and what stands in their way – and leave them wanting to turn to the first page.";
export const PLACEHOLDER_BIO = "A few lines about the author: where they live, what else they have written, and why they wrote this book.";

/** The largest size from `from` down to 7 pt, in half points, at which the text fits the height. */
export function fitSize(measure: Measure, text: string, width: number, height: number, from: number): number {
  for (let pt = from; pt >= 7; pt -= 0.5) {
    if (measure(text, { fontFamily: "Georgia", fontSize: pt * PT, lineHeight: 1.3, width }) <= height) return pt;
  }
  return 7;
}

export function layoutBack(g: Wrap, doc: CoverDoc, measure: Measure): TemplateBlock[] {
  const template = doc.template ?? "blurb";
  if (template === "none") return [];
  const x = (g.back.x + 0.55) * UNITS;
  const y = (g.back.y + 0.55) * UNITS;
  const right = (g.spineRect.x - 0.5) * UNITS;
  const bottom = (g.barcode.y - 0.25) * UNITS;
  const w = right - x;
  const h = bottom - y;
  const withBio = template !== "blurb";
  const blurb = (doc.blurb ?? "").trim() || PLACEHOLDER_BLURB;
  const blurbH = withBio ? h * 0.6 : h;
  const size = fitSize(measure, blurb, w, blurbH, 13);
  const out: TemplateBlock[] = [
    { kind: "text", tpl: "blurb", text: blurb, x, y, w, h: blurbH, fontFamily: "Georgia", fontSize: size * PT, lineHeight: 1.3 },
  ];
  if (!withBio) return out;
  const used = measure(blurb, { fontFamily: "Georgia", fontSize: size * PT, lineHeight: 1.3, width: w });
  const headY = y + used + 0.2 * UNITS;
  out.push({ kind: "text", text: "ABOUT THE REVARO", x, y: headY, w, h: 11 * PT * 1.4, fontFamily: "Georgia", fontSize: 11 * PT, fontWeight: "bold", charSpacing: 120 });
  const bioY = headY + 0.35 * UNITS;
  const photo = template === "blurb-bio-photo";
  const photoW = 1.15 * UNITS;
  const bioX = photo ? x + photoW + 0.2 * UNITS : x;
  const bioW = right - bioX;
  const bio = (doc.bio ?? "").trim() || PLACEHOLDER_BIO;
  const bioH = Math.max(10, bottom - bioY);
  const bioSize = fitSize(measure, bio, bioW, bioH, 11);
  if (photo) out.push({ kind: "photo", src: doc.photoUrl ?? null, x, y: bioY, w: photoW, h: photoW });
  out.push({ kind: "text", tpl: "bio", text: bio, x: bioX, y: bioY, w: bioW, h: bioH, fontFamily: "Georgia", fontSize: bioSize * PT, lineHeight: 1.3 });
  return out;
}
