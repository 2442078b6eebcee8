// The shipped faces are loaded by family: a worker drawing pages loads only the families the
// pages' text names, each once, and a family comes whole (every face the window would match from).
import { afterEach, describe, expect, it, vi } from "vitest";
import { loadPictureBookFonts, pageFamilies } from "../../src/features/pictureBook/render/fonts";
import { newPage } from "../../src/features/pictureBook/document/normalise";
import { PICTURE_BOOK_FACES } from "../../src/data/typefaces";

afterEach(() => vi.unstubAllGlobals());

describe("the picture-book faces", () => {
  it("are loaded by the families named, each family once and whole", async () => {
    const made: string[] = [];
    const ranges: string[] = [];
    vi.stubGlobal(
      "FontFace",
      class {
        constructor(
          public family: string,
          _src: string,
          d: { weight: string; style: string; unicodeRange?: string },
        ) {
          made.push(`${family} ${d.weight}-${d.style}`);
          if (d.unicodeRange) ranges.push(d.unicodeRange);
        }
        load = async () => this;
      },
    );
    const added: string[] = [];
    const fonts = { add: (f: FontFace) => added.push(f.family) };
    // Each face in every script subset it ships in, each subset for the letters it holds.
    const subsets = (label: string) => PICTURE_BOOK_FACES.find((f) => f.label === label)!.subsets.length;
    await loadPictureBookFonts(fonts, ["Pacifico", "Dancing Script", "Not shipped"]);
    expect([...new Set(made)]).toEqual(["Pacifico 400-normal", "Dancing Script 400-normal", "Dancing Script 700-normal"]);
    expect(made).toHaveLength(subsets("Pacifico") + 2 * subsets("Dancing Script"));
    const first = made.length;
    await loadPictureBookFonts(fonts, ["Lora", "Pacifico"]);
    expect([...new Set(made.slice(first))]).toEqual(["Lora 400-normal", "Lora 700-normal", "Lora 400-italic", "Lora 700-italic"]);
    expect(made.length - first).toBe(4 * subsets("Lora"));
    expect(added).toHaveLength(made.length);
    expect(ranges.filter((r) => r.startsWith("U+0400-045F") || r.includes("U+0400-045F")).length).toBeGreaterThan(0);
  });

  it("a page names its boxes' families and its styled ranges'", () => {
    const p = newPage("full", "s");
    const box = p.textBoxes[0];
    const page = { ...p, textBoxes: [{ ...box, fontFamily: "Bangers", text: "Hi there", spans: [{ start: 0, end: 2, fontFamily: "Lobster" }, { start: 3, end: 5, bold: true }] }, { ...box, fontFamily: "Lora" }] };
    expect([...pageFamilies([page, newPage("full", "s")])]).toEqual(["Bangers", "Lobster", "Lora"]);
  });
});
