// WOFF fonts unpacked for the PDF writer: the same font, read without inflating tables again.
import fontkit from "@pdf-lib/fontkit";
import { describe, expect, it } from "vitest";
import { woffToSfnt } from "../src/features/export/woff";
import { liberationFonts, deliveredFont } from "./exportFixtures";

describe("WOFF unpacking", () => {
  it.each(["lora", "great-vibes"])("%s: the unpacked font has the WOFF's glyphs, widths and names", async (id) => {
    const woff = (await deliveredFont(id)).files.regular!.data;
    const sfnt = woffToSfnt(woff);
    expect(new TextDecoder().decode(sfnt.subarray(0, 4))).not.toBe("wOFF");
    const [a, b] = [fontkit.create(woff), fontkit.create(sfnt)];
    expect(b.numGlyphs).toBe(a.numGlyphs);
    expect(b.postscriptName).toBe(a.postscriptName);
    const text = "Quietly, the harbour's ferry left — ﬁne.";
    expect(b.layout(text).advanceWidth).toBe(a.layout(text).advanceWidth);
  });

  it("leaves a TrueType file as it is and refuses a cut-short WOFF", async () => {
    const ttf = (await liberationFonts()).serif.regular;
    expect(woffToSfnt(ttf)).toBe(ttf);
    const woff = (await deliveredFont("lora")).files.regular!.data;
    expect(() => woffToSfnt(woff.subarray(0, 200))).toThrow("cut short");
  });
});
