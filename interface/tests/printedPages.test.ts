// A non-fiction book read as a printer would read its PDF: poppler's words with their boxes
// and its drawn pixels. Run with the other export checks (VERNACO_EXPORT_CHECKS=1).
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { equationArts } from "../src/document/equations/exportArt";
import { buildExportModel } from "../src/features/export/model";
import type { ExportInput } from "../src/features/export/bookBuilder";
import { buildPdf } from "../src/features/export/pdf";
import { liberationFonts } from "./exportFixtures";
import { outsideTools, type Word } from "./laidOut";
import { greyPng } from "./pageFlowFixtures";
import { printedBook } from "./printedFixtures";

const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const CHECKS = env.VERNACO_EXPORT_CHECKS === "1";

/** The colour of the formulas' stand-in pictures: no text or rule of the page has it. */
const GREEN: [number, number, number] = [0x20, 0xb0, 0x40];

/** The book with its formulas typeset; each picture a green PNG of the formula's size (the page draws the real one). */
async function withFormulas(input: ExportInput): Promise<ExportInput> {
  const arts = await equationArts(input.scenes.values());
  for (const art of arts.values()) {
    const [w, h] = [Math.round(art.widthEm * 48), Math.round(art.heightEm * 48)];
    art.picture = { data: greyPng(w, h, GREEN), ext: "png", mime: "image/png", width: w, height: h };
  }
  return { ...input, equations: arts };
}

describe.skipIf(!CHECKS)("a non-fiction PDF read as printed", () => {
  let tools: Awaited<ReturnType<typeof outsideTools>>;
  let path = "";
  let words: Word[] = [];
  let pages: string[] = [];
  let model: ReturnType<typeof buildExportModel>;
  // The last of a word's places: the contents, on the first pages, may hold it too.
  const word = (t: string) => {
    const w = words.filter((x) => x.text === t).at(-1);
    expect(w, t).toBeDefined();
    return w!;
  };

  beforeAll(async () => {
    tools = await outsideTools("vernaco-printed");
    model = buildExportModel(await withFormulas(printedBook()));
    path = tools.save("printed.pdf", await buildPdf(model, await liberationFonts()));
    words = tools.pdfWords(path);
    pages = tools.run("pdftotext", ["-layout", path, "-"]).stdout.split("\f");
  }, 240_000);
  afterAll(() => tools?.remove());

  it("sets an inline formula in its line, at the line's size and on its baseline", () => {
    const all = pages.join("\n");
    expect(all).not.toContain("\\frac");
    expect(all).not.toContain("\\Delta");
    const before = word("measures");
    const after = word("along");
    expect(after.page).toBe(before.page);
    expect(Math.abs(after.y1 - before.y1)).toBeLessThan(0.5);
    // The formula's picture, between the two words.
    const { width, height, rgb } = tools.pagePixels(path, before.page);
    let [left, right, top, foot] = [width, -1, height, -1];
    for (let y = 0; y < height; y++)
      for (let x = 0; x < width; x++) {
        const [r, g, b] = rgb(x, y);
        if (Math.abs(r - GREEN[0]) < 4 && Math.abs(g - GREEN[1]) < 4 && Math.abs(b - GREEN[2]) < 4) [left, right, top, foot] = [Math.min(left, x), Math.max(right, x), Math.min(top, y), Math.max(foot, y)];
      }
    expect(right, "no formula drawn").toBeGreaterThan(0);
    expect(left).toBeGreaterThan(before.x1);
    expect(right).toBeLessThan(after.x0);
    const art = [...model.chapters[0].blocks].flatMap((b) => (b.kind === "paragraph" ? b.runs : [])).find((r) => r.equation)!.equation!;
    const size = model.style.sizePt;
    expect(Math.abs(right - left + 1 - art.widthEm * size)).toBeLessThan(2);
    expect(Math.abs(foot - top + 1 - art.heightEm * size)).toBeLessThan(2);
    // On the baseline: the words' boxes run from above the baseline to their descenders, the
    // formula's foot its depth below the baseline, its top above the words' tops.
    const baseline = foot - art.depthEm * size;
    expect(baseline).toBeGreaterThan(before.y);
    expect(baseline).toBeLessThan(before.y1);
    expect(Math.abs(baseline - (before.y1 - 0.22 * size))).toBeLessThan(2);
  });

  it("sets a heading's number in the heading's own size", () => {
    const number = word("1.1");
    const banks = word("Banks");
    expect(number.y1 - number.y).toBeGreaterThan(20);
    expect(Math.abs(number.y1 - number.y - (banks.y1 - banks.y))).toBeLessThan(0.5);
  });

  it("sets a poem's line on the right where the author put it there", () => {
    const left = word("Lefthand");
    const right = word("Righthand");
    const textLeft = model.style.insidePt;
    const textRight = model.style.widthPt - model.style.outsidePt;
    expect(left.x0).toBeLessThan(textLeft + 40);
    expect(Math.abs(tools.pdfWords(path).find((w) => w.text === "water" && w.y === right.y)!.x1 - textRight)).toBeLessThan(2);
  });

  it("gives the contents and the index the page each entry is on", () => {
    const onPage = (n: number, t: string) => (pages[n - 1] ?? "").includes(t);
    const contents = pages.find((p) => /^\s*Contents/m.test(p))!;
    expect(contents).toBeDefined();
    for (const entry of ["The River", "1.1 Banks", "1.2 Shallows", "The Sea"]) {
      const m = new RegExp(`${entry.replace(/\./g, "\\.")}\\s+(\\d+)\\s*$`, "m").exec(contents);
      expect(m, `${entry} in:\n${contents}`).not.toBeNull();
      expect(onPage(Number(m![1]), entry.replace(/^[\d.]+ /, ""))).toBe(true);
    }
    const index = [...pages].reverse().find((p) => p.includes("river mouth"))!;
    const m = /river mouth, (\d+), (\d+)\s*$/m.exec(index);
    expect(m, index).not.toBeNull();
    expect(onPage(Number(m![1]), "estuary")).toBe(true);
    expect(onPage(Number(m![2]), "firth")).toBe(true);
    expect(onPage(Number(m![2]), "sound")).toBe(true);
    expect(index).not.toContain("The River");
  });
});
