// The table of node kinds is the one list of drawn figures: the figure drawing and the block bar
// read it, and a drawn figure is always numbered as a figure.
import { describe, expect, it } from "vitest";
import { DRAWN_TYPES, FIGURE_TYPES, NODE_KINDS } from "../src/shared/nodeKinds";
import { isFigureType } from "../src/document/figures";

describe("drawn figures", () => {
  it("are the chart, the flowchart and the shape, each numbered as a figure and drawable", () => {
    expect([...DRAWN_TYPES]).toEqual(["chart", "flowchart", "shape"]);
    for (const t of DRAWN_TYPES) {
      expect([t, FIGURE_TYPES.has(t), isFigureType(t)]).toEqual([t, true, true]);
    }
    expect(Object.keys(NODE_KINDS).filter((t) => !DRAWN_TYPES.has(t)).map(isFigureType)).toEqual(Object.keys(NODE_KINDS).filter((t) => !DRAWN_TYPES.has(t)).map(() => false));
    expect([isFigureType("toString"), isFigureType(undefined), isFigureType("image")]).toEqual([false, false, false]);
  });
});
