// The world map's own text format, versioned: a header line, the version, then one JSON line with
// the seed and size (the cells follow from them), the heights in steps of 1/65535 (Base64 of
// little-endian 16-bit numbers), the towns and the regions.
import { Delaunay } from "d3-delaunay";
import { cellPoints, deriveWorld, type Region, type Town, type World } from "./generate";
import { base64Of } from "../shared/base64";

export const HEADER = "VERNACO WORLD MAP";
export const VERSION = 1;


export function worldText(w: World): string {
  const q = new Uint8Array(w.heights.length * 2);
  for (let i = 0; i < w.heights.length; i++) {
    const k = Math.round(w.heights[i] * 65535);
    q[2 * i] = k & 255;
    q[2 * i + 1] = k >> 8;
  }
  const body = { seed: w.seed, width: w.width, height: w.height, cells: w.cells, title: w.title, heights: base64Of(q), towns: w.towns, regions: w.regions };
  return `${HEADER}\r\n${VERSION}\r\n${JSON.stringify(body)}`;
}

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** A map from its text; throws with a reason when the text is not such a map. */
export function readWorld(text: string): World {
  const lines = text.split("\r\n");
  if (lines[0] !== HEADER) throw new Error("This is not a world map.");
  if (Number(lines[1]) !== VERSION) throw new Error("This world map was made by a newer version.");
  const o = JSON.parse(lines.slice(2).join("\r\n")) as Record<string, unknown>;
  const { seed, width, height, cells } = o;
  if (!isNum(seed) || !isNum(width) || !isNum(height) || !isNum(cells) || width < 100 || height < 100 || width > 8000 || height > 8000 || cells < 100 || cells > 100_000)
    throw new Error("This world map has an unreadable size.");
  const points = cellPoints(seed, width, height, cells);
  const n = points.length / 2;
  const bin = atob(String(o.heights ?? ""));
  if (bin.length !== n * 2) throw new Error("This world map's heights don't match its cells.");
  const heights = new Float32Array(n);
  for (let i = 0; i < n; i++) heights[i] = Math.fround((bin.charCodeAt(2 * i) | (bin.charCodeAt(2 * i + 1) << 8)) / 65535);
  const towns = (Array.isArray(o.towns) ? o.towns : []).filter((t): t is Town => !!t && typeof t === "object" && isNum((t as Town).x) && isNum((t as Town).y) && isNum((t as Town).id)).map((t) => ({ ...t, name: String(t.name ?? ""), capital: !!t.capital }));
  const regions = (Array.isArray(o.regions) ? o.regions : []).filter((r): r is Region => !!r && typeof r === "object" && isNum((r as Region).id)).map((r) => ({ ...r, name: String(r.name ?? "") }));
  return deriveWorld({ seed, cells, width, height, points, delaunay: new Delaunay(points), heights, title: String(o.title ?? ""), towns, regions });
}
