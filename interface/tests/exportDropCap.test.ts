// The drop cap's own typeface and nudge, as the book's page settings give them, in the PDF,
// the EPUB and Word.
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import JSZip from "jszip";
import { PDFDict, PDFDocument, PDFName } from "pdf-lib";
import { describe, expect, it } from "vitest";
import { buildDocx } from "../src/features/export/docx";
import { buildEpub } from "../src/features/export/epub";
import { buildPdf } from "../src/features/export/pdf";
import { readBookMatter } from "../src/document/bookMatter";
import { buildExportModel } from "../src/features/export/model";
import { bookLook } from "../src/features/export/themes";
import { liberationFonts, novel, deliveredFont } from "./exportFixtures";

const matterOf = (advanced: Record<string, unknown>) => readBookMatter(JSON.stringify({ bookPage: true, dropCap: true, advanced: { presetId: "paperback", fontId: "times", ...advanced } }));

async function model(advanced: Record<string, unknown>, faces = [deliveredFont("caveat")]) {
  const { manifest, scenes } = novel(600);
  const deliveredFonts = new Map((await Promise.all(faces)).map((f) => [f.id, f]));
  return buildExportModel({ manifest, scenes, matter: matterOf(advanced), purpose: "print", pictures: new Map(), year: 2026, deliveredFonts });
}

async function pdfFontNames(bytes: Uint8Array): Promise<string[]> {
  const pdf = await PDFDocument.load(bytes);
  const names: string[] = [];
  for (const [, obj] of pdf.context.enumerateIndirectObjects()) if (obj instanceof PDFDict && obj.get(PDFName.of("Type")) === PDFName.of("FontDescriptor")) names.push(String(obj.get(PDFName.of("FontName"))));
  return names;
}

/** The top of the first page's largest word (the initial), in points from the page's top, by poppler. */
function initialTop(bytes: Uint8Array): number {
  const dir = mkdtempSync(join(tmpdir(), "dropcap-"));
  writeFileSync(join(dir, "a.pdf"), bytes);
  const html = execFileSync("pdftotext", ["-bbox", "-f", "1", "-l", "3", join(dir, "a.pdf"), "-"], { encoding: "utf8" });
  const words = [...html.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)].map((m) => ({ top: Number(m[2]), h: Number(m[4]) - Number(m[2]), text: m[5] }));
  const big = words.reduce((a, w) => (w.h > a.h ? w : a));
  return big.top;
}

describe("the drop cap's typeface and nudge", () => {
  it.each<[string, Record<string, unknown>, string, number]>([
    ["none chosen: the text's face, not moved", {}, "", 0],
    ["a standard face and a nudge", { dropCapFontId: "courier", dropCapNudge: 4.5 }, "courier", 4.5],
    ["a nudge beyond its range is held at 12 points", { dropCapFontId: "caveat", dropCapNudge: -40 }, "caveat", -12],
    ["an unknown face and a nudge of the wrong kind are dropped", { dropCapFontId: "comic-sans", dropCapNudge: "3" }, "", 0],
  ])("%s", (_name, advanced, font, nudge) => {
    const look = bookLook(matterOf(advanced), true);
    expect([look.dropCapFont, look.dropCapNudge]).toEqual([font, nudge]);
  });

  it("the PDF sets the initial in its own face, embedded, and moves it by the nudge", async () => {
    const fonts = await liberationFonts();
    const plain = await buildPdf(await model({}), fonts);
    const mono = await buildPdf(await model({ dropCapFontId: "courier" }), fonts);
    const nudged = await buildPdf(await model({ dropCapFontId: "courier", dropCapNudge: 6 }), fonts);
    expect((await pdfFontNames(plain)).some((n) => /LiberationMono/.test(n))).toBe(false);
    expect((await pdfFontNames(mono)).some((n) => /LiberationMono/.test(n))).toBe(true);
    expect(initialTop(nudged) - initialTop(mono)).toBeCloseTo(6, 0);
  });

  it("a shipped handwriting face for the initial travels with the PDF and the EPUB", async () => {
    const m = await model({ dropCapFontId: "caveat" });
    expect(m.deliveredFonts.map((f) => f.id)).toEqual(["caveat"]);
    expect((await pdfFontNames(await buildPdf(m, await liberationFonts()))).some((n) => /Caveat/.test(n))).toBe(true);
    const zip = await JSZip.loadAsync(await buildEpub(m));
    expect(zip.file("OEBPS/fonts/caveat-latin-regular.woff")).not.toBeNull();
    const page = await zip.file("OEBPS/chapter-001.xhtml")!.async("string");
    expect(page).toContain(`<span class="initial" style="font-family:&#39;Caveat&#39;, cursive">`);
  });

  it("one of the program's own tiled capitals for the initial travels with the PDF, the EPUB and Word", async () => {
    const m = await model({ dropCapFontId: "vernaco-floral" }, [deliveredFont("caveat"), deliveredFont("vernaco-floral")]);
    expect(m.deliveredFonts.map((f) => f.id)).toEqual(["vernaco-floral"]);
    expect((await pdfFontNames(await buildPdf(m, await liberationFonts()))).some((n) => /VernacoFloral/.test(n))).toBe(true);
    const zip = await JSZip.loadAsync(await buildEpub(m));
    expect(zip.file("OEBPS/fonts/vernaco-floral-regular.woff")).not.toBeNull();
    expect(await zip.file("OEBPS/styles.css")!.async("string")).toContain(`@font-face { font-family: 'Vernaco Floral'; font-weight: normal; font-style: normal; src: url("fonts/vernaco-floral-regular.woff"); }`);
    const page = await zip.file("OEBPS/chapter-001.xhtml")!.async("string");
    expect(page).toContain(`<span class="initial" style="font-family:&#39;Vernaco Floral&#39;, serif">`);
    const doc = await (await JSZip.loadAsync(await buildDocx(m))).file("word/document.xml")!.async("string");
    expect(doc.slice(doc.indexOf("w:dropCap"), doc.indexOf("</w:p>", doc.indexOf("w:dropCap")))).toContain('w:ascii="Vernaco Floral"');
  });

  it("the EPUB moves a sunk initial by the nudge; Word names the face and lowers the initial", async () => {
    const m = await model({ dropCapFontId: "courier", dropCapNudge: 3 });
    const page = await (await JSZip.loadAsync(await buildEpub(m))).file("OEBPS/chapter-001.xhtml")!.async("string");
    expect(page).toContain(`<span class="initial" style="font-family:&#39;Courier New&#39;, &#39;Liberation Mono&#39;, monospace;position:relative;top:3pt">`);
    const doc = await (await JSZip.loadAsync(await buildDocx(m))).file("word/document.xml")!.async("string");
    const cap = doc.slice(doc.indexOf("w:dropCap"), doc.indexOf("</w:p>", doc.indexOf("w:dropCap")));
    expect(cap).toContain('w:ascii="Courier New"');
    // 11 pt text: about half its size down, and 3 points more.
    expect(cap).toContain('<w:position w:val="-9pt"/>');
  });
});
