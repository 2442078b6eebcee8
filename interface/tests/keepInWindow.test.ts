// Pop-overs are moved inside the window: the shift each edge needs, with the margin.
import { describe, expect, it } from "vitest";
import { shiftIntoWindow } from "../src/shared/keepInWindow";

describe("shiftIntoWindow", () => {
  it.each([
    ["inside already", { left: 100, top: 50, right: 400, bottom: 300 }, { dx: 0, dy: 0 }],
    ["past the left edge (a panel aligned right to a button near the left)", { left: -96, top: 40, right: 204, bottom: 340 }, { dx: 104, dy: 0 }],
    ["past the right and bottom edges", { left: 600, top: 500, right: 900, bottom: 700 }, { dx: -108, dy: -108 }],
    ["wider than the window: its left edge stays in", { left: -50, top: 10, right: 850, bottom: 100 }, { dx: 58, dy: 0 }],
    ["touching the margin is inside", { left: 8, top: 8, right: 792, bottom: 592 }, { dx: 0, dy: 0 }],
  ])("%s", (_, box, shift) => {
    expect(shiftIntoWindow(box, 800, 600)).toEqual(shift);
  });
});
