import { describe, expect, it } from "vitest";
import { unzlibSync } from "fflate";
import { PDFArray, PDFContext, PDFDocument, PDFRawStream, StandardFonts } from "pdf-lib";
import { appendPage, settlePage } from "../src/features/export/pdfAppend";

/** Each page's drawing, decompressed, as a reader of the saved file gets it. */
async function drawings(bytes: Uint8Array): Promise<string[]> {
  const doc = await PDFDocument.load(bytes);
  return doc.getPages().map((page) => {
    const c = page.node.Contents();
    const streams = c instanceof PDFArray ? c.asArray().map((r) => doc.context.lookup(r)) : [c];
    return streams.map((st) => (st instanceof PDFRawStream ? new TextDecoder().decode(unzlibSync(st.getContents())) : "")).join("\n");
  });
}

async function book(pages: number, add: (pdf: PDFDocument) => ReturnType<PDFDocument["addPage"]>) {
  const pdf = await PDFDocument.create();
  const when = new Date("2026-01-01T00:00:00Z");
  pdf.setCreationDate(when);
  pdf.setModificationDate(when);
  const font = await pdf.embedFont(StandardFonts.TimesRoman);
  for (let i = 0; i < pages; i++) add(pdf).drawText(`Page ${i + 1}`, { x: 72, y: 700, size: 12, font });
  return pdf;
}

describe("appending PDF pages", () => {
  it("writes the same file as adding pages one by one, and the document counts them", async () => {
    const added = await book(40, (pdf) => pdf.addPage([432, 648]));
    const appended = await book(40, (pdf) => appendPage(pdf, [432, 648]));
    expect(appended.getPageCount()).toBe(40);
    expect(appended.getPages()[39].getSize()).toEqual({ width: 432, height: 648 });
    expect(Buffer.from(await appended.save()).equals(Buffer.from(await added.save()))).toBe(true);
    const reread = await PDFDocument.load(await appended.save());
    expect(reread.getPageCount()).toBe(40);
  });

  it("keeps a finished page as the bytes it saves to, the same file, and a later drawing goes in a stream of its own", async () => {
    const plain = await book(12, (pdf) => appendPage(pdf, [432, 648]));
    let last: ReturnType<typeof appendPage> | null = null;
    const settled = await book(12, (pdf) => {
      if (last) settlePage(last);
      last = appendPage(pdf, [432, 648]);
      return last;
    });
    settlePage(last!);
    // The same file but for how each finished page's drawing was compressed: the same drawings.
    const [a, b] = [await settled.save(), await plain.save()];
    expect(await drawings(a)).toEqual(await drawings(b));
    expect((await drawings(a)).every((d) => / Tj\b/.test(d))).toBe(true);

    const font = await settled.embedFont(StandardFonts.TimesRoman);
    settled.getPage(0).drawText("Added later", { x: 72, y: 600, size: 12, font });
    const reread = await PDFDocument.load(await settled.save());
    expect(reread.getPage(0).node.Contents()).toBeInstanceOf(PDFArray);
    expect((reread.getPage(0).node.Contents() as PDFArray).size()).toBe(2);
  });

  it("costs the same for each page however many came before", async () => {
    const lookup = PDFContext.prototype.lookup;
    let looks = 0;
    PDFContext.prototype.lookup = function (this: PDFContext, ...args: Parameters<PDFContext["lookup"]>) {
      looks++;
      return lookup.apply(this, args);
    } as PDFContext["lookup"];
    try {
      const pdf = await PDFDocument.create();
      for (let i = 0; i < 3000; i++) appendPage(pdf, [432, 648]);
      expect(pdf.getPageCount()).toBe(3000);
      // Adding them one by one looks up every page before each new one: 4.5 million lookups.
      expect(looks).toBeLessThan(100 * 3000);
    } finally {
      PDFContext.prototype.lookup = lookup;
    }
  });
});
