// Colours read from the main picture, the automatic text colour and the seeded generator.

export type Rgb = [number, number, number];

/** "#rgb", "#rrggbb", "rgb()" or "rgba()" to numbers; unreadable colours read as black. */
export function parseColor(c: string): Rgb {
  const s = c.trim();
  let m = /^#([0-9a-f]{3})$/i.exec(s);
  if (m) return [0, 1, 2].map((i) => parseInt(m![1][i] + m![1][i], 16)) as Rgb;
  m = /^#([0-9a-f]{6})/i.exec(s);
  if (m) return [0, 2, 4].map((i) => parseInt(m![1].slice(i, i + 2), 16)) as Rgb;
  m = /^rgba?\(\s*([\d.]+)[,\s]+([\d.]+)[,\s]+([\d.]+)/i.exec(s);
  if (m) return [Number(m[1]), Number(m[2]), Number(m[3])];
  return [0, 0, 0];
}

export function toHex([r, g, b]: Rgb): string {
  const h = (v: number) => Math.max(0, Math.min(255, Math.round(v))).toString(16).padStart(2, "0");
  return `#${h(r)}${h(g)}${h(b)}`;
}

/** Relative luminance as the accessibility guidelines define it, 0 to 1. */
export function luminance(color: string | Rgb): number {
  const rgb = typeof color === "string" ? parseColor(color) : color;
  const [r, g, b] = rgb.map((v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

export function contrastRatio(a: string | Rgb, b: string | Rgb): number {
  const la = luminance(a);
  const lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

export const LIGHT_TEXT = "#ffffff";
export const DARK_TEXT = "#1a1a1a";

/** White or near-black, whichever reads better on the background. */
export function autoTextColor(background: string): string {
  return contrastRatio(LIGHT_TEXT, background) >= contrastRatio(DARK_TEXT, background) ? LIGHT_TEXT : DARK_TEXT;
}

export interface PictureColors {
  edge: Rgb;
  palette: Rgb[];
}

/**
 * Colours of a picture's 96 × 96 copy (RGBA bytes): the mean opaque colour near the border and
 * up to six distinct colours by how much of the picture they cover.
 */
export function pictureColors(data: Uint8ClampedArray | Uint8Array, w: number, h: number): PictureColors {
  const band = Math.max(1, Math.round(Math.min(w, h) * 0.06));
  let er = 0, eg = 0, eb = 0, en = 0;
  const buckets = new Map<number, { n: number; r: number; g: number; b: number }>();
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const i = (y * w + x) * 4;
      if (data[i + 3] < 128) continue;
      const r = data[i], g = data[i + 1], b = data[i + 2];
      if (x < band || y < band || x >= w - band || y >= h - band) {
        er += r; eg += g; eb += b; en++;
      }
      const key = ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
      const e = buckets.get(key);
      if (e) { e.n++; e.r += r; e.g += g; e.b += b; } else buckets.set(key, { n: 1, r, g, b });
    }
  }
  const edge: Rgb = en > 0 ? [er / en, eg / en, eb / en].map(Math.round) as Rgb : [30, 30, 40];
  const palette: Rgb[] = [];
  for (const e of [...buckets.values()].sort((a, b) => b.n - a.n)) {
    const c: Rgb = [Math.round(e.r / e.n), Math.round(e.g / e.n), Math.round(e.b / e.n)];
    if (palette.every((p) => Math.hypot(p[0] - c[0], p[1] - c[1], p[2] - c[2]) > 48)) palette.push(c);
    if (palette.length === 6) break;
  }
  return { edge, palette };
}

/** A small seeded generator: the same seed gives the same backgrounds and the same wear. */
export function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
