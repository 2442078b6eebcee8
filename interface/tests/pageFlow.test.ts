// Text flowing beside a picture, a box or a table set to one side, in every export: the model
// gives each block its side and share, Word anchors or floats it with the text wrapping, and
// the PDF sets the paragraphs beside it in the narrower column until past its foot. The laid-out
// pages are read back with poppler (and the Word file through LibreOffice) when the outside
// tools are there (VERNACO_EXPORT_CHECKS=1).
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import JSZip from "jszip";
import { buildExportModel } from "../src/features/export/model";
import type { Block } from "../src/features/export/blocks";
import { buildDocx } from "../src/features/export/docx";
import { buildPdf } from "../src/features/export/pdf";
import { buildEpub } from "../src/features/export/epub";
import { liberationFonts } from "./exportFixtures";
import { FLOWING, flowBook } from "./pageFlowFixtures";
import { outsideTools, type Word } from "./laidOut";

const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const CHECKS = env.VERNACO_EXPORT_CHECKS === "1";

const placedBlocks = () => buildExportModel(flowBook()).chapters.map((c) => c.blocks.find((b) => b.kind === "image" || b.kind === "callout" || b.kind === "table") as Block & { flow?: string; share?: number });

describe("blocks with text beside them", () => {
  it("each placed block has its side and share in the model", () => {
    expect(placedBlocks().map((b) => [b.kind, b.flow, b.share])).toEqual([
      ["image", "left", 0.4],
      ["image", "right", 0.35],
      ["callout", "right", 0.4],
      ["table", "left", 0.45],
    ]);
  });

  it.each([
    ["a box without a share takes half the width", { type: "callout", attrs: { type: "tip", wrap: true, align: "right" }, content: [{ type: "paragraph", content: [{ type: "text", text: "x" }] }] }, { kind: "callout", share: 0.5, align: "right" }, "right"],
    ["a centred table has nothing beside it", { type: "table", attrs: { wrap: true, align: "center", share: 0.5 }, content: [{ type: "tableRow", content: [{ type: "tableCell", content: [{ type: "paragraph" }] }] }] }, { kind: "table", share: 0.5, align: "center" }, undefined],
    ["a box wider than 0.85 is a plain block", { type: "callout", attrs: { type: "tip", wrap: true, align: "right", share: 0.9 }, content: [{ type: "paragraph", content: [{ type: "text", text: "x" }] }] }, { kind: "callout", share: 0.9, align: "right" }, undefined],
    ["a free box on the left flows on the left", { type: "callout", attrs: { type: "tip", free: true, fx: 0.1, share: 0.3 }, content: [{ type: "paragraph", content: [{ type: "text", text: "x" }] }] }, { kind: "callout", share: 0.3 }, "left"],
    ["a free box over the text has nothing beside it", { type: "callout", attrs: { type: "tip", free: true, over: true, fx: 0.6, share: 0.3 }, content: [{ type: "paragraph", content: [{ type: "text", text: "x" }] }] }, { kind: "callout", share: 0.3, align: "right" }, undefined],
  ])("%s", (_name, node, expected, flow) => {
    const input = flowBook();
    input.scenes.set("s1", { type: "doc", content: [node] });
    const b = buildExportModel(input).chapters[0].blocks[0] as Block & { flow?: string };
    expect(b).toMatchObject(expected);
    expect(b.flow).toBe(flow);
  });

  it("Word anchors a lone picture with square wrapping, frames a captioned one, floats boxes and tables", async () => {
    const model = buildExportModel(flowBook());
    const zip = await JSZip.loadAsync(await buildDocx(model));
    const xml = await zip.file("word/document.xml")!.async("string");
    const anchors = xml.match(/<wp:anchor[\s\S]*?<\/wp:anchor>/g) ?? [];
    expect(anchors).toHaveLength(1);
    expect(anchors[0]).toMatch(/<wp:wrapSquare[^>]*wrapText="left"/);
    // The lone picture was placed by hand at 0.65 of the text width: it stands there in its column.
    const textWidth = model.style.widthPt - model.style.insidePt - model.style.outsidePt;
    const at = /<wp:positionH relativeFrom="column"><wp:posOffset>(\d+)<\/wp:posOffset>/.exec(anchors[0] ?? "");
    expect(Number(at?.[1] ?? "") / 12700).toBeCloseTo(0.65 * textWidth, 0);
    // The captioned picture and its caption share one frame on the left.
    const frames = [...xml.matchAll(/<w:framePr([^>]*)\/>/g)].map((m) => m[1]);
    expect(frames).toHaveLength(2);
    for (const f of frames) expect(f).toMatch(/w:xAlign="left"/), expect(f).toMatch(/w:wrap="around"/), expect(f).toMatch(/w:hAnchor="margin"/);
    expect(xml).toMatch(/<w:framePr[^>]*\/>(?:(?!<\/w:p>)[\s\S])*A tall lamp/);
    // The box and the table float at their sides.
    const floats = [...xml.matchAll(/<w:tblpPr([^>]*)\/>/g)].map((m) => /w:tblpXSpec="(\w+)"/.exec(m[1])?.[1]);
    expect(floats).toEqual(["right", "left"]);
  });

  it("Word keeps two tables in a row apart, as two tables", async () => {
    const input = flowBook();
    const table = (word: string, style: string) => ({ type: "table", attrs: { tableStyle: style }, content: [{ type: "tableRow", content: [{ type: "tableCell", content: [{ type: "paragraph", content: [{ type: "text", text: word }] }] }] }] });
    input.scenes.set("s1", { type: "doc", content: [table("firsttable", "grid"), table("secondtable", "minimal")] });
    const zip = await JSZip.loadAsync(await buildDocx(buildExportModel(input)));
    const xml = await zip.file("word/document.xml")!.async("string");
    expect(xml).toMatch(/firsttable[\s\S]*<\/w:tbl><w:p>[\s\S]*?<\/w:p><w:tbl>[\s\S]*secondtable/);
    expect(xml).not.toMatch(/<\/w:tbl><w:tbl>/);
  });

  it("the EPUB floats the box and the table to their sides", async () => {
    const zip = await JSZip.loadAsync(await buildEpub(buildExportModel(flowBook())));
    const pages = await Promise.all(Object.keys(zip.files).filter((n) => n.endsWith(".xhtml")).map((n) => zip.file(n)!.async("string")));
    const all = pages.join("\n");
    expect(all).toMatch(/<aside class="callout callout-note flow-right" style="[^"]*width:40%/);
    expect(all).toMatch(/<table class="table-grid flow-left" style="width:45%"/);
    expect(all).toMatch(/<figure class="picture align-left flow-left"/);
  });
});

/**
 * The words after each block: on the block's page their first lines keep out of its side (by
 * most of its share of the text width), and further down they run the whole width again.
 */
function expectFlow(all: Word[]) {
  for (const f of FLOWING) {
    const re = new RegExp(`^${f.tag}\\d+$`);
    const mine = all.filter((w) => re.test(w.text));
    expect(mine.length, f.tag).toBe(260);
    // The block's page (margins differ between left- and right-hand pages).
    const onPage = mine.filter((w) => w.page === mine[0].page);
    const left = Math.min(...onPage.map((w) => w.x0));
    const right = Math.max(...onPage.map((w) => w.x1));
    const keepOut = f.share * (right - left) * 0.85;
    const lines = new Map<number, Word[]>();
    for (const w of onPage) {
      const key = Math.round(w.y);
      lines.set(key, [...(lines.get(key) ?? []), w]);
    }
    const rows = [...lines.entries()].sort((a, b) => a[0] - b[0]).map(([, ws]) => ({ start: Math.min(...ws.map((w) => w.x0)), end: Math.max(...ws.map((w) => w.x1)) }));
    const beside = (r: { start: number; end: number }) => (f.side === "left" ? r.start >= left + keepOut : r.end <= right - keepOut);
    const narrow = rows.findIndex((r) => !beside(r));
    expect(narrow, `${f.tag}: lines beside the block`).toBeGreaterThanOrEqual(3);
    // Once past the block the lines take the whole width.
    const wide = rows.slice(narrow).filter((r) => r.start < left + 4 && r.end > right - keepOut);
    expect(wide.length, `${f.tag}: lines under the block`).toBeGreaterThan(0);
  }
}

describe.skipIf(!CHECKS)("text beside placed blocks on the laid-out page", () => {
  let tools: Awaited<ReturnType<typeof outsideTools>>;
  beforeAll(async () => {
    tools = await outsideTools("vernaco-flow");
  });
  afterAll(() => tools?.remove());

  it("PDF: the paragraphs beside each block are set in the narrower column", async () => {
    expectFlow(tools.pdfWords(tools.save("flow.pdf", await buildPdf(buildExportModel(flowBook()), await liberationFonts()))));
  }, 120_000);

  it("Word: LibreOffice sets the text beside each block", async () => {
    expectFlow(tools.pdfWords(tools.libreOfficePdf(tools.save("flow.docx", await buildDocx(buildExportModel(flowBook()))))));
  }, 600_000);
});
