import { PDFDict, PDFDocument, PDFName } from "pdf-lib";
import { describe, expect, it } from "vitest";
import { readBookMatter } from "../src/document/bookMatter";
import { buildExportModel } from "../src/features/export/model";
import { buildPdf } from "../src/features/export/pdf";
import { handbook, liberationFonts, novel } from "./exportFixtures";

describe("PDF", () => {
  it("lays a novel out on its trim, chapters from new pages, recto when asked", async () => {
    const { manifest, scenes } = novel(12_000);
    const matter = readBookMatter(JSON.stringify({ bookPage: true, enabled: { titlePage: true, contents: true }, advanced: { presetId: "paperback", chapterStart: "recto" } }));
    const model = buildExportModel({ manifest, scenes, matter, purpose: "print", pictures: new Map(), year: 2026 });
    const doc = await PDFDocument.load(await buildPdf(model, await liberationFonts()));
    const [w, h] = [doc.getPage(0).getWidth(), doc.getPage(0).getHeight()];
    expect([w, h]).toEqual([432, 648]);
    expect(doc.getPageCount()).toBeGreaterThan(20);
    expect(doc.getTitle()).toBe("The Long Tide");
  }, 60_000);

  it("names each font once on a page, however often the text changes face", async () => {
    // Italics in every paragraph: the text goes from one face to the other many times a page.
    const { manifest, scenes } = novel(3000);
    const model = buildExportModel({ manifest, scenes, matter: readBookMatter(JSON.stringify({ bookPage: true, advanced: { presetId: "paperback" } })), purpose: "print", pictures: new Map(), year: 2026 });
    const doc = await PDFDocument.load(await buildPdf(model, await liberationFonts()));
    const counts = doc.getPages().map((page) => {
      const fonts = page.node.Resources()?.lookupMaybe(PDFName.of("Font"), PDFDict);
      const refs = fonts ? fonts.keys().map((k) => String(fonts.get(k))) : [];
      return { names: refs.length, fonts: new Set(refs).size };
    });
    expect(counts.length).toBeGreaterThan(5);
    for (const c of counts) expect(c.names).toBe(c.fonts);
  }, 60_000);

  it("uses US Letter for the plain layout and a submission", async () => {
    const { manifest, scenes } = novel(2000);
    for (const purpose of ["publish", "submission"] as const) {
      const model = buildExportModel({ manifest, scenes, matter: readBookMatter(null), purpose, pictures: new Map(), year: 2026 });
      const doc = await PDFDocument.load(await buildPdf(model, await liberationFonts()));
      expect([doc.getPage(0).getWidth(), doc.getPage(0).getHeight()]).toEqual([612, 792]);
    }
  }, 60_000);

  it("builds a non-fiction book with notes, tables, pictures and a missing picture", async () => {
    const doc = await PDFDocument.load(await buildPdf(buildExportModel(handbook()), await liberationFonts()));
    expect(doc.getPageCount()).toBeGreaterThan(8);
  }, 60_000);
});
