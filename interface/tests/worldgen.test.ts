// The world-map generator: one world per seed, a plausible one, and its text reads back the same.
import { describe, expect, it } from "vitest";
import { BIOMES, SEA_LEVEL, generateWorld, moveTown, paintHeight, renameTown } from "../src/worldgen/generate";
import { HEADER, readWorld, worldText } from "../src/worldgen/format";

const small = { width: 600, height: 400, cells: 2500 };

describe("world generator", () => {
  it("makes the same world from the same seed, and another from another seed", () => {
    const a = generateWorld({ seed: 42, ...small });
    const b = generateWorld({ seed: 42, ...small });
    expect(worldText(a)).toBe(worldText(b));
    expect(worldText(generateWorld({ seed: 43, ...small }))).not.toBe(worldText(a));
  });

  it.each([1, 7, 123456789])("seed %d gives land and sea, towns on land, regions and rivers", (seed) => {
    const w = generateWorld({ seed, ...small });
    const land = w.water.filter((x) => x === 0).length;
    expect(land / w.water.length).toBeGreaterThan(0.15);
    expect(land / w.water.length).toBeLessThan(0.85);
    expect(w.towns.length).toBeGreaterThanOrEqual(12);
    expect(w.towns.length).toBeLessThanOrEqual(40);
    for (const t of w.towns) expect(w.water[t.cell]).toBe(0);
    expect(new Set(w.towns.map((t) => t.name)).size).toBeGreaterThan(w.towns.length * 0.8);
    expect(w.regions.length).toBeGreaterThanOrEqual(4);
    expect(w.rivers.length).toBeGreaterThan(0);
    // Cells touching the map's edge are sea; every biome id is known.
    for (let i = 0; i < w.heights.length; i++) if (w.points[2 * i] < 5) expect(w.water[i]).toBe(1);
    expect(Math.max(...w.biome)).toBeLessThan(BIOMES.length);
  });

  it("its text reads back to the same map, after edits too", () => {
    let w = generateWorld({ seed: 99, ...small });
    w = paintHeight(w, 300, 200, 60, 0.2);
    w = renameTown(w, w.towns[0].id, "Ostmere");
    w = moveTown(w, w.towns[1].id, w.towns[1].x + 5, w.towns[1].y);
    const text = worldText(w);
    expect(text.startsWith(`${HEADER}\r\n1\r\n`)).toBe(true);
    const back = readWorld(text);
    expect(worldText(back)).toBe(text);
    expect(Array.from(back.water)).toEqual(Array.from(w.water));
    expect(back.towns[0].name).toBe("Ostmere");
  });

  it("painting height raises land around the point", () => {
    const w = generateWorld({ seed: 5, ...small });
    const i = w.delaunay.find(300, 200);
    const up = paintHeight(w, 300, 200, 50, 0.3);
    expect(up.heights[i]).toBeGreaterThan(w.heights[i]);
    expect(up.heights[i] > SEA_LEVEL || up.heights[i] === 1).toBe(true);
  });

  it("refuses text that is not such a map", () => {
    for (const bad of ["", "hello", `${HEADER}\r\n2\r\n{}`, `${HEADER}\r\n1\r\n{"seed":1,"width":600,"height":400,"cells":2500,"heights":"AAAA"}`, `${HEADER}\r\n1\r\n{"seed":1,"width":1e9,"height":400,"cells":2500}`])
      expect(() => readWorld(bad)).toThrow();
  });
});
