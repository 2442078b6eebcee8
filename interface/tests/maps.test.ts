// Painted maps (grids, defaults, resizing, undo, saving with raster retries), the terrain layers,
// and the world-map frame's messages.
import { afterEach, describe, expect, it, vi } from "vitest";
import { frameShown, scaleMiles } from "../src/features/maps/mapFrame";
import {
  decodeGrid,
  encodeGrid,
  extendPath,
  nationCentres,
  nationsOf,
  newNation,
  newPaintedMap,
  paintGrid,
  paintTerrain,
  pathNear,
  readPaintedMap,
  removeNation,
  resizeMap,
  sizeFor,
  writePaintedMapText,
  UNREADABLE_SIZE,
} from "../src/features/maps/paintedMap";
import { namesFor, SHAPE_NAMES, SIZE_NAMES } from "../src/features/maps/MapSizeChooser";
import { UndoHistory, UNDO_STEPS } from "../src/features/maps/undo";
import { MAP_SAVE_MS, MapSaver, type MapSaveState } from "../src/features/maps/mapSaver";
import { buildTerrain, traceLoops } from "../src/features/maps/terrain";
import { FLUSH_ANSWER_MS, LOAD_FAILED_TEXT, WorldMapBridge, dataUrlBytes } from "../src/features/maps/worldMapBridge";

describe("painted map document", () => {
  it("grids round-trip as runs of at most 255, and anything undecodable reads as zeros", () => {
    const g = new Uint8Array(1000);
    g.fill(3, 10, 700);
    g[999] = 7;
    const text = encodeGrid(g);
    const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    for (let i = 1; i < bytes.length; i += 2) expect(bytes[i]).toBeGreaterThan(0);
    expect(Math.max(...bytes.filter((_, i) => i % 2 === 1))).toBe(255);
    expect(decodeGrid(text, 1000)).toEqual(g);
    for (const bad of ["%%%", btoa("\x01"), btoa("\x01\x00"), btoa("\x01\xff"), 42, null]) expect(decodeGrid(bad, 1000)).toEqual(new Uint8Array(1000));
    expect(decodeGrid(text, 999)).toEqual(new Uint8Array(999));
  });

  it("a new map is 384 × 240 cells of sea (a city map all plains), with default layers and frame", () => {
    const m = newPaintedMap({ title: "Isles" });
    expect([m.gw, m.gh, m.kind, m.theme, m.snowCaps]).toEqual([384, 240, "world", "fantasy", true]);
    expect(m.terrain.every((v) => v === 0)).toBe(true);
    expect(m.seed).toBeLessThan(1_000_000_000);
    expect(m.frame).toMatchObject({ title: "Isles", showTitle: false, compassSize: 320, titleSize: 150, font: "default", mapMiles: 3000 });
    expect(Object.values(m.layers).every((l) => l.visible && !l.locked && l.opacity === 1)).toBe(true);
    expect(newPaintedMap({ title: "", kind: "city" }).terrain.every((v) => v === 1)).toBe(true);
  });

  it("sizes and shapes give the long side and a short side in multiples of 8", () => {
    expect(sizeFor("Medium", "Landscape")).toEqual({ gw: 384, gh: 240 });
    expect(sizeFor("Huge", "Wide")).toEqual({ gw: 768, gh: 384 });
    expect(sizeFor("Small", "Portrait")).toEqual({ gw: 160, gh: 256 });
    expect(sizeFor("Large", "Square")).toEqual({ gw: 512, gh: 512 });
  });

  it("writes and reads back; missing parts take defaults; a bad size is refused", () => {
    const m = newPaintedMap({ title: "T", gw: 64, gh: 40, seed: 5 });
    paintTerrain(m, 10, 10, 3, 4);
    m.cities.push({ x: 12, y: 30, name: "Ost" });
    const back = readPaintedMap(writePaintedMapText(m), "T");
    if (!("map" in back)) throw new Error(back.error);
    expect(back.map.terrain).toEqual(m.terrain);
    expect(back.map.cities).toEqual(m.cities);
    const sparse = readPaintedMap(JSON.stringify({ v: 1, gw: 32, gh: 32, terrain: "garbage!" }), "T");
    if (!("map" in sparse)) throw new Error(sparse.error);
    expect(sparse.map.layers.labels.visible).toBe(true);
    expect(sparse.map.terrain.length).toBe(1024);
    for (const size of [{ gw: 31, gh: 40 }, { gw: 2049, gh: 40 }, { gw: 40.5, gh: 40 }, { gw: "64", gh: 40 }])
      expect(readPaintedMap(JSON.stringify(size), "T")).toEqual({ error: UNREADABLE_SIZE });
    expect("error" in readPaintedMap("{not json", "T")).toBe(true);
  });

  it("resizing keeps the content centred and moves everything placed by the same offset", () => {
    const m = newPaintedMap({ title: "", gw: 32, gh: 32, seed: 1 });
    m.terrain[0] = 2;
    m.stamps.push({ x: 4, y: 4 });
    m.paths.push({ points: [[0, 0], [8, 8]] });
    const big = resizeMap(m, 64, 48);
    expect(big.terrain[8 * 64 + 16]).toBe(2);
    expect(big.stamps[0]).toEqual({ x: 4 + 16 * 8, y: 4 + 8 * 8 });
    expect(big.paths[0].points[1]).toEqual([8 + 128, 8 + 64]);
    const back = resizeMap(big, 32, 32);
    expect(back.terrain[0]).toBe(2);
    expect(back.stamps[0]).toEqual({ x: 4, y: 4 });
  });
});

describe("map sizes, nations and paths", () => {
  it("every size and shape names one grid, and a map's grid finds its names again", () => {
    const seen = new Set<string>();
    for (const size of SIZE_NAMES) for (const shape of SHAPE_NAMES) {
      const { gw, gh } = sizeFor(size, shape);
      expect(gw % 8 === 0 && gh % 8 === 0).toBe(true);
      seen.add(`${gw}x${gh}`);
      expect(namesFor(gw, gh)).toEqual({ size, shape });
    }
    expect(seen.size).toBe(SIZE_NAMES.length * SHAPE_NAMES.length);
    expect(namesFor(384, 240)).toEqual({ size: "Medium", shape: "Landscape" });
    expect(namesFor(100, 100)).toBeNull();
  });

  it("nations take the lowest free number; removing one clears its cells, and stored junk is left out", () => {
    const m = newPaintedMap({ title: "", gw: 32, gh: 32, seed: 1 });
    const a = newNation(m)!;
    m.nations.push(a);
    const b = newNation(m, "Vel")!;
    m.nations.push(b);
    expect([a.id, b.id, b.name]).toEqual([1, 2, "Vel"]);
    m.terrain.fill(1);
    // Land only where asked: the sea's cells keep no nation.
    for (let x = 0; x < 32; x++) m.terrain[5 * 32 + x] = 0;
    const painted = paintGrid(m.nationGrid, m.gw, m.gh, 10, 8, 4, b.id, (i) => m.terrain[i] !== 0);
    expect(painted.length).toBeGreaterThan(20);
    expect(painted.every(([i, old]) => old === 0 && m.terrain[i] !== 0)).toBe(true);
    expect(m.nationGrid[5 * 32 + 10]).toBe(0);
    const c = nationCentres(m).get(b.id)!;
    expect(Math.round(c.x / 8)).toBe(11);
    const cleared = removeNation(m, b.id);
    expect(cleared.length).toBe(painted.length);
    expect(m.nationGrid.every((v) => v === 0)).toBe(true);
    expect(nationsOf(m).map((n) => n.id)).toEqual([1]);
    expect(newNation(m)!.id).toBe(2);

    m.nations = [null, "x", { id: 0 }, { id: 256 }, { id: 1.5 }, { id: 3, name: 7, color: "red" }, { id: 3, name: "again" }];
    expect(nationsOf(m)).toEqual([{ id: 3, name: "", color: expect.stringMatching(/^#[0-9a-f]{6}$/i) }]);
    m.nations = Array.from({ length: 255 }, (_, i) => ({ id: i + 1, name: "", color: "#000000" }));
    expect(newNation(m)).toBeNull();
  });

  it("paths gather points a few pixels apart, are found near their line, and read back without bad points", () => {
    const pts: [number, number][] = [];
    expect(extendPath(pts, 0, 0)).toBe(true);
    expect(extendPath(pts, 3, 3)).toBe(false);
    expect(extendPath(pts, 100, 0)).toBe(true);
    const paths = [{ kind: "road", points: pts }, { kind: "river", points: [[0, 50], [100, 50]] as [number, number][] }];
    expect(pathNear(paths, 50, 4)).toBe(0);
    expect(pathNear(paths, 50, 46)).toBe(1);
    expect(pathNear(paths, 50, 25)).toBe(-1);
    const m = newPaintedMap({ title: "", gw: 32, gh: 32, seed: 1 });
    const text = JSON.stringify({ ...JSON.parse(writePaintedMapText(m)), paths: [{ kind: "road", points: [[1, 2], "x", [3], [NaN, 1], [5, 6]] }, { points: "no" }] });
    const r = readPaintedMap(text, "T");
    if ("error" in r) throw new Error(r.error);
    expect(r.map.paths).toEqual([{ kind: "road", points: [[1, 2], [5, 6]] }]);
    // A resize moves them with everything else.
    expect(resizeMap(r.map, 48, 32).paths[0].points).toEqual([[65, 2], [69, 6]]);
  });
});

describe("undo", () => {
  it("keeps at most 60 steps and a new step clears redo", () => {
    const h = new UndoHistory();
    let v = 0;
    for (let i = 0; i < 70; i++) h.push({ undo: () => v--, redo: () => v++ });
    expect(h.size).toBe(UNDO_STEPS);
    while (h.undo());
    expect(v).toBe(-60);
    expect(h.redo()).toBe(true);
    h.push({ undo: () => undefined, redo: () => undefined });
    expect(h.canRedo).toBe(false);
  });
});

describe("painted map saving", () => {
  afterEach(() => vi.useRealTimers());
  const setup = (failLayer: { marks: number }) => {
    const calls: string[] = [];
    const states: MapSaveState[] = [];
    const saver = new MapSaver({
      text: () => "doc",
      raster: async (l) => new Uint8Array([l.length]),
      writeMap: async (t) => void calls.push(`map:${t}`),
      writeRaster: async (l) => {
        if (l === "marks" && failLayer.marks-- > 0) throw new Error("disk full");
        calls.push(`raster:${l}`);
      },
      snapshot: async () => void calls.push("snapshot"),
      onState: (s) => states.push(s),
    });
    return { calls, states, saver };
  };

  it("saves 90 s after the last change: rasters first, then the document", async () => {
    vi.useFakeTimers();
    const { calls, states, saver } = setup({ marks: 0 });
    saver.change("marks");
    await vi.advanceTimersByTimeAsync(MAP_SAVE_MS - 1000);
    saver.change();
    await vi.advanceTimersByTimeAsync(MAP_SAVE_MS - 1000);
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls).toEqual(["raster:marks", "map:doc"]);
    expect(states.slice(-2)).toEqual(["saving", "saved"]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls).toContain("snapshot");
  });

  it("a raster layer whose write failed is written again at the next save", async () => {
    const { calls, saver } = setup({ marks: 1 });
    saver.change("marks");
    saver.change("features");
    expect(await saver.save()).toBe(false);
    expect(calls).toEqual(["raster:features", "map:doc"]);
    expect(saver.dirtyLayers).toEqual(["marks"]);
    expect(await saver.save()).toBe(true);
    expect(calls).toEqual(["raster:features", "map:doc", "raster:marks", "map:doc"]);
    expect(saver.pending).toBe(false);
    saver.dispose();
  });
});

describe("terrain layers", () => {
  const island = () => {
    const w = 40, h = 30;
    const terrain = new Uint8Array(w * h);
    for (let y = 8; y < 22; y++) for (let x = 10; x < 30; x++) terrain[y * w + x] = x < 20 ? 4 : 1;
    return { w, h, terrain };
  };

  it("traces one closed coast around an island, and none for open sea", () => {
    const { w, h, terrain } = island();
    const out = buildTerrain({ id: 1, gw: w, gh: h, theme: "fantasy", terrain, styleGrid: new Uint8Array(w * h), avail: [], marks: true, marksOnly: false });
    expect(out.hasLand).toBe(true);
    expect(out.landLoops).toHaveLength(1);
    const xs = out.landLoops[0].map((p) => p[0]);
    expect(Math.min(...xs)).toBeGreaterThan(60);
    expect(Math.max(...xs)).toBeLessThan(250);
    // Mountains take the plains' colour for the ground; marks fall only on mountains away from the coast.
    expect(out.ground[15 * w + 15]).toBe(1);
    expect(out.glyphs.length).toBeGreaterThan(10);
    expect(out.glyphs.every((g) => g.kind === 4 && g.x >= 11 * 8 && g.x < 20 * 8)).toBe(true);
    const sea = buildTerrain({ id: 2, gw: w, gh: h, theme: "paper", terrain: new Uint8Array(w * h), styleGrid: new Uint8Array(w * h), avail: [], marks: true, marksOnly: false });
    expect([sea.hasLand, sea.landLoops.length, sea.glyphs.length, sea.biomeLoops.length]).toEqual([false, 0, 0, 0]);
  });

  it("drops loops shorter than 8 points and is the same for the same grid", () => {
    const f = new Float32Array(9);
    f[4] = 1;
    expect(traceLoops(f, 3, 3, 0.5)).toEqual([]);
    const { w, h, terrain } = island();
    const req = { id: 1, gw: w, gh: h, theme: "atlas" as const, terrain, styleGrid: new Uint8Array(w * h), avail: ["baroque/mountain"], marks: true, marksOnly: false };
    expect(buildTerrain(req)).toEqual(buildTerrain(req));
  });
});

describe("the painted map's frame", () => {
  it.each([
    [3000, 500],
    [100, 20],
    [7, 1],
    [12000, 2000],
    [0, 0.2],
  ])("a map %d miles wide gets a scale bar of %d miles", (miles, bar) => {
    expect(scaleMiles(miles)).toBeCloseTo(bar);
  });

  it("draws only what is switched on", () => {
    const f = { title: "Isles", showTitle: false, border: false, compass: false, scale: false, compassStyle: 0, compassSize: 320, titleFrame: 0, titleSize: 150, font: "default", mapMiles: 3000 };
    expect(frameShown(f)).toBe(false);
    expect(frameShown({ ...f, showTitle: true, title: "  " })).toBe(false);
    for (const on of ["border", "compass", "scale"] as const) expect(frameShown({ ...f, [on]: true })).toBe(true);
  });
});

describe("world-map frame messages", () => {
  const setup = (stored: string | null | Error) => {
    const posted: unknown[] = [];
    const writes: string[] = [];
    const status: string[] = [];
    const b = new WorldMapBridge({
      read: stored instanceof Error ? Promise.reject(stored) : Promise.resolve(stored),
      write: async (t) => void writes.push(t),
      snapshot: async () => undefined,
      image: () => undefined,
      openUrl: () => undefined,
      post: (m) => posted.push(m),
      status: (_s, t) => status.push(t),
      saved: () => undefined,
    });
    return { b, posted, writes, status };
  };

  it("answers ready once with the stored map, and a new map is flushed at once", async () => {
    const { b, posted } = setup(null);
    await b.receive({ type: "tamsu:ready" }, true, true);
    await b.receive({ type: "tamsu:ready" }, true, true);
    expect(posted).toEqual([{ type: "tamsu:load", mapData: null }]);
    await b.receive({ type: "tamsu:generated" }, true, true);
    expect(posted[1]).toEqual({ type: "tamsu:flush-request" });
  });

  it("a stored map that failed to load is never overwritten by that frame", async () => {
    const { b, posted, writes, status } = setup("MAPTEXT");
    await b.receive({ type: "tamsu:ready" }, true, true);
    expect(posted).toEqual([{ type: "tamsu:load", mapData: "MAPTEXT" }]);
    await b.receive({ type: "tamsu:generated" }, true, true);
    expect(status).toContain(LOAD_FAILED_TEXT);
    await b.receive({ type: "tamsu:save", mapData: "RANDOM" }, true, true);
    expect(writes).toEqual([]);
  });

  it("takes messages only from its own frame and the program's own origin", async () => {
    const { b, writes } = setup(new Error("unreadable"));
    await b.receive({ type: "tamsu:save", mapData: "A" }, false, true);
    await b.receive({ type: "tamsu:save", mapData: "B" }, true, false);
    await b.receive({ type: "tamsu:save", mapData: "C" }, true, true);
    expect(writes).toEqual(["C"]);
  });

  it("a flush waits for the frame's save and its write, however late within the limit, and no longer", async () => {
    vi.useFakeTimers();
    try {
      let finish: () => void = () => undefined;
      const written: string[] = [];
      const b = new WorldMapBridge({
        read: Promise.resolve(null),
        write: (t) => new Promise<void>((r) => (finish = () => { written.push(t); r(); })),
        snapshot: async () => undefined,
        image: () => undefined,
        openUrl: () => undefined,
        post: () => undefined,
        status: () => undefined,
        saved: () => undefined,
      });
      let done = false;
      const f = b.flush().then(() => (done = true));
      // The frame answers late (a busy machine), and the write takes a while after that.
      await vi.advanceTimersByTimeAsync(1200);
      expect(done).toBe(false);
      void b.receive({ type: "tamsu:save", mapData: "MAP" }, true, true);
      await vi.advanceTimersByTimeAsync(FLUSH_ANSWER_MS);
      expect(done).toBe(false);
      finish();
      await f;
      expect(written).toEqual(["MAP"]);
      // A frame that never answers holds the flush up only for the limit.
      done = false;
      const g = b.flush().then(() => (done = true));
      await vi.advanceTimersByTimeAsync(FLUSH_ANSWER_MS - 1);
      expect(done).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      await g;
    } finally {
      vi.useRealTimers();
    }
  });

  it("decodes only PNG data addresses", () => {
    expect(dataUrlBytes("data:image/png;base64,AAEC")).toEqual(new Uint8Array([0, 1, 2]));
    expect(dataUrlBytes("data:text/html;base64,AAEC")).toBeNull();
    expect(dataUrlBytes(5)).toBeNull();
  });
});
