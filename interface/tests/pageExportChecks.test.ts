// The page tools' book checked by outside tools: epubcheck for the EPUB, LibreOffice for the
// Word file, poppler for the PDF. Run with the other export checks (VERNACO_EXPORT_CHECKS=1).
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { buildDocx } from "../src/features/export/docx";
import { buildEpub } from "../src/features/export/epub";
import { buildPdf } from "../src/features/export/pdf";
import { buildExportModel } from "../src/features/export/model";
import { liberationFonts } from "./exportFixtures";
import { pageBook } from "./pageFixtures";
import { outsideTools } from "./laidOut";
import type { DocNode } from "../src/bridge/commands";

const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const CHECKS = env.VERNACO_EXPORT_CHECKS === "1";

let tools: Awaited<ReturnType<typeof outsideTools>>;
const run = (cmd: string, args: string[]) => tools.run(cmd, args);
const save = (name: string, bytes: Uint8Array) => tools.save(name, bytes);
const embeddedAll = (pdf: string) => {
  const rows = run("pdffonts", [pdf]).stdout.split("\n").slice(2).filter(Boolean);
  expect(rows.length).toBeGreaterThan(0);
  for (const f of rows) expect(f.split(/\s+/).slice(-5, -4)[0], f).toBe("yes");
};
/** Where each text first appears, in the order given: every one found, each after the last. */
const inOrder = (raw: string, parts: string[]) => {
  // A narrow page may wrap a heading: lines are joined by one space.
  const text = raw.replace(/\s+/g, " ");
  const at = parts.map((p) => text.indexOf(p));
  expect(at.every((x) => x >= 0), parts.filter((_, i) => at[i] < 0).join(", ")).toBe(true);
  expect([...at].sort((a, b) => a - b)).toEqual(at);
};

const ORDER = ["1 Shapes", "1.1", "Spacing the page", "Figure 1.", "A lamp that flows", "Figure 2.", "Inside the Warning box", "2 Numbers", "Table 1.", "Tide heights", "2.1", "Last words"];

describe.skipIf(!CHECKS)("the page tools' book checked by outside tools", () => {
  beforeAll(async () => {
    tools = await outsideTools("vernaco-page");
  });
  afterAll(() => tools?.remove());

  it("EPUB passes epubcheck", async () => {
    const path = save("page.epub", await buildEpub(buildExportModel(pageBook())));
    // A failed check throws with epubcheck's own messages.
    const r = run("java", ["-jar", "/usr/share/java/epubcheck.jar", "--quiet", path]);
    const errors = (r.stdout + "\n" + r.stderr).split("\n").filter((l) => /^(ERROR|FATAL)/.test(l));
    expect(errors).toEqual([]);
  }, 240_000);

  it("Word converts in LibreOffice with its headings, captions and boxes in order, fonts embedded", async () => {
    const docx = save("page.docx", await buildDocx(buildExportModel(pageBook())));
    const pdf = tools.libreOfficePdf(docx);
    // Read as laid out: a picture framed at one side is drawn after the rest of its page.
    const text = run("pdftotext", ["-layout", pdf, "-"]).stdout;
    // The picture placed by hand is a frame of its own: drawn beside the flowing one, its caption
    // may be read before or after that one's, so it is checked on its page, not in the order.
    inOrder(text, ORDER.filter((p) => p !== "Figure 2."));
    const page = text.split("\f").find((p) => p.includes("Words beside the lamp."));
    expect(page).toContain("Figure 1.");
    expect(page).toContain("Figure 2.");
    expect(text).not.toContain("[Picture missing]");
  }, 600_000);

  it("PDF embeds every font and shows every picture and element in order", async () => {
    const path = save("page.pdf", await buildPdf(buildExportModel(pageBook()), await liberationFonts()));
    embeddedAll(path);
    const text = run("pdftotext", [path, "-"]).stdout;
    inOrder(text, ORDER);
    expect(text).not.toContain("[Picture missing]");
    for (const s of ["standard A", "grid B", "minimal A", "Own title", "Right column words."]) expect(text).toContain(s);
  }, 120_000);

  it("PDF and Word (through LibreOffice) set a row under a cell two rows high in the columns it leaves", async () => {
    const cell = (t: string, attrs: Record<string, unknown> = {}): DocNode => ({ type: "tableCell", attrs, content: [{ type: "paragraph", content: [{ type: "text", text: t }] }] });
    const row = (...cells: DocNode[]): DocNode => ({ type: "tableRow", content: cells });
    const input = pageBook();
    input.scenes = new Map([...input.scenes].map(([id], i) => [id, { type: "doc", content: i ? [] : [{ type: "table", attrs: { tableStyle: "grid" }, content: [row(cell("Northreg", { rowspan: 2 }), cell("Alphaval"), cell("Bravoval")), row(cell("Charlieval"), cell("Deltaval")), row(cell("Southreg"), cell("Echoval"), cell("Foxval"))] }] }]));
    const model = buildExportModel(input);
    const pdf = save("spans.pdf", await buildPdf(model, await liberationFonts()));
    const word = tools.libreOfficePdf(save("spans.docx", await buildDocx(model)));
    for (const file of [pdf, word]) {
      const x = (w: string) => tools.pdfWords(file).find((x) => x.text === w)!.x0;
      // Each value starts at its column's left edge, the second row's too.
      expect(Math.abs(x("Charlieval") - x("Alphaval")), file).toBeLessThan(2);
      expect(Math.abs(x("Deltaval") - x("Bravoval")), file).toBeLessThan(2);
      expect(Math.abs(x("Echoval") - x("Alphaval")), file).toBeLessThan(2);
      expect(x("Charlieval") - x("Northreg"), file).toBeGreaterThan(20);
    }
  }, 120_000);

  it("PDF and Word (through LibreOffice) shade a cell two rows high down both rows, with no row line across it", async () => {
    const cell = (t: string, attrs: Record<string, unknown> = {}): DocNode => ({ type: "tableCell", attrs, content: [{ type: "paragraph", content: [{ type: "text", text: t }] }] });
    const row = (...cells: DocNode[]): DocNode => ({ type: "tableRow", content: cells });
    const input = pageBook();
    const table = (style: string) => ({ type: "table", attrs: { tableStyle: style }, content: [row(cell("Northreg", { rowspan: 2, backgroundColor: "#ffcc00" }), cell("Alphaval"), cell("Bravoval")), row(cell("Charlieval"), cell("Deltaval")), row(cell("Southreg"), cell("Echoval"), cell("Foxval"))] });
    for (const style of ["standard", "grid"]) {
      input.scenes = new Map([...input.scenes].map(([id], i) => [id, { type: "doc", content: i ? [] : [table(style)] }]));
      const model = buildExportModel(input);
      const pdf = save(`tall-${style}.pdf`, await buildPdf(model, await liberationFonts()));
      const word = tools.libreOfficePdf(save(`tall-${style}.docx`, await buildDocx(model)));
      for (const file of [pdf, word]) {
        const words = tools.pdfWords(file);
        const at = (w: string) => words.find((x) => x.text === w)!;
        const px = tools.pagePixels(file, at("Northreg").page);
        // Down the tall cell, right of its words: its shade from its first row through its second.
        const x = Math.round(at("Northreg").x1) + 6;
        const top = Math.round((at("Northreg").y + at("Northreg").y1) / 2);
        const ground = px.rgb(x, top);
        expect(ground, file).not.toEqual([255, 255, 255]);
        const off: number[] = [];
        for (let y = top; y <= Math.round(at("Charlieval").y1); y++) {
          const c = px.rgb(x, y);
          if (c.some((v, k) => Math.abs(v - ground[k]) > 24)) off.push(y);
        }
        expect(off, `${file}: pixels off the shade at x ${x}`).toEqual([]);
        // Beside it the line between the two rows is still drawn (Word's standard table rules no inner rows).
        if (file === word && style === "standard") continue;
        const bx = Math.round(at("Alphaval").x1) + 6;
        const mid = (w: string) => Math.round((at(w).y + at(w).y1) / 2);
        let ruled = false;
        for (let y = mid("Alphaval"); y < mid("Charlieval"); y++) if (Math.max(...px.rgb(bx, y)) < 230) ruled = true;
        expect(ruled, `${file}: a line between the rows beside the tall cell`).toBe(true);
      }
    }
  }, 240_000);

  it("PDF keeps a cell two rows high on one page with both its rows when the table runs onto the next", async () => {
    const cell = (t: string, attrs: Record<string, unknown> = {}): DocNode => ({ type: "tableCell", attrs, content: [{ type: "paragraph", content: [{ type: "text", text: t }] }] });
    const row = (...cells: DocNode[]): DocNode => ({ type: "tableRow", content: cells });
    const pairs = Array.from({ length: 40 }, (_, k) => [row(cell(`Tall${k}`, { rowspan: 2, backgroundColor: "#ffcc00" }), cell(`Upper${k}`)), row(cell(`Lower${k}`))]).flat();
    // With and without a row before the pairs: one of the two puts a page break between a pair's rows.
    for (const lead of [[], [row(cell("Leadrow"), cell("Leadval"))]]) {
      const input = pageBook();
      input.scenes = new Map([...input.scenes].map(([id], i) => [id, { type: "doc", content: i ? [] : [{ type: "table", attrs: { tableStyle: "grid" }, content: [...lead, ...pairs] }] }]));
      const pdf = save(`pairs-${lead.length}.pdf`, await buildPdf(buildExportModel(input), await liberationFonts()));
      const words = tools.pdfWords(pdf);
      const page = (w: string) => words.find((x) => x.text === w)!.page;
      expect(page("Lower39"), "the table runs onto a second page").toBeGreaterThan(page("Tall0"));
      for (let k = 0; k < 40; k++) expect(page(`Lower${k}`), `pair ${k}`).toBe(page(`Tall${k}`));
    }
  }, 120_000);
});
