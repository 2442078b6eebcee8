// Shapes (boxes, ovals, stars, speech bubbles, lines and arrows), read leniently and drawn as SVG.
import { clampOr, colourOr, esc, isRecord, r2, svgDoc, type Drawing } from "./draw";

export const SHAPE_KINDS = {
  rectangle: "Rectangle",
  rounded: "Rounded rectangle",
  ellipse: "Oval",
  triangle: "Triangle",
  diamond: "Diamond",
  hexagon: "Hexagon",
  star: "Star",
  bubble: "Speech bubble",
  blockArrow: "Block arrow",
  line: "Line",
  arrow: "Arrow",
  doubleArrow: "Double arrow",
} as const;

export type ShapeKind = keyof typeof SHAPE_KINDS;

export const isLineKind = (k: ShapeKind) => k === "line" || k === "arrow" || k === "doubleArrow";

export interface ShapeDesign {
  kind: ShapeKind;
  fill: string | null;
  stroke: string | null;
  strokeWidth: number;
  dashed: boolean;
  ratio: number;
  rotate: number;
  text: string;
  textColor: string;
  textSize: number;
}

const TALL = new Set<ShapeKind>(["ellipse", "star", "diamond", "triangle"]);

export function readShape(raw: unknown): ShapeDesign {
  const s = isRecord(raw) ? raw : {};
  const kind: ShapeKind = typeof s.kind === "string" && Object.hasOwn(SHAPE_KINDS, s.kind) ? (s.kind as ShapeKind) : "rectangle";
  const line = isLineKind(kind);
  const colourOrNull = (v: unknown, def: string | null) => (v === null ? null : v === undefined ? def : colourOr(v, def ?? "") || def);
  return {
    kind,
    fill: line ? null : colourOrNull(s.fill, "#a5d8ff"),
    stroke: colourOrNull(s.stroke, line ? "#14181f" : "#1d5fbf"),
    strokeWidth: clampOr(s.strokeWidth, 1, 24, line ? 4 : 2),
    dashed: typeof s.dashed === "boolean" ? s.dashed : false,
    ratio: clampOr(s.ratio, 0.08, 3, TALL.has(kind) ? 0.85 : kind === "blockArrow" ? 0.45 : 0.6),
    rotate: clampOr(s.rotate, -180, 180, 0),
    text: typeof s.text === "string" ? s.text.slice(0, 400) : "",
    textColor: colourOr(s.textColor, "#14181f"),
    textSize: clampOr(s.textSize, 8, 64, 20),
  };
}

export const newShape = (kind: ShapeKind): ShapeDesign => readShape({ kind });

type Pt = [number, number];

function arc(cx: number, cy: number, r: number, from: number, to: number, out: Pt[], ry = r) {
  const steps = Math.max(4, Math.ceil(Math.abs(to - from) / (Math.PI / 24)));
  for (let i = 0; i <= steps; i++) {
    const a = from + ((to - from) * i) / steps;
    out.push([cx + r * Math.cos(a), cy + ry * Math.sin(a)]);
  }
}

function roundedRect(x: number, y: number, w: number, h: number, r: number): Pt[] {
  const out: Pt[] = [];
  const H = Math.PI / 2;
  arc(x + w - r, y + r, r, -H, 0, out);
  arc(x + w - r, y + h - r, r, 0, H, out);
  arc(x + r, y + h - r, r, H, 2 * H, out);
  arc(x + r, y + r, r, 2 * H, 3 * H, out);
  return out;
}

/** The outline of a closed shape in its box, as points (curves sampled finely). */
export function outline(kind: ShapeKind, w: number, h: number): Pt[] {
  switch (kind) {
    case "rounded":
      return roundedRect(0, 0, w, h, 0.18 * Math.min(w, h));
    case "ellipse": {
      const out: Pt[] = [];
      arc(w / 2, h / 2, w / 2, 0, Math.PI * 2, out, h / 2);
      out.pop();
      return out;
    }
    case "triangle":
      return [[w / 2, 0], [w, h], [0, h]];
    case "diamond":
      return [[w / 2, 0], [w, h / 2], [w / 2, h], [0, h / 2]];
    case "hexagon":
      return [[0.22 * w, 0], [0.78 * w, 0], [w, h / 2], [0.78 * w, h], [0.22 * w, h], [0, h / 2]];
    case "star": {
      const out: Pt[] = [];
      for (let i = 0; i < 10; i++) {
        const a = -Math.PI / 2 + (i * Math.PI) / 5;
        const k = i % 2 ? 0.42 : 1;
        out.push([w / 2 + (w / 2) * k * Math.cos(a), h / 2 + (h / 2) * k * Math.sin(a)]);
      }
      return out;
    }
    case "bubble": {
      const bh = 0.8 * h;
      const r = 0.18 * Math.min(w, bh);
      const body = roundedRect(0, 0, w, bh, r);
      // The tail leaves the bottom edge between 22 % and 38 % of the width and points down at 18 %.
      const bottomStart = body.findIndex((p, i) => i > 0 && p[1] >= bh - 1e-9 && p[0] <= w - r + 1e-9);
      const out = body.slice(0, bottomStart + 1);
      out.push([0.38 * w, bh], [0.18 * w, h], [0.22 * w, bh]);
      return out.concat(body.slice(bottomStart + 1));
    }
    case "blockArrow": {
      const head = Math.min(0.4 * w, 0.8 * h);
      return [[0, 0.25 * h], [w - head, 0.25 * h], [w - head, 0], [w, h / 2], [w - head, h], [w - head, 0.75 * h], [0, 0.75 * h]];
    }
    default:
      return [[0, 0], [w, 0], [w, h], [0, h]];
  }
}

const pathOf = (pts: Pt[], close = true) => pts.map((p, i) => `${i ? "L" : "M"}${r2(p[0])} ${r2(p[1])}`).join("") + (close ? "Z" : "");

export function drawShape(raw: unknown): Drawing {
  const s = readShape(raw);
  const line = isLineKind(s.kind);
  const W = 260;
  const head = s.kind === "line" ? s.strokeWidth : Math.max(12, 3.5 * s.strokeWidth);
  const H = line ? head : 260 * s.ratio;
  const turn = (s.rotate * Math.PI) / 180;
  const cos = Math.cos(turn);
  const sin = Math.sin(turn);
  const rot = ([x, y]: Pt): Pt => [W / 2 + (x - W / 2) * cos - (y - H / 2) * sin, H / 2 + (x - W / 2) * sin + (y - H / 2) * cos];
  const dash = s.dashed && s.stroke ? ` stroke-dasharray="${r2(3 * s.strokeWidth)} ${r2(2 * s.strokeWidth)}"` : "";
  const strokeAttrs = s.stroke ? ` stroke="${s.stroke}" stroke-width="${r2(s.strokeWidth)}" stroke-linejoin="round"${dash}` : "";
  const parts: string[] = [];
  let extent: Pt[];
  if (line) {
    const y = H / 2;
    const colour = s.stroke ?? "#14181f";
    const hasEnd = s.kind !== "line";
    const hasStart = s.kind === "doubleArrow";
    const x0 = hasStart ? 0.8 * head : 0;
    const x1 = hasEnd ? W - 0.8 * head : W;
    const body: Pt[] = [[x0, y], [x1, y]].map((p) => rot(p as Pt));
    parts.push(`<path d="${pathOf(body, false)}" fill="none" stroke="${colour}" stroke-width="${r2(s.strokeWidth)}" stroke-linecap="${hasEnd ? "butt" : "round"}"${dash}/>`);
    // A line's drawing is its whole box, as high as its head (or its stroke).
    extent = ([[0, 0], [W, 0], [W, H], [0, H]] as Pt[]).map(rot);
    const heads: Pt[][] = [];
    if (hasEnd) heads.push([[W - head, 0], [W, y], [W - head, H]]);
    if (hasStart) heads.push([[head, 0], [0, y], [head, H]]);
    for (const h of heads) {
      const pts = h.map(rot);
      parts.push(`<path d="${pathOf(pts)}" fill="${colour}"/>`);
    }
  } else {
    const pts = outline(s.kind, W, H).map(rot);
    parts.push(`<path d="${pathOf(pts)}" fill="${s.fill ?? "none"}"${strokeAttrs}/>`);
    extent = pts;
  }
  const pad = 2 + (s.stroke ? s.strokeWidth : 0);
  const xs = extent.map((p) => p[0]);
  const ys = extent.map((p) => p[1]);
  const minX = Math.min(...xs) - pad;
  const minY = Math.min(...ys) - pad;
  const bw = Math.max(...xs) + pad - minX;
  const bh = Math.max(...ys) + pad - minY;
  if (!line && s.text.trim()) parts.push(shapeWords(s, W, H));
  const vb = `${r2(minX)} ${r2(minY)} ${r2(bw)} ${r2(bh)}`;
  return { svg: svgDoc(bw, bh, parts.join(""), vb), width: Math.round(bw * 100) / 100, height: Math.round(bh * 100) / 100 };
}

function shapeWords(s: ShapeDesign, W: number, H: number): string {
  const narrow = s.kind === "triangle" || s.kind === "diamond" || s.kind === "star";
  const per = 0.54 * s.textSize;
  const maxChars = Math.max(1, Math.floor(((narrow ? 0.5 : 0.82) * W) / per));
  const lines: string[] = [];
  for (const para of s.text.split(/\r?\n/)) {
    let line = "";
    for (const word of para.split(/\s+/).filter(Boolean)) {
      let w = word;
      while (w.length > maxChars) {
        if (line) lines.push(line);
        line = "";
        lines.push(w.slice(0, maxChars));
        w = w.slice(maxChars);
      }
      const next = line ? `${line} ${w}` : w;
      if (next.length <= maxChars) line = next;
      else {
        lines.push(line);
        line = w;
      }
    }
    lines.push(line);
  }
  const gap = 1.25 * s.textSize;
  let mid = H / 2;
  if (s.kind === "triangle") mid += 0.18 * H;
  if (s.kind === "bubble") mid -= 0.1 * H;
  const first = mid - ((lines.length - 1) * gap) / 2 + 0.35 * s.textSize;
  return lines
    .map((l, i) => `<text x="${r2(W / 2)}" y="${r2(first + i * gap)}" font-size="${r2(s.textSize)}" fill="${s.textColor}" text-anchor="middle">${esc(l)}</text>`)
    .join("");
}

/** Lines, arrows and double arrows put at the top level float over the text; other shapes are centred. */
export function insertedShapeLayout(kind: ShapeKind, topLevel: boolean): Record<string, unknown> {
  if (isLineKind(kind) && topLevel) return { free: true, over: true, fx: 0.3, share: 0.4, fy: 0 };
  return { align: "center" };
}

