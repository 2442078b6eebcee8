// One table says what every face the program offers is called and which files stand for it:
// the book's typeface list, the drop cap's list, the writing page, Word, the PDF and the build.
import { afterEach, describe, expect, it, vi } from "vitest";
import { STANDARD_FACES, TYPEFACES } from "../src/data/typefaces";
import { FONTS, fontOf } from "../src/shared/pageSettings";
import { PAGE_FONTS, STANDARD_PAGE_FONTS, cssFontStack, pdfFamilyOf, wordFontName } from "../src/document/page/fonts";
import { FACE_FILES } from "../src/features/export/pdfFaces";
import { bookFamily } from "../src/features/export/pdfType";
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
      return bookFamily(model);
    };
    expect(STANDARD_FACES.map((f) => layout(f.id))).toEqual(["serif", "sans", "mono"]);
    expect(layout("lora", new Map([["lora", await deliveredFont("lora")]]))).toBe("face:lora");
    // A delivered face whose files the export lacks is set in the standard serif.
    expect(layout("lora")).toBe("serif");
    expect(TYPEFACES.every((t) => pdfFamilyOf(t.id) === `face:${t.id}`)).toBe(true);
  });

  it("the cover designer's faces are catalogue faces, each loaded in every subset for the letters it holds", async () => {
    const made: { family: string; src: string; style: string; weight: string; range?: string }[] = [];
    vi.stubGlobal(
      "FontFace",
      class {
        constructor(readonly family: string, readonly src: string, d: { weight: string; style: string; unicodeRange?: string }) {
          made.push({ family, src, weight: d.weight, style: d.style, range: d.unicodeRange });
        }
        load = async () => this;
      },
    );
    Object.defineProperty(document, "fonts", { configurable: true, value: { add: () => undefined } });
    vi.resetModules();
    const { loadShippedFonts, SHIPPED_FAMILIES } = await import("../src/features/cover/fonts");
    await loadShippedFonts();
    expect(SHIPPED_FAMILIES).toContain("Georgia");
    const montserrat = made.filter((m) => m.family === "Montserrat");
    expect(montserrat.length).toBe(2 * TYPEFACES.find((t) => t.id === "montserrat")!.subsets.length);
    expect(montserrat.find((m) => m.src.includes("montserrat-cyrillic-bold"))?.range).toContain("U+0400-045F");
    // Georgia is Gelasio under that name; the tiled capitals come as one file each.
    expect(made.filter((m) => m.family === "Georgia").every((m) => m.src.startsWith("url(/assets/fonts/faces/gelasio-"))).toBe(true);
    expect(made.find((m) => m.family === "Vernaco Floral")).toMatchObject({ src: "url(/assets/fonts/own/vernaco-floral.woff)", range: undefined });
  });
});

afterEach(() => vi.unstubAllGlobals());
