import { describe, expect, it } from "vitest";
import { clampCrop, dragCrop, isPlain, mirror, outputType, plainRecord, quarterTurn, readEdit, rescaledShare, resultSizes, type EditRecord } from "../src/features/editor/figures/adjust/record";

const rec = (p: Partial<EditRecord> = {}): EditRecord => ({ ...plainRecord("manuscript/a.jpg"), ...p });

describe("the adjustment record", () => {
  it.each([
    [null, null],
    [{ turn: 90 }, null],
    [{ source: "" }, null],
    [{ source: "a.png", turn: 45, border: 7, tilt: 90, radius: -3, borderColor: "red", width: 2e6, crop: { x: 0.99, y: -1, w: 0.01, h: 2 } }, { source: "a.png", turn: 0, border: 0, tilt: 45, radius: 0, borderColor: "#ffffff", width: 100000, crop: { x: 0.95, y: 0, w: 0.05, h: 1 } }],
    [{ source: "a.png", turn: 270, flip: true, shadow: true, border: 2 }, { turn: 270, flip: true, shadow: true, border: 2 }],
  ])("%j reads as %j", (raw, want) => {
    const r = readEdit(raw);
    if (want === null) expect(r).toBeNull();
    else expect(r).toMatchObject(want);
  });

  it.each([
    [rec(), true],
    [rec({ turn: 90 }), false],
    [rec({ flip: true }), false],
    [rec({ crop: { x: 0, y: 0, w: 0.5, h: 1 } }), false],
    [rec({ tilt: 3 }), false],
    [rec({ border: 1 }), false],
    [rec({ radius: 10 }), false],
    [rec({ shadow: true }), false],
    [rec({ borderColor: "#000000", width: 640 }), true],
  ])("plain: %j → %j", (r, want) => {
    expect(isPlain(r)).toBe(want);
  });

  it("turns the frame with the picture, swapping the senses when mirrored", () => {
    const start = rec({ crop: { x: 0.1, y: 0.2, w: 0.3, h: 0.4 } });
    const right = quarterTurn(start, 1);
    expect(right.turn).toBe(90);
    expect(right.crop).toEqual({ x: 0.4, y: 0.1, w: 0.4, h: 0.3 });
    expect(quarterTurn(right, -1)).toEqual(start);
    const mirrored = mirror(start);
    expect(mirrored.crop.x).toBeCloseTo(0.6);
    expect(quarterTurn(mirrored, 1).turn).toBe(270);
    const four = [1, 1, 1, 1].reduce((r) => quarterTurn(r, 1), start);
    expect(four.turn).toBe(0);
    expect(four.crop.x).toBeCloseTo(0.1);
    expect(four.crop.h).toBeCloseTo(0.4);
  });

  it.each([
    ["se", 0.5, 0.5, { x: 0.2, y: 0.2, w: 0.8, h: 0.8 }],
    ["nw", -0.5, -0.5, { x: 0, y: 0, w: 0.8, h: 0.8 }],
    ["e", -1, 0, { x: 0.2, y: 0.2, w: 0.05, h: 0.6 }],
    ["n", 0, 1, { x: 0.2, y: 0.75, w: 0.6, h: 0.05 }],
    ["move", 0.5, -0.5, { x: 0.4, y: 0, w: 0.6, h: 0.6 }],
  ] as const)("dragging %s by %d, %d", (handle, dx, dy, want) => {
    const got = dragCrop({ x: 0.2, y: 0.2, w: 0.6, h: 0.6 }, handle, dx, dy);
    for (const k of ["x", "y", "w", "h"] as const) expect(got[k]).toBeCloseTo(want[k]);
  });

  it.each([
    [rec(), "jpg"],
    [rec({ source: "manuscript/a.JPEG", border: 3 }), "jpg"],
    [rec({ radius: 5 }), "png"],
    [rec({ shadow: true }), "png"],
    [rec({ tilt: -2 }), "png"],
    [rec({ source: "manuscript/a.png" }), "png"],
    [rec({ source: "manuscript/a.webp" }), "png"],
  ])("stores %j as %s", (r, want) => {
    expect(outputType(r)).toBe(want);
  });

  it.each([
    [0.5, 1000, 500, 0.25],
    [0.5, 1000, 1001, 0.5],
    [0.9, 100, 300, 1],
    [0.1, 1000, 100, 0.05],
    [null, 1000, 500, null],
    [0.333, 900, 1000, 0.37],
  ])("share %j from %d to %d px is %j", (share, before, after, want) => {
    expect(rescaledShare(share, before, after)).toBe(want);
  });

  it("sizes the border, corners and shadow from the cropped part", () => {
    const s = resultSizes(4800, 2400, rec({ border: 3, radius: 50, shadow: true }));
    expect(s.scale).toBe(0.5);
    expect(s.border).toBeCloseTo(72);
    expect(s.radius).toBeCloseTo(0.5 * (1200 + 144));
    expect(s.margin).toBeCloseTo(0.035 * (2400 + 144));
    expect(resultSizes(50, 20, rec({ border: 1 })).border).toBe(1);
    expect(clampCrop(undefined)).toEqual({ x: 0, y: 0, w: 1, h: 1 });
  });
});
