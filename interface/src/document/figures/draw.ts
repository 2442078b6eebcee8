// Drawing helpers every figure shares: palettes, the text-width estimate, cutting and wrapping
// text, and escaping. Figures are SVG text built here; every word from the book goes in as
// escaped character data, never as markup.

export const SERIES_COLOURS = ["#2a78d6", "#eb6834", "#1baf7a", "#eda100", "#e87ba4", "#008300", "#6250d6", "#e34948"] as const;
export const LINE_COLOURS = ["#14181f", "#55606e", "#c1121f", "#d9480f", "#b7791f", "#2f7d32", "#0f766e", "#1d5fbf", "#6446b3", "#b02a6b", "#7a4a21", "#ffffff"] as const;
export const FILL_COLOURS = ["#fff176", "#ffd8a8", "#ffc9c9", "#fcc2d7", "#d0bfff", "#a5d8ff", "#99e9f2", "#b2f2bb", "#e9ecef", "#adb5bd", "#1d5fbf", "#14181f"] as const;

export const FONT = "Arial, Helvetica, sans-serif";
export const TEXT_MAIN = "#0b0b0b";
export const TEXT_FAINT = "#898781";

export interface Drawing {
  svg: string;
  width: number;
  height: number;
}

const HEX = /^#[0-9a-fA-F]{6}$/;
export const colourOr = (v: unknown, def: string): string => (typeof v === "string" && HEX.test(v) ? v.toLowerCase() : def);
export const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
export const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
export const clampOr = (v: unknown, lo: number, hi: number, def: number): number => (finite(v) ? Math.min(hi, Math.max(lo, v)) : def);

/** Coordinates are written with at most two decimals. */
export const r2 = (n: number): string => String(Math.round(n * 100) / 100 + 0);

export function esc(s: string): string {
  return s.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);
}

function charWidth(c: string): number {
  if ("ilI.,:;'|! ".includes(c)) return 0.28;
  if ("mwMW@".includes(c)) return 0.85;
  if (c >= "0" && c <= "9") return 0.56;
  if (c !== c.toLowerCase() && c === c.toUpperCase()) return 0.68;
  return 0.52;
}

/** The estimated width of a text at a font size. */
export function textWidth(text: string, size: number): number {
  let w = 0;
  for (const c of text) w += charWidth(c);
  return w * size;
}

/** The text, losing characters from its end (with "…" added) until it fits the width. */
export function cutText(text: string, width: number, size: number): string {
  if (textWidth(text, size) <= width) return text;
  const chars = [...text];
  while (chars.length && textWidth(chars.join("") + "…", size) > width) chars.pop();
  return chars.join("") + "…";
}

/**
 * Words wrapped into lines no wider than `width` by the measure given; a word too long for a
 * line of its own is cut with "…".
 */
export function wrapText(text: string, width: number, measure: (s: string) => number, cut: (s: string) => string): string[] {
  const lines: string[] = [];
  for (const para of text.split(/\r?\n/)) {
    const words = para.split(/\s+/).filter(Boolean);
    let line = "";
    for (const w of words) {
      const next = line ? `${line} ${w}` : w;
      if (measure(next) <= width || !line) line = next;
      else {
        lines.push(line);
        line = w;
      }
    }
    lines.push(line);
  }
  while (lines.length > 1 && lines[lines.length - 1] === "") lines.pop();
  return lines.map((l) => (measure(l) > width ? cut(l) : l));
}

export function textEl(x: number, y: number, text: string, opts: { size: number; fill: string; anchor?: "start" | "middle" | "end"; weight?: string }): string {
  const anchor = opts.anchor && opts.anchor !== "start" ? ` text-anchor="${opts.anchor}"` : "";
  const weight = opts.weight ? ` font-weight="${opts.weight}"` : "";
  return `<text x="${r2(x)}" y="${r2(y)}" font-size="${r2(opts.size)}" fill="${opts.fill}"${anchor}${weight}>${esc(text)}</text>`;
}

export function svgDoc(width: number, height: number, body: string, viewBox?: string): string {
  const vb = viewBox ?? `0 0 ${r2(width)} ${r2(height)}`;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${r2(width)}" height="${r2(height)}" viewBox="${vb}" font-family="${FONT}">${body}</svg>`;
}

/** A colour mixed toward white by a share (0..1). */
export function towardWhite(hex: string, share: number): string {
  const n = parseInt(hex.slice(1), 16);
  const ch = [(n >> 16) & 255, (n >> 8) & 255, n & 255].map((c) => Math.round(c + (255 - c) * share));
  return "#" + ch.map((c) => c.toString(16).padStart(2, "0")).join("");
}

/** A figure's natural share of the text width. */
export const naturalShare = (width: number): number => Math.min(1, width / 640);

/** The scale a figure is drawn at for an export's PNG. */
export const exportScale = (width: number, height: number): number => Math.max(1, Math.min(3, 2400 / width, 3200 / height));
