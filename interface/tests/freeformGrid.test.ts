// The canvas grid drawn out shape by shape: lines, crosses and dots where the library's tiled
// pattern puts them, lying on the canvas's own grid at any pan and zoom, and covering the pane.
import { describe, expect, it } from "vitest";
import { CROSS_SIZE, gridPath, layerSize, tileShift } from "../src/features/canvas/gridGeometry";

// The path's moves ("M x y") and what follows each, as numbers.
function pieces(d: string) {
  return [...d.matchAll(/M([-\d.]+) ([-\d.]+)([VHa])([-\d.]+)/g)].map((m) => ({ x: +m[1], y: +m[2], op: m[3], to: +m[4] }));
}
const isMultiple = (v: number, of: number) => Math.abs(v / of - Math.round(v / of)) < 1e-3;

describe("the grid's shapes", () => {
  it.each([
    [20, 1],
    [20, 0.6],
    [20, 0.5],
    [20, 1.083],
    [20, 2],
  ])("lines of gap %d at zoom %d: one every tile, each across the whole layer", (gap, zoom) => {
    const tile = gap * zoom;
    const { width, height } = layerSize(508, 420, tile);
    const p = pieces(gridPath("lines", gap, zoom, width, height));
    const v = p.filter((s) => s.op === "V");
    const h = p.filter((s) => s.op === "H");
    expect(v.length).toBe(Math.ceil(width / tile) + 1);
    expect(h.length).toBe(Math.ceil(height / tile) + 1);
    v.forEach((s, i) => {
      expect(s.x).toBeCloseTo(i * tile, 1);
      expect([s.y, s.to]).toEqual([0, Math.round(height * 100) / 100]);
    });
    h.forEach((s, j) => expect(s.y).toBeCloseTo(j * tile, 1));
    // Past the layer's far side, so a layer slid by up to a tile still covers the pane.
    expect(v[v.length - 1].x).toBeGreaterThanOrEqual(width - 0.01);
  });

  it("puts crosses on the tile's corners, their arms as long as the library's", () => {
    const zoom = 0.8;
    const p = pieces(gridPath("cross", 20, zoom, 100, 60));
    const arm = (CROSS_SIZE * zoom) / 2;
    const vertical = p.filter((s) => s.op === "V");
    expect(vertical.length).toBe((Math.ceil(100 / 16) + 1) * (Math.ceil(60 / 16) + 1));
    for (const s of vertical) {
      expect(isMultiple(s.x, 16)).toBe(true);
      expect(isMultiple(s.y + arm, 16)).toBe(true);
      expect(s.to - s.y).toBeCloseTo(2 * arm, 1);
    }
  });

  it("puts dots where the pattern's tile holds them: half a tile less their radius before each corner", () => {
    const zoom = 1.5;
    const tile = 30;
    const p = pieces(gridPath("dots", 20, zoom, 90, 60));
    expect(p.length).toBe(4 * 3);
    for (const s of p) {
      // The move starts at the dot's left side; its centre is a radius to the right.
      const cx = s.x + zoom / 2;
      expect(isMultiple(cx - (zoom - tile) / 2, tile)).toBe(true);
      expect(isMultiple(s.y - (zoom - tile) / 2, tile)).toBe(true);
      expect(s.op).toBe("a");
      expect(s.to).toBeCloseTo(zoom / 2, 2);
    }
  });

  it.each([
    [0, 0.6, 508, 420],
    [1, 0, 508, 420],
    [1, 1, 0, 420],
    [1, 1, 508, Number.NaN],
  ])("draws nothing for a gap of %d, zoom %d, layer %d×%d", (gap, zoom, w, h) => {
    expect(gridPath("lines", gap, zoom, w, h)).toBe("");
  });

  it.each([
    [420, 0.6],
    [-1337.25, 0.731],
    [0, 1],
    [77.5, 1.9],
  ])("lies on the canvas's own grid after a pan of %d at zoom %d", (pan, zoom) => {
    const gap = 20;
    const tile = gap * zoom;
    const { width, height } = layerSize(508, 420, tile);
    const shift = tileShift(pan, tile);
    for (const s of pieces(gridPath("lines", gap, zoom, width, height)).filter((q) => q.op === "V")) {
      // A line on the screen at shift + x is at canvas x (screen - pan) / zoom: a multiple of the gap.
      expect(isMultiple((shift + s.x - pan) / zoom, gap)).toBe(true);
    }
    // And the slid layer covers the pane from its left side to its right.
    expect(shift).toBeLessThanOrEqual(0);
    expect(shift + width).toBeGreaterThanOrEqual(508);
  });
});
