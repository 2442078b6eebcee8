import JSZip from "jszip";
import { PDFDict, PDFDocument, PDFName } from "pdf-lib";
import { describe, expect, it } from "vitest";
import { buildDocx } from "../src/features/export/docx";
import { buildEpub } from "../src/features/export/epub";
import { buildPdf } from "../src/features/export/pdf";
import { readBookMatter } from "../src/document/bookMatter";
import { buildExportModel } from "../src/features/export/model";
import type { Purpose } from "../src/features/export/bookBuilder";
import type { ExportFont } from "../src/features/export/exportFont";
import { harbourSans, liberationFonts, novel } from "./exportFixtures";

function model(userFont: ExportFont | null, fontId = "user-1234abcd", purpose: Purpose = "print") {
  const { manifest, scenes } = novel(4000);
  const matter = readBookMatter(JSON.stringify({ bookPage: true, advanced: { presetId: "paperback", fontId } }));
  return buildExportModel({ manifest, scenes, matter, purpose, pictures: new Map(), year: 2026, userFont });
}

/** The base font names of a PDF's embedded fonts. */
async function pdfFontNames(bytes: Uint8Array): Promise<string[]> {
  const pdf = await PDFDocument.load(bytes);
  const names: string[] = [];
  for (const [, obj] of pdf.context.enumerateIndirectObjects()) {
    if (obj instanceof PDFDict && obj.get(PDFName.of("Type")) === PDFName.of("FontDescriptor")) names.push(String(obj.get(PDFName.of("FontName"))));
  }
  return names;
}

describe("the user's own fonts in exports", () => {
  it.each([
    ["chosen and loaded", true, "user-1234abcd", "print", "user-1234abcd"],
    ["chosen but no longer there", false, "user-1234abcd", "print", "times"],
    ["another typeface chosen", true, "helvetica", "print", "helvetica"],
    ["a submission keeps to Times", true, "user-1234abcd", "submission", "times"],
  ] as const)("the typeface: %s", async (_name, loaded, fontId, purpose, expected) => {
    const m = model(loaded ? await harbourSans() : null, fontId, purpose);
    expect(m.style.fontId).toBe(expected);
    expect(m.userFont?.id ?? "").toBe(expected.startsWith("user-") ? expected : "");
  });

  it("PDF embeds the user's font for the text and the standard faces only where needed", async () => {
    const names = await pdfFontNames(await buildPdf(model(await harbourSans()), await liberationFonts()));
    // One embedded face: the italic the font lacks is set from its regular file.
    expect(names.filter((n) => /^\/DejaVuSans/.test(n))).toHaveLength(1);
    expect(names.some((n) => /LiberationSerif/.test(n))).toBe(false);
  });

  it("a font file that is not a font fails the PDF with a plain reason", async () => {
    const broken: ExportFont = { id: "user-1234abcd", label: "Broken", files: { regular: { data: new TextEncoder().encode("not a font"), ext: "ttf" } } };
    await expect(buildPdf(model(broken), await liberationFonts())).rejects.toMatch(/^The font “Broken” couldn't be used: /);
  });

  it("EPUB carries the font's files, declares them and names the family in the style sheet", async () => {
    const zip = await JSZip.loadAsync(await buildEpub(model(await harbourSans(`Harbour'; } body { x: url(javascript:1) } </style>`))));
    expect(zip.file("OEBPS/fonts/user-1234abcd-regular.ttf")).not.toBeNull();
    // The book sets no word in bold: the font's bold file stays behind.
    expect(zip.file("OEBPS/fonts/user-1234abcd-bold.ttf")).toBeNull();
    const opf = await zip.file("OEBPS/content.opf")!.async("string");
    expect(opf).toContain('href="fonts/user-1234abcd-regular.ttf" media-type="font/ttf"');
    const css = await zip.file("OEBPS/styles.css")!.async("string");
    // The name is reduced to plain letters before it reaches the style sheet.
    expect(css).toContain(`@font-face { font-family: 'Harbour  body  x urljavascript1  style'; font-weight: normal; font-style: normal; src: url("fonts/user-1234abcd-regular.ttf"); }`);
    expect(css).toContain("body { font-family: 'Harbour  body  x urljavascript1  style', 'Times New Roman'");
    expect(css).not.toContain("</style>");
  });

  it("EPUB carries the font's bold file once the book sets a word in bold, and its regular file for the italic it lacks", async () => {
    const m = model(await harbourSans());
    const first = m.chapters[0].blocks.find((b) => b.kind === "paragraph")!;
    if (first.kind === "paragraph") first.runs.push({ text: " harbour", bold: true, italic: false });
    const zip = await JSZip.loadAsync(await buildEpub(m));
    expect(Object.keys(zip.files).filter((n) => n.startsWith("OEBPS/fonts/")).sort()).toEqual(["OEBPS/fonts/user-1234abcd-bold.ttf", "OEBPS/fonts/user-1234abcd-regular.ttf"]);
  });

  it("Word names the font", async () => {
    const zip = await JSZip.loadAsync(await buildDocx(model(await harbourSans())));
    expect(await zip.file("word/styles.xml")!.async("string")).toContain('w:ascii="Harbour Sans"');
  });
});
