// The terrain layers of a painted map, built from its biome grid: land outlines, biome outlines,
// the ground colour grid and the symbol marks. Pure; run in the terrain worker (or the page).
import type { Theme } from "./paintedMap";

export interface TerrainRequest {
  id: number;
  gw: number;
  gh: number;
  theme: Theme;
  terrain: Uint8Array;
  styleGrid: Uint8Array;
  /** Picture sets available: a style key, "/" and a category. */
  avail: string[];
  marks: boolean;
  marksOnly: boolean;
}

export interface Glyph {
  kind: number;
  x: number;
  y: number;
  size: number;
}
export interface Pic {
  set: string;
  x: number;
  y: number;
  size: number;
  pick: number;
  mirror: boolean;
}

export interface TerrainOut {
  gw: number;
  gh: number;
  hasLand: boolean;
  landLoops: [number, number][][];
  biomeLoops: { biome: number; loops: [number, number][][] }[];
  glyphs: Glyph[];
  ground: Uint8Array;
  pics: Pic[];
}

const SEA = 0, PLAINS = 1, FOREST = 2, HILLS = 3, MOUNTAINS = 4, DESERT = 5, SWAMP = 7;
const CELL = 8;
/** The share of cells of a biome that get a mark. */
const MARK_SHARE: Record<number, number> = { [MOUNTAINS]: 0.5, [HILLS]: 0.32, [FOREST]: 0.4, [DESERT]: 0.1, [SWAMP]: 0.15 };
const CATEGORY: Record<number, string> = { [MOUNTAINS]: "mountain", [HILLS]: "hill", [FOREST]: "forest", [DESERT]: "desert", [SWAMP]: "swamp" };
const KEEP_SHARE: Record<string, number> = { mountain: 0.7, hill: 0.6, forest: 0.5, desert: 0.5, swamp: 0.6 };

/** A hash of a cell position and a salt, in [0, 1). */
export function cellHash(x: number, y: number, salt: number): number {
  let h = (x * 374761393 + y * 668265263 + salt * 2147483647) | 0;
  h = Math.imul(h ^ (h >>> 13), 1274126177);
  h ^= h >>> 16;
  return (h >>> 0) / 4294967296;
}

function boxSmooth(src: Float32Array, w: number, h: number): Float32Array {
  const out = new Float32Array(w * h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      let s = 0, n = 0;
      for (let j = -1; j <= 1; j++) {
        const yy = y + j;
        if (yy < 0 || yy >= h) continue;
        for (let i = -1; i <= 1; i++) {
          const xx = x + i;
          if (xx < 0 || xx >= w) continue;
          s += src[yy * w + xx];
          n++;
        }
      }
      out[y * w + x] = s / n;
    }
  }
  return out;
}

/**
 * Closed outlines of a field at a level, by marching squares over cell centres (saddles decided by
 * the cell average); segments joined into loops, loops shorter than 8 points dropped. The field is
 * padded with zeros so every outline closes. Points are in map pixels.
 */
export function traceLoops(field: Float32Array, w: number, h: number, level: number): [number, number][][] {
  const W = w + 2, H = h + 2;
  const v = (x: number, y: number) => (x <= 0 || y <= 0 || x > w || y > h ? 0 : field[(y - 1) * w + (x - 1)]);
  const key = (x: number, y: number) => `${Math.round(x * 1000)},${Math.round(y * 1000)}`;
  const next = new Map<string, [number, number]>();
  const pt = new Map<string, [number, number]>();
  const lerp = (a: number, b: number) => (a === b ? 0.5 : (level - a) / (b - a));
  const seg = (a: [number, number], b: [number, number]) => {
    const ka = key(...a), kb = key(...b);
    pt.set(ka, a);
    pt.set(kb, b);
    next.set(ka, b);
  };
  for (let y = 0; y < H - 1; y++) {
    for (let x = 0; x < W - 1; x++) {
      const tl = v(x, y), tr = v(x + 1, y), br = v(x + 1, y + 1), bl = v(x, y + 1);
      const c = (tl >= level ? 8 : 0) | (tr >= level ? 4 : 0) | (br >= level ? 2 : 0) | (bl >= level ? 1 : 0);
      if (c === 0 || c === 15) continue;
      // Edge points, in cell-centre coordinates then pixels (centre of cell i is at (i - 0.5) * CELL).
      const T: [number, number] = [x + lerp(tl, tr), y];
      const R: [number, number] = [x + 1, y + lerp(tr, br)];
      const B: [number, number] = [x + lerp(bl, br), y + 1];
      const L: [number, number] = [x, y + lerp(tl, bl)];
      const avg = (tl + tr + br + bl) / 4;
      // Segments oriented with the inside on the left.
      switch (c) {
        case 1: seg(L, B); break;
        case 2: seg(B, R); break;
        case 3: seg(L, R); break;
        case 4: seg(R, T); break;
        case 5: if (avg >= level) { seg(L, T); seg(R, B); } else { seg(L, B); seg(R, T); } break;
        case 6: seg(B, T); break;
        case 7: seg(L, T); break;
        case 8: seg(T, L); break;
        case 9: seg(T, B); break;
        case 10: if (avg >= level) { seg(T, R); seg(B, L); } else { seg(T, L); seg(B, R); } break;
        case 11: seg(T, R); break;
        case 12: seg(R, L); break;
        case 13: seg(R, B); break;
        case 14: seg(B, L); break;
      }
    }
  }
  const loops: [number, number][][] = [];
  const seen = new Set<string>();
  for (const start of next.keys()) {
    if (seen.has(start)) continue;
    const loop: [number, number][] = [];
    let k: string | undefined = start;
    while (k !== undefined && !seen.has(k)) {
      seen.add(k);
      const p = pt.get(k)!;
      loop.push([(p[0] - 0.5) * CELL, (p[1] - 0.5) * CELL]);
      const n = next.get(k);
      k = n ? key(...n) : undefined;
    }
    if (loop.length >= 8) loops.push(loop);
  }
  return loops;
}

/** The ground colour grid: forest, hills and mountains take the nearest other land biome (plains when none). */
export function groundGrid(terrain: Uint8Array, w: number, h: number, theme: Theme): Uint8Array {
  const ground = Uint8Array.from(terrain);
  if (theme === "atlas") return ground;
  const relief = (b: number) => b === FOREST || b === HILLS || b === MOUNTAINS;
  const queue: number[] = [];
  const done = new Uint8Array(w * h);
  for (let i = 0; i < terrain.length; i++) if (terrain[i] !== SEA && !relief(terrain[i])) { queue.push(i); done[i] = 1; }
  for (let q = 0; q < queue.length; q++) {
    const i = queue[q];
    const x = i % w, y = (i / w) | 0;
    for (const [nx, ny] of [[x + 1, y], [x - 1, y], [x, y + 1], [x, y - 1]]) {
      if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
      const j = ny * w + nx;
      if (done[j] || !relief(terrain[j])) continue;
      done[j] = 1;
      ground[j] = ground[i];
      queue.push(j);
    }
  }
  for (let i = 0; i < terrain.length; i++) if (relief(terrain[i]) && !done[i]) ground[i] = PLAINS;
  return ground;
}

function isCoast(terrain: Uint8Array, w: number, h: number, x: number, y: number): boolean {
  for (let j = -1; j <= 1; j++) for (let i = -1; i <= 1; i++) {
    const xx = x + i, yy = y + j;
    if (xx >= 0 && yy >= 0 && xx < w && yy < h && terrain[yy * w + xx] === SEA) return true;
  }
  return false;
}

export function buildTerrain(req: TerrainRequest): TerrainOut {
  const { gw: w, gh: h, terrain, theme } = req;
  const land = new Float32Array(w * h);
  let hasLand = false;
  for (let i = 0; i < terrain.length; i++) if (terrain[i] !== SEA) { land[i] = 1; hasLand = true; }
  const out: TerrainOut = { gw: w, gh: h, hasLand, landLoops: [], biomeLoops: [], glyphs: [], ground: new Uint8Array(0), pics: [] };
  if (!req.marksOnly) {
    out.landLoops = hasLand ? traceLoops(boxSmooth(boxSmooth(land, w, h), w, h), w, h, 0.5) : [];
    out.ground = groundGrid(terrain, w, h, theme);
    if (theme !== "paper") {
      for (let b = FOREST; b <= SWAMP; b++) {
        const f = new Float32Array(w * h);
        let any = false;
        for (let i = 0; i < terrain.length; i++) {
          f[i] = terrain[i] === b ? 1 : terrain[i] === SEA ? 0 : 0.5;
          if (terrain[i] === b) any = true;
        }
        if (any) out.biomeLoops.push({ biome: b, loops: traceLoops(f, w, h, 0.75) });
      }
    }
  }
  if (req.marks) {
    const avail = new Set(req.avail);
    const styles = [...new Set(req.avail.map((a) => a.split("/")[0]))];
    const pics: Pic[] = [];
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        const b = terrain[y * w + x];
        const share = MARK_SHARE[b];
        if (!share || cellHash(x, y, 1) >= share) continue;
        if ((b === FOREST || b === MOUNTAINS) && isCoast(terrain, w, h, x, y)) continue;
        const gx = x * CELL + 1 + cellHash(x, y, 2) * (CELL - 2);
        const gy = y * CELL + 1 + cellHash(x, y, 3) * (CELL - 2);
        const size = (b === MOUNTAINS ? 7 : 5) * (0.75 + cellHash(x, y, 4) * 0.5);
        const style = styles.length ? styles[req.styleGrid[y * w + x] % styles.length] : "";
        const set = `${style}/${CATEGORY[b]}`;
        if (style && avail.has(set)) {
          const hv = cellHash(x, y, 5);
          if (hv < KEEP_SHARE[CATEGORY[b]]) pics.push({ set, x: gx, y: gy, size: size * 2.2, pick: Math.floor(hv * 1e6), mirror: cellHash(x, y, 6) < 0.5 });
        } else out.glyphs.push({ kind: b, x: gx, y: gy, size });
      }
    }
    // Thin picture symbols so that none overlaps another too much.
    const buckets = new Map<string, Pic[]>();
    const B = 64;
    for (const p of pics) {
      const bx = Math.floor(p.x / B), by = Math.floor(p.y / B);
      let clash = false;
      for (let j = -1; j <= 1 && !clash; j++) for (let i = -1; i <= 1 && !clash; i++) {
        for (const q of buckets.get(`${bx + i},${by + j}`) ?? []) {
          const s = p.size + q.size;
          if (Math.abs(p.x - q.x) < 0.24 * s && Math.abs(p.y - q.y) < 0.12 * s) { clash = true; break; }
        }
      }
      if (clash) continue;
      const k = `${bx},${by}`;
      buckets.set(k, [...(buckets.get(k) ?? []), p]);
      out.pics.push(p);
    }
    out.pics.sort((a, b) => a.y - b.y);
  }
  return out;
}
