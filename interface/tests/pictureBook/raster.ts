// A small drawing context that paints what the page renderer draws as rectangles (fills, clips,
// solid pictures) into real pixels, and records text calls, so page geometry can be checked pixel
// by pixel where jsdom has no canvas.
import type { DrawCanvas, DrawContext } from "../../src/features/pictureBook/render/render";

type Rect = { x: number; y: number; w: number; h: number };
export interface TextCall {
  kind: "fill" | "stroke";
  text: string;
  x: number;
  y: number;
  font: string;
  style: string;
  lineWidth: number;
  lineJoin: string;
  shadowColor: string;
  shadowBlur: number;
}

/** A picture of one colour. */
export const solidPicture = (width: number, height: number, colour: string) => ({ width, height, colour });

export class RasterCanvas implements DrawCanvas {
  pixels: string[];
  texts: TextCall[] = [];
  fills: { style: string; path: string[] }[] = [];
  private ctx: DrawContext;
  constructor(
    public width: number,
    public height: number,
  ) {
    this.pixels = new Array(width * height).fill("");
    this.ctx = makeContext(this);
  }
  getContext(): unknown {
    return this.ctx;
  }
  /** As the canvas's own reset(): blank again, its drawing state as new. */
  reset(): void {
    this.pixels = new Array(this.width * this.height).fill("");
    this.texts = [];
    this.fills = [];
    this.ctx = makeContext(this);
  }
  at(x: number, y: number): string {
    return this.pixels[y * this.width + x];
  }
  paint(r: Rect, colour: string, clip: Rect | null, t: { x: number; y: number }) {
    let x0 = r.x + t.x;
    let y0 = r.y + t.y;
    let x1 = x0 + r.w;
    let y1 = y0 + r.h;
    if (clip) {
      x0 = Math.max(x0, clip.x);
      y0 = Math.max(y0, clip.y);
      x1 = Math.min(x1, clip.x + clip.w);
      y1 = Math.min(y1, clip.y + clip.h);
    }
    // A pixel is painted when its centre is covered.
    for (let y = Math.max(0, Math.ceil(y0 - 0.5)); y < Math.min(this.height, Math.ceil(y1 - 0.5)); y++)
      for (let x = Math.max(0, Math.ceil(x0 - 0.5)); x < Math.min(this.width, Math.ceil(x1 - 0.5)); x++) this.pixels[y * this.width + x] = colour;
  }
}

function makeContext(c: RasterCanvas): DrawContext {
  type St = { fillStyle: string; strokeStyle: string; lineWidth: number; lineJoin: string; globalAlpha: number; shadowColor: string; shadowBlur: number; shadowOffsetX: number; shadowOffsetY: number; font: string; clip: Rect | null; t: { x: number; y: number } };
  let s: St = { fillStyle: "#000000", strokeStyle: "#000000", lineWidth: 1, lineJoin: "miter", globalAlpha: 1, shadowColor: "rgba(0,0,0,0)", shadowBlur: 0, shadowOffsetX: 0, shadowOffsetY: 0, font: "10px sans-serif", clip: null, t: { x: 0, y: 0 } };
  const stack: St[] = [];
  let path: Rect | null = null;
  let pathOps: string[] = [];
  const ctx = {
    textBaseline: "alphabetic",
    textAlign: "left",
    save: () => stack.push({ ...s, t: { ...s.t } }),
    restore: () => {
      s = stack.pop() ?? s;
    },
    beginPath: () => {
      path = null;
      pathOps = [];
    },
    rect: (x: number, y: number, w: number, h: number) => {
      path = { x: x + s.t.x, y: y + s.t.y, w, h };
    },
    moveTo: (x: number, y: number) => pathOps.push(`M${x},${y}`),
    arcTo: (x1: number, y1: number, x2: number, y2: number, r: number) => pathOps.push(`A${x1},${y1},${x2},${y2},${r}`),
    closePath: () => pathOps.push("Z"),
    clip: () => {
      if (path) s.clip = path;
    },
    fill: () => c.fills.push({ style: s.fillStyle, path: pathOps.slice() }),
    fillRect: (x: number, y: number, w: number, h: number) => c.paint({ x, y, w, h }, s.fillStyle, s.clip, s.t),
    clearRect: (x: number, y: number, w: number, h: number) => c.paint({ x, y, w, h }, "", s.clip, s.t),
    createLinearGradient: () => ({ addColorStop: () => undefined, toString: () => "gradient" }),
    fillText: (text: string, x: number, y: number) => c.texts.push(call("fill", text, x, y)),
    strokeText: (text: string, x: number, y: number) => c.texts.push(call("stroke", text, x, y)),
    drawImage: (img: { colour?: string }, x: number, y: number, w: number, h: number) => c.paint({ x, y, w, h }, img.colour ?? "picture", s.clip, s.t),
    translate: (x: number, y: number) => {
      s.t = { x: s.t.x + x, y: s.t.y + y };
    },
    scale: () => undefined,
    measureText: (text: string) => {
      const px = Number(/([\d.]+)px/.exec(s.font)?.[1] ?? 10);
      return { width: text.length * px * 0.5, actualBoundingBoxAscent: 0.7 * px, actualBoundingBoxDescent: 0.3 * px };
    },
  };
  const call = (kind: "fill" | "stroke", text: string, x: number, y: number): TextCall => ({
    kind,
    text,
    x: x + s.t.x,
    y: y + s.t.y,
    font: s.font,
    style: kind === "fill" ? s.fillStyle : s.strokeStyle,
    lineWidth: s.lineWidth,
    lineJoin: s.lineJoin,
    shadowColor: s.shadowColor,
    shadowBlur: s.shadowBlur,
  });
  const props = ["fillStyle", "strokeStyle", "lineWidth", "lineJoin", "globalAlpha", "shadowColor", "shadowBlur", "shadowOffsetX", "shadowOffsetY", "font"] as const;
  for (const p of props) Object.defineProperty(ctx, p, { get: () => s[p], set: (v) => ((s as Record<string, unknown>)[p] = v), enumerable: true });
  return ctx as unknown as DrawContext;
}
