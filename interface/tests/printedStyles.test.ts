// The book's heading style reaches the heading's number, and a poem's lines keep the side the
// author set them to, in Word and in the e-book as in the PDF (tests/printedPages.test.ts).
import JSZip from "jszip";
import { describe, expect, it } from "vitest";
import { buildDocx } from "../src/features/export/docx";
import { buildEpub } from "../src/features/export/epub";
import { buildExportModel } from "../src/features/export/model";
import { printedBook } from "./printedFixtures";

const paragraphWith = (xml: string, words: string) => {
  const p = xml.split("</w:p>").find((x) => x.includes(words));
  expect(p, words).toBeDefined();
  return p!;
};

describe("the book's styles and a poem's sides in Word and the e-book", () => {
  it("Word sets the heading's number at the heading's size and the poem's line on the right", async () => {
    const zip = await JSZip.loadAsync(await buildDocx(buildExportModel(printedBook())));
    const xml = await zip.file("word/document.xml")!.async("string");
    const heading = paragraphWith(xml, ">Banks<");
    const runs = heading.split("</w:r>").filter((r) => r.includes("<w:t"));
    expect(runs[0]).toContain("1.1");
    // 22 points in half points, on the number as on the words.
    for (const r of runs) expect(r).toContain('<w:sz w:val="44"/>');
    expect(paragraphWith(xml, "Righthand water")).toContain('<w:jc w:val="right"/>');
    expect(paragraphWith(xml, "Lefthand water")).not.toContain("<w:jc ");
  });

  it("the e-book sets the number in the heading's style and the poem's line on the right", async () => {
    const zip = await JSZip.loadAsync(await buildEpub(buildExportModel(printedBook())));
    const chapter = await zip.file("OEBPS/chapter-001.xhtml")!.async("string");
    expect(chapter).toMatch(/<span class="number"><span style="font-size:22pt">1\.1<\/span><\/span> <span style="font-size:22pt">Banks<\/span>/);
    expect(chapter).toMatch(/<p class="verse-line" style="text-align:right">Righthand water<\/p>/);
  });
});
