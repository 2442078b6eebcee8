// Smart backgrounds drawn from the main picture's colours, seeded so a design redraws the same.
import { mulberry32, toHex, type PictureColors, type Rgb } from "./colors";
import type { Smart } from "./project";

const rgba = ([r, g, b]: Rgb, a: number) => `rgba(${r},${g},${b},${a})`;

/** Draws the background at 720 pixels on the long side; returns the picture and its mean colour. */
export function drawSmartBackground(
  smart: Smart, colors: PictureColors, aspect: { w: number; h: number }, picture: CanvasImageSource | null,
): { canvas: HTMLCanvasElement; average: string } {
  const long = 720;
  const scale = long / Math.max(aspect.w, aspect.h);
  const W = Math.max(1, Math.round(aspect.w * scale)), H = Math.max(1, Math.round(aspect.h * scale));
  const c = document.createElement("canvas");
  c.width = W;
  c.height = H;
  const ctx = c.getContext("2d")!;
  const k = 1 + (smart.blur / 100) * 3;
  const edge = colors.edge;
  const base: Rgb = smart.style === "aurora" ? (edge.map((v) => v * 0.45) as Rgb) : edge;
  ctx.fillStyle = rgba(base, 1);
  ctx.fillRect(0, 0, W, H);
  const colours: Rgb[] = colors.palette.length > 0 ? colors.palette : [[0x4f, 0x8c, 0xff], [0xff, 0x5e, 0x62]];
  const rnd = mulberry32(smart.seed);
  const pick = () => colours[Math.floor(rnd() * colours.length) % colours.length];
  if (smart.style === "blur" && picture) {
    const pw = (picture as HTMLImageElement).width || W, ph = (picture as HTMLImageElement).height || H;
    const s = Math.max(W / pw, H / ph) * 1.35;
    ctx.filter = `blur(${10 * k}px) saturate(1.25)`;
    ctx.drawImage(picture, (W - pw * s) / 2, (H - ph * s) / 2, pw * s, ph * s);
    ctx.filter = "none";
  } else if (smart.style === "bokeh") {
    ctx.filter = `blur(${1.5 * k}px)`;
    for (let i = 0; i < 38; i++) {
      const r = (0.03 + rnd() * 0.11) * long;
      ctx.fillStyle = rgba(pick(), 0.12 + rnd() * 0.4);
      ctx.beginPath();
      ctx.arc(rnd() * W, rnd() * H, r, 0, Math.PI * 2);
      ctx.fill();
    }
    ctx.filter = "none";
  } else if (smart.style === "aurora" || smart.style === "mesh") {
    const aurora = smart.style === "aurora";
    ctx.filter = `blur(${(aurora ? 26 : 8) * k}px)`;
    if (aurora) ctx.globalCompositeOperation = "screen";
    for (let i = 0; i < 6; i++) {
      const r = (aurora ? 0.55 + rnd() * 0.45 : 0.35 + rnd() * 0.5) * long;
      const a = aurora ? 0.8 + rnd() * 0.2 : 0.55 + rnd() * 0.35;
      const x = rnd() * W, y = rnd() * H;
      const col = pick();
      ctx.save();
      ctx.translate(x, y);
      if (aurora) ctx.scale(1, 0.2 + rnd() * 0.18);
      const g = ctx.createRadialGradient(0, 0, 0, 0, 0, r);
      g.addColorStop(0, rgba(col, a));
      g.addColorStop(1, rgba(col, 0));
      ctx.fillStyle = g;
      ctx.fillRect(-r, -r, 2 * r, 2 * r);
      ctx.restore();
    }
    ctx.globalCompositeOperation = "source-over";
    ctx.filter = "none";
  }
  ctx.fillStyle = `rgba(0,0,0,${Math.min(0.8, smart.darken / 100)})`;
  ctx.fillRect(0, 0, W, H);
  return { canvas: c, average: averageColor(ctx, W, H) };
}

function averageColor(ctx: CanvasRenderingContext2D, w: number, h: number): string {
  const d = ctx.getImageData(0, 0, w, h).data;
  let r = 0, g = 0, b = 0, n = 0;
  for (let i = 0; i < d.length; i += 16) {
    r += d[i]; g += d[i + 1]; b += d[i + 2]; n++;
  }
  return n ? toHex([r / n, g / n, b / n]) : "#000000";
}
