import { describe, expect, it } from "vitest";
import { chartData, chartTicks, drawChart, pieParts, readChart, readFigure, tickLabel } from "../src/document/figures/chart";
import { drawFlowchart, readFlowchart, route } from "../src/document/figures/flowchart";
import { drawShape, insertedShapeLayout, readShape } from "../src/document/figures/shape";
import { cutText, exportScale, naturalShare, textWidth } from "../src/document/figures/draw";
import { drawFigure } from "../src/document/figures";

const parse = (svg: string) => new DOMParser().parseFromString(svg, "image/svg+xml");
const texts = (svg: string) => [...parse(svg).querySelectorAll("text")].map((t) => t.textContent);

describe("reading a figure from a cell", () => {
  it.each([
    ["(1,234.5)", -1234.5],
    ["12,5", 12.5],
    ["12%", 12],
    ["n/a", null],
    ["  £1,000,000 ", 1000000],
    ["−7", -7],
    ["$ 3.25", 3.25],
    ["12,500", 12500],
    ["1.2.3", null],
    ["", null],
    ["-", null],
    ["(5)", -5],
    ["€12,50", 12.5],
  ])("%j reads %j", (cell, want) => {
    expect(readFigure(cell)).toBe(want);
  });
});

describe("chart scale", () => {
  it.each([
    [[-3, 47], [-10, 0, 10, 20, 30, 40, 50]],
    [[0, 0], [0, 0.2, 0.4, 0.6, 0.8, 1]],
    [[-4, -1], [-4, -3, -2, -1, 0]],
    [[12, 18, 15, 22], [0, 5, 10, 15, 20, 25]],
    [[0.3], [0, 0.1, 0.2, 0.3]],
  ])("figures %j give ticks %j", (figs, want) => {
    expect(chartTicks(figs)).toEqual(want);
  });

  it.each([
    [0, 50000, "0"],
    [25000, 50000, "25K"],
    [2500000, 5000000, "2.5M"],
    [1234.5, 5000, "1,234.5"],
    [0.125, 1, "0.125"],
  ])("tick %j under top %j reads %j", (v, top, want) => {
    expect(tickLabel(v, top)).toBe(want);
  });
});

describe("reading a chart", () => {
  it("takes defaults for what it cannot read and shapes the grid", () => {
    expect(readChart(null)).toMatchObject({ kind: "bar", values: true, color: "#2a78d6" });
    expect(readChart({ grid: [["x"]] }).grid[0]).toEqual(["", "Sales"]);
    const c = readChart({ kind: "pie", color: "red", values: 0, grid: [["", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J"], "junk", ["x", 1], ["y"]] });
    expect(c.kind).toBe("pie");
    expect(c.color).toBe("#2a78d6");
    expect(c.values).toBe(true);
    expect(c.grid).toHaveLength(3);
    expect(c.grid.every((r) => r.length === 9)).toBe(true);
    expect(c.grid[1]).toEqual(["x", "1", "", "", "", "", "", "", ""]);
    expect(readChart({ grid: Array.from({ length: 300 }, () => ["a", "1"]) }).grid).toHaveLength(101);
  });

  it("names series, keeps typed text and drops series without figures", () => {
    const d = chartData(readChart({ grid: [["", " Alpha ", "", "Words"], [" Q1 ", "1,5", "3", "x"], ["", "", "", ""], ["Q2", "n/a", "4", "y"]] }));
    expect(d.points).toEqual(["Q1", "Q2"]);
    expect(d.series.map((s) => s.name)).toEqual(["Alpha", "Series 2"]);
    expect(d.series[0].figures).toEqual([1.5, null]);
    expect(d.series[0].texts).toEqual(["1,5", "n/a"]);
  });
});

describe("drawing charts", () => {
  it("shows figures only while points × series stays at 24 or fewer", () => {
    const grid = (n: number) => [["", "S"], ...Array.from({ length: n }, (_, i) => [`P${i}`, String(100 + i)])];
    const few = texts(drawChart({ grid: grid(24) }).svg);
    const many = texts(drawChart({ grid: grid(25) }).svg);
    expect(few).toContain("123");
    expect(many).not.toContain("124");
    expect(texts(drawChart({ grid: grid(3), values: false }).svg)).not.toContain("101");
  });

  it("keeps seven pie parts and folds the rest into Other", () => {
    const grid = [["", "S"], ...Array.from({ length: 10 }, (_, i) => [`P${i}`, String(i + 1)])];
    const parts = pieParts(readChart({ kind: "pie", grid }));
    expect(parts.map((p) => p.name)).toEqual(["P3", "P4", "P5", "P6", "P7", "P8", "P9", "Other"]);
    expect(parts[7].value).toBe(6);
    const svg = drawChart({ kind: "pie", grid }).svg;
    expect(texts(svg)).toContain("Other");
    expect(parse(svg).querySelectorAll("path")).toHaveLength(8);
  });

  it.each([
    ["bar", 640, 360],
    ["line", 640, 360],
    ["pie", 640, 340],
  ])("an empty %s chart asks for figures", (kind, w, h) => {
    const d = drawChart({ kind, grid: [["", "S"], ["a", "x"]] });
    expect([d.width, d.height]).toEqual([w, h]);
    expect(texts(d.svg)).toEqual(["Type some figures to draw the chart"]);
  });

  it("writes a legend for several series and colours them in order", () => {
    const svg = drawChart({ grid: [["", "One", "Two"], ["a", "1", "-2"], ["b", "3", "4"]] }).svg;
    const doc = parse(svg);
    expect(texts(svg)).toEqual(expect.arrayContaining(["One", "Two"]));
    const fills = [...doc.querySelectorAll("path")].map((p) => p.getAttribute("fill"));
    expect(fills).toEqual(["#2a78d6", "#2a78d6", "#eb6834", "#eb6834"]);
  });

  it("keeps words from the book as text, never as markup", () => {
    const evil = '<script>alert(1)</script><image href="x"/>';
    for (const svg of [
      drawChart({ grid: [["", evil], [evil, "1"]] }).svg,
      drawChart({ kind: "pie", grid: [["", evil], [evil, "1"]] }).svg,
      drawFlowchart({ boxes: [{ id: "a", text: evil }, { id: "b", text: "x", y: 200 }], arrows: [{ from: "a", to: "b", label: evil }] }).svg,
      drawShape({ text: evil }).svg,
    ]) {
      const doc = parse(svg);
      expect(doc.querySelector("parsererror")).toBeNull();
      expect(doc.querySelectorAll("script, image, foreignObject")).toHaveLength(0);
      expect(texts(svg).join("")).toContain("<script>");
    }
  });
});

describe("flowcharts", () => {
  it("drops arrows to deleted or own boxes and reads the default without boxes", () => {
    const f = readFlowchart({
      boxes: [{ id: "a", text: "A" }, { text: "B" }],
      arrows: [{ from: "a", to: "b1" }, { from: "a", to: "gone" }, { from: "a", to: "a" }, { id: "x", from: "b1", to: "a", label: "No" }],
    });
    expect(f.boxes.map((b) => [b.id, b.shape, b.x, b.y])).toEqual([["a", "step", 0, 0], ["b1", "step", 0, 100]]);
    expect(f.arrows.map((a) => [a.id, a.from, a.to])).toEqual([["a0", "a", "b1"], ["x", "b1", "a"]]);
    const d = readFlowchart({ color: "#ff0000" });
    expect(d.boxes.map((b) => [b.text, b.shape, b.x, b.y])).toEqual([["Start", "end", 10, 0], ["Do the work", "step", 10, 100], ["Finished?", "decision", 0, 200]]);
    expect(d.arrows.map((a) => [a.from, a.to])).toEqual([["b0", "b1"], ["b1", "b2"]]);
    expect(d.color).toBe("#ff0000");
  });

  it.each([
    ["straight down", { x: 0, y: 0 }, { x: 5, y: 100 }, [[90, 50], [90, 100]]],
    ["down and across", { x: 0, y: 0 }, { x: 200, y: 100 }, [[85, 50], [85, 75], [285, 75], [285, 100]]],
    ["straight up", { x: 0, y: 200 }, { x: 0, y: 0 }, [[85, 200], [85, 50]]],
    ["sideways right", { x: 0, y: 0 }, { x: 300, y: 5 }, [[170, 25], [300, 25]]],
    ["sideways left with a step", { x: 300, y: 0 }, { x: 0, y: 30 }, [[300, 25], [235, 25], [235, 55], [170, 55]]],
  ])("routes %s", (_, a, b, want) => {
    expect(route({ ...a, w: 170, h: 50 }, { ...b, w: 170, h: 50 })).toEqual(want);
  });

  it("draws an empty flowchart as its message and pads the picture by 14", () => {
    const empty = drawFlowchart({ boxes: [] });
    expect([empty.width, empty.height]).toEqual([320, 100]);
    expect(texts(empty.svg)).toEqual(["An empty flowchart"]);
    const one = drawFlowchart({ boxes: [{ id: "a", text: "Hi", x: 0, y: 0 }] });
    expect([one.width, one.height]).toEqual([170 + 28, 50 + 28]);
  });
});

describe("shapes", () => {
  it.each([
    [{ kind: "nope" }, { kind: "rectangle", fill: "#a5d8ff", stroke: "#1d5fbf", strokeWidth: 2, ratio: 0.6 }],
    [{ kind: "arrow", fill: "#ffffff" }, { fill: null, stroke: "#14181f", strokeWidth: 4 }],
    [{ kind: "ellipse", fill: null, stroke: null }, { fill: null, stroke: null, ratio: 0.85 }],
    [{ kind: "blockArrow", strokeWidth: 99, ratio: -1, rotate: 400 }, { strokeWidth: 24, ratio: 0.08, rotate: 180 }],
    [{ kind: "star", text: "x".repeat(500), textSize: 2 }, { ratio: 0.85, textSize: 8 }],
  ])("reads %j", (raw, want) => {
    const s = readShape(raw);
    expect(s).toMatchObject(want);
    expect(s.text.length).toBeLessThanOrEqual(400);
  });

  it.each([
    [{}, 260 + 8, 156 + 8],
    [{ kind: "line" }, 260 + 12, 4 + 12],
    [{ kind: "arrow" }, 260 + 12, 14 + 12],
    [{ kind: "rectangle", rotate: 90, stroke: null }, 156 + 4, 260 + 4],
  ])("sizes %j to %d × %d", (raw, w, h) => {
    const d = drawShape(raw);
    expect(d.width).toBeCloseTo(w, 1);
    expect(d.height).toBeCloseTo(h, 1);
  });

  it("floats lines over the text at the top level only", () => {
    expect(insertedShapeLayout("arrow", true)).toEqual({ free: true, over: true, fx: 0.3, share: 0.4, fy: 0 });
    expect(insertedShapeLayout("arrow", false)).toEqual({ align: "center" });
    expect(insertedShapeLayout("star", true)).toEqual({ align: "center" });
  });
});

describe("shared drawing rules", () => {
  it("estimates and cuts text, and scales figures for export", () => {
    expect(textWidth("iW1a", 10)).toBeCloseTo(2.8 + 8.5 + 5.6 + 5.2);
    expect(cutText("A long name here", 40, 10).endsWith("…")).toBe(true);
    expect(textWidth(cutText("A long name here", 40, 10), 10)).toBeLessThanOrEqual(40);
    expect(naturalShare(320)).toBe(0.5);
    expect(naturalShare(900)).toBe(1);
    expect(exportScale(640, 360)).toBe(3);
    expect(exportScale(1200, 400)).toBe(2);
    expect(exportScale(5000, 100)).toBe(1);
    expect(drawFigure("chart", "{not json")).not.toBeNull();
  });
});

describe("the flowchart editor's changes", async () => {
  const { addBox, connect, deleteBox, rounded } = await import("../src/features/editor/figures/flowEdit");
  const base = () => readFlowchart({ boxes: [{ id: "a", text: "A", x: 0, y: 0 }, { id: "b", text: "B", x: 0, y: 100 }], arrows: [{ from: "a", to: "b" }] });

  it.each([
    ["under the lowest box when none is picked", null, "step", { x: 0, y: 196, text: "Step" }, "b"],
    ["beside a box already there", "a", "decision", { x: 210, y: 96, text: "Question?" }, "a"],
    ["a start or end", "b", "end", { x: 0, y: 196, text: "End" }, "b"],
  ] as const)("adds a box %s", (_, picked, shape, want, from) => {
    const r = addBox(base(), shape, picked);
    const box = r.design.boxes.find((b) => b.id === r.id)!;
    expect(box).toMatchObject({ ...want, shape });
    expect(r.design.arrows.at(-1)).toMatchObject({ from, to: r.id });
  });

  it("joins boxes once, never to themselves, and deletes a box with its arrows", () => {
    const s = base();
    expect(connect(s, "a", "a")).toBe(s);
    expect(connect(s, "a", "b")).toBe(s);
    expect(connect(s, "b", "a").arrows.map((a) => [a.from, a.to])).toEqual([["a", "b"], ["b", "a"]]);
    expect(deleteBox(connect(s, "b", "a"), "a")).toMatchObject({ boxes: [{ id: "b" }], arrows: [] });
    expect(rounded({ ...s, boxes: [{ ...s.boxes[0], x: 10.6, y: -0.4 }] }).boxes[0]).toMatchObject({ x: 11, y: -0 });
  });
});
