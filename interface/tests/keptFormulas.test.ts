// Formulas kept between runs come back only as the typesetter's own SVG.
import { describe, expect, it } from "vitest";
import { checkKept, KEPT_VERSION } from "../src/document/equations/keptFormulas";

const SVG = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 -750 1000 1000"><g><path d="M1 2L3 4"></path></g></svg>';
const good = { v: KEPT_VERSION, svg: SVG, widthEm: 1.2, heightEm: 0.9, depthEm: 0.1 };

describe("kept formulas", () => {
  it("takes a record as it was kept", () => {
    expect(checkKept(good)).toEqual({ svg: SVG, widthEm: 1.2, heightEm: 0.9, depthEm: 0.1 });
  });

  it.each([
    ["another typesetter's version", { ...good, v: "mathjax-2" }],
    ["a script", { ...good, svg: SVG.replace("<g>", "<script>alert(1)</script><g>") }],
    ["a handler", { ...good, svg: SVG.replace("<g>", '<g onload="alert(1)">') }],
    ["a link", { ...good, svg: SVG.replace("<g>", '<a href="https://example.com"><g>') }],
    ["a foreign object", { ...good, svg: SVG.replace("<g>", "<foreignObject><div></div></foreignObject><g>") }],
    ["markup that is not a picture", { ...good, svg: "<img src=x>" }],
    ["a cut-off picture", { ...good, svg: SVG.slice(0, -3) }],
    ["a size that is no number", { ...good, widthEm: "1" }],
    ["a negative depth", { ...good, depthEm: -1 }],
    ["nothing", null],
  ])("refuses %s", (_, record) => {
    expect(checkKept(record)).toBeNull();
  });
});
