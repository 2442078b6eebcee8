// The world-map generator: a fantasy world from a seed. Voronoi cells over jittered points, height
// from layered noise and a few land masses, oceans and lakes, rivers that run downhill, biomes from
// height, warmth and wetness, and named towns and regions. Pure and deterministic for one seed.
import { Delaunay } from "d3-delaunay";

export const BIOMES = ["ocean", "lake", "glacier", "tundra", "taiga", "grassland", "forest", "rainforest", "desert", "savanna", "swamp", "mountain", "snow"] as const;
export type Biome = (typeof BIOMES)[number];

export interface Town {
  id: number;
  cell: number;
  x: number;
  y: number;
  name: string;
  capital: boolean;
}
export interface Region {
  id: number;
  name: string;
  capital: number;
}

export interface World {
  seed: number;
  cells: number;
  width: number;
  height: number;
  points: Float64Array;
  delaunay: Delaunay<Float64Array>;
  /** Per cell: 0..1, sea level at SEA_LEVEL. */
  heights: Float32Array;
  water: Uint8Array; // 0 land, 1 ocean, 2 lake
  biome: Uint8Array;
  flux: Float32Array;
  downhill: Int32Array;
  rivers: number[][];
  region: Int16Array;
  towns: Town[];
  regions: Region[];
  title: string;
}

export const SEA_LEVEL = 0.5;

/** Heights are kept in steps of 1/65535, so a stored map reads back to the very same heights. */
export const quantise = (v: number) => Math.fround(Math.round(Math.max(0, Math.min(1, v)) * 65535) / 65535);

export function rng(seed: number): () => number {
  let a = seed >>> 0 || 0x9e3779b9;
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** Smooth value noise on a lattice, from a seed. */
function noise2(seed: number): (x: number, y: number) => number {
  const hash = (i: number, j: number) => {
    let h = (i * 374761393 + j * 668265263 + seed * 982451653) | 0;
    h = Math.imul(h ^ (h >>> 13), 1274126177);
    return ((h ^ (h >>> 16)) >>> 0) / 4294967296;
  };
  const fade = (t: number) => t * t * (3 - 2 * t);
  return (x, y) => {
    const i = Math.floor(x), j = Math.floor(y);
    const fx = fade(x - i), fy = fade(y - j);
    const a = hash(i, j), b = hash(i + 1, j), c = hash(i, j + 1), d = hash(i + 1, j + 1);
    return a + (b - a) * fx + (c - a) * fy + (a - b - c + d) * fx * fy;
  };
}

function fractal(n: (x: number, y: number) => number, x: number, y: number, octaves: number): number {
  let s = 0, amp = 1, f = 1, total = 0;
  for (let o = 0; o < octaves; o++) {
    s += n(x * f, y * f) * amp;
    total += amp;
    amp *= 0.5;
    f *= 2;
  }
  return s / total;
}

const SYLLABLES = ["ar", "bel", "cor", "dun", "el", "fal", "gar", "hal", "is", "jor", "kel", "lor", "mar", "nor", "or", "pel", "quen", "ros", "sul", "tor", "ul", "val", "wen", "yr", "zan", "ith", "an", "em", "ost", "ria", "dor", "mir", "th", "ka", "vel", "bri"];
const ENDINGS = ["", "", "ia", "heim", "ford", "mere", "dale", "holt", "wick", "gard", "mouth", "stead", "or", "is"];

export function makeName(r: () => number): string {
  const n = 1 + Math.floor(r() * 2.2);
  let s = "";
  for (let i = 0; i < n; i++) s += SYLLABLES[Math.floor(r() * SYLLABLES.length)];
  s += ENDINGS[Math.floor(r() * ENDINGS.length)];
  return s.charAt(0).toUpperCase() + s.slice(1);
}

/** The cell points of a world: a jittered grid, the same for one seed and size. */
export function cellPoints(seed: number, width: number, height: number, cells: number): Float64Array {
  const r = rng(seed ^ 0x51ed27);
  const step = Math.sqrt((width * height) / cells);
  const cols = Math.ceil(width / step), rows = Math.ceil(height / step);
  const pts = new Float64Array(cols * rows * 2);
  let k = 0;
  for (let j = 0; j < rows; j++) {
    for (let i = 0; i < cols; i++) {
      pts[k++] = Math.min(width - 0.01, (i + 0.15 + r() * 0.7) * step);
      pts[k++] = Math.min(height - 0.01, (j + 0.15 + r() * 0.7) * step);
    }
  }
  return pts;
}

/** Heights from the seed: noise and a handful of land masses, falling away to the map's edges. */
export function seedHeights(seed: number, points: Float64Array, width: number, height: number): Float32Array {
  const r = rng(seed ^ 0xa5a5a5);
  const n = noise2(seed);
  const blobs = Array.from({ length: 3 + Math.floor(r() * 4) }, () => ({ x: 0.15 + r() * 0.7, y: 0.15 + r() * 0.7, s: 0.12 + r() * 0.22 }));
  const out = new Float32Array(points.length / 2);
  for (let i = 0; i < out.length; i++) {
    const x = points[2 * i] / width, y = points[2 * i + 1] / height;
    let land = 0;
    for (const b of blobs) land = Math.max(land, Math.exp(-((x - b.x) ** 2 + (y - b.y) ** 2) / (2 * b.s * b.s)));
    const edge = Math.min(x, 1 - x, y, 1 - y);
    const fall = Math.min(1, edge / 0.08);
    const v = 0.55 * land + 0.55 * fractal(n, x * 6, y * 4, 5) - 0.12;
    out[i] = quantise(v * fall);
  }
  return out;
}

function neighbours(d: Delaunay<Float64Array>, i: number): number[] {
  return [...d.neighbors(i)];
}

/** Everything that follows from the heights: water, rivers, biomes and (when asked) towns and regions. */
export function deriveWorld(w: Omit<World, "water" | "biome" | "flux" | "downhill" | "rivers" | "region" | "towns" | "regions"> & Partial<Pick<World, "towns" | "regions">>): World {
  const { delaunay: d, heights: h, width, height, points } = w;
  const n = h.length;
  const water = new Uint8Array(n);
  // Ocean: water reached from the map's edge; other water is a lake.
  const queue: number[] = [];
  const border = (i: number) => points[2 * i] < width * 0.02 || points[2 * i] > width * 0.98 || points[2 * i + 1] < height * 0.02 || points[2 * i + 1] > height * 0.98;
  for (let i = 0; i < n; i++) if (h[i] < SEA_LEVEL && border(i)) { water[i] = 1; queue.push(i); }
  for (let q = 0; q < queue.length; q++) for (const j of neighbours(d, queue[q])) if (!water[j] && h[j] < SEA_LEVEL) { water[j] = 1; queue.push(j); }
  for (let i = 0; i < n; i++) if (!water[i] && h[i] < SEA_LEVEL) water[i] = 2;

  // Rivers: every land cell gets rain and passes it to its lowest neighbour.
  const downhill = new Int32Array(n).fill(-1);
  const flux = new Float32Array(n);
  const order = Array.from({ length: n }, (_, i) => i).filter((i) => !water[i]).sort((a, b) => h[b] - h[a]);
  for (const i of order) {
    let low = -1, lh = h[i];
    for (const j of neighbours(d, i)) if (h[j] < lh) { lh = h[j]; low = j; }
    downhill[i] = low;
    flux[i] += 1;
    if (low >= 0) flux[low] += flux[i];
  }
  const threshold = Math.max(12, n / 400);
  const rivers: number[][] = [];
  const inRiver = new Uint8Array(n);
  for (const i of order) {
    if (flux[i] < threshold || inRiver[i]) continue;
    // A river starts where no upstream river cell feeds it.
    const path: number[] = [];
    let c = i;
    while (c >= 0 && !water[c] && !inRiver[c]) {
      inRiver[c] = 1;
      path.push(c);
      c = downhill[c];
    }
    if (c >= 0) path.push(c);
    if (path.length >= 3) rivers.push(path);
  }

  // Biomes from height, warmth (south is warmer, heights are colder) and wetness.
  const wet = noise2(w.seed ^ 0x77);
  const biome = new Uint8Array(n);
  for (let i = 0; i < n; i++) {
    if (water[i]) { biome[i] = water[i] === 1 ? 0 : 1; continue; }
    const x = points[2 * i] / width, y = points[2 * i + 1] / height;
    const alt = (h[i] - SEA_LEVEL) / (1 - SEA_LEVEL);
    const warm = y * 0.9 + 0.1 - alt * 0.6;
    const moist = fractal(wet, x * 5, y * 5, 3) + Math.min(0.3, flux[i] / (threshold * 10));
    let b: Biome;
    if (alt > 0.75) b = "snow";
    else if (alt > 0.55) b = "mountain";
    else if (warm < 0.12) b = "glacier";
    else if (warm < 0.25) b = "tundra";
    else if (warm < 0.4) b = moist > 0.5 ? "taiga" : "grassland";
    else if (warm < 0.7) b = moist > 0.62 ? (alt < 0.08 ? "swamp" : "forest") : moist > 0.42 ? "grassland" : "savanna";
    else b = moist > 0.6 ? "rainforest" : moist > 0.45 ? "savanna" : "desert";
    biome[i] = BIOMES.indexOf(b);
  }

  const world: World = { ...w, water, biome, flux, downhill, rivers, region: new Int16Array(n).fill(-1), towns: w.towns ?? [], regions: w.regions ?? [] };
  if (!w.towns) placeTowns(world);
  assignRegions(world);
  return world;
}

/** A few dozen towns on good land (by rivers and coasts first), kept apart; the first ones are capitals. */
function placeTowns(w: World): void {
  const r = rng(w.seed ^ 0x7075);
  const n = w.heights.length;
  const score: [number, number][] = [];
  for (let i = 0; i < n; i++) {
    if (w.water[i]) continue;
    const b = BIOMES[w.biome[i]];
    if (b === "snow" || b === "glacier" || b === "mountain") continue;
    const coast = neighbours(w.delaunay, i).some((j) => w.water[j] === 1);
    score.push([i, Math.log1p(w.flux[i]) + (coast ? 1.5 : 0) + r() * 1.5 - (w.heights[i] - SEA_LEVEL) * 3]);
  }
  score.sort((a, b) => b[1] - a[1]);
  const minGap = Math.sqrt((w.width * w.height) / 60) * 0.6;
  const towns: Town[] = [];
  for (const [cell] of score) {
    if (towns.length >= 40) break;
    const x = w.points[2 * cell], y = w.points[2 * cell + 1];
    if (towns.some((t) => (t.x - x) ** 2 + (t.y - y) ** 2 < minGap * minGap)) continue;
    towns.push({ id: towns.length, cell, x, y, name: makeName(r), capital: false });
  }
  const capitals = Math.min(towns.length, 4 + Math.floor(r() * 5));
  for (let k = 0; k < capitals; k++) towns[k].capital = true;
  w.towns = towns;
  w.regions = towns.filter((t) => t.capital).map((t, k) => ({ id: k, name: makeName(r), capital: t.id }));
}

/** Each land cell belongs to the region of the capital it is reached from first over land. */
function assignRegions(w: World): void {
  const region = w.region.fill(-1);
  const queue: number[] = [];
  for (const reg of w.regions) {
    const t = w.towns.find((x) => x.id === reg.capital);
    if (!t) continue;
    const cell = w.delaunay.find(t.x, t.y);
    if (w.water[cell] || region[cell] >= 0) continue;
    region[cell] = reg.id;
    queue.push(cell);
  }
  for (let q = 0; q < queue.length; q++) {
    const i = queue[q];
    for (const j of neighbours(w.delaunay, i)) if (!w.water[j] && region[j] < 0) { region[j] = region[i]; queue.push(j); }
  }
}

export interface WorldOptions {
  seed: number;
  width?: number;
  height?: number;
  cells?: number;
}

export const DEFAULT_SIZE = { width: 1600, height: 1000, cells: 8000 };

export function generateWorld(o: WorldOptions): World {
  const width = o.width ?? DEFAULT_SIZE.width, height = o.height ?? DEFAULT_SIZE.height, cells = o.cells ?? DEFAULT_SIZE.cells;
  const points = cellPoints(o.seed, width, height, cells);
  const delaunay = new Delaunay(points);
  const heights = seedHeights(o.seed, points, width, height);
  return deriveWorld({ seed: o.seed, cells, width, height, points, delaunay, heights, title: makeName(rng(o.seed ^ 0x717)) });
}

/** Raises (or, with a negative strength, lowers) the land around a point; water, rivers and biomes follow. */
export function paintHeight(w: World, x: number, y: number, radius: number, strength: number): World {
  const heights = Float32Array.from(w.heights);
  for (let i = 0; i < heights.length; i++) {
    const d2 = (w.points[2 * i] - x) ** 2 + (w.points[2 * i + 1] - y) ** 2;
    if (d2 < radius * radius) heights[i] = quantise(heights[i] + strength * (1 - Math.sqrt(d2) / radius));
  }
  return deriveWorld({ ...w, heights });
}

export function moveTown(w: World, id: number, x: number, y: number): World {
  const cell = w.delaunay.find(x, y);
  const towns = w.towns.map((t) => (t.id === id ? { ...t, x, y, cell } : t));
  return deriveWorld({ ...w, towns });
}

export function renameTown(w: World, id: number, name: string): World {
  return { ...w, towns: w.towns.map((t) => (t.id === id ? { ...t, name } : t)) };
}
