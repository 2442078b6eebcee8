// Flowcharts: boxes and arrows, read leniently and drawn as SVG with routed arrows.
import { SERIES_COLOURS, TEXT_FAINT, TEXT_MAIN, colourOr, cutText, finite, isRecord, r2, svgDoc, textEl, textWidth, towardWhite, wrapText, type Drawing } from "./draw";

export type BoxShape = "step" | "decision" | "end";

export interface FlowBox {
  id: string;
  text: string;
  shape: BoxShape;
  x: number;
  y: number;
}

export interface FlowArrow {
  id: string;
  from: string;
  to: string;
  label: string;
}

export interface FlowchartDesign {
  boxes: FlowBox[];
  arrows: FlowArrow[];
  color: string;
}

export const newFlowchart = (): FlowchartDesign => ({
  boxes: [
    { id: "b0", text: "Start", shape: "end", x: 10, y: 0 },
    { id: "b1", text: "Do the work", shape: "step", x: 10, y: 100 },
    { id: "b2", text: "Finished?", shape: "decision", x: 0, y: 200 },
  ],
  arrows: [
    { id: "a0", from: "b0", to: "b1", label: "" },
    { id: "a1", from: "b1", to: "b2", label: "" },
  ],
  color: SERIES_COLOURS[0],
});

const text = (v: unknown) => (typeof v === "string" ? v : "");

export function readFlowchart(raw: unknown): FlowchartDesign {
  const s = isRecord(raw) ? raw : {};
  if (!Array.isArray(s.boxes)) return { ...newFlowchart(), color: colourOr(s.color, SERIES_COLOURS[0]) };
  const boxes: FlowBox[] = [];
  const ids = new Set<string>();
  s.boxes.slice(0, 200).forEach((b, i) => {
    const r = isRecord(b) ? b : {};
    let id = typeof r.id === "string" && r.id ? r.id : `b${i}`;
    if (ids.has(id)) id = `b${i}`;
    if (ids.has(id)) return;
    ids.add(id);
    const shape: BoxShape = r.shape === "decision" || r.shape === "end" ? r.shape : "step";
    boxes.push({ id, text: text(r.text), shape, x: finite(r.x) ? r.x : 0, y: finite(r.y) ? r.y : i * 100 });
  });
  const arrows: FlowArrow[] = [];
  (Array.isArray(s.arrows) ? s.arrows : []).slice(0, 400).forEach((a, i) => {
    const r = isRecord(a) ? a : {};
    const from = text(r.from);
    const to = text(r.to);
    if (from === to || !ids.has(from) || !ids.has(to)) return;
    arrows.push({ id: typeof r.id === "string" && r.id ? r.id : `a${i}`, from, to, label: text(r.label) });
  });
  return { boxes, arrows, color: colourOr(s.color, SERIES_COLOURS[0]) };
}

interface Laid extends FlowBox {
  w: number;
  h: number;
  lines: string[];
}

export function boxSize(b: Pick<FlowBox, "text" | "shape">): { w: number; h: number; lines: string[] } {
  const decision = b.shape === "decision";
  const w = decision ? 190 : 170;
  const wrapAt = decision ? 120 : 148;
  const lines = wrapText(b.text, wrapAt, (s) => textWidth(s, 15), (s) => cutText(s, wrapAt, 15));
  const n = lines.length;
  const h = decision ? Math.max(76, n * 38 + 30) : Math.max(50, n * 19 + 24);
  return { w, h, lines };
}

type Pt = [number, number];

/** The route of an arrow between two laid-out boxes, as a list of points. */
export function route(a: { x: number; y: number; w: number; h: number }, b: { x: number; y: number; w: number; h: number }): Pt[] {
  const acx = a.x + a.w / 2;
  const bcx = b.x + b.w / 2;
  const acy = a.y + a.h / 2;
  const bcy = b.y + b.h / 2;
  const vertical = (from: Pt, to: Pt): Pt[] => {
    if (Math.abs(from[0] - to[0]) <= 12) return [[to[0], from[1]], to];
    const mid = (from[1] + to[1]) / 2;
    return [from, [from[0], mid], [to[0], mid], to];
  };
  if (b.y >= a.y + a.h + 16) return vertical([acx, a.y + a.h], [bcx, b.y]);
  if (b.y + b.h <= a.y - 16) return vertical([acx, a.y], [bcx, b.y + b.h]);
  const toRight = b.x >= a.x + a.w || (b.x < a.x + a.w && b.x + b.w > a.x && bcx > acx);
  const from: Pt = toRight ? [a.x + a.w, acy] : [a.x, acy];
  const to: Pt = toRight ? [b.x, bcy] : [b.x + b.w, bcy];
  if (Math.abs(from[1] - to[1]) <= 12) return [from, [to[0], from[1]]];
  const mid = (from[0] + to[0]) / 2;
  return [from, [mid, from[1]], [mid, to[1]], to];
}

function boxOutline(b: Laid, fill: string, stroke: string): string {
  const common = `fill="${fill}" stroke="${stroke}" stroke-width="1.8"`;
  if (b.shape === "decision") {
    const cx = b.x + b.w / 2;
    const cy = b.y + b.h / 2;
    return `<path d="M${r2(cx)} ${r2(b.y)}L${r2(b.x + b.w)} ${r2(cy)}L${r2(cx)} ${r2(b.y + b.h)}L${r2(b.x)} ${r2(cy)}Z" ${common} stroke-linejoin="round"/>`;
  }
  const rx = b.shape === "end" ? b.h / 2 : 6;
  return `<rect x="${r2(b.x)}" y="${r2(b.y)}" width="${r2(b.w)}" height="${r2(b.h)}" rx="${r2(rx)}" ${common}/>`;
}

export function drawFlowchart(raw: unknown): Drawing {
  const design = readFlowchart(raw);
  if (!design.boxes.length) {
    return { svg: svgDoc(320, 100, textEl(160, 55, "An empty flowchart", { size: 15, fill: TEXT_FAINT, anchor: "middle" })), width: 320, height: 100 };
  }
  const laid: Laid[] = design.boxes.map((b) => ({ ...b, ...boxSize(b) }));
  const byId = new Map(laid.map((b) => [b.id, b]));
  const routes = design.arrows.map((a) => ({ a, pts: route(byId.get(a.from)!, byId.get(a.to)!) }));
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  const grow = (x: number, y: number) => {
    minX = Math.min(minX, x);
    minY = Math.min(minY, y);
    maxX = Math.max(maxX, x);
    maxY = Math.max(maxY, y);
  };
  for (const b of laid) {
    grow(b.x, b.y);
    grow(b.x + b.w, b.y + b.h);
  }
  for (const r of routes) for (const [x, y] of r.pts) grow(x, y);
  minX -= 14;
  minY -= 14;
  maxX += 14;
  maxY += 14;
  const W = maxX - minX;
  const H = maxY - minY;
  const parts: string[] = [];
  for (const { a, pts } of routes) {
    // The line stops at the head's base; the head ends at the box.
    const [ex, ey] = pts[pts.length - 1];
    const [px, py] = pts[pts.length - 2];
    const len = Math.hypot(ex - px, ey - py) || 1;
    const ux = (ex - px) / len;
    const uy = (ey - py) / len;
    const line = pts.slice(0, -1).concat([[ex - ux * 10, ey - uy * 10]]);
    parts.push(`<path d="${line.map((p, i) => `${i ? "L" : "M"}${r2(p[0])} ${r2(p[1])}`).join("")}" fill="none" stroke="#52514e" stroke-width="1.6" stroke-linejoin="round"/>`);
    const bx = ex - ux * 10;
    const by = ey - uy * 10;
    parts.push(`<path d="M${r2(ex)} ${r2(ey)}L${r2(bx - uy * 5)} ${r2(by + ux * 5)}L${r2(bx + uy * 5)} ${r2(by - ux * 5)}Z" fill="#52514e"/>`);
    if (a.label.trim()) {
      const seg = Math.floor((pts.length - 1) / 2);
      const mx = (pts[seg][0] + pts[seg + 1][0]) / 2;
      const my = (pts[seg][1] + pts[seg + 1][1]) / 2;
      const label = cutText(a.label.trim(), 130, 13);
      const lw = textWidth(label, 13) + 10;
      parts.push(`<rect x="${r2(mx - lw / 2)}" y="${r2(my - 9.5)}" width="${r2(lw)}" height="19" rx="3" fill="#ffffff"/>`);
      parts.push(textEl(mx, my + 4.5, label, { size: 13, fill: TEXT_MAIN, anchor: "middle" }));
    }
  }
  const fill = towardWhite(design.color, 0.88);
  for (const b of laid) {
    parts.push(boxOutline(b, fill, design.color));
    const cx = b.x + b.w / 2;
    const top = b.y + b.h / 2 - ((b.lines.length - 1) * 19) / 2 + 5;
    b.lines.forEach((l, i) => parts.push(textEl(cx, top + i * 19, l, { size: 15, fill: TEXT_MAIN, anchor: "middle" })));
  }
  const vb = `${r2(minX)} ${r2(minY)} ${r2(W)} ${r2(H)}`;
  return { svg: svgDoc(W, H, parts.join(""), vb), width: Math.round(W * 100) / 100, height: Math.round(H * 100) / 100 };
}
