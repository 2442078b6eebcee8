// The painted map's frame: a border, a title, a compass and a scale bar drawn over the map,
// on screen and in every picture made of it. It is drawn on a layer of the map's own size (in map
// pixels), which pictures of other widths scale with the rest.
import type { Frame } from "./paintedMap";
import { MAP_SCRATCHED, MAP_TITLE } from "./mapFaces";

export const TITLE_FRAMES = ["Cartouche", "Plain", "Band"] as const;
export const COMPASS_STYLES = ["Rose", "Arrow"] as const;
export const FRAME_FONTS = [
  { id: "default", label: "Hand-lettered", css: MAP_TITLE },
  { id: "scratched", label: "Scratched hand", css: MAP_SCRATCHED },
  { id: "serif", label: "Book serif", css: "'Times New Roman', 'Liberation Serif', serif" },
  { id: "sans", label: "Sans", css: "'DejaVu Sans', Arial, sans-serif" },
  { id: "mono", label: "Typewriter", css: "'DejaVu Sans Mono', 'Courier New', monospace" },
] as const;

const INK = "#2b2118";
const PAPER = "#f4ecd8";

export const fontOf = (id: string) => (FRAME_FONTS.find((f) => f.id === id) ?? FRAME_FONTS[0]).css;

/** Whether the frame draws anything at all. */
export const frameShown = (f: Frame) => f.border || (f.showTitle && !!f.title.trim()) || f.compass || f.scale;

/** The scale bar's length in miles: a round number (1, 2 or 5 times a power of ten) near a fifth of the map's width. */
export function scaleMiles(mapMiles: number): number {
  const target = Math.max(mapMiles, 1) / 5;
  const p = 10 ** Math.floor(Math.log10(target));
  return [5, 2, 1].map((k) => k * p).find((v) => v <= target) ?? p;
}

/** Draws the frame over a map of w × h pixels. */
export function drawFrame(ctx: CanvasRenderingContext2D, f: Frame, w: number, h: number) {
  const margin = Math.round(Math.min(w, h) * 0.03);
  ctx.save();
  if (f.border) {
    const outer = Math.max(2, Math.round(Math.min(w, h) * 0.012));
    ctx.strokeStyle = INK;
    ctx.lineWidth = outer;
    ctx.strokeRect(outer / 2, outer / 2, w - outer, h - outer);
    ctx.lineWidth = Math.max(1, outer / 3);
    const inset = outer * 2.2;
    ctx.strokeRect(inset, inset, w - 2 * inset, h - 2 * inset);
  }
  if (f.showTitle && f.title.trim()) drawTitle(ctx, f, w, margin);
  if (f.compass) drawCompass(ctx, f.compassStyle, w - margin - f.compassSize / 2 - (f.border ? margin : 0), margin + f.compassSize / 2 + (f.border ? margin : 0), f.compassSize / 2);
  if (f.scale) drawScale(ctx, f, w, h, margin);
  ctx.restore();
}

function drawTitle(ctx: CanvasRenderingContext2D, f: Frame, w: number, margin: number) {
  const size = Math.max(8, f.titleSize);
  const text = f.title.trim();
  // The hand-lettered faces have no bold: drawn as they are.
  ctx.font = `${f.font === "default" || f.font === "scratched" ? "" : "bold "}${Math.round(size)}px ${fontOf(f.font)}`;
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  const tw = Math.min(ctx.measureText(text).width, w - 4 * margin);
  const cy = margin + size;
  const style = TITLE_FRAMES[f.titleFrame] ? f.titleFrame : 0;
  if (style === 0) {
    const bw = tw + size * 1.6;
    const bh = size * 1.6;
    ctx.fillStyle = PAPER;
    ctx.strokeStyle = INK;
    ctx.lineWidth = Math.max(1, size / 18);
    ctx.beginPath();
    ctx.roundRect(w / 2 - bw / 2, cy - bh / 2, bw, bh, bh / 4);
    ctx.fill();
    ctx.stroke();
  } else if (style === 2) {
    ctx.fillStyle = "rgba(244, 236, 216, 0.9)";
    ctx.fillRect(0, cy - size * 0.9, w, size * 1.8);
  } else {
    ctx.lineWidth = Math.max(2, size / 8);
    ctx.strokeStyle = "rgba(255, 255, 255, 0.85)";
    ctx.strokeText(text, w / 2, cy, w - 4 * margin);
  }
  ctx.fillStyle = INK;
  ctx.fillText(text, w / 2, cy, w - 4 * margin);
}

function drawCompass(ctx: CanvasRenderingContext2D, style: number, cx: number, cy: number, r: number) {
  ctx.save();
  ctx.translate(cx, cy);
  ctx.lineWidth = Math.max(1, r / 40);
  ctx.strokeStyle = INK;
  if (style === 1) {
    // An arrow pointing north, half dark, half light.
    ctx.beginPath();
    ctx.moveTo(0, -r * 0.8);
    ctx.lineTo(r * 0.3, r * 0.5);
    ctx.lineTo(0, r * 0.3);
    ctx.closePath();
    ctx.fillStyle = INK;
    ctx.fill();
    ctx.beginPath();
    ctx.moveTo(0, -r * 0.8);
    ctx.lineTo(-r * 0.3, r * 0.5);
    ctx.lineTo(0, r * 0.3);
    ctx.closePath();
    ctx.fillStyle = PAPER;
    ctx.fill();
    ctx.stroke();
  } else {
    // An eight-pointed rose in a ring.
    ctx.beginPath();
    ctx.arc(0, 0, r * 0.62, 0, Math.PI * 2);
    ctx.fillStyle = "rgba(244, 236, 216, 0.85)";
    ctx.fill();
    ctx.stroke();
    for (let i = 0; i < 8; i++) {
      const long = i % 2 === 0;
      const len = long ? r * 0.8 : r * 0.5;
      const half = long ? r * 0.13 : r * 0.09;
      ctx.save();
      ctx.rotate((i * Math.PI) / 4);
      for (const side of [-1, 1]) {
        ctx.beginPath();
        ctx.moveTo(0, -len);
        ctx.lineTo(side * half, -half);
        ctx.lineTo(0, 0);
        ctx.closePath();
        ctx.fillStyle = side < 0 ? INK : PAPER;
        ctx.fill();
        ctx.stroke();
      }
      ctx.restore();
    }
  }
  ctx.fillStyle = INK;
  ctx.font = `${Math.round(r * 0.3)}px ${MAP_TITLE}`;
  ctx.textAlign = "center";
  ctx.textBaseline = "bottom";
  ctx.fillText("N", 0, -r * 0.8);
  ctx.restore();
}

function drawScale(ctx: CanvasRenderingContext2D, f: Frame, w: number, h: number, margin: number) {
  const miles = scaleMiles(f.mapMiles);
  const len = (miles / Math.max(f.mapMiles, 1)) * w;
  const bar = Math.max(4, Math.round(Math.min(w, h) * 0.012));
  const x = margin * (f.border ? 2 : 1);
  const y = h - margin * (f.border ? 2 : 1) - bar;
  ctx.fillStyle = "rgba(244, 236, 216, 0.85)";
  ctx.fillRect(x - bar, y - bar * 4, len + bar * 2, bar * 6);
  for (let i = 0; i < 4; i++) {
    ctx.fillStyle = i % 2 ? PAPER : INK;
    ctx.fillRect(x + (len / 4) * i, y, len / 4, bar);
  }
  ctx.strokeStyle = INK;
  ctx.lineWidth = Math.max(1, bar / 6);
  ctx.strokeRect(x, y, len, bar);
  ctx.fillStyle = INK;
  ctx.font = `${Math.round(bar * 2.4)}px ${fontOf(f.font)}`;
  ctx.textBaseline = "bottom";
  ctx.textAlign = "left";
  ctx.fillText("0", x, y - bar * 0.4);
  ctx.textAlign = "right";
  ctx.fillText(`${miles.toLocaleString("en-US")} miles`, x + len, y - bar * 0.4);
}
