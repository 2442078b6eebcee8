// Styled text for the manuscript: decorated words turned into a picture, with the record that
// lets the author open them again.
import { mergeFx, type Fx } from "./fx";

export interface StyledTextRecord {
  v: 1;
  text: string;
  fontFamily: string;
  fontWeight: "bold" | "normal";
  fontStyle: "italic" | "normal";
  underline: boolean;
  textAlign: "left" | "center" | "right";
  charSpacing: number;
  lineHeight: number;
  angle: number;
  skewX: number;
  skewY: number;
  opacity: number;
  fx: Fx;
  sizePt: number;
  width: number;
}

export const MIN_PT = 10;
export const MAX_PT = 144;
export const SAVE_FAILED = "That styled text couldn't be saved";

export function newStyledText(text = ""): StyledTextRecord {
  return {
    v: 1, text, fontFamily: "Georgia", fontWeight: "bold", fontStyle: "normal", underline: false, textAlign: "center",
    charSpacing: 0, lineHeight: 1.16, angle: 0, skewX: 0, skewY: 0, opacity: 1, fx: mergeFx({ color: "#1a1a1a" }), sizePt: 40, width: 0,
  };
}

const num = (v: unknown, d: number, lo = -Infinity, hi = Infinity) => (typeof v === "number" && Number.isFinite(v) ? Math.min(hi, Math.max(lo, v)) : d);

/** A record read back from a document (outside input): unknown values fall back to the defaults. */
export function readStyledText(raw: unknown): StyledTextRecord | null {
  if (!raw || typeof raw !== "object") return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.text !== "string") return null;
  const d = newStyledText(r.text);
  return {
    ...d,
    fontFamily: typeof r.fontFamily === "string" && /^[\w \-]{1,60}$/.test(r.fontFamily) ? r.fontFamily : d.fontFamily,
    fontWeight: r.fontWeight === "normal" ? "normal" : "bold",
    fontStyle: r.fontStyle === "italic" ? "italic" : "normal",
    underline: r.underline === true,
    textAlign: r.textAlign === "left" || r.textAlign === "right" ? r.textAlign : "center",
    charSpacing: num(r.charSpacing, 0, -500, 2000),
    lineHeight: num(r.lineHeight, 1.16, 0.5, 4),
    angle: num(r.angle, 0, -360, 360),
    skewX: num(r.skewX, 0, -80, 80),
    skewY: num(r.skewY, 0, -80, 80),
    opacity: num(r.opacity, 1, 0, 1),
    fx: mergeFx(r.fx, d.fx),
    sizePt: num(r.sizePt, 40, MIN_PT, MAX_PT),
    width: num(r.width, 0, 0),
  };
}

/** The scale a saved picture is drawn at: the longer side at most 2200 pixels, at most 8 times. */
export function saveScale(w: number, h: number): number {
  return Math.min(8, 2200 / Math.max(1, w, h));
}

/** The box of pixels with alpha 4 or more, or null when nothing was drawn. */
export function opaqueBounds(data: Uint8ClampedArray, w: number, h: number): { x: number; y: number; w: number; h: number } | null {
  let x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (let y = 0; y < h; y++) {
    const row = y * w * 4;
    for (let x = 0; x < w; x++) {
      if (data[row + x * 4 + 3] >= 4) {
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        y1 = y;
      }
    }
  }
  return x1 < 0 ? null : { x: x0, y: y0, w: x1 - x0 + 1, h: y1 - y0 + 1 };
}
