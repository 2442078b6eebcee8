// The painted map document: its grids (run-length encoded, then Base64), layers, frame and the
// things placed on it; reading with defaults, writing, new maps and resizing. Pure.

export type MapKindName = "world" | "region" | "city";
export type Theme = "fantasy" | "atlas" | "paper";
export const THEMES: readonly Theme[] = ["fantasy", "atlas", "paper"];
export const RASTER_LAYERS = ["marks", "features", "mask"] as const;
export type RasterLayer = (typeof RASTER_LAYERS)[number];
export const LAYER_NAMES = ["terrain", "geography", "marks", "features", "nations", "labels"] as const;
export type LayerName = (typeof LAYER_NAMES)[number];

export const CELL_PX = 8;
export const MIN_CELLS = 32;
export const MAX_CELLS = 2048;

export const TERRAIN_NAMES = ["Sea / lake", "Plains", "Forest", "Hills", "Mountains", "Desert", "Tundra", "Swamp"];
export const TERRAIN_COLOURS: Record<Theme, string[]> = {
  fantasy: ["#b7c8c4", "#c7d398", "#a3b672", "#d3c48a", "#d2bf9b", "#f0dba2", "#e9e8dd", "#a9b78e"],
  atlas: ["#aed3e6", "#cfe6a8", "#97c98a", "#cfc38f", "#b7ad9a", "#f0e0a0", "#eef2f2", "#8fbfa6"],
  paper: ["#ebe8dd", "#fbf8ef", "#fbf8ef", "#fbf8ef", "#fbf8ef", "#fbf8ef", "#fbf8ef", "#fbf8ef"],
};

export const SIZES = { Small: 256, Medium: 384, Large: 512, Huge: 768 } as const;
export const SHAPES = { Landscape: [8, 5], Wide: [2, 1], Square: [1, 1], Portrait: [5, 8] } as const;

export interface LayerState {
  visible: boolean;
  locked: boolean;
  opacity: number;
}

export interface Frame {
  title: string;
  showTitle: boolean;
  border: boolean;
  compass: boolean;
  scale: boolean;
  compassStyle: number;
  compassSize: number;
  titleFrame: number;
  titleSize: number;
  font: string;
  mapMiles: number;
}

export interface Placed {
  x: number;
  y: number;
  [key: string]: unknown;
}
export interface MapPath {
  points: [number, number][];
  [key: string]: unknown;
}

export interface PaintedMap {
  rasters: Record<RasterLayer, boolean>;
  v: 1;
  kind: MapKindName;
  gw: number;
  gh: number;
  snowCaps: boolean;
  theme: Theme;
  seed: number;
  terrain: Uint8Array;
  nationGrid: Uint8Array;
  styleGrid: Uint8Array;
  nations: unknown[];
  paths: MapPath[];
  stamps: Placed[];
  cities: Placed[];
  labels: Placed[];
  layers: Record<LayerName, LayerState>;
  frame: Frame;
}

export const UNREADABLE_SIZE = "This map has an unreadable size.";

// ---------------------------------------------------------------------------
// Grids: pairs of (value, run length 1..255), then Base64.

export function encodeGrid(grid: Uint8Array): string {
  const out: number[] = [];
  let i = 0;
  while (i < grid.length) {
    const v = grid[i];
    let n = 1;
    while (i + n < grid.length && grid[i + n] === v && n < 255) n++;
    out.push(v, n);
    i += n;
  }
  let bin = "";
  const bytes = Uint8Array.from(out);
  for (let k = 0; k < bytes.length; k += 0x8000) bin += String.fromCharCode(...bytes.subarray(k, k + 0x8000));
  return btoa(bin);
}

/** A grid of `size` cells; anything that does not decode to exactly that reads as all zeros. */
export function decodeGrid(text: unknown, size: number): Uint8Array {
  const grid = new Uint8Array(size);
  if (typeof text !== "string" || !text) return grid;
  let bin: string;
  try {
    bin = atob(text);
  } catch {
    return grid;
  }
  if (bin.length % 2 !== 0) return new Uint8Array(size);
  let at = 0;
  for (let i = 0; i < bin.length; i += 2) {
    const v = bin.charCodeAt(i);
    const n = bin.charCodeAt(i + 1);
    if (n === 0 || at + n > size) return new Uint8Array(size);
    grid.fill(v, at, at + n);
    at += n;
  }
  return at === size ? grid : new Uint8Array(size);
}

// ---------------------------------------------------------------------------
// Defaults

export const defaultLayers = (): Record<LayerName, LayerState> =>
  Object.fromEntries(LAYER_NAMES.map((n) => [n, { visible: true, locked: false, opacity: 1 }])) as Record<LayerName, LayerState>;

export const defaultFrame = (title: string): Frame => ({
  title,
  showTitle: false,
  border: false,
  compass: false,
  scale: false,
  compassStyle: 0,
  compassSize: 320,
  titleFrame: 0,
  titleSize: 150,
  font: "default",
  mapMiles: 3000,
});

/** Grid size for a size name and a shape: the long side given, the short side a multiple of 8. */
export function sizeFor(size: keyof typeof SIZES, shape: keyof typeof SHAPES): { gw: number; gh: number } {
  const long = SIZES[size];
  const [a, b] = SHAPES[shape];
  const short = Math.max(MIN_CELLS, Math.round((long * Math.min(a, b)) / Math.max(a, b) / 8) * 8);
  return a >= b ? { gw: long, gh: short } : { gw: short, gh: long };
}

const validSize = (n: unknown): n is number => typeof n === "number" && Number.isInteger(n) && n >= MIN_CELLS && n <= MAX_CELLS;

export function newPaintedMap(opts: { title: string; kind?: MapKindName; gw?: number; gh?: number; theme?: Theme; seed?: number }): PaintedMap {
  const gw = validSize(opts.gw) ? opts.gw : 384;
  const gh = validSize(opts.gh) ? opts.gh : 240;
  const kind = opts.kind ?? "world";
  const terrain = new Uint8Array(gw * gh);
  if (kind === "city") terrain.fill(1);
  return {
    rasters: { marks: false, features: false, mask: false },
    v: 1,
    kind,
    gw,
    gh,
    snowCaps: true,
    theme: opts.theme ?? "fantasy",
    seed: opts.seed ?? Math.floor(Math.random() * 1_000_000_000),
    terrain,
    nationGrid: new Uint8Array(gw * gh),
    styleGrid: new Uint8Array(gw * gh),
    nations: [],
    paths: [],
    stamps: [],
    cities: [],
    labels: [],
    layers: defaultLayers(),
    frame: defaultFrame(opts.title),
  };
}

const isObj = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);
const isPoint = (v: unknown): v is [number, number] => Array.isArray(v) && v.length >= 2 && Number.isFinite(v[0]) && Number.isFinite(v[1]);
const placedList = (v: unknown): Placed[] => (Array.isArray(v) ? v.filter(isObj).filter((p) => typeof p.x === "number" && typeof p.y === "number") as Placed[] : []);

/** A stored map's text as a map; missing parts read with their defaults. Fails on a bad size or text. */
export function readPaintedMap(text: string, title: string): { map: PaintedMap } | { error: string } {
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return { error: "This map file can’t be read." };
  }
  if (!isObj(raw)) return { error: "This map file can’t be read." };
  const gw = raw.gw === undefined ? 384 : raw.gw;
  const gh = raw.gh === undefined ? 240 : raw.gh;
  if (!validSize(gw) || !validSize(gh)) return { error: UNREADABLE_SIZE };
  const base = newPaintedMap({ title, gw, gh, seed: 0 });
  const layers = defaultLayers();
  if (isObj(raw.layers)) {
    for (const n of LAYER_NAMES) {
      const l = raw.layers[n];
      if (isObj(l)) layers[n] = { visible: l.visible !== false, locked: l.locked === true, opacity: typeof l.opacity === "number" ? Math.min(1, Math.max(0, l.opacity)) : 1 };
    }
  }
  const rasters = { marks: false, features: false, mask: false };
  if (isObj(raw.rasters)) for (const r of RASTER_LAYERS) rasters[r] = raw.rasters[r] === true;
  return {
    map: {
      ...base,
      rasters,
      kind: raw.kind === "region" || raw.kind === "city" ? raw.kind : "world",
      snowCaps: raw.snowCaps !== false,
      theme: THEMES.includes(raw.theme as Theme) ? (raw.theme as Theme) : "fantasy",
      seed: typeof raw.seed === "number" ? raw.seed : 0,
      terrain: decodeGrid(raw.terrain, gw * gh),
      nationGrid: decodeGrid(raw.nationGrid, gw * gh),
      styleGrid: decodeGrid(raw.styleGrid, gw * gh),
      nations: Array.isArray(raw.nations) ? raw.nations : [],
      paths: Array.isArray(raw.paths) ? raw.paths.filter((p) => isObj(p) && Array.isArray(p.points)).map((p) => ({ ...(p as MapPath), points: (p as MapPath).points.filter(isPoint) })) : [],
      stamps: placedList(raw.stamps),
      cities: placedList(raw.cities),
      labels: placedList(raw.labels),
      layers,
      frame: { ...defaultFrame(title), ...(isObj(raw.frame) ? (raw.frame as Partial<Frame>) : {}) },
    },
  };
}

export function writePaintedMapText(m: PaintedMap): string {
  return JSON.stringify({
    rasters: m.rasters,
    v: 1,
    kind: m.kind,
    gw: m.gw,
    gh: m.gh,
    snowCaps: m.snowCaps,
    theme: m.theme,
    seed: m.seed,
    terrain: encodeGrid(m.terrain),
    nationGrid: encodeGrid(m.nationGrid),
    styleGrid: encodeGrid(m.styleGrid),
    nations: m.nations,
    paths: m.paths,
    stamps: m.stamps,
    cities: m.cities,
    labels: m.labels,
    layers: m.layers,
    frame: m.frame,
  });
}

function copyGrid(src: Uint8Array, ow: number, oh: number, nw: number, nh: number, dx: number, dy: number, fill: number): Uint8Array {
  const out = new Uint8Array(nw * nh).fill(fill);
  for (let y = 0; y < oh; y++) {
    const ny = y + dy;
    if (ny < 0 || ny >= nh) continue;
    for (let x = 0; x < ow; x++) {
      const nx = x + dx;
      if (nx >= 0 && nx < nw) out[ny * nw + nx] = src[y * ow + x];
    }
  }
  return out;
}

/** The map at a new size, its content kept centred; everything placed moves by the same offset. */
export function resizeMap(m: PaintedMap, gw: number, gh: number): PaintedMap {
  if (!validSize(gw) || !validSize(gh)) throw new Error(UNREADABLE_SIZE);
  const dx = Math.trunc((gw - m.gw) / 2);
  const dy = Math.trunc((gh - m.gh) / 2);
  const px = dx * CELL_PX;
  const py = dy * CELL_PX;
  const move = <T extends Placed>(p: T): T => ({ ...p, x: p.x + px, y: p.y + py });
  return {
    ...m,
    gw,
    gh,
    terrain: copyGrid(m.terrain, m.gw, m.gh, gw, gh, dx, dy, m.kind === "city" ? 1 : 0),
    nationGrid: copyGrid(m.nationGrid, m.gw, m.gh, gw, gh, dx, dy, 0),
    styleGrid: copyGrid(m.styleGrid, m.gw, m.gh, gw, gh, dx, dy, 0),
    paths: m.paths.map((p) => ({ ...p, points: p.points.map(([x, y]) => [x + px, y + py] as [number, number]) })),
    stamps: m.stamps.map(move),
    cities: m.cities.map(move),
    labels: m.labels.map(move),
  };
}

/** Paints a round brush of terrain at a cell; the cells changed, as [index, old value] pairs. */
export function paintTerrain(m: PaintedMap, cx: number, cy: number, radius: number, value: number): [number, number][] {
  return paintGrid(m.terrain, m.gw, m.gh, cx, cy, radius, value);
}

/**
 * Paints a round brush of one value into a grid of cells (only the cells `only` lets through,
 * when given); the cells changed, as [index, old value] pairs.
 */
export function paintGrid(grid: Uint8Array, gw: number, gh: number, cx: number, cy: number, radius: number, value: number, only?: (i: number) => boolean): [number, number][] {
  const changed: [number, number][] = [];
  const r2 = radius * radius;
  for (let y = Math.max(0, Math.floor(cy - radius)); y <= Math.min(gh - 1, Math.ceil(cy + radius)); y++) {
    for (let x = Math.max(0, Math.floor(cx - radius)); x <= Math.min(gw - 1, Math.ceil(cx + radius)); x++) {
      if ((x - cx) ** 2 + (y - cy) ** 2 > r2) continue;
      const i = y * gw + x;
      if (grid[i] !== value && (!only || only(i))) {
        changed.push([i, grid[i]]);
        grid[i] = value;
      }
    }
  }
  return changed;
}

// ---------------------------------------------------------------------------
// Nations: each has a number 1..255 that its cells carry in the nation grid (0: no nation).

export interface Nation {
  id: number;
  name: string;
  color: string;
  [key: string]: unknown;
}

export const NATION_COLOURS = ["#c0392b", "#2e86c1", "#27ae60", "#8e44ad", "#d68910", "#17a589", "#a04000", "#5d6d7e", "#c71585", "#6b8e23"];
const HEX = /^#[0-9a-f]{6}$/i;

/** The map's nations that can be shown: a number in range, once each, and a colour. */
export function nationsOf(m: PaintedMap): Nation[] {
  const seen = new Set<number>();
  const out: Nation[] = [];
  for (const n of m.nations) {
    if (!isObj(n) || typeof n.id !== "number" || !Number.isInteger(n.id) || n.id < 1 || n.id > 255 || seen.has(n.id)) continue;
    seen.add(n.id);
    const color = typeof n.color === "string" && HEX.test(n.color) ? n.color : NATION_COLOURS[(n.id - 1) % NATION_COLOURS.length];
    out.push({ ...n, id: n.id, name: typeof n.name === "string" ? n.name : "", color });
  }
  return out;
}

/** A new nation with the lowest free number; null when all 255 are taken. */
export function newNation(m: PaintedMap, name?: string): Nation | null {
  const taken = new Set(nationsOf(m).map((n) => n.id));
  let id = 1;
  while (id <= 255 && taken.has(id)) id++;
  if (id > 255) return null;
  return { id, name: name ?? `Nation ${id}`, color: NATION_COLOURS[(id - 1) % NATION_COLOURS.length] };
}

/** Removes a nation and clears its cells; the cells cleared, as [index, old value] pairs. */
export function removeNation(m: PaintedMap, id: number): [number, number][] {
  m.nations = m.nations.filter((n) => !(isObj(n) && n.id === id));
  const cleared: [number, number][] = [];
  for (let i = 0; i < m.nationGrid.length; i++) {
    if (m.nationGrid[i] === id) {
      cleared.push([i, id]);
      m.nationGrid[i] = 0;
    }
  }
  return cleared;
}

/** Where each nation's name goes: the middle of its land cells, in map pixels. */
export function nationCentres(m: PaintedMap): Map<number, { x: number; y: number; cells: number }> {
  const sums = new Map<number, [number, number, number]>();
  for (let i = 0; i < m.nationGrid.length; i++) {
    const id = m.nationGrid[i];
    if (!id || m.terrain[i] === 0) continue;
    const s = sums.get(id) ?? [0, 0, 0];
    s[0] += i % m.gw;
    s[1] += Math.floor(i / m.gw);
    s[2]++;
    sums.set(id, s);
  }
  const out = new Map<number, { x: number; y: number; cells: number }>();
  for (const [id, [sx, sy, n]] of sums) out.set(id, { x: (sx / n + 0.5) * CELL_PX, y: (sy / n + 0.5) * CELL_PX, cells: n });
  return out;
}

// ---------------------------------------------------------------------------
// Paths: roads, rivers and borders drawn freehand, kept as points in map pixels.

export const PATH_KINDS = ["road", "river", "border", "trail"] as const;
export type PathKind = (typeof PATH_KINDS)[number];
export const PATH_STYLES: Record<PathKind, { color: string; width: number; dash: number[] }> = {
  road: { color: "#7a5230", width: 4, dash: [] },
  river: { color: "#4a7fb0", width: 5, dash: [] },
  border: { color: "#8a1c1c", width: 3, dash: [14, 8] },
  trail: { color: "#7a5230", width: 3, dash: [6, 6] },
};

/** Adds a point to a path being drawn unless it lies within `step` pixels of the last one. */
export function extendPath(points: [number, number][], x: number, y: number, step = 6): boolean {
  const last = points[points.length - 1];
  if (last && (last[0] - x) ** 2 + (last[1] - y) ** 2 < step * step) return false;
  points.push([Math.round(x * 10) / 10, Math.round(y * 10) / 10]);
  return true;
}

/** The index of the path passing within `reach` pixels of a point, the nearest first; -1 when none. */
export function pathNear(paths: readonly MapPath[], x: number, y: number, reach = 10): number {
  let best = -1;
  let bestD = reach * reach;
  paths.forEach((p, k) => {
    for (let i = 0; i < p.points.length; i++) {
      const [ax, ay] = p.points[i];
      const [bx, by] = p.points[Math.min(i + 1, p.points.length - 1)];
      const dx = bx - ax;
      const dy = by - ay;
      const len = dx * dx + dy * dy;
      const t = len ? Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / len)) : 0;
      const d = (ax + t * dx - x) ** 2 + (ay + t * dy - y) ** 2;
      if (d <= bestD) {
        bestD = d;
        best = k;
      }
    }
  });
  return best;
}
