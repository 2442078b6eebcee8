// Where the canvas's minimap draws its fixed frame and the view's outline, and how far the grid's
// layer slides for a pan: what lets a pan move the outline and the layer without painting marks.
import { describe, expect, it } from "vitest";
import { minimapFrame, viewInFrame } from "../src/features/canvas/minimapGeometry";
import { tileShift } from "../src/features/canvas/gridGeometry";

describe("the minimap's frame", () => {
  it("holds every card with room around them, centred, at the minimap's shape", () => {
    const cards = { x: 0, y: 0, width: 5000, height: 2000 };
    const f = minimapFrame(cards, 200, 150);
    expect(f.width / f.height).toBeCloseTo(200 / 150, 6);
    expect(f.x).toBeLessThan(cards.x);
    expect(f.y).toBeLessThan(cards.y);
    expect(f.x + f.width).toBeGreaterThan(cards.x + cards.width);
    expect(f.y + f.height).toBeGreaterThan(cards.y + cards.height);
    // Centred: as much room on the left as on the right, above as below.
    expect(cards.x - f.x).toBeCloseTo(f.x + f.width - (cards.x + cards.width), 6);
    expect(cards.y - f.y).toBeCloseTo(f.y + f.height - (cards.y + cards.height), 6);
    expect(f.scale).toBeCloseTo(f.width / 200, 6);
  });

  it.each([null, { x: 40, y: 40, width: 0, height: 0 }])("has a size of its own with no cards (%o)", (cards) => {
    const f = minimapFrame(cards, 200, 150);
    expect(f.width).toBeGreaterThan(0);
    expect(f.height).toBeGreaterThan(0);
    expect(Number.isFinite(f.scale) && f.scale > 0).toBe(true);
  });
});

describe("the view's outline", () => {
  const f = minimapFrame({ x: 0, y: 0, width: 4800, height: 2400 }, 200, 150);

  it.each([
    [[0, 0, 1], 800, 600],
    [[420, 20, 0.6], 800, 600],
    [[-1500, -300, 2], 1024, 700],
  ] as const)("is the pane's canvas area at transform %o", (t, w, h) => {
    const r = viewInFrame(f, t, w, h);
    // Back from minimap pixels to the canvas: the pane's corner and size at that zoom.
    expect(f.x + r.x * f.scale).toBeCloseTo(-t[0] / t[2], 6);
    expect(f.y + r.y * f.scale).toBeCloseTo(-t[1] / t[2], 6);
    expect(r.width * f.scale).toBeCloseTo(w / t[2], 6);
    expect(r.height * f.scale).toBeCloseTo(h / t[2], 6);
  });

  it("moves with a pan and keeps its size, the frame unchanged", () => {
    const a = viewInFrame(f, [0, 0, 1], 800, 600);
    const b = viewInFrame(f, [-240, -90, 1], 800, 600);
    expect(b.x - a.x).toBeCloseTo(240 / f.scale, 6);
    expect(b.y - a.y).toBeCloseTo(90 / f.scale, 6);
    expect([b.width, b.height]).toEqual([a.width, a.height]);
  });
});

describe("the grid's layer", () => {
  it.each([
    [0, 20, -20],
    [5, 20, -15],
    [20, 20, -20],
    [-5, 20, -5],
    [-45, 20, -5],
    [1234.5, 12, -1.5],
  ])("for a pan of %d with tiles of %d sits at %d, within one tile", (t, tile, at) => {
    expect(tileShift(t, tile)).toBeCloseTo(at, 9);
    // The same lines as the pan itself would put them: the shift differs from the pan by whole tiles.
    expect(Math.abs(((t - tileShift(t, tile)) / tile) % 1)).toBeLessThan(1e-9);
  });
});
