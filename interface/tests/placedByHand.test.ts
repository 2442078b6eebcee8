// Blocks placed by hand and books set in columns, in every export. A free picture or box stands
// where the page shows it: its left edge at its share of the text width, its top its distance
// below the top of the block after it, over the text or with the text beside it. A book's or a
// chapter's columns set the chapter's text in a run of columns. The laid-out pages are read back
// with poppler (and the Word file through LibreOffice) when the outside tools are there
// (VERNACO_EXPORT_CHECKS=1).
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import JSZip from "jszip";
import type { DocNode } from "../src/bridge/commands";
import { buildExportModel } from "../src/features/export/model";
import type { ExportInput } from "../src/features/export/bookBuilder";
import type { Block } from "../src/features/export/blocks";
import { buildDocx } from "../src/features/export/docx";
import { buildPdf } from "../src/features/export/pdf";
import { buildEpub } from "../src/features/export/epub";
import { buildMarkdown } from "../src/features/export/markdown";
import { columnGapEm } from "../src/features/export/columnRuns";
import { chapterColumns, readBookColumns, withBookColumns, withChapterColumns } from "../src/document/page/bookColumns";
import { liberationFonts } from "./exportFixtures";
import { flowBook, greyPng, words } from "./pageFlowFixtures";
import { outsideTools, type Word } from "./laidOut";
import { pictureSize } from "../src/features/export/modelHelpers";

const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const CHECKS = env.VERNACO_EXPORT_CHECKS === "1";

const text = (t: string): DocNode => ({ type: "text", text: t });
const para = (t: string): DocNode => ({ type: "paragraph", content: [text(t)] });
const RED = greyPng(120, 80, [0xe0, 0x20, 0x20]);

/** A non-fiction book of the chapters given (id → blocks), on the textbook page, with a red picture. */
function book(chapters: Record<string, DocNode[]>, document: Record<string, unknown> = {}): ExportInput {
  const input = flowBook();
  input.manifest = { ...input.manifest, document, structure: Object.keys(chapters).map((id) => ({ id, title: `Chapter ${id}`, scenes: [{ id: `s-${id}`, title: "" }] })) };
  input.scenes = new Map(Object.entries(chapters).map(([id, content]) => [`s-${id}`, { type: "doc", content }]));
  input.pictures = new Map([["manuscript/red.png", { data: RED, ext: "png", mime: "image/png", ...pictureSize(RED) }]]);
  return input;
}

// Text boxes: no label line above their words.
const box = (attrs: Record<string, unknown>, tag: string): DocNode => ({ type: "callout", attrs: { type: "textbox", ...attrs }, content: [para(words(tag, 12))] });

/** Free blocks: a box over the text (80 px right and 60 px down on the page), a box with the text beside it on the right, a picture over the text. */
const freeBook = () =>
  book({
    over: [para("Above the box."), box({ free: true, over: true, fx: 0.294, fy: 45, share: 0.35, fill: "#ffd080" }, "overword"), para(words("underword", 120))],
    beside: [para("Above the box."), box({ free: true, fx: 0.5, fy: 24, share: 0.4 }, "besideword"), para(words("flowword", 260))],
    picture: [para("Above the picture."), { type: "manuscriptImage", attrs: { path: "manuscript/red.png", free: true, over: true, fx: 0.4, fy: 30, share: 0.25 } }, para(words("pictureword", 120))],
  });

describe("blocks placed by hand", () => {
  it("the model keeps where each free block stands", () => {
    const placed = buildExportModel(freeBook()).chapters.map((c) => c.blocks.find((b) => b.kind === "callout" || b.kind === "image") as Block & { free?: unknown; flow?: string });
    expect(placed.map((b) => [b.kind, b.free, b.flow])).toEqual([
      ["callout", { fx: 0.294, fy: 45, over: true }, undefined],
      ["callout", { fx: 0.5, fy: 24, over: false }, "right"],
      ["image", { fx: 0.4, fy: 30, over: true }, undefined],
    ]);
  });

  it("Word anchors a free picture and a box over the text at their places without wrapping, and floats a free box with text beside it at its place", async () => {
    const model = buildExportModel(freeBook());
    const xml = await (await JSZip.loadAsync(await buildDocx(model))).file("word/document.xml")!.async("string");
    const textWidth = model.style.widthPt - model.style.insidePt - model.style.outsidePt;
    const anchors = xml.match(/<wp:anchor[\s\S]*?<\/wp:anchor>/g) ?? [];
    expect(anchors).toHaveLength(2);
    const at = (a: string, axis: "H" | "V", from: string) => Number(new RegExp(`<wp:position${axis} relativeFrom="${from}"><wp:posOffset>(\\d+)<`).exec(a)?.[1] ?? "") / 12700;
    // The box over the text: a text box with its words, 0.294 of the width in and 45 points down.
    const [boxAnchor, pictureAnchor] = anchors.map(String);
    expect(boxAnchor).toContain("<wps:wsp>");
    expect(boxAnchor).toContain("overword12");
    expect(boxAnchor).toContain("<wp:wrapNone/>");
    expect(at(boxAnchor, "H", "column")).toBeCloseTo(0.294 * textWidth, 0);
    expect(at(boxAnchor, "V", "paragraph")).toBeCloseTo(45, 1);
    expect(pictureAnchor).toContain("<wp:wrapNone/>");
    expect(at(pictureAnchor, "H", "column")).toBeCloseTo(0.4 * textWidth, 0);
    expect(at(pictureAnchor, "V", "paragraph")).toBeCloseTo(30, 1);
    // The box with the text beside it floats at its place, its gap to the text on its left.
    const floats = [...xml.matchAll(/<w:tblpPr([^>]*)\/>/g)].map((m) => m[1]);
    expect(floats).toHaveLength(1);
    const num = (s: string, name: string) => Number(new RegExp(`w:${name}="(-?\\d+)"`).exec(s)?.[1]);
    expect(num(floats[0], "tblpX") / 20).toBeCloseTo(0.5 * textWidth, 0);
    expect(num(floats[0], "tblpY") / 20).toBe(24);
    expect(num(floats[0], "leftFromText")).toBeGreaterThan(0);
  });

  it("the EPUB keeps each free block's side and width", async () => {
    const zip = await JSZip.loadAsync(await buildEpub(buildExportModel(freeBook())));
    const pages = (await Promise.all(Object.keys(zip.files).filter((n) => /chapter-\d+\.xhtml$/.test(n)).sort().map((n) => zip.file(n)!.async("string")))).join("\n");
    expect(pages).toMatch(/<aside class="callout callout-textbox" style="[^"]*width:35%/);
    expect(pages).toMatch(/<aside class="callout callout-textbox flow-right" style="[^"]*width:40%/);
  });
});

describe("columns of the book and of a chapter", () => {
  it.each([
    ["nothing stored", undefined, { book: null, chapters: {} }],
    ["a book in two columns, a chapter in three with a rule", { book: { count: 2 }, chapters: { b: { count: 3, rule: true, balance: false } } }, { book: { count: 2, rule: false, balance: true }, chapters: { b: { count: 3, rule: true, balance: false } } }],
    ["counts other than 2 and 3 and odd values are no setting", { book: { count: 4 }, chapters: { a: { count: "2" }, b: null, c: { count: 2, rule: "yes", balance: 0 } } }, { book: null, chapters: { c: { count: 2, rule: false, balance: true } } }],
    ["a list is no record", [], { book: null, chapters: {} }],
    [
      "values of another kind read as their defaults and nothing else is carried",
      { book: { count: 3, rule: "true", balance: "false", style: "</style><script>" }, chapters: { a: { count: 3.0, rule: [true], balance: { no: 1 } }, b: { count: [3] } } },
      { book: { count: 3, rule: false, balance: true }, chapters: { a: { count: 3, rule: false, balance: true } } },
    ],
  ])("read: %s", (_name, columns, expected) => {
    expect(readBookColumns(columns === undefined ? {} : { columns })).toEqual(expected);
  });

  it("a chapter takes its own columns, else the book's; writing keeps the rest of the record", () => {
    let d: Record<string, unknown> = { numbering: "decimal" };
    d = withBookColumns(d, { count: 2, rule: true, balance: true });
    d = withChapterColumns(d, "b", { count: 3, rule: false, balance: false });
    const cols = readBookColumns(d);
    expect([chapterColumns(cols, "a")?.count, chapterColumns(cols, "b")?.count]).toEqual([2, 3]);
    expect(d.numbering).toBe("decimal");
    d = withChapterColumns(withBookColumns(d, null), "b", null);
    expect(d).toEqual({ numbering: "decimal" });
  });

  const shape = (blocks: Block[]) =>
    blocks.map((b) => (b.kind === "columnsStart" ? `[${b.count}${b.balance ? "" : "-"}${b.rule ? "|" : ""}` : b.kind === "columnsEnd" ? "]" : b.kind === "paragraph" ? b.runs[0]?.text : b.kind === "heading" ? `h:${b.runs[0]?.text}` : b.kind)).join(" ");

  it("the model sets each chapter's text in a run of its columns, which a block across all and a run of its own end", () => {
    const input = book(
      {
        a: [para("one"), { type: "heading", attrs: { level: 2, span: true }, content: [text("Across")] }, para("two"), { type: "columns", attrs: { count: 3 }, content: [para("inner")] }, para("three")],
        b: [para("four")],
        c: [para("five")],
      },
      { columns: { book: { count: 2, rule: true }, chapters: { b: { count: 3, balance: false } } } },
    );
    const model = buildExportModel(input);
    expect(model.chapters.map((c) => shape(c.blocks))).toEqual(["[2| one ] h:Across [2| two ] [3 inner ] [2| three ]", "[3- four ]", "[2| five ]"]);
    // A submission keeps to one column; so does a book without columns.
    expect(shape(buildExportModel({ ...input, purpose: "submission" }).chapters[1].blocks)).toBe("four");
    expect(shape(buildExportModel(book({ a: [para("one")] })).chapters[0].blocks)).toBe("one");
  });

  it("Word gives the chapter's run a section of its columns; the EPUB and the web page a column group; Markdown the plain text", async () => {
    const input = book({ a: [para(words("colword", 40))] }, { columns: { book: { count: 3, rule: true, balance: false } } });
    const model = buildExportModel(input);
    const xml = await (await JSZip.loadAsync(await buildDocx(model))).file("word/document.xml")!.async("string");
    expect([...xml.matchAll(/<w:cols ([^>]*)\/>/g)].map((m) => /w:num="(\d)"/.exec(m[1])?.[1])).toEqual(["3"]);
    const zip = await JSZip.loadAsync(await buildEpub(model));
    expect(await zip.file("OEBPS/chapter-001.xhtml")!.async("string")).toContain('<div class="columns columns-3 ruled filled">');
    expect(new TextDecoder().decode((await buildMarkdown(model)).bytes)).toContain("colword1 colword2");
  });
});

describe.skipIf(!CHECKS)("placed by hand and set in columns, on the laid-out page", () => {
  let tools: Awaited<ReturnType<typeof outsideTools>>;
  beforeAll(async () => {
    tools = await outsideTools("vernaco-placed");
  });
  afterAll(() => tools?.remove());

  const tagged = (all: Word[], tag: string) => all.filter((w) => new RegExp(`^${tag}\\d+$`).test(w.text));

  it("PDF: a box over the text stands at its place and the text runs under it; a box with text beside it at its place, the text on its left", async () => {
    const model = buildExportModel(freeBook());
    const st = model.style;
    const textWidth = st.widthPt - st.insidePt - st.outsidePt;
    const freePdf = tools.save("free.pdf", await buildPdf(model, await liberationFonts()));
    if (env.VERNACO_KEEP_PDF) tools.run("cp", [freePdf, env.VERNACO_KEEP_PDF]);
    const all = tools.pdfWords(freePdf);
    const leftOf = (page: number) => (st.mirrored && page % 2 === 1 ? st.outsidePt : st.insidePt);

    // Over: the box's words start at its left edge (and the box's inner margin), 45 points below
    // the top of the paragraph after it (a word's box starts a little below its line's top), which is not moved.
    const over = tagged(all, "overword");
    const under = tagged(all, "underword");
    const left = leftOf(under[0].page);
    expect(over[0].page).toBe(under[0].page);
    expect(over[0].x0 - (left + 0.294 * textWidth)).toBeGreaterThan(8);
    expect(over[0].x0 - (left + 0.294 * textWidth)).toBeLessThan(16);
    expect(under[0].x0).toBeCloseTo(left, 0);
    const down = over[0].y - under[0].y;
    expect(down).toBeGreaterThan(40);
    expect(down).toBeLessThan(52);
    // The text under it keeps the whole width.
    expect(Math.max(...under.filter((w) => w.page === under[0].page).map((w) => w.x1))).toBeGreaterThan(left + textWidth * 0.9);

    // Beside: the box at half the width, its top 24 points down; the lines beside it stop short of it.
    const boxed = tagged(all, "besideword");
    const flow = tagged(all, "flowword");
    const bl = leftOf(flow[0].page);
    expect(boxed[0].x0 - (bl + 0.5 * textWidth)).toBeGreaterThan(8);
    expect(boxed[0].x0 - (bl + 0.5 * textWidth)).toBeLessThan(16);
    const foot = Math.max(...boxed.map((w) => w.y1));
    const besideLines = flow.filter((w) => w.page === boxed[0].page && w.y1 < foot - 2);
    expect(besideLines.length).toBeGreaterThan(10);
    expect(Math.max(...besideLines.map((w) => w.x1))).toBeLessThan(bl + 0.5 * textWidth);
    const below = flow.filter((w) => w.page === boxed[0].page && w.y > foot + 14);
    expect(Math.max(...below.map((w) => w.x1))).toBeGreaterThan(bl + textWidth * 0.7);
  }, 120_000);

  /** The extent of the pixels of a colour on a page of a laid-out PDF, in points from the page's top left. */
  const colourBox = (pdf: string, page: number, is: (r: number, g: number, b: number) => boolean) => {
    const px = tools.pagePixels(pdf, page);
    let x0 = Infinity, x1 = -1, y0 = Infinity;
    for (let y = 0; y < px.height; y++)
      for (let x = 0; x < px.width; x++) {
        const [r, g, b] = px.rgb(x, y);
        if (is(r, g, b)) (x0 = Math.min(x0, x)), (x1 = Math.max(x1, x)), (y0 = Math.min(y0, y));
      }
    return { x0, x1, y0 };
  };
  const redBox = (pdf: string, page: number) => colourBox(pdf, page, (r, g, b) => r > 180 && g < 90 && b < 90);

  it("PDF and Word (through LibreOffice) set a box over the text at its place, its ground there, the text under it not moved", async () => {
    const model = buildExportModel(freeBook());
    const st = model.style;
    const textWidth = st.widthPt - st.insidePt - st.outsidePt;
    for (const [name, pdf] of [
      ["PDF", tools.save("box.pdf", await buildPdf(model, await liberationFonts()))],
      ["Word", tools.libreOfficePdf(tools.save("box.docx", await buildDocx(model)))],
    ] as const) {
      const ws = tools.pdfWords(pdf);
      const under = tagged(ws, "underword")[0];
      const left = st.mirrored && under.page % 2 === 1 ? st.outsidePt : st.insidePt;
      const ground = colourBox(pdf, under.page, (r, g, b) => r > 240 && Math.abs(g - 0xd0) < 12 && Math.abs(b - 0x80) < 12);
      expect(Math.abs(ground.x0 - (left + 0.294 * textWidth)), `${name} left edge`).toBeLessThan(6);
      expect(Math.abs(ground.x1 + 1 - ground.x0 - 0.35 * textWidth), `${name} width`).toBeLessThan(8);
      const down = ground.y0 - under.y;
      expect(down, `${name} depth`).toBeGreaterThan(name === "PDF" ? 36 : 20);
      expect(down, `${name} depth`).toBeLessThan(52);
      expect(under.x0, name).toBeCloseTo(left, 0);
      // Its words in it, over the text.
      const first = tagged(ws, "overword")[0];
      expect(first.x0 > ground.x0 && first.x0 < ground.x1 && first.y > ground.y0, name).toBe(true);
    }
  }, 180_000);

  it("PDF and Word (through LibreOffice) set a picture over the text at its place, its pixels there", async () => {
    const model = buildExportModel(freeBook());
    const st = model.style;
    const textWidth = st.widthPt - st.insidePt - st.outsidePt;
    for (const [name, pdf] of [
      ["PDF", tools.save("picture.pdf", await buildPdf(model, await liberationFonts()))],
      ["Word", tools.libreOfficePdf(tools.save("picture.docx", await buildDocx(model)))],
    ] as const) {
      const ws = tools.pdfWords(pdf);
      const after = tagged(ws, "pictureword")[0];
      const left = st.mirrored && after.page % 2 === 1 ? st.outsidePt : st.insidePt;
      const red = redBox(pdf, after.page);
      expect(Math.abs(red.x0 - (left + 0.4 * textWidth)), `${name} left edge`).toBeLessThan(3);
      expect(Math.abs(red.x1 + 1 - red.x0 - 0.25 * textWidth), `${name} width`).toBeLessThan(3);
      // Its top 30 points below the top of the block after it (Word's anchor paragraph is that block's line before it).
      const down = red.y0 - after.y;
      expect(down, `${name} depth`).toBeGreaterThan(name === "PDF" ? 22 : 10);
      expect(down, `${name} depth`).toBeLessThan(34);
      // The text after it starts at the margin: it runs under the picture.
      expect(after.x0, name).toBeCloseTo(left, 0);
    }
  }, 180_000);

  it("PDF: a book in two columns and a chapter in three, read down each column in turn", async () => {
    const model = buildExportModel(book({ a: [para(words("twoword", 300))], b: [para(words("threeword", 300))] }, { columns: { book: { count: 2 }, chapters: { b: { count: 3 } } } }));
    const st = model.style;
    const textWidth = st.widthPt - st.insidePt - st.outsidePt;
    const all = tools.pdfWords(tools.save("cols.pdf", await buildPdf(model, await liberationFonts())));
    for (const [tag, count] of [["twoword", 2], ["threeword", 3]] as const) {
      const ws = tagged(all, tag);
      const gap = st.sizePt * columnGapEm(count);
      const width = (textWidth - gap * (count - 1)) / count;
      const colOf = (w: Word) => Math.floor((w.x0 - (st.mirrored && w.page % 2 === 1 ? st.outsidePt : st.insidePt) + gap / 2) / (width + gap));
      const n = (w: Word) => Number(/\d+$/.exec(w.text)![0]);
      const page = ws[0].page;
      const cols = Array.from({ length: count }, (_, k) => ws.filter((w) => w.page === page && colOf(w) === k));
      expect(cols.every((c) => c.length > 0), tag).toBe(true);
      for (let k = 1; k < count; k++) expect(Math.max(...cols[k - 1].map(n)), tag).toBeLessThan(Math.min(...cols[k].map(n)));
      expect(Math.max(...ws.map((w) => w.x1 - w.x0)), tag).toBeLessThan(width);
    }
  }, 120_000);
});
