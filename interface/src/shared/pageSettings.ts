// The book's page and type settings (the `advanced` member of the matter document): the presets,
// the trim sizes and the standard fonts, read with their range checks. The writing page and every
// export read them alike.
import { STANDARD_FACES, standardFaceOf, type StandardFace } from "../data/typefaces";

export type FontId = StandardFace["id"];
/** The standard fonts a book may be set in, from the one table of faces. */
export const FONTS = STANDARD_FACES;
export const fontOf = (id: string): StandardFace => standardFaceOf(id) ?? STANDARD_FACES[0];

export interface PageSettings {
  version: 1;
  presetId: string;
  trimId: string;
  widthIn: number;
  heightIn: number;
  topIn: number;
  bottomIn: number;
  insideIn: number;
  outsideIn: number;
  mirrored: boolean;
  fontId: string;
  sizePt: number;
  lineSpacing: number;
  paragraph: string;
  chapterStart: "any" | "recto";
  bleed?: boolean;
  contentsPageNumbers?: boolean;
  sceneBreak?: string;
  [key: string]: unknown;
}

export interface Preset {
  id: string;
  label: string;
  trimId: string;
  widthIn: number;
  heightIn: number;
  topIn: number;
  bottomIn: number;
  insideIn: number;
  outsideIn: number;
  mirrored: boolean;
  fontId: FontId;
  sizePt: number;
  lineSpacing: number;
}

export const PRESETS: Preset[] = [
  { id: "manuscript", label: "Manuscript", trimId: "letter", widthIn: 8.5, heightIn: 11, topIn: 1.5, bottomIn: 1.5, insideIn: 1, outsideIn: 1, mirrored: false, fontId: "times", sizePt: 12, lineSpacing: 2 },
  { id: "paperback", label: "Paperback", trimId: "6x9", widthIn: 6, heightIn: 9, topIn: 0.8, bottomIn: 0.85, insideIn: 0.85, outsideIn: 0.6, mirrored: true, fontId: "times", sizePt: 11, lineSpacing: 1.3 },
  { id: "largePrint", label: "Large print", trimId: "7x10", widthIn: 7, heightIn: 10, topIn: 0.9, bottomIn: 0.9, insideIn: 0.95, outsideIn: 0.75, mirrored: true, fontId: "helvetica", sizePt: 16, lineSpacing: 1.5 },
  { id: "textbook", label: "Non-fiction", trimId: "6x9", widthIn: 6, heightIn: 9, topIn: 0.85, bottomIn: 0.9, insideIn: 0.9, outsideIn: 0.7, mirrored: true, fontId: "times", sizePt: 11, lineSpacing: 1.35 },
];
export const presetOf = (id: string) => PRESETS.find((p) => p.id === id) ?? PRESETS[1];

export const TRIMS: { id: string; widthIn: number; heightIn: number }[] = [
  ...["6x9", "5.5x8.5", "5x8", "5.25x8", "5.06x7.81", "4.25x6.87", "6.14x9.21", "6.69x9.61", "7x10", "7.44x9.69", "7.5x9.25", "8x10", "8.5x8.5", "8.5x11"].map((id) => {
    const [w, h] = id.split("x").map(Number);
    return { id, widthIn: w, heightIn: h };
  }),
  { id: "a5", widthIn: 5.83, heightIn: 8.27 },
  { id: "a4", widthIn: 8.27, heightIn: 11.69 },
  { id: "letter", widthIn: 8.5, heightIn: 11 },
  { id: "custom", widthIn: 6, heightIn: 9 },
];

export const trimLabel = (id: string) => (id === "custom" ? "Custom" : id === "a5" ? "A5" : id === "a4" ? "A4" : id === "letter" ? "US Letter" : id.replace("x", " × ") + " in");

function settingsFromPreset(p: Preset): PageSettings {
  return {
    version: 1,
    presetId: p.id,
    trimId: p.trimId,
    widthIn: p.widthIn,
    heightIn: p.heightIn,
    topIn: p.topIn,
    bottomIn: p.bottomIn,
    insideIn: p.insideIn,
    outsideIn: p.outsideIn,
    mirrored: p.mirrored,
    fontId: p.fontId,
    sizePt: p.sizePt,
    lineSpacing: p.lineSpacing,
    paragraph: "indent",
    chapterStart: "any",
  };
}

/**
 * Applies a preset to page settings: the user's trim stays unless the preset is the
 * manuscript one or the trim is US Letter.
 */
export function applyPreset(current: PageSettings, presetId: string): PageSettings {
  const p = presetOf(presetId);
  const next = { ...current, ...settingsFromPreset(p) };
  if (p.id !== "manuscript" && current.trimId !== "letter") {
    next.trimId = current.trimId;
    next.widthIn = current.widthIn;
    next.heightIn = current.heightIn;
  }
  return next;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const str = (v: unknown, d = "") => (typeof v === "string" ? v : d);

/** Page settings read with range checks: out of range takes the preset's, the wrong type is dropped. */
export function readPageSettings(raw: unknown): PageSettings {
  const r = isRecord(raw) ? raw : {};
  const preset = presetOf(str(r.presetId, "paperback"));
  const base = settingsFromPreset(preset);
  const out: PageSettings = { ...base };
  // Optional members pass through when of a plain type.
  for (const [k, v] of Object.entries(r)) if (!(k in base) && v !== undefined && v !== null) out[k] = v;
  const num = (k: keyof Preset & keyof PageSettings, lo: number, hi: number) => {
    const v = r[k];
    if (typeof v === "number" && Number.isFinite(v) && v >= lo && v <= hi) (out as Record<string, unknown>)[k] = v;
  };
  num("widthIn", 3, 14);
  num("heightIn", 4, 17);
  for (const k of ["topIn", "bottomIn", "insideIn", "outsideIn"] as const) num(k, 0.25, 3);
  num("sizePt", 8, 28);
  num("lineSpacing", 1, 3);
  if (typeof r.trimId === "string" && TRIMS.some((t) => t.id === r.trimId)) out.trimId = r.trimId;
  if (typeof r.mirrored === "boolean") out.mirrored = r.mirrored;
  if (typeof r.fontId === "string" && r.fontId) out.fontId = r.fontId;
  if (typeof r.paragraph === "string") out.paragraph = r.paragraph;
  if (r.chapterStart === "recto" || r.chapterStart === "any") out.chapterStart = r.chapterStart;
  for (const k of ["bleed", "contentsPageNumbers"]) if (k in out && typeof out[k] !== "boolean") delete out[k];
  return out;
}

