// The relationship map's own drawing: one path for every line, arrowheads for directed bonds,
// and the line a click picks.
import { describe, expect, it } from "vitest";
import { NODE_SIZE, lineNear, linePaths, type MapLine } from "../src/features/characters/RelationshipMap";

const at = new Map([
  ["a", { x: 0, y: 0 }],
  ["b", { x: 100, y: 0 }],
  ["c", { x: 0, y: 100 }],
]);
const line = (id: string, a: string, b: string, directed = false): MapLine => ({ id, a, b, words: id, directed });

describe("relationship map drawing", () => {
  it("draws a segment per line whose characters are placed, and an arrowhead per directed one", () => {
    const p = linePaths([line("ab", "a", "b"), line("ac", "a", "c", true), line("ax", "a", "gone")], at);
    expect(p.drawn).toBe(2);
    expect(p.lines).toBe(`M0 0L100 0M0 0L0 ${100 - (NODE_SIZE.h / 2 + 4)}`);
    expect(p.arrows.match(/Z/g)?.length).toBe(1);
    expect(linePaths([], at)).toEqual({ lines: "", arrows: "", drawn: 0 });
  });

  it.each([
    [{ x: 50, y: 3 }, "ab"],
    [{ x: 4, y: 60 }, "ac"],
    [{ x: 50, y: 50 }, null],
    [{ x: 130, y: 0 }, null],
  ])("a click at %j picks %s", (p, want) => {
    expect(lineNear([line("ab", "a", "b"), line("ac", "a", "c")], at, p, 8)).toBe(want);
  });
});
