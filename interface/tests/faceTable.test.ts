// One table says what every face the program offers is called and which files stand for it:
// the book's typeface list, the drop cap's list, the writing page, Word, the PDF and the build.
import { describe, expect, it } from "vitest";
import { STANDARD_FACES, TYPEFACES } from "../src/data/typefaces";
import { FONTS, fontOf } from "../src/shared/pageSettings";
import { PAGE_FONTS, STANDARD_PAGE_FONTS, cssFontStack, pdfFamilyOf, wordFontName } from "../src/document/page/fonts";
import { FACE_FILES } from "../src/features/export/pdfFaces";
import { LineLayout } from "../src/features/export/pdfLines";
import { buildExportModel } from "../src/features/export/model";
import { readBookMatter } from "../src/document/bookMatter";
import { deliveredFont, novel } from "./exportFixtures";

describe("the one table of faces", () => {
  it("names each standard face once, for the book's list, the drop cap's list and the page alike", () => {
    expect(FONTS.map((f) => [f.id, f.label])).toEqual([["times", "Times New Roman"], ["helvetica", "Arial"], ["courier", "Courier New"]]);
    expect(STANDARD_PAGE_FONTS.map((f) => [f.id, f.label])).toEqual(FONTS.map((f) => [f.id, f.label]));
    expect(PAGE_FONTS.slice(0, 3).map((f) => f.word)).toEqual(["Times New Roman", "Arial", "Courier New"]);
    expect(fontOf("comic-sans").id).toBe("times");
    expect(cssFontStack("courier")).toBe("'Courier New', 'Liberation Mono', monospace");
  });

  it.each([
    ["times", "serif", "LiberationSerif", "Times New Roman"],
    ["helvetica", "sans", "LiberationSans", "Arial"],
    ["courier", "mono", "LiberationMono", "Courier New"],
    ["lora", "face:lora", undefined, "Lora"],
    ["vernaco-floral", "face:vernaco-floral", undefined, "Vernaco Floral"],
  ])("%s: the PDF's family, its file and Word's name", (id, family, file, word) => {
    expect(pdfFamilyOf(id)).toBe(family);
    if (file) expect(FACE_FILES[family as keyof typeof FACE_FILES]).toBe(file);
    expect(wordFontName(id)).toBe(word);
  });

  it("the PDF sets a book in the family the table gives its face", async () => {
    const { manifest, scenes } = novel(100);
    const layout = (fontId: string, faces: Map<string, Awaited<ReturnType<typeof deliveredFont>>> = new Map()) => {
      const matter = readBookMatter(JSON.stringify({ advanced: { presetId: "paperback", fontId } }));
      const model = buildExportModel({ manifest, scenes, matter, purpose: "print", pictures: new Map(), year: 2026, deliveredFonts: faces });
      return new LineLayout(model, {} as never, null).family;
    };
    expect(STANDARD_FACES.map((f) => layout(f.id))).toEqual(["serif", "sans", "mono"]);
    expect(layout("lora", new Map([["lora", await deliveredFont("lora")]]))).toBe("face:lora");
    // A delivered face whose files the export lacks is set in the standard serif.
    expect(layout("lora")).toBe("serif");
    expect(TYPEFACES.every((t) => pdfFamilyOf(t.id) === `face:${t.id}`)).toBe(true);
  });
});
