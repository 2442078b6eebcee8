// The publisher's logo on a manuscript's title page: in the model above the publisher's name, and
// in the PDF, Word and EPUB files themselves.
import JSZip from "jszip";
import { PDFDocument, PDFDict, PDFName } from "pdf-lib";
import { describe, expect, it } from "vitest";
import { buildDocx } from "../src/features/export/docx";
import { buildEpub } from "../src/features/export/epub";
import { readBookMatter } from "../src/document/bookMatter";
import { buildExportModel, picturePaths } from "../src/features/export/model";
import { buildPdf } from "../src/features/export/pdf";
import { liberationFonts, novel, png } from "./exportFixtures";

const LOGO = "pictures/lamp-house.png";
const input = (purpose: "publish" | "print", logo = true, publisher = "Lamp House") => {
  const { manifest, scenes } = novel(800, "Moth and Lamp");
  const matter = readBookMatter(JSON.stringify({ enabled: { titlePage: true }, publisher, logoPath: logo ? LOGO : "" }));
  return { manifest, scenes, matter, purpose, pictures: new Map([[LOGO, png()]]), year: 2026 };
};

describe("the publisher's logo on a manuscript's title page", () => {
  it("is read with the book's pictures and stands above the publisher's name", () => {
    const i = input("publish");
    expect(picturePaths(i.scenes, i.matter)).toContain(LOGO);
    const title = buildExportModel(i).front.find((p) => p.kind === "titlePage")!;
    const kinds = title.blocks.map((b) => (b.kind === "paragraph" ? b.runs.map((r) => r.text).join("") : b.kind));
    expect(kinds.slice(-2)).toEqual(["image", "Lamp House"]);
    expect(buildExportModel(input("publish", false)).front.find((p) => p.kind === "titlePage")!.blocks.some((b) => b.kind === "image")).toBe(false);
  });

  it("is drawn on the PDF's title page", async () => {
    const pictures = async (logo: boolean) => {
      const doc = await PDFDocument.load(await buildPdf(buildExportModel(input("print", logo)), await liberationFonts()));
      const xobjects = doc.getPage(0).node.Resources()?.lookup(PDFName.of("XObject"));
      return xobjects instanceof PDFDict ? xobjects.keys().length : 0;
    };
    expect(await pictures(true)).toBe(1);
    expect(await pictures(false)).toBe(0);
  }, 60_000);

  it("is in the Word file's title page, before the publisher's name", async () => {
    const zip = await JSZip.loadAsync(await buildDocx(buildExportModel(input("print"))));
    expect(Object.keys(zip.files).filter((f) => f.startsWith("word/media/"))).toHaveLength(1);
    const xml = await zip.file("word/document.xml")!.async("string");
    const drawing = xml.indexOf("<w:drawing>");
    expect(drawing).toBeGreaterThan(-1);
    expect(drawing).toBeLessThan(xml.indexOf("Lamp House"));
  });

  it("is in the EPUB's title page, before the publisher's name", async () => {
    const zip = await JSZip.loadAsync(await buildEpub(buildExportModel(input("publish"))));
    const page = Object.keys(zip.files).find((f) => /titlePage\.xhtml$/.test(f))!;
    const html = await zip.file(page)!.async("string");
    const img = /<img src="(images\/[^"]+)"/.exec(html);
    expect(img).not.toBeNull();
    expect(zip.file(`OEBPS/${img![1]}`)).not.toBeNull();
    expect(html.indexOf("<img")).toBeLessThan(html.indexOf("Lamp House"));
  });

  it.each([
    ["Lamp House", "Lamp House"],
    ["", "Publisher's logo"],
  ])("says what it is in the EPUB (publisher %j)", async (publisher, alt) => {
    const zip = await JSZip.loadAsync(await buildEpub(buildExportModel(input("publish", true, publisher))));
    const html = await zip.file(Object.keys(zip.files).find((f) => /titlePage\.xhtml$/.test(f))!)!.async("string");
    expect(/<img [^>]*alt="([^"]*)"/.exec(html)?.[1]).toBe(alt.replace("'", "&#39;"));
  });
});
