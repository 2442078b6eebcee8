// Drawn figures and formulas in the export model and the writers that take them.
import JSZip from "jszip";
import { describe, expect, it } from "vitest";
import type { BookManifest } from "../src/bridge/commands";
import { buildEpub } from "../src/features/export/epub";
import { buildWebPage } from "../src/features/export/markdown";
import { readBookMatter } from "../src/document/bookMatter";
import { buildExportModel } from "../src/features/export/model";
import type { ExportInput } from "../src/features/export/bookBuilder";
import type { Block } from "../src/features/export/blocks";
import { figureKey, type FigureArt } from "../src/document/figures/exportArt";
import { drawFigure } from "../src/document/figures";
import { equationArts } from "../src/document/equations/exportArt";
import { png } from "./exportFixtures";

const EVIL = "<img src=x onerror=alert(1)>";
const CHART = { kind: "bar", grid: [["", EVIL], ["Q1", "12"], ["Q2", "18"]] };
const FLOW = { boxes: [{ id: "a", text: EVIL }, { id: "b", text: "Next", y: 150 }], arrows: [{ from: "a", to: "b" }, { from: "a", to: "gone" }] };
const SHAPE = { kind: "ellipse", text: "Oval" };

function book(figures?: Map<string, FigureArt | null>, equations?: ExportInput["equations"]): ExportInput {
  const manifest: BookManifest = { id: "f", title: "Figures", revaro: "", bookType: "nonfiction", structure: [{ id: "c1", title: "One", scenes: [{ id: "s1", title: "" }] }] };
  const doc = {
    type: "doc",
    content: [
      { type: "paragraph", content: [{ type: "text", text: "So " }, { type: "inlineEquation", attrs: { tex: "a^2" } }, { type: "text", text: " holds." }] },
      { type: "chart", attrs: { spec: CHART, caption: "Sales" } },
      { type: "flowchart", attrs: { spec: FLOW, share: 0.4 } },
      { type: "shape", attrs: { spec: SHAPE } },
      { type: "equation", attrs: { tex: "\\frac{1}{2}" } },
    ],
  };
  return { manifest, scenes: new Map([["s1", doc]]), matter: readBookMatter(null), purpose: "publish", pictures: new Map(), year: 2026, figures, equations };
}

const blocksOf = (input: ExportInput): Block[] => buildExportModel(input).chapters[0].blocks;

describe("figures in exports", () => {
  it("turns drawn figures into centred pictures at their natural share, or their own", () => {
    const arts = new Map<string, FigureArt | null>();
    for (const [type, spec] of [["chart", CHART], ["flowchart", FLOW], ["shape", SHAPE]] as const) arts.set(figureKey(type, spec), { ...drawFigure(type, spec)!, picture: png() as FigureArt["picture"] });
    const figs = blocksOf(book(arts)).filter((b) => b.kind === "image");
    expect(figs).toHaveLength(3);
    expect(figs.map((b) => b.kind === "image" && [b.align, b.share])).toEqual([
      ["center", 1],
      ["center", 0.4],
      ["center", expect.closeTo(drawFigure("shape", SHAPE)!.width / 640, 5)],
    ]);
  });

  it.each([
    ["a figure that cannot be drawn", new Map([[figureKey("chart", CHART), null]]), 1],
    ["a figure without a picture of it", new Map<string, FigureArt | null>(), 0],
  ])("leaves the missing-picture block only where drawing fails: %s", (_, arts, missingWithoutSvg) => {
    const missing = blocksOf(book(arts)).filter((b) => b.kind === "imageMissing");
    expect(missing).toHaveLength(3);
    expect(missing.filter((b) => b.kind === "imageMissing" && !b.svg)).toHaveLength(missingWithoutSvg);
  });

  it("puts the figures' own SVG in the web page, the book's words escaped", () => {
    const html = new TextDecoder().decode(buildWebPage(buildExportModel(book())));
    expect(html.match(/class="figure-drawing"/g)).toHaveLength(3);
    expect(html).not.toContain(EVIL);
    expect(html).toContain("&lt;img");
    expect(html).not.toMatch(/<img[^>]*onerror/);
  });

  it("typesets formulas as MathML in the e-book and SVG in the web page", async () => {
    const input = book(undefined, undefined);
    const equations = await equationArts(input.scenes.values());
    expect([...equations.keys()].sort()).toEqual(["d \\frac{1}{2}", "i a^2"]);
    const withMath = { ...input, equations };
    const zip = await JSZip.loadAsync(await buildEpub(buildExportModel(withMath)));
    const chapter = await zip.file("OEBPS/chapter-001.xhtml")!.async("string");
    expect(chapter.match(/<math/g)).toHaveLength(2);
    expect(chapter).toContain('display="block"');
    const opf = await zip.file("OEBPS/content.opf")!.async("string");
    expect(opf).toMatch(/id="chapter-001"[^>]*properties="mathml"/);
    const doc = new DOMParser().parseFromString(chapter, "application/xhtml+xml");
    expect(doc.getElementsByTagName("parsererror")).toHaveLength(0);
    const html = new TextDecoder().decode(buildWebPage(buildExportModel(withMath)));
    expect(html.match(/class="equation"><svg/g)).toHaveLength(2);
  });
});
