// Drawing an adjusted picture: turned and mirrored, then cropped, bordered, rounded, shadowed
// and tilted, on canvases.
import { resultSizes, type EditRecord } from "./record";

export function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error("This picture couldn't be opened."));
    img.src = url;
  });
}

function canvas(w: number, h: number): HTMLCanvasElement {
  const c = document.createElement("canvas");
  c.width = Math.max(1, Math.round(w));
  c.height = Math.max(1, Math.round(h));
  return c;
}

/** The picture turned and mirrored, at most `max` pixels on its longer side. */
export function turned(img: HTMLImageElement, r: Pick<EditRecord, "turn" | "flip">, max = Infinity): HTMLCanvasElement {
  const side = r.turn === 90 || r.turn === 270;
  const tw = side ? img.naturalHeight : img.naturalWidth;
  const th = side ? img.naturalWidth : img.naturalHeight;
  const s = Math.min(1, max / Math.max(tw, th));
  const c = canvas(tw * s, th * s);
  const g = c.getContext("2d")!;
  g.translate(c.width / 2, c.height / 2);
  if (r.flip) g.scale(-1, 1);
  g.rotate((r.turn * Math.PI) / 180);
  const w = img.naturalWidth * s;
  const h = img.naturalHeight * s;
  g.drawImage(img, -w / 2, -h / 2, w, h);
  return c;
}

function roundedPath(g: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number) {
  const rr = Math.max(0, Math.min(r, w / 2, h / 2));
  g.beginPath();
  g.moveTo(x + rr, y);
  g.arcTo(x + w, y, x + w, y + h, rr);
  g.arcTo(x + w, y + h, x, y + h, rr);
  g.arcTo(x, y + h, x, y, rr);
  g.arcTo(x, y, x + w, y, rr);
  g.closePath();
}

/** The finished picture, at most `max` pixels on the cropped part's longer side (2400 when stored). */
export function adjusted(img: HTMLImageElement, r: EditRecord, max = 2400): HTMLCanvasElement {
  const base = turned(img, r);
  const cx = r.crop.x * base.width;
  const cy = r.crop.y * base.height;
  const cw = r.crop.w * base.width;
  const ch = r.crop.h * base.height;
  const s = resultSizes(cw, ch, r);
  const fit = Math.min(1, max / Math.max(s.w, s.h));
  const k = (n: number) => n * fit;
  const body = canvas(k(s.bw) + 2 * k(s.margin), k(s.bh) + 2 * k(s.margin));
  const g = body.getContext("2d")!;
  const ox = k(s.margin);
  const oy = k(s.margin);
  if (r.border || r.shadow) {
    g.save();
    if (r.shadow) {
      g.shadowColor = "rgba(0, 0, 0, 0.35)";
      g.shadowBlur = k(s.blur);
      g.shadowOffsetY = k(s.drop);
    }
    g.fillStyle = r.border ? r.borderColor : "#ffffff";
    roundedPath(g, ox, oy, k(s.bw), k(s.bh), k(s.radius));
    g.fill();
    g.restore();
  }
  g.save();
  const inner = Math.max(0, k(s.radius) - k(s.border));
  roundedPath(g, ox + k(s.border), oy + k(s.border), k(s.w), k(s.h), inner);
  g.clip();
  g.drawImage(base, cx, cy, cw, ch, ox + k(s.border), oy + k(s.border), k(s.w), k(s.h));
  g.restore();
  if (!r.tilt) return body;
  const a = (r.tilt * Math.PI) / 180;
  const W = Math.abs(body.width * Math.cos(a)) + Math.abs(body.height * Math.sin(a));
  const H = Math.abs(body.width * Math.sin(a)) + Math.abs(body.height * Math.cos(a));
  const out = canvas(W, H);
  const o = out.getContext("2d")!;
  o.translate(out.width / 2, out.height / 2);
  o.rotate(a);
  o.drawImage(body, -body.width / 2, -body.height / 2);
  return out;
}

export async function canvasBytes(c: HTMLCanvasElement, type: "jpg" | "png"): Promise<Uint8Array> {
  const blob = await new Promise<Blob | null>((res) => (type === "jpg" ? c.toBlob(res, "image/jpeg", 0.92) : c.toBlob(res, "image/png")));
  if (!blob) throw new Error("the picture could not be made");
  return new Uint8Array(await blob.arrayBuffer());
}
