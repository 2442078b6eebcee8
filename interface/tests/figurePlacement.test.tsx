// Drawn figures on the block bar: what each button stores on the node, how the page shows it,
// moving a figure, and what exports make of it.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { Editor, type JSONContent } from "@tiptap/core";
import { NodeSelection } from "@tiptap/pm/state";
import { schemaExtensions } from "../src/document/schema";
import { BlockBar } from "../src/features/editor/page/BlockBar";
import { FigureViews } from "../src/features/editor/figures/FigureViews";
import { blockBefore, moveNode } from "../src/features/editor/figures/moveBlock";
import { figureShare } from "../src/features/editor/figures/layout";
import { drawFigure } from "../src/document/figures";
import { figureKey, type FigureArt } from "../src/document/figures/exportArt";
import { buildExportModel } from "../src/features/export/model";
import type { ExportInput } from "../src/features/export/bookBuilder";
import type { Block } from "../src/features/export/blocks";
import { readBookMatter } from "../src/document/bookMatter";
import type { BookManifest } from "../src/bridge/commands";
import { png } from "./exportFixtures";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const CHART = { kind: "bar", grid: [["", "Sales"], ["Q1", "12"], ["Q2", "18"]] };
const SHAPE = { kind: "star", text: "Go" };
const para = (text: string): JSONContent => ({ type: "paragraph", content: [{ type: "text", text }] });

let ed: Editor | null = null;
let root: Root | null = null;
let host: HTMLElement | null = null;

afterEach(() => {
  act(() => root?.unmount());
  ed?.destroy();
  host?.remove();
  ed = root = host = null;
});

function open(content: JSONContent[]): Editor {
  ed = new Editor({ element: document.createElement("div"), extensions: [...schemaExtensions("nonfiction"), FigureViews], content: { type: "doc", content } });
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  act(() => root!.render(<BlockBar editor={ed} readOnly={false} />));
  return ed;
}

/** Picks the first node of a type, as a click on it does. */
function pick(e: Editor, type: string): number {
  let at = -1;
  e.state.doc.descendants((n, pos) => {
    if (at < 0 && n.type.name === type) at = pos;
    return at < 0;
  });
  act(() => {
    e.view.dispatch(e.state.tr.setSelection(NodeSelection.create(e.state.doc, at)));
  });
  return at;
}

const attrsAt = (e: Editor, pos: number) => e.state.doc.nodeAt(pos)!.attrs;
const bar = (id: string) => host!.querySelector<HTMLElement>(`[data-testid=${id}]`);
const click = (id: string) => act(() => bar(id)!.click());
const figureDom = (e: Editor) => e.view.dom.querySelector<HTMLElement>("[data-testid=figure]")!;

describe("the block bar for drawn figures", () => {
  it.each([
    // figure, buttons shown, buttons not shown
    ["chart", ["block-align-left", "block-wrap", "block-free", "block-caption", "block-share"], ["block-over", "block-span"]],
    ["flowchart", ["block-wrap", "block-free", "block-caption"], ["block-over"]],
    ["shape", ["block-wrap", "block-free", "block-over"], ["block-caption"]],
  ])("offers the buttons of a %s", (type, shown, hidden) => {
    const e = open([para("Before."), { type, attrs: { spec: type === "shape" ? SHAPE : null } }, para("After.")]);
    pick(e, type);
    expect(bar("block-bar")!.getAttribute("aria-label")).toBe("Figure");
    for (const id of shown) expect(bar(id), id).not.toBeNull();
    for (const id of hidden) expect(bar(id), id).toBeNull();
  });

  it("names its buttons as the page says them", () => {
    const e = open([para("Before."), { type: "shape", attrs: { spec: SHAPE } }, para("After.")]);
    pick(e, "shape");
    const said = ["block-align-left", "block-align-center", "block-align-right", "block-over"].map((id) => bar(id)!.textContent!.trim());
    expect(said).toEqual(["Keep to the left", "Centre", "Keep to the right", "Over text"]);
  });

  it("stores what each button says, and the page follows", () => {
    const e = open([para("Before."), { type: "shape", attrs: { spec: SHAPE, align: "center" } }, para("After.")]);
    const pos = pick(e, "shape");
    const steps: [string, Record<string, unknown>, Record<string, string | null>][] = [
      // button, stored attributes, the figure's look in the page
      ["block-free", { free: true, fy: 0, over: false, share: 0.5, fx: 0.25 }, { "data-free": "", "data-beside": "left", "data-over": null }],
      ["block-over", { free: true, over: true }, { "data-over": "", "data-beside": null }],
      ["block-over", { free: true, over: false }, { "data-over": null, "data-beside": "left" }],
      ["block-wrap", { wrap: true, align: "left", free: false, fx: 0, fy: 0 }, { "data-beside": "left", "data-free": null }],
      ["block-align-right", { align: "right", wrap: true, free: false }, { "data-beside": "right", "data-align": "right" }],
      ["block-align-center", { align: "center", wrap: false, free: false, over: false, fx: 0, fy: 0, share: 0.5 }, { "data-free": null, "data-beside": null, "data-align": "center" }],
    ];
    for (const [button, stored, look] of steps) {
      click(button);
      expect(attrsAt(e, pos), button).toMatchObject(stored);
      for (const [attr, value] of Object.entries(look)) expect(figureDom(e).getAttribute(attr), `${button} ${attr}`).toBe(value);
      expect(e.state.selection instanceof NodeSelection && e.state.selection.from === pos, `${button} keeps it picked`).toBe(true);
    }
    expect(figureDom(e).style.getPropertyValue("--vn-share")).toBe("0.5");
  });

  it("types a caption onto a chart and sets it across all the columns", () => {
    const e = open([{ type: "columns", attrs: { count: 2 }, content: [para("Left."), { type: "chart", attrs: { spec: CHART } }, para("Right.")] }]);
    const pos = pick(e, "chart");
    const field = bar("block-caption") as HTMLInputElement;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, "Sales by quarter");
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    act(() => field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(attrsAt(e, pos).caption).toBe("Sales by quarter");
    expect(figureDom(e).querySelector(".vn-figure-caption")!.textContent).toBe("Sales by quarter");
    click("block-span");
    expect(attrsAt(e, pos).span).toBe(true);
    expect(figureDom(e).hasAttribute("data-span")).toBe(true);
    click("block-span");
    expect(attrsAt(e, pos).span).toBe(false);
  });

  it.each([
    // attributes, share in the page (the drawing is 640 wide)
    [{}, 1],
    [{ share: 0.3 }, 0.3],
    [{ free: true }, 0.5],
    [{ wrap: true, align: "right" }, 0.5],
    [{ wrap: true, align: "center" }, 1],
  ])("gives a figure with %j the share %d", (attrs, share) => {
    expect(figureShare(attrs, 640)).toBe(share);
  });
});

describe("moving a figure", () => {
  const doc = (): JSONContent[] => [para("One."), { type: "chart", attrs: { spec: CHART, caption: "Sales" } }, para("Two."), para("Three.")];

  it("moves the block before the block under the pointer, keeping its attributes, and picks it", () => {
    const e = open(doc());
    const pos = pick(e, "chart");
    // A place inside "Three." stands for the pointer over it.
    let inThree = -1;
    e.state.doc.descendants((n, p) => {
      if (n.isText && n.text === "Three.") inThree = p + 2;
    });
    const target = blockBefore(e.state, inThree, "chart")!;
    const tr = moveNode(e.state, pos, target, { fx: 0.2 })!;
    e.view.dispatch(tr);
    expect(e.state.doc.toJSON().content.map((n: JSONContent) => n.type + (n.content?.[0]?.text ?? ""))).toEqual(["paragraphOne.", "paragraphTwo.", "chart", "paragraphThree."]);
    const sel = e.state.selection as NodeSelection;
    expect(sel.node.type.name).toBe("chart");
    expect(sel.node.attrs).toMatchObject({ caption: "Sales", fx: 0.2, spec: CHART });
  });

  it("stays in place with new attributes when let go over its own place", () => {
    const e = open(doc());
    const pos = pick(e, "chart");
    const tr = moveNode(e.state, pos, pos, { fy: 40 })!;
    e.view.dispatch(tr);
    expect(e.state.doc.child(1).type.name).toBe("chart");
    expect(e.state.doc.child(1).attrs.fy).toBe(40);
  });

  it("refuses a place the figure cannot stand", () => {
    const e = open([{ type: "chapterTitle", content: [{ type: "text", text: "Title" }] }, para("One."), { type: "chart", attrs: { spec: CHART } }]);
    const pos = pick(e, "chart");
    expect(moveNode(e.state, pos, 0)).toBeNull();
  });
});

describe("placed figures in exports", () => {
  const manifest: BookManifest = { id: "f", title: "Figures", revaro: "", bookType: "nonfiction", structure: [{ id: "c1", title: "One", scenes: [{ id: "s1", title: "" }] }] };
  const exportOf = (content: JSONContent[]): Block[] => {
    const figures = new Map<string, FigureArt | null>();
    for (const [type, spec] of [["chart", CHART], ["shape", SHAPE]] as const) figures.set(figureKey(type, spec), { ...drawFigure(type, spec)!, picture: png() as FigureArt["picture"] });
    const input: ExportInput = { manifest, scenes: new Map([["s1", { type: "doc", content }]]), matter: readBookMatter(null), purpose: "publish", pictures: new Map(), year: 2026, figures };
    return buildExportModel(input).chapters[0].blocks;
  };

  it.each([
    // placement, width share in the export
    [{ share: 0.4, wrap: true, align: "right" }, 0.4],
    [{ free: true, over: true, fx: 0.3, fy: 20, share: 0.4 }, 0.4],
    [{ free: true, fx: 0.5, share: 0.35 }, 0.35],
    [{}, 1],
  ])("sets a chart placed %j centred, not wrapped, at the share %d", (attrs, share) => {
    const [fig] = exportOf([{ type: "chart", attrs: { spec: CHART, ...attrs } }]).filter((b) => b.kind === "image");
    expect(fig).toMatchObject({ kind: "image", align: "center", share });
    expect(fig).not.toHaveProperty("flow");
  });

  it("numbers captioned charts and flowcharts as figures", () => {
    const blocks = exportOf([{ type: "chart", attrs: { spec: CHART, caption: "Sales" } }, { type: "chart", attrs: { spec: CHART } }, { type: "chart", attrs: { spec: CHART, caption: "More" } }]);
    expect(blocks.filter((b) => b.kind === "image").map((b) => b.kind === "image" && [b.caption, b.number])).toEqual([["Sales", "1"], ["", ""], ["More", "2"]]);
  });

  it("breaks the columns around a block set across all of them", () => {
    const kinds = (content: JSONContent[]) => exportOf(content).map((b) => b.kind);
    const inside = (span: boolean): JSONContent[] => [{ type: "columns", attrs: { count: 2 }, content: [para("A."), { type: "chart", attrs: { spec: CHART, span } }, para("B.")] }];
    expect(kinds(inside(false))).toEqual(["columnsStart", "paragraph", "image", "paragraph", "columnsEnd"]);
    expect(kinds(inside(true))).toEqual(["columnsStart", "paragraph", "columnsEnd", "image", "columnsStart", "paragraph", "columnsEnd"]);
    const first: JSONContent[] = [{ type: "columns", attrs: { count: 3 }, content: [{ type: "shape", attrs: { spec: SHAPE, span: true } }, para("A.")] }];
    expect(kinds(first)).toEqual(["image", "columnsStart", "paragraph", "columnsEnd"]);
    const last: JSONContent[] = [{ type: "columns", attrs: { count: 2 }, content: [para("A."), { type: "heading", attrs: { level: 2, span: true }, content: [{ type: "text", text: "Across" }] }] }];
    expect(kinds(last)).toEqual(["columnsStart", "paragraph", "columnsEnd", "heading"]);
  });
});
