// The shipped faces are loaded by family: a worker drawing pages loads only the families the
// pages' text names, each once, and a family comes whole (every face the window would match from).
import { afterEach, describe, expect, it, vi } from "vitest";
import { loadPictureBookFonts, pageFamilies } from "../../src/features/pictureBook/render/fonts";
import { newPage } from "../../src/features/pictureBook/document/normalise";

afterEach(() => vi.unstubAllGlobals());

describe("the picture-book faces", () => {
  it("are loaded by the families named, each family once and whole", async () => {
    const made: string[] = [];
    vi.stubGlobal(
      "FontFace",
      class {
        constructor(
          public family: string,
          _src: string,
          d: { weight: string; style: string },
        ) {
          made.push(`${family} ${d.weight}-${d.style}`);
        }
        load = async () => this;
      },
    );
    const added: string[] = [];
    const fonts = { add: (f: FontFace) => added.push(f.family) };
    await loadPictureBookFonts(fonts, ["Pacifico", "Dancing Script", "Not shipped"]);
    expect(made).toEqual(["Pacifico 400-normal", "Dancing Script 400-normal", "Dancing Script 700-normal"]);
    await loadPictureBookFonts(fonts, ["Lora", "Pacifico"]);
    expect(made.slice(3)).toEqual(["Lora 400-normal", "Lora 700-normal", "Lora 400-italic", "Lora 700-italic"]);
    expect(added).toHaveLength(7);
  });

  it("a page names its boxes' families and its styled ranges'", () => {
    const p = newPage("full", "s");
    const box = p.textBoxes[0];
    const page = { ...p, textBoxes: [{ ...box, fontFamily: "Bangers", text: "Hi there", spans: [{ start: 0, end: 2, fontFamily: "Lobster" }, { start: 3, end: 5, bold: true }] }, { ...box, fontFamily: "Lora" }] };
    expect([...pageFamilies([page, newPage("full", "s")])]).toEqual(["Bangers", "Lobster", "Lora"]);
  });
});
