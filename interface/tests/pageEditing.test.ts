// Editing on the writing page: indent steps outside lists, decimal cells padded per column as the
// exports pad them (and Markdown's decimal columns), in a real editor with the book's schema, and
// where a dropped free block is stored (the drag itself is tried in the real window).
import { afterEach, describe, expect, it } from "vitest";
import { Editor, type Content, type JSONContent } from "@tiptap/core";
import { UndoRedo } from "@tiptap/extensions";
import { schemaExtensions } from "../src/document/schema";
import { PageViews } from "../src/features/editor/page/pageExtension";
import { columnPads, decimalTail } from "../src/document/page/table";
import { dropAt, readPlacement } from "../src/document/page/placement";
import { toolsFor } from "../src/features/editor/tools";
import type { ToolContext } from "../src/features/editor/toolTypes";
import { buildExportModel } from "../src/features/export/model";
import { buildMarkdownText } from "../src/features/export/markdown";
import { pageBook } from "./pageFixtures";

let ed: Editor | null = null;
afterEach(() => {
  ed?.destroy();
  ed = null;
});
const make = (content: Content) => {
  ed = new Editor({ element: document.createElement("div"), extensions: [...schemaExtensions("nonfiction"), PageViews.configure({ pictureUrl: () => null }), UndoRedo], content });
  return ed;
};
const ctxOf = (e: Editor): ToolContext => ({ editor: e, kind: "nonfiction", readOnly: false, openHistory: () => undefined, openPicker: () => undefined, openPage: () => undefined });
const doc = (...content: JSONContent[]): JSONContent => ({ type: "doc", content });
const p = (t: string, attrs?: Record<string, unknown>) => ({ type: "paragraph", ...(attrs ? { attrs } : {}), content: [{ type: "text", text: t }] });
const tool = (id: string) => toolsFor("nonfiction").find((t) => t.id === id)!;

describe("indent and outdent outside lists", () => {
  it("step a paragraph by 36 points from 0 to 8 steps, stored on the paragraph and shown", () => {
    const e = make(doc(p("Words")));
    e.commands.setTextSelection(2);
    const indent = tool("indent");
    const outdent = tool("outdent");
    expect(outdent.can!(ctxOf(e))).toBe(false);
    for (let i = 1; i <= 8; i++) {
      expect(indent.can!(ctxOf(e))).toBe(true);
      indent.run(ctxOf(e));
      expect(e.getJSON().content![0].attrs!.indent).toBe(i);
    }
    expect(indent.can!(ctxOf(e))).toBe(false);
    expect((e.view.dom.querySelector("p") as HTMLElement).style.marginLeft).toBe("288pt");
    outdent.run(ctxOf(e));
    expect(e.getJSON().content![0].attrs!.indent).toBe(7);
    for (let i = 0; i < 7; i++) outdent.run(ctxOf(e));
    // No step is stored as none.
    expect(e.getJSON().content![0].attrs!.indent).toBeNull();
    expect(outdent.can!(ctxOf(e))).toBe(false);
  });

  it("move every paragraph and heading of the selection, and undo as one step", () => {
    const e = make(doc(p("One"), { type: "heading", attrs: { level: 2 }, content: [{ type: "text", text: "Two" }] }, p("Three", { indent: 3 })));
    e.commands.setTextSelection({ from: 2, to: e.state.doc.content.size - 2 });
    tool("indent").run(ctxOf(e));
    expect(e.getJSON().content!.map((n) => n.attrs!.indent)).toEqual([1, 1, 4]);
    e.commands.undo();
    expect(e.getJSON().content!.map((n) => n.attrs!.indent ?? null)).toEqual([null, null, 3]);
  });

  it("inside a list, indent and outdent still move the item, never the indent step", () => {
    const item = (t: string) => ({ type: "listItem", content: [p(t)] });
    const e = make(doc({ type: "bulletList", content: [item("First"), item("Second")] }));
    e.commands.setTextSelection(e.state.doc.content.size - 4);
    tool("indent").run(ctxOf(e));
    const list: JSONContent = e.getJSON().content![0];
    expect(list.content).toHaveLength(1);
    expect((list.content![0] as JSONContent).content![1].type).toBe("bulletList");
    let stepped = false;
    e.state.doc.descendants((n) => {
      if (n.type.name === "paragraph" && n.attrs.indent) stepped = true;
    });
    expect(stepped).toBe(false);
  });

  it("reaches every export as 36 points a step", () => {
    const input = pageBook();
    input.scenes.set("s1", { type: "doc", content: [p("Stepped in", { indent: 3 })] });
    const b = buildExportModel(input).chapters[0].blocks[0];
    expect(b).toMatchObject({ kind: "paragraph", shape: { indentPt: 108 } });
  });
});

const cell = (t: string, decimal = true, colspan = 1): JSONContent => ({ type: "tableCell", attrs: { decimal, colspan }, content: [p(t)] });
const row = (...cells: JSONContent[]): JSONContent => ({ type: "tableRow", content: cells });

describe("decimal cells", () => {
  it.each([
    ["12.5", 0.75],
    ["1,25", 1.25],
    ["(3)", 0.33],
    ["12%", 0.83],
    ["4.250 kg", 3],
    ["7", 0],
  ])("%s has a tail of %s em", (text, tail) => {
    expect(decimalTail(text)).toBeCloseTo(tail, 2);
  });

  it("pad per column, spans counted", () => {
    const a = { span: 1, tail: 1 };
    const b = { span: 2, tail: 0.5 };
    const c = { span: 1, tail: 0 };
    const d = { span: 1, tail: 0.25 };
    const e = { span: 1, tail: undefined };
    // Column 0: a and c; column 2 (after b's span): d.
    const pads = columnPads([[a, e], [c, b, d], [e, e, e]], (x) => x.span, (x) => x.tail);
    expect([pads.get(a), pads.get(c), pads.get(b), pads.get(d), pads.has(e)]).toEqual([0, 1, 0, 0, false]);
  });

  it("stand in the column a cell spanning down from above leaves them, on the page and in the exports", () => {
    // "Region" holds the first column of two rows: "10.5" below "4.25" is in the second column.
    const span = (t: string, rowspan: number): JSONContent => ({ type: "tableCell", attrs: { rowspan }, content: [p(t)] });
    const e = make(doc({ type: "table", content: [row(span("Region", 2), cell("4.25")), row(cell("10.5")), row(cell("Total", false), cell("3"))] }));
    const pads = () => [...e.view.dom.querySelectorAll("td")].map((td) => (td as HTMLElement).style.paddingRight);
    expect(pads()).toEqual(["", "0.4em", "0.9em", "", "1.65em"]);
    const exported = buildExportModel({ ...pageBook(), scenes: new Map([["s1", e.getJSON()]]) }).chapters[0].blocks.find((b) => b.kind === "table");
    expect(exported && exported.kind === "table" && exported.rows.flat().map((c) => c.decimalPad)).toEqual([undefined, 0, 0.5, undefined, 1.25]);
  });

  it("give their widths to the columns they stand in, after cells spanning across and down", () => {
    const sized = (t: string, colwidth: number[], attrs: Record<string, unknown> = {}): JSONContent => ({ type: "tableCell", attrs: { colspan: colwidth.length, colwidth, ...attrs }, content: [p(t)] });
    const plain = (t: string): JSONContent => ({ type: "tableCell", content: [p(t)] });
    const widthsOf = (table: JSONContent) => {
      const input = pageBook();
      input.scenes.set("s1", doc(table));
      const t = buildExportModel(input).chapters[0].blocks.find((b) => b.kind === "table");
      return t && t.kind === "table" ? t.widths.map((w) => Math.round(w * 1000)) : [];
    };
    // A first cell two columns wide: the next cell's width is the third column's.
    expect(widthsOf({ type: "table", content: [row(sized("Both", [100, 100]), sized("Wide", [400])), row(plain("a"), plain("b"), plain("c"))] })).toEqual([167, 167, 667]);
    // A cell two rows high: the second row's only width is the second column's.
    expect(widthsOf({ type: "table", content: [row(sized("High", [100], { rowspan: 2 }), plain("x")), row(sized("Wide", [300]))] })).toEqual([250, 750]);
  });

  it("on the page are padded like the exports, per column, and follow typing", () => {
    const e = make(doc({ type: "table", content: [row(cell("4.25"), cell("12%")), row(cell("10.5"), cell("(3)")), row(cell("3"), cell("plain", false))] }));
    const pads = () => [...e.view.dom.querySelectorAll("td")].map((td) => (td as HTMLElement).style.paddingRight);
    expect(pads()).toEqual(["0.4em", "0.4em", "0.9em", "0.9em", "1.65em", ""]);
    // Typing a longer tail in one cell re-pads its column only.
    let at = 0;
    e.state.doc.descendants((n, pos) => {
      if (n.isText && n.text === "3") at = pos + 1;
    });
    e.commands.insertContentAt(at, ".125");
    expect(pads()).toEqual(["0.9em", "0.4em", "1.4em", "0.9em", "0.4em", ""]);
    const exported = buildExportModel({ ...pageBook(), scenes: new Map([["s1", e.getJSON()]]) }).chapters[0].blocks.find((b) => b.kind === "table");
    expect(exported && exported.kind === "table" && exported.rows.flat().map((c) => c.decimalPad)).toEqual([0.5, 0, 1, 0.5, 0, undefined]);
  });

  // Each change against the same document padded from scratch: only the touched tables are
  // padded again, and attribute-only steps (which move nothing) count as touching.
  const cellAt = (e: Editor, text: string) => {
    let at = -1;
    e.state.doc.descendants((n, pos) => {
      if (at < 0 && (n.type.name === "tableCell" || n.type.name === "tableHeader") && n.textContent === text) at = pos;
    });
    return at;
  };
  const textEnd = (e: Editor, text: string) => cellAt(e, text) + 2 + text.length;
  it.each<[string, (e: Editor) => void]>([
    ["typing in a decimal cell", (e) => e.commands.insertContentAt(textEnd(e, "3"), ".125")],
    ["typing before the tables", (e) => e.commands.insertContentAt(3, "more words ")],
    ["a cell made decimal by a new markup", (e) => e.view.dispatch(e.state.tr.setNodeMarkup(cellAt(e, "7.5"), undefined, { ...e.state.doc.nodeAt(cellAt(e, "7.5"))!.attrs, decimal: true }))],
    ["a cell made plain by an attribute step", (e) => e.view.dispatch(e.state.tr.setNodeAttribute(cellAt(e, "10.5"), "decimal", false))],
    ["a row deleted", (e) => {
      const at = cellAt(e, "4.25") - 1;
      e.view.dispatch(e.state.tr.delete(at, at + e.state.doc.nodeAt(at)!.nodeSize));
    }],
    ["a table put in", (e) => e.commands.insertContentAt(0, { type: "table", content: [row(cell("1.5")), row(cell("22"))] })],
    ["a change undone", (e) => {
      e.view.dispatch(e.state.tr.setNodeAttribute(cellAt(e, "10.5"), "decimal", false));
      e.commands.undo();
    }],
  ])("follow %s, as if padded afresh", (_name, change) => {
    const content = doc(
      p("Words"),
      { type: "table", content: [row(cell("4.25"), cell("x", false)), row(cell("10.5"), cell("2")), row(cell("3"), cell("7.5", false))] },
      p("Between"),
      { type: "columns", content: [{ type: "table", content: [row(cell("0.125")), row(cell("9"))] }, p("Beside")] },
    );
    const pads = (e: Editor) => [...e.view.dom.querySelectorAll("td")].map((td) => (td as HTMLElement).style.paddingRight);
    const e = make(content);
    const before = pads(e);
    change(e);
    const after = pads(e);
    const fresh = pads(new Editor({ element: document.createElement("div"), extensions: [...schemaExtensions("nonfiction"), PageViews.configure({ pictureUrl: () => null })], content: e.getJSON() }));
    expect(after).toEqual(fresh);
    expect(e.getJSON()).not.toEqual(content);
    expect(before.length).toBeGreaterThan(0);
  });

  it("in Markdown set their column to the right and keep the padding as figure spaces", () => {
    const input = pageBook();
    input.scenes.set("s1", {
      type: "doc",
      content: [{ type: "table", content: [row({ type: "tableHeader", content: [p("Port")] }, { type: "tableHeader", content: [p("Height")] }), row(cell("Brest", false), cell("10.5")), row(cell("Cádiz", false), cell("3"))] }],
    });
    const md = buildMarkdownText(buildExportModel(input)).text;
    expect(md).toContain("| Port | Height |\n| --- | ---: |");
    expect(md).toContain("| Brest | 10\\.5 |");
    expect(md).toContain("| Cádiz | 3&#8199;&#8200; |");
  });

  it("in Markdown stand in their own columns beside cells spanning across and down, the columns spanned left empty", () => {
    const input = pageBook();
    const at = (t: string, attrs: Record<string, unknown>): JSONContent => ({ type: "tableCell", attrs, content: [p(t)] });
    input.scenes.set("s1", {
      type: "doc",
      content: [{ type: "table", content: [row(at("North", { rowspan: 2 }), cell("4.25"), at("Note", {})), row(cell("10.5"), at("Dry", {})), row(at("Both ports", { colspan: 2 }), at("Wet", {}))] }],
    });
    const md = buildMarkdownText(buildExportModel(input)).text;
    expect(md).toContain("| North | 4\\.25 | Note |\n| --- | ---: | --- |\n|  | 10\\.5&#8199; | Dry |\n| Both ports |  | Wet |");
  });
});

describe("dropping a free block", () => {
  it.each([
    // left px, text width px, top px, block top px → fx, fy
    ["keeps its left edge as a share of the text width", 120, 480, 300, 260, { fx: 0.25, fy: 30 }],
    ["stays inside the text (1 − share)", 470, 480, 300, 300, { fx: 0.7, fy: 0 }],
    ["never stands above the block's top", -40, 480, 200, 260, { fx: 0, fy: 0 }],
    ["goes no further down than 600 points", 0, 480, 2000, 0, { fx: 0, fy: 600 }],
    ["at the end of its container starts at the top", 48, 480, 900, null, { fx: 0.1, fy: 0 }],
  ])("%s", (_name, left, width, top, blockTop, expected) => {
    expect(dropAt(readPlacement({ free: true, share: 0.3, fx: 0.5, fy: 10 }), left, width, top, blockTop)).toEqual(expected);
  });
});

describe("boxes and tables on the page", () => {
  const box = (attrs: Record<string, unknown>) => ({ type: "callout", attrs: { type: "note", ...attrs }, content: [p("In the box")] });
  const table = (attrs: Record<string, unknown>) => ({ type: "table", attrs, content: [{ type: "tableRow", content: [{ type: "tableCell", content: [p("cell")] }, { type: "tableCell", content: [p("cell")] }] }] });
  const placed = (e: Editor, css: string) => e.view.dom.querySelector(css) as HTMLElement;
  it.each<[string, JSONContent, string, Record<string, string | null>, string | null]>([
    // the block, its element, the attributes it shows, its share
    ["a box at its share, set right", box({ share: 0.4, align: "right" }), ".vn-callout", { "data-place-align": "right", "data-place-sized": "", "data-place-beside": null, "data-place-free": null }, "0.4"],
    ["a flowing box without a share takes half the width", box({ wrap: true }), ".vn-callout", { "data-place-beside": "left", "data-place-sized": "" }, "0.5"],
    ["a free box at 0.1 sits left with the text beside it", box({ share: 0.4, free: true, fx: 0.1, fy: 12 }), ".vn-callout", { "data-place-beside": "left", "data-place-free": "" }, "0.4"],
    ["a table at half the width", table({ share: 0.5 }), ".tableWrapper", { "data-place-sized": "", "data-place-align": "left" }, "0.5"],
    ["a centred table flows nowhere", table({ share: 0.6, align: "center", wrap: true }), ".tableWrapper", { "data-place-align": "center", "data-place-beside": null }, "0.6"],
  ])("%s", (_name, block, css, shown, share) => {
    const e = make(doc(block, p("After")));
    const el = placed(e, css);
    for (const [k, v] of Object.entries(shown)) expect(el.getAttribute(k), k).toBe(v);
    expect(el.style.getPropertyValue("--vn-share") || null).toBe(share);
  });

  it("a free box has a handle, a plain one none; a box made free shows its place at once", () => {
    const e = make(doc(box({ share: 0.4 }), p("After")));
    expect(e.view.dom.querySelector("[data-testid=box-move]")).toBeNull();
    e.view.dispatch(e.state.tr.setNodeMarkup(0, undefined, { ...e.state.doc.child(0).attrs, free: true, fx: 0.3, fy: 20 }));
    const el = placed(e, ".vn-callout");
    expect(el.querySelector("[data-testid=box-move]")).not.toBeNull();
    expect(el.style.getPropertyValue("--vn-fx")).toBe("0.3");
    expect(el.style.getPropertyValue("--vn-fy")).toBe("20");
    // The handle is no part of the box's text.
    expect(e.getJSON().content![0].content!.map((n) => n.type)).toEqual(["paragraph"]);
  });
});
