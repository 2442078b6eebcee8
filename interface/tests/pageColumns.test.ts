// Runs of columns in the PDF and Word exports. The PDF sets each run in equal columns with the
// web page's gap, a column break moving on and a balanced run ending even; Word gives each run
// a continuous section of its own with the chapter's page setup. The laid-out pages are read
// back with poppler (and the Word file through LibreOffice) when the outside tools are there
// (VERNACO_EXPORT_CHECKS=1).
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import JSZip from "jszip";
import { buildExportModel } from "../src/features/export/model";
import type { Block } from "../src/features/export/blocks";
import { buildDocx } from "../src/features/export/docx";
import { buildPdf } from "../src/features/export/pdf";
import { columnGapEm, columnRuns } from "../src/features/export/columnRuns";
import { liberationFonts } from "./exportFixtures";
import { TAGS, columnsBook, ruledColumnsBook } from "./columnsFixtures";
import { buildEpub } from "../src/features/export/epub";
import { outsideTools, type Word } from "./laidOut";

const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const CHECKS = env.VERNACO_EXPORT_CHECKS === "1";

const para = (t: string): Block => ({ kind: "paragraph", runs: [{ text: t }], indent: false });
const start = (count: number, balance = true): Block => ({ kind: "columnsStart", count, balance });
const END: Block = { kind: "columnsEnd" };

describe("runs of columns", () => {
  it.each([
    ["a run between text", [para("a"), start(2), para("b"), END, para("c")], [["a"], ["2:b"], ["c"]]],
    ["a run left open ends with the blocks", [start(3, false), para("a")], [["3-:a"]]],
    ["a start inside a run and a stray end are dropped", [END, start(2), para("a"), start(3), para("b"), END, END, para("c")], [["2:a", "2:b"], ["c"]]],
  ])("%s", (_name, blocks, expected) => {
    const shown = columnRuns(blocks).map((r) => r.blocks.map((b) => (r.columns ? `${r.columns.count}${r.columns.balance ? "" : "-"}:` : "") + (b.kind === "paragraph" ? b.runs[0].text : b.kind)));
    expect(shown).toEqual(expected);
  });

  it("Word sets each run in a continuous section of its own, with the chapter's page, headers and footers", async () => {
    const model = buildExportModel(columnsBook());
    const xml = await (await JSZip.loadAsync(await buildDocx(model))).file("word/document.xml")!.async("string");
    const sections = [...xml.matchAll(/<w:sectPr>([\s\S]*?)<\/w:sectPr>/g)].map((m) => m[1]);
    const shape = sections.map((s) => `${/<w:type w:val="(\w+)"/.exec(s)?.[1] ?? "first"} ${/<w:cols ([^>]*)\/>/.exec(s)?.[1] ?? ""}`.trim());
    const two = `w:space="${Math.round(model.style.sizePt * 1.5 * 20)}" w:num="2" w:equalWidth="true"`;
    const three = `w:space="${Math.round(model.style.sizePt * 1.2 * 20)}" w:num="3" w:equalWidth="true"`;
    expect(shape).toEqual([
      "first",
      `continuous ${two}`,
      "continuous",
      `continuous ${two}`,
      "continuous",
      `continuous ${two}`,
      "continuous",
      `continuous ${three}`,
      `continuous ${two}`,
      "continuous",
      // The next chapter still starts a page; its run follows its title.
      "nextPage",
      `continuous ${two}`,
      "continuous",
    ]);
    // The same page, margins, headers and footers everywhere; notes count from 1 in each chapter.
    const setup = (s: string) => [/<w:pgSz[^>]*>/.exec(s)?.[0], /<w:pgMar[^>]*>/.exec(s)?.[0], [...s.matchAll(/<w:(header|footer)Reference w:type="(\w+)"/g)].map((m) => m[1] + m[2]).join()];
    for (const s of sections) expect(setup(s)).toEqual(setup(sections[0]));
    expect(sections.map((s) => /<w:numRestart w:val="(\w+)"/.exec(s)?.[1])).toEqual(shape.map((s) => (s === "first" || s === "nextPage" ? "eachSect" : "continuous")));
    // The column break opens the paragraph after it; a picture beside text keeps to its column.
    expect(xml.match(/<w:br w:type="column"\/>/g)).toHaveLength(1);
    expect(xml).toMatch(/<w:br w:type="column"\/><\/w:r>(?:(?!<\/w:p>)[\s\S])*>rightword1 /);
    expect(xml).toMatch(/<wp:positionH relativeFrom="column">/);
  });
});

const tagged = (all: Word[], tag: string) => all.filter((w) => new RegExp(`^${tag}\\d+$`).test(w.text));
const numberOf = (w: Word) => Number(/\d+$/.exec(w.text)![0]);
const lowest = (ws: Word[]) => Math.max(...ws.map((w) => w.y));

describe("the line between columns", () => {
  it("Word asks for it in the run's section, the EPUB draws it with a column rule", async () => {
    const model = buildExportModel(ruledColumnsBook());
    const xml = await (await JSZip.loadAsync(await buildDocx(model))).file("word/document.xml")!.async("string");
    expect([...xml.matchAll(/<w:cols [^>]*\/>/g)].map((m) => /w:sep="(\w+)"/.exec(m[0])?.[1] ?? "none")).toEqual(["true"]);
    const zip = await JSZip.loadAsync(await buildEpub(model));
    expect(await zip.file("OEBPS/chapter-001.xhtml")!.async("string")).toContain('<div class="columns columns-2 ruled">');
    expect(await zip.file("OEBPS/styles.css")!.async("string")).toContain("div.columns.ruled { column-rule: 0.5pt solid #888888; }");
    // Without it, neither.
    const plain = await (await JSZip.loadAsync(await buildDocx(buildExportModel(columnsBook())))).file("word/document.xml")!.async("string");
    expect(plain).not.toContain("w:sep");
  });
});

describe.skipIf(!CHECKS)("runs of columns on the laid-out page", () => {
  let tools: Awaited<ReturnType<typeof outsideTools>>;
  beforeAll(async () => {
    tools = await outsideTools("vernaco-columns");
  });
  afterAll(() => tools?.remove());

  const model = buildExportModel(columnsBook());
  const st = model.style;
  const line = st.sizePt * 1.15 * st.lineSpacing;
  const textWidth = st.widthPt - st.insidePt - st.outsidePt;
  /** The text's left edge on a page (from 0): mirrored pages have the inside margin on the right of left-hand pages. */
  const leftOf = (page: number) => (st.mirrored && page % 2 === 1 ? st.outsidePt : st.insidePt);

  it("PDF: columns side by side, breaks honoured, runs balanced, blocks kept to their column", async () => {
    const all = tools.pdfWords(tools.save("columns.pdf", await buildPdf(model, await liberationFonts())));
    /** The column (from 0) of a run of `count` a word lies wholly in, or -1. */
    const columnOf = (w: Word, count: number) => {
      const gap = st.sizePt * columnGapEm(count);
      const width = (textWidth - gap * (count - 1)) / count;
      const k = Math.floor((w.x0 - leftOf(w.page) + gap / 2) / (width + gap));
      const from = leftOf(w.page) + k * (width + gap);
      return k >= 0 && k < count && w.x0 >= from - 0.5 && w.x1 <= from + width + 0.5 ? k : -1;
    };
    const inColumn = (ws: Word[], count: number, k: number) => ws.filter((w) => columnOf(w, count) === k);

    // A short first column, then the break: the second column starts at the run's top.
    const [left, right] = TAGS.broken.map((t) => tagged(all, t));
    expect(inColumn(left, 2, 0)).toHaveLength(12);
    expect(inColumn(right, 2, 1)).toHaveLength(24);
    expect(Math.abs(right[0].y - left[0].y)).toBeLessThan(1);
    expect(lowest(left) + 2 * line).toBeLessThan(lowest(right));
    // Before and after the run the text takes the whole width, the words after below its lowest column.
    for (const tag of [TAGS.open, TAGS.after]) {
      const words = tagged(all, tag).filter((w) => w.page === left[0].page);
      expect(Math.max(...words.map((w) => w.x1)), tag).toBeGreaterThan(leftOf(left[0].page) + textWidth * 0.9);
    }
    expect(tagged(all, TAGS.after)[0].y).toBeGreaterThan(lowest(right));

    // A balanced run ends with its columns even, read down the first column then the second;
    // the run that is not balanced fills its first column first.
    const even = tagged(all, TAGS.even);
    const [e0, e1] = [inColumn(even, 2, 0), inColumn(even, 2, 1)];
    expect(e0.length + e1.length).toBe(40);
    expect(Math.max(...e0.map(numberOf))).toBeLessThan(Math.min(...e1.map(numberOf)));
    expect(Math.abs(lowest(e0) - lowest(e1))).toBeLessThanOrEqual(line + 0.5);
    const uneven = tagged(all, TAGS.uneven);
    expect(lowest(inColumn(uneven, 2, 0)) - lowest(inColumn(uneven, 2, 1))).toBeGreaterThan(3 * line);
    expect(all.find((w) => w.text === "Between")!.y).toBeGreaterThan(lowest(even));

    // Text, a table and a box inside three columns each keep to one column, all three used.
    const three = TAGS.three.flatMap((t) => tagged(all, t));
    expect(three.filter((w) => columnOf(w, 3) < 0).map((w) => w.text)).toEqual([]);
    expect(new Set(three.map((w) => columnOf(w, 3)))).toEqual(new Set([0, 1, 2]));

    // Beside a picture at the side of a column the first lines start past it; below it they
    // take the column's width again.
    const beside = tagged(all, TAGS.beside);
    expect(beside.filter((w) => columnOf(w, 2) < 0).map((w) => w.text)).toEqual([]);
    const first = inColumn(beside, 2, 0).filter((w) => w.page === beside[0].page);
    const gap = st.sizePt * columnGapEm(2);
    const colStart = leftOf(beside[0].page);
    const starts = [...new Set(first.map((w) => Math.round(w.y)))].sort((a, b) => a - b).map((y) => Math.min(...first.filter((w) => Math.round(w.y) === y).map((w) => w.x0)));
    const pushed = starts.findIndex((x) => x < colStart + 0.4 * ((textWidth - gap) / 2) * 0.85);
    expect(pushed).toBeGreaterThanOrEqual(3);
    expect(starts.slice(pushed).every((x) => x < colStart + 1)).toBe(true);

    // A run over pages: every page read down the first column then the second, every page's
    // columns even (the last one balanced), and what follows below it.
    const long = tagged(all, TAGS.long);
    const pages = [...new Set(long.map((w) => w.page))];
    expect(pages.length).toBeGreaterThan(2);
    expect(long.filter((w) => columnOf(w, 2) < 0)).toEqual([]);
    let last = 0;
    for (const p of pages) {
      const [c0, c1] = [0, 1].map((k) => inColumn(long, 2, k).filter((w) => w.page === p));
      expect(Math.min(...c0.map(numberOf)), `page ${p}`).toBe(last + 1);
      expect(Math.max(...c0.map(numberOf)), `page ${p}`).toBeLessThan(Math.min(...c1.map(numberOf)));
      expect(Math.abs(lowest(c0) - lowest(c1)), `page ${p}`).toBeLessThanOrEqual(line + 0.5);
      last = Math.max(...c1.map(numberOf));
    }
    expect(last).toBe(1500);
    const end = all.find((w) => w.text === "The")!;
    expect([end.page, end.y > lowest(long.filter((w) => w.page === end.page))]).toEqual([pages.at(-1), true]);
  }, 120_000);

  /** Dark pixels down the middle of a page's column gap, between the run's top and foot, and a bit to either side. */
  const gapRule = (px: { rgb(x: number, y: number): [number, number, number] }, page: number, top: number, foot: number) => {
    const gap = st.sizePt * columnGapEm(2);
    const mid = Math.round(leftOf(page) + (textWidth - gap) / 2 + gap / 2);
    const dark = (x: number) => {
      let n = 0;
      for (let y = Math.ceil(top); y < foot; y++) if (px.rgb(x, y).some((v) => v < 200)) n++;
      return n / Math.max(1, foot - top);
    };
    return Math.max(dark(mid - 1), dark(mid), dark(mid + 1));
  };

  it("PDF and Word (through LibreOffice) draw the line between ruled columns on every page of the run, and only there", async () => {
    const ruled = buildExportModel(ruledColumnsBook());
    for (const [name, pdf] of [
      ["PDF", tools.save("ruled.pdf", await buildPdf(ruled, await liberationFonts()))],
      ["Word", tools.libreOfficePdf(tools.save("ruled.docx", await buildDocx(ruled)))],
    ] as const) {
      const long = tagged(tools.pdfWords(pdf), TAGS.long);
      const pages = [...new Set(long.map((w) => w.page))];
      expect(pages.length, name).toBeGreaterThan(1);
      for (const p of pages) {
        const on = long.filter((w) => w.page === p);
        const top = Math.min(...on.map((w) => w.y)) + 2;
        const foot = lowest(on) - 2;
        expect(gapRule(tools.pagePixels(pdf, p), p, top, foot), `${name} page ${p}`).toBeGreaterThan(0.9);
      }
    }
    // The same run without the line leaves its gap white.
    const plainModel = buildExportModel({ ...ruledColumnsBook(), scenes: new Map([["s1", { type: "doc", content: [{ type: "columns", attrs: { count: 2 }, content: [{ type: "paragraph", content: [{ type: "text", text: Array.from({ length: 700 }, (_, i) => `${TAGS.long}${i + 1}`).join(" ") }] }] }] }]]) });
    const plain = tools.save("plain.pdf", await buildPdf(plainModel, await liberationFonts()));
    const long = tagged(tools.pdfWords(plain), TAGS.long).filter((w) => w.page === 0);
    expect(gapRule(tools.pagePixels(plain, 0), 0, Math.min(...long.map((w) => w.y)) + 2, lowest(long) - 2)).toBeLessThan(0.1);
  }, 600_000);

  it("Word: LibreOffice sets the runs in columns", async () => {
    const all = tools.pdfWords(tools.libreOfficePdf(tools.save("columns.docx", await buildDocx(model))));
    const mid = (w: Word) => leftOf(w.page) + textWidth / 2;
    const leftHalf = (ws: Word[]) => ws.filter((w) => w.x1 < mid(w));
    const rightHalf = (ws: Word[]) => ws.filter((w) => w.x0 > mid(w));
    const [left, right] = TAGS.broken.map((t) => tagged(all, t));
    expect(leftHalf(left)).toHaveLength(12);
    expect(rightHalf(right)).toHaveLength(24);
    expect(Math.abs(right[0].y - left[0].y)).toBeLessThan(2);
    const after = tagged(all, TAGS.after);
    expect(after[0].y).toBeGreaterThan(lowest(right));
    expect(Math.max(...after.filter((w) => w.y === after[0].y).map((w) => w.x1))).toBeGreaterThan(mid(after[0]) + textWidth / 4);
    // LibreOffice balances the run; its lines are its own height.
    const even = tagged(all, TAGS.even);
    const [e0, e1] = [leftHalf(even), rightHalf(even)];
    expect(e0.length + e1.length).toBe(40);
    const ys = [...new Set(e0.map((w) => w.y))].sort((a, b) => a - b);
    expect(Math.abs(lowest(e0) - lowest(e1))).toBeLessThanOrEqual(ys[1] - ys[0] + 0.5);
    const long = tagged(all, TAGS.long);
    const pages = [...new Set(long.map((w) => w.page))];
    expect(pages.length).toBeGreaterThan(2);
    for (const p of pages) expect([leftHalf(long.filter((w) => w.page === p)).length > 0, rightHalf(long.filter((w) => w.page === p)).length > 0], `page ${p}`).toEqual([true, true]);
    expect(leftHalf(long).length + rightHalf(long).length).toBe(1500);
  }, 600_000);
});
