// Chapter openers: a line or a quotation under a chapter's heading, kept by chapter id in the
// manifest's `document` record with the looks of both; the editor and every export read them here.
import { isRecord } from "../shared/storage";
import { pick, withoutDash } from "./setApart";

export interface OpenerEntry {
  line: string;
  quote: string;
  source: string;
}

export const OPENER_SHADES = ["black", "grey", "light"] as const;
export const OPENER_SIZES = ["small", "usual", "large"] as const;
export const OPENER_ALIGNS = ["left", "center", "right"] as const;
export type OpenerShade = (typeof OPENER_SHADES)[number];
export type OpenerSize = (typeof OPENER_SIZES)[number];
export type OpenerAlign = (typeof OPENER_ALIGNS)[number];

export interface OpenerStyle {
  italic: boolean;
  bold: boolean;
  caps: boolean;
  shade: OpenerShade;
  size: OpenerSize;
  align?: OpenerAlign;
}

export interface OpenerLook {
  line: OpenerStyle;
  quote: OpenerStyle;
}

export const PLAIN_OPENER: OpenerStyle = { italic: false, bold: false, caps: false, shade: "black", size: "usual" };
export const DEFAULT_OPENER_LOOK: OpenerLook = { line: PLAIN_OPENER, quote: { ...PLAIN_OPENER, italic: true } };

/** The shade's colour; null for black (the text's own colour). */
export const SHADE_COLOUR: Record<OpenerShade, { label: string; colour: string | null }> = {
  black: { label: "Black", colour: null },
  grey: { label: "Grey", colour: "#5b6169" },
  light: { label: "Light grey", colour: "#8b9199" },
};
export const SIZE_FACTOR: Record<OpenerSize, { label: string; factor: number }> = {
  small: { label: "Small", factor: 0.85 },
  usual: { label: "Usual", factor: 1 },
  large: { label: "Large", factor: 1.25 },
};

function openerStyle(v: unknown, fallback: OpenerStyle): OpenerStyle {
  if (!isRecord(v)) return fallback;
  const bool = (x: unknown, d: boolean) => (typeof x === "boolean" ? x : d);
  const out: OpenerStyle = {
    italic: bool(v.italic, fallback.italic),
    bold: bool(v.bold, fallback.bold),
    caps: bool(v.caps, fallback.caps),
    shade: pick(v.shade, OPENER_SHADES, fallback.shade),
    size: pick(v.size, OPENER_SIZES, fallback.size),
  };
  if (OPENER_ALIGNS.includes(v.align as OpenerAlign)) out.align = v.align as OpenerAlign;
  return out;
}

export function openerLookOf(document: unknown): OpenerLook {
  const l = isRecord(document) && isRecord(document.openerLook) ? document.openerLook : {};
  return { line: openerStyle(l.line, DEFAULT_OPENER_LOOK.line), quote: openerStyle(l.quote, DEFAULT_OPENER_LOOK.quote) };
}

const text = (v: unknown) => (typeof v === "string" ? v : "");
const hasWords = (e: OpenerEntry) => !!e.line.trim() || !!e.quote.trim();

/** The chapter openers, by chapter id; entries with neither a line nor a quotation are left out. */
export function openersOf(document: unknown): Record<string, OpenerEntry> {
  const o = isRecord(document) && isRecord(document.openers) ? document.openers : {};
  const out: Record<string, OpenerEntry> = {};
  for (const [id, v] of Object.entries(o)) {
    if (!isRecord(v)) continue;
    const e = { line: text(v.line), quote: text(v.quote), source: text(v.source) };
    if (hasWords(e)) out[id] = e;
  }
  return out;
}

/** The `document` record with one chapter's opener set (removed when it holds neither line nor quote). */
export function withOpener(document: unknown, chapterId: string, entry: OpenerEntry): Record<string, unknown> {
  const doc = isRecord(document) ? { ...document } : {};
  const openers = isRecord(doc.openers) ? { ...doc.openers } : {};
  if (hasWords(entry)) openers[chapterId] = { line: entry.line, quote: entry.quote, source: entry.source };
  else delete openers[chapterId];
  doc.openers = openers;
  return doc;
}

/** The `document` record with the look of the opener's line or quotation changed. */
export function withOpenerLook(document: unknown, part: "line" | "quote", change: Partial<OpenerStyle>): Record<string, unknown> {
  const doc = isRecord(document) ? { ...document } : {};
  const look = openerLookOf(document);
  const next = { ...look[part], ...change };
  if (change.align === undefined && "align" in change) delete next.align;
  doc.openerLook = { ...look, [part]: next };
  return doc;
}

export interface ExportOpener {
  line?: string;
  quote?: string[];
  source?: string;
  look: OpenerLook;
}

/**
 * A chapter's opener in exports: the trimmed line, the trimmed non-empty quoted lines, and the
 * source without a leading dash (only with a quotation); null when both line and quotation are
 * empty. A submission sets both in plain type.
 */
export function exportOpener(entry: OpenerEntry | undefined, look: OpenerLook, submission: boolean): ExportOpener | null {
  if (!entry) return null;
  const line = entry.line.trim();
  const quote = entry.quote
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter(Boolean);
  if (!line && !quote.length) return null;
  const out: ExportOpener = { look: submission ? { line: PLAIN_OPENER, quote: PLAIN_OPENER } : look };
  if (line) out.line = line;
  if (quote.length) {
    out.quote = quote;
    const source = withoutDash(entry.source);
    if (source) out.source = source;
  }
  return out;
}
