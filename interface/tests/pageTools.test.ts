// The page tools: the book's styles, paragraph shape, placement of pictures and boxes, box
// colours, tables, the writing page's geometry, the tools in a real editor, and what every
// export makes of them.
import { afterEach, describe, expect, it } from "vitest";
import { Editor, type Content, type JSONContent } from "@tiptap/core";
import JSZip from "jszip";
import { schemaExtensions } from "../src/document/schema";
import { PageViews, alignBlocks } from "../src/features/editor/page/pageExtension";
import { readStyles, stylesCss, withStyle } from "../src/document/page/styles";
import { pageGeometry } from "../src/features/editor/page/geometry";
import { chooseAlign, flowOf, makeFree, readPlacement, toggleWrap } from "../src/document/page/placement";
import { calloutLabel, calloutLook } from "../src/document/page/callout";
import { normaliseCellColour } from "../src/document/page/table";
import { setShape } from "../src/document/page/shape";
import { PAGE_TOOLS, insertBox } from "../src/features/editor/page/tools";
import { searchTools, toolsFor } from "../src/features/editor/tools";
import type { ToolContext } from "../src/features/editor/toolTypes";
import { buildExportModel } from "../src/features/export/model";
import type { Block } from "../src/features/export/blocks";
import { buildEpub } from "../src/features/export/epub";
import { buildDocx } from "../src/features/export/docx";
import { buildWebPage } from "../src/features/export/markdown";
import { pageBook } from "./pageFixtures";

describe("the book's styles", () => {
  it.each([
    ["keeps every field in range", { h2: { font: "courier", size: 17.5, bold: true, italic: false, color: "#AA0000", align: "center", line: 1.15, before: 12, after: 144 } }, { h2: { font: "courier", size: 17.5, bold: true, italic: false, color: "#aa0000", align: "center", line: 1.15, before: 12, after: 144 } }],
    ["drops values out of range or of the wrong type", { h3: { size: 97, line: 0.5, before: -1, after: 145, color: "red", align: "middle", bold: "yes", font: "a;b" } }, {}],
    ["drops a size off the half-point steps", { h4: { size: 12.25, line: 4 } }, { h4: { line: 4 } }],
    ["gives ordinary text no font, size or weight", { text: { font: "times", size: 12, bold: true, italic: true, line: 2 } }, { text: { line: 2 } }],
    ["drops unknown styles and empty ones", { h1: { size: 20 }, quote: {}, title: { align: "justify" } }, { title: { align: "justify" } }],
  ])("%s", (_name, styles, expected) => {
    expect(readStyles({ styles })).toEqual(expected);
  });

  it("changes one style, removes it when empty, and sheds the record when none is left", () => {
    const d = withStyle({ numbering: "decimal" }, "h2", { size: 18, color: "#112233" });
    expect(d).toEqual({ numbering: "decimal", styles: { h2: { size: 18, color: "#112233" } } });
    expect(withStyle(d, "h2", {})).toEqual({ numbering: "decimal" });
  });

  it("writes only checked values into the page's style sheet", () => {
    const css = stylesCss(readStyles({ styles: { h2: { font: 'x"} body{display:none', size: 20, color: "#123456" }, quote: { italic: true } } }), ".host");
    expect(css).toContain(".host h2 { font-size: 20pt; color: #123456 }");
    expect(css).toContain(".host blockquote p { font-style: italic }");
    expect(css).not.toContain("display");
  });
});

describe("the writing page", () => {
  it("is a standard manuscript page without a page of the book's own", () => {
    const g = pageGeometry(undefined, { presetId: "largePrint" });
    expect(g).toMatchObject({ ownPage: false, widthIn: 8.5, fontId: "times", sizePt: 12, headingPt: [22, 18, 16, 14.5, 13.5, 13], tablePt: 11, textWidthPt: 468 });
  });

  it.each([
    // trim, margins, type → page width, percentages, line height, headings, text width
    [{ presetId: "paperback" }, { widthIn: 6, topPct: 13.333, bottomPct: 14.167, sidePct: 12.083, sizePt: 11, lineHeight: 1.35, headingPt: [20, 16.5, 14.5, 13.5, 12.5, 12], textWidthPt: 327.6 }],
    [{ presetId: "largePrint" }, { widthIn: 7, sizePt: 16, lineHeight: 1.5, headingPt: [29.5, 24, 21.5, 19.5, 18, 17.5], textWidthPt: 381.6 }],
    [{ presetId: "textbook", widthIn: 8, sizePt: 12, lineSpacing: 2 }, { widthIn: 8, lineHeight: 2, headingPt: [22, 18, 16, 14.5, 13.5, 13], textWidthPt: 460.8 }],
  ])("follows the book's own page %#", (advanced, expected) => {
    expect(pageGeometry(true, advanced)).toMatchObject({ ownPage: true, ...expected });
  });
});

describe("placement of pictures, figures and boxes", () => {
  it.each([
    ["a plain block", {}, { beside: false, side: "left", share: null }],
    ["wrapped on the right takes half the width", { wrap: true, align: "right" }, { beside: true, side: "right", share: 0.5 }],
    ["wrapped but centred stays plain", { wrap: true, align: "center", share: 0.4 }, { beside: false, share: 0.4 }],
    ["too wide to flow beside", { wrap: true, share: 0.9 }, { beside: false, share: 0.9 }],
    ["free on the right half", { free: true, fx: 0.6, share: 0.3 }, { beside: true, side: "right", share: 0.3 }],
    ["free over the text", { free: true, over: true, fx: 0.1, share: 0.3 }, { beside: false, side: "left" }],
  ])("%s", (_n, attrs, expected) => {
    expect(flowOf(readPlacement(attrs))).toMatchObject(expected);
  });

  it("reads its numbers in range and changes them as the tools do", () => {
    expect(readPlacement({ share: 2, free: true, fx: 0.95, fy: 900.4, over: true })).toMatchObject({ share: 1, fx: 0, fy: 600, over: true });
    expect(readPlacement({ share: 0.05, fx: 0.3, fy: 40 })).toMatchObject({ share: 0.15, fx: 0, fy: 0, free: false });
    expect(chooseAlign("center")).toEqual({ align: "center", free: false, over: false, fx: 0, fy: 0, wrap: false });
    expect(toggleWrap(readPlacement({ align: "center", share: 0.9 }))).toMatchObject({ wrap: true, align: "left", share: 0.5 });
    expect(toggleWrap(readPlacement({ wrap: true }))).toEqual({ wrap: false });
    expect(makeFree(readPlacement({ share: 0.1 }), 0.95)).toEqual({ free: true, share: 0.15, fx: 0.85, fy: 0 });
  });

  it.each([
    ["values of another kind", { share: "0.5", align: "center;position:fixed", wrap: "true", free: 1, fx: 0.2, fy: "40", over: "yes" }, { share: null, align: "left", wrap: false, free: false, fx: 0, fy: 0, over: false }],
    ["numbers that are no numbers", { share: Number.NaN, free: true, fx: Number.POSITIVE_INFINITY, fy: Number.NaN, over: true }, { share: null, align: "left", wrap: false, free: true, fx: 0, fy: 0, over: true }],
    ["a free block's left edge leaves room for its width", { share: 1 / 3, free: true, fx: 0.9, fy: -5, align: "right" }, { share: 0.333, align: "right", wrap: false, free: true, fx: 0.667, fy: 0, over: false }],
  ])("reads a stored placement by its rules: %s", (_n, attrs, expected) => {
    expect(readPlacement(attrs as Record<string, unknown>)).toEqual(expected);
  });
});

describe("boxes", () => {
  it.each([
    ["usual colours", "tip", undefined, null, null, { ground: "#edf8f1", edge: "#3aa76d", title: "#2a7d51" }],
    ["the book's own colour for the kind", "warning", { warning: "#cc3300" }, null, null, { edge: "#cc3300", ground: "#f9e7e0", title: "#852100" }],
    ["a box's own ground and bar", "note", { note: "#cc3300" }, "#FAFAFA", "#336699", { ground: "#fafafa", edge: "#336699", title: "#214263" }],
    ["a text box's own frame keeps its text colour", "textbox", undefined, null, "#336699", { ground: "#ffffff", edge: "#336699", title: "#14181f" }],
    ["an unknown kind looks like a note", "sidebar", undefined, "not a colour", null, { kind: "note", ground: "#eef3fd" }],
  ])("%s", (_n, kind, book, fill, edge, expected) => {
    expect(calloutLook(kind, book, fill, edge)).toMatchObject(expected);
  });

  it("labels a box by its title, else its kind's name, none for text boxes and pull quotes", () => {
    expect([calloutLabel("tip", " Mind "), calloutLabel("important", ""), calloutLabel("pullquote", ""), calloutLabel("textbox", "")]).toEqual(["Mind", "Important", "", ""]);
  });
});

it.each([
  ["#ABCDEF", "#abcdef"],
  ["#fde", "#ffddee"],
  ["rgb(255, 0, 16)", "#ff0010"],
  ["rgba(1,2,3,0.5)", "#010203"],
  ["rgb(300, 0, 0)", null],
  ["red", null],
  ["#12345", null],
])("a cell colour %s is stored as %s", (raw, stored) => {
  expect(normaliseCellColour(raw)).toBe(stored);
});

describe("the tools in the editor", () => {
  let ed: Editor | null = null;
  afterEach(() => {
    ed?.destroy();
    ed = null;
  });
  const make = (content: Content) => {
    ed = new Editor({ element: document.createElement("div"), extensions: [...schemaExtensions("nonfiction"), PageViews.configure({ pictureUrl: () => "data:image/png;base64,AAAA" })], content });
    return ed;
  };
  const ctxOf = (e: Editor): ToolContext => ({ editor: e, kind: "nonfiction", readOnly: false, openHistory: () => undefined, openPicker: () => undefined, openPage: () => undefined });
  const doc = (...content: JSONContent[]): JSONContent => ({ type: "doc", content });
  const p = (t: string, attrs?: Record<string, unknown>) => ({ type: "paragraph", ...(attrs ? { attrs } : {}), content: [{ type: "text", text: t }] });

  it("inserts a table with a header row, and puts words in each kind of box", () => {
    const e = make(doc(p("First"), p("Second")));
    e.commands.setTextSelection(2);
    PAGE_TOOLS.table.run(ctxOf(e));
    const table: JSONContent = e.getJSON().content!.find((n) => n.type === "table")!;
    expect(table.content!.map((r: JSONContent) => r.content!.map((c: JSONContent) => c.type))).toEqual([["tableHeader", "tableHeader", "tableHeader"], ["tableCell", "tableCell", "tableCell"], ["tableCell", "tableCell", "tableCell"]]);
    // Inside the table the tool is not offered; a box is.
    let inCell = 0;
    e.state.doc.descendants((n, pos) => {
      if (!inCell && n.type.name === "tableCell") inCell = pos + 2;
    });
    e.commands.setTextSelection(inCell);
    expect(PAGE_TOOLS.table.can!(ctxOf(e))).toBe(false);
    expect(PAGE_TOOLS.box.can!(ctxOf(e))).toBe(true);
    const e2 = make(doc(p("Mind the gap"), p("After")));
    e2.commands.setTextSelection(3);
    insertBox(e2, "warning");
    expect(e2.getJSON().content![0]).toMatchObject({ type: "callout", attrs: { type: "warning" }, content: [{ type: "paragraph" }] });
    insertBox(e2, "pullquote");
    expect(e2.getJSON().content![0].attrs!.type).toBe("pullquote");
    expect(e2.view.dom.querySelector(".vn-callout")!.getAttribute("data-kind")).toBe("pullquote");
  });

  it("a copied box keeps its kind and colours, and a pasted cell its colour", () => {
    const e = make(doc({ type: "callout", attrs: { type: "tip", fill: "#fafafa", edge: "#336699" }, content: [p("Tip text")] }));
    const html = e.getHTML();
    const e2 = make(doc(p("x")));
    e2.commands.setContent(html);
    expect(e2.getJSON().content![0].attrs).toMatchObject({ type: "tip", fill: "#fafafa", edge: "#336699" });
    expect((e2.view.dom.querySelector(".vn-callout") as HTMLElement).style.getPropertyValue("--vn-box-edge")).toBe("#336699");
  });

  it("sets spacing and the first line, honouring stored values only in range", () => {
    const e = make(doc(p("One"), p("Two", { lineSpacing: 9, spaceBefore: 700, spaceAfter: 200 })));
    e.commands.setTextSelection({ from: 1, to: 8 });
    setShape(e, { lineSpacing: 1.5, spaceAfter: 12, firstLine: "hanging" });
    const paras = [...e.view.dom.querySelectorAll("p")] as HTMLElement[];
    expect(paras[0].style.lineHeight).toBe("1.5");
    expect(paras[0].style.marginBottom).toBe("12pt");
    expect(paras[0].style.textIndent).toBe("-36pt");
    // The second keeps its stored space before (up to 720) and ignores nothing it was given in range.
    expect(paras[1].style.marginTop).toBe("700pt");
    const e2 = make(doc(p("Three", { lineSpacing: 9, spaceAfter: 200 })));
    const p2 = e2.view.dom.querySelector("p") as HTMLElement;
    expect([p2.style.lineHeight, p2.style.marginBottom]).toEqual(["", ""]);
  });

  it("aligns with Ctrl+L, Ctrl+E, Ctrl+R and Ctrl+Shift+J; left on a chapter title is said", () => {
    const e = make(doc({ type: "chapterTitle", content: [{ type: "text", text: "Title" }] }, p("Body")));
    const key = (k: string, shift = false) => e.view.dom.dispatchEvent(new KeyboardEvent("keydown", { key: k, keyCode: k.toUpperCase().charCodeAt(0), ctrlKey: true, shiftKey: shift, bubbles: true }));
    e.commands.setTextSelection(10);
    const align = () => e.getJSON().content![1].attrs?.textAlign ?? null;
    key("e");
    expect(align()).toBe("center");
    key("r");
    expect(align()).toBe("right");
    key("J", true);
    expect(align()).toBe("justify");
    key("l");
    expect(align()).toBeNull();
    e.commands.setTextSelection(2);
    alignBlocks(e, "left");
    expect(e.getJSON().content![0].attrs!.textAlign).toBe("left");
  });

  it("shows a picture at its share and side, from the book's file", () => {
    const e = make(doc({ type: "manuscriptImage", attrs: { path: "manuscript/a.png", wrap: true, align: "right", share: 0.4, caption: "Lamp" } }, p("Beside")));
    const fig = e.view.dom.querySelector("figure.vn-picture") as HTMLElement;
    expect(fig.dataset.beside).toBe("right");
    expect(fig.style.getPropertyValue("--vn-share")).toBe("0.4");
    expect(fig.querySelector("img")!.getAttribute("src")).toBe("data:image/png;base64,AAAA");
    expect(fig.querySelector("figcaption")!.textContent).toBe("Lamp");
  });

  it.each([
    ["picture", "picture"],
    ["image page", "imagePage"],
    ["table", "table"],
    ["warning box", "box"],
    ["pull quote", "box"],
    ["line spacing", "spacing"],
    ["heading styles", "styles"],
    ["typeface", "font"],
    ["whole book font", "bookFont"],
  ])("the tool search finds %s first", (query, id) => {
    const e = make(doc(p("Words")));
    e.commands.setTextSelection(2);
    expect(searchTools(toolsFor("nonfiction"), query, ctxOf(e))[0].tool.id).toBe(id);
  });

  it("offers only the picture page to fiction", () => {
    const ids = toolsFor("fiction").map((t) => t.id);
    expect(ids).toContain("imagePage");
    for (const id of ["picture", "table", "box", "font", "styles", "spacing", "bookFont"]) expect(ids).not.toContain(id);
  });
});

describe("exports of the page tools", () => {
  const model = () => buildExportModel(pageBook());
  const all = (blocks: Block[]): Block[] => blocks.flatMap((b) => [b, ...(b.kind === "quote" || b.kind === "callout" ? all(b.blocks) : [])]);

  it("carries styles, shape, placement, table looks and box colours into the model", () => {
    const m = model();
    const [one, two] = m.chapters.map((c) => all(c.blocks));
    const paras = one.filter((b) => b.kind === "paragraph") as Extract<Block, { kind: "paragraph" }>[];
    expect(paras[0].runs[0]).toMatchObject({ color: "#222222" });
    expect(paras[0].runs[0].font).toBeUndefined();
    expect(paras[0].shape).toEqual({ line: 1.5, after: 6 });
    expect(paras[1]).toMatchObject({ align: "justify", shape: { line: 2, before: 24, after: 6, firstLine: "hanging" } });
    // A stored line spacing out of range falls back to the style's.
    expect(paras[2].shape).toEqual({ line: 1.5, after: 6, indentPt: 72, firstLine: "first" });
    // A font name that is not one of ours never reaches a writer as a style.
    const h2 = one.find((b) => b.kind === "heading" && b.level === 2) as Extract<Block, { kind: "heading" }>;
    expect(h2.runs[0]).toMatchObject({ font: "courier", size: 17, italic: true, color: "#a82f2f" });
    expect(h2.shape).toEqual({ before: 18, after: 6 });
    const quote = one.find((b) => b.kind === "quote") as Extract<Block, { kind: "quote" }>;
    expect(quote.blocks[0]).toMatchObject({ align: "center", runs: [{ italic: true, color: "#55606e", font: "caveat" }] });
    const fonts = (one.find((b) => b.kind === "paragraph" && b.runs.length === 4) as Extract<Block, { kind: "paragraph" }>).runs.map((r) => r.font);
    expect(fonts).toEqual(["times", "helvetica", "courier", undefined]);
    const images = one.filter((b) => b.kind === "image") as Extract<Block, { kind: "image" }>[];
    expect(images.map((i) => [i.align, i.share, i.flow, i.number])).toEqual([["right", 0.4, "right", "1"], ["right", 0.3, "right", "2"]]);
    const boxes = one.filter((b) => b.kind === "callout") as Extract<Block, { kind: "callout" }>[];
    expect(boxes.map((b) => b.label)).toEqual(["Note", "Own title", "Warning", "Important", "Example", "", ""]);
    expect(boxes[2]).toMatchObject({ edge: "#cc3300", ground: "#f9e7e0", titleColor: "#852100" });
    expect(boxes[4]).toMatchObject({ edge: "#336699", ground: "#fafafa" });
    // Text inside a box keeps the box's look, not the book's text style.
    expect((boxes[0].blocks[0] as Extract<Block, { kind: "paragraph" }>).runs[0].font).toBeUndefined();
    const tables = two.filter((b) => b.kind === "table") as Extract<Block, { kind: "table" }>[];
    expect(tables.map((t) => t.style)).toEqual(["shaded", "standard", "grid", "minimal"]);
    const t = tables[0];
    expect([t.headerRows, t.share, t.align, t.number]).toEqual([1, 0.8, "center", "1"]);
    expect(t.rows.map((r) => r.map((c) => c.shade ?? ""))).toEqual([["#dbe5f1", "#dbe5f1", "#dbe5f1"], ["", "", ""], ["#ffddee", "#f1f3f6", "#f1f3f6"], ["", "", ""]]);
    // "4.25" → ".25" (1.25), "10.5" → ".5" (0.75), "3" → "" (0); "12%" → "%" (0.83), "(3)" → ")" (0.33), "1,25" → ",25" (1.25).
    expect(t.rows.slice(1).map((r) => r.slice(1).map((c) => c.decimalPad))).toEqual([[0, 0.42], [0.5, 0.92], [1.25, 0]]);
    expect(t.widths.map((w) => Math.round(w * 1000))).toEqual([333, 333, 333]);
    expect(two.find((b) => b.kind === "image")).toMatchObject({ fullPage: true });
    expect(m.styles.title).toMatchObject({ font: "helvetica", size: 28 });
  });

  it("EPUB and web page set styles, shapes, table styles and flowing pictures, with no markup from a font name", async () => {
    const zip = await JSZip.loadAsync(await buildEpub(model()));
    const page = await zip.file(/chapter-001\.xhtml$/)[0].async("string");
    const css = await zip.file(/styles\.css$/)[0].async("string");
    expect(page).toContain('style="text-align:justify;line-height:2;margin-top:24pt;margin-bottom:6pt;text-indent:-36pt;padding-left:36pt"');
    expect(page).toMatch(/<figure class="picture align-right flow-right" id="[^"]+" style="width:40%">/);
    expect(page).toContain("font-family:&#39;Courier New&#39;, &#39;Liberation Mono&#39;, monospace");
    expect(page).toContain("font-family:&#39;Caveat&#39;, cursive");
    expect(page).not.toContain("<script>");
    expect(css).toContain("h1.chapter-title { font-size: 28pt; font-weight: bold; color: #1d5fbf; text-align: left; margin-bottom: 24pt; font-family: 'Arial', 'Liberation Sans', sans-serif }");
    const tables = await zip.file(/chapter-002\.xhtml$/)[0].async("string");
    expect(tables).toContain('<table class="table-shaded" id="ref-tab-a" style="width:80%;margin-left:auto;margin-right:auto">');
    expect(tables).toContain("text-align:right;padding-right:0.40em");
    const web = new TextDecoder().decode(buildWebPage(model()));
    expect(web).toContain('class="table-grid"');
    expect(web).not.toContain("[Picture missing]");
  });

  it("Word sets the spacing, indents, fonts and table lines", async () => {
    const xml = await (await JSZip.loadAsync(await buildDocx(model()))).file("word/document.xml")!.async("string");
    expect(xml).toContain('<w:spacing w:after="120" w:before="480" w:line="480"/><w:ind w:left="720" w:hanging="720"/><w:jc w:val="both"/>');
    expect(xml).toContain('<w:ind w:left="1440" w:firstLine="720"/>');
    expect(xml).not.toContain("script&gt;");
    for (const font of ["Courier New", "Arial", "Times New Roman", "Caveat"]) expect(xml).toContain(`w:ascii="${font}"`);
    expect(xml).toContain('w:fill="ffddee"');
    expect(xml).not.toContain("[Picture missing]");
  });
});
