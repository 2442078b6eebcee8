// The program's own faces as the build makes them: each file parses as a font with its family
// name, draws every letter it advertises with real ink, stands its capitals where the page's
// drop cap expects them, and comes out byte for byte the same on every build.
import fontkit from "@pdf-lib/fontkit";
import { describe, expect, it } from "vitest";
import { OWN_FACES } from "../src/data/ownFaces";
import { pageFontOf } from "../src/document/page/fonts";
import { FACES } from "../scripts/ownFaces/faces.mjs";
import { FACE_CHARS, buildFace, faceById } from "../scripts/ownFaces/font.mjs";

interface Glyph {
  id: number;
  advanceWidth: number;
  bbox: { minX: number; minY: number; maxX: number; maxY: number };
  path: { commands: unknown[] };
}
interface Font {
  familyName: string;
  capHeight: number;
  unitsPerEm: number;
  numGlyphs: number;
  hasGlyphForCodePoint(cp: number): boolean;
  glyphForCodePoint(cp: number): Glyph;
}

const parse = (bytes: Uint8Array) => (fontkit as unknown as { create(b: Uint8Array): Font }).create(bytes);

describe("the program's own faces", () => {
  it("the interface offers exactly the faces the build draws, as decorative page fonts", () => {
    expect(OWN_FACES.map((f) => [f.id, f.family, f.kind])).toEqual(FACES.map((f) => [f.id, f.family, f.kind]));
    for (const f of OWN_FACES) expect(pageFontOf(f.id)).toMatchObject({ label: f.family, word: f.family, category: "decorative" });
  });

  it.each(OWN_FACES.map((f) => [f.id, f] as const))("%s: a WOFF font with every letter drawn", (_id, face) => {
    const { woff } = buildFace(faceById(face.id));
    expect(String.fromCharCode(...woff.slice(0, 4))).toBe("wOFF");
    {
      const font = parse(woff);
      expect(font.familyName).toBe(face.family);
      // .notdef, the space and one glyph per capital (the small letters share them).
      expect(font.numGlyphs).toBe(28);
      for (const ch of FACE_CHARS) {
        const cp = ch.codePointAt(0)!;
        expect(font.hasGlyphForCodePoint(cp), ch).toBe(true);
        const g = font.glyphForCodePoint(cp);
        expect(g.path.commands.length, ch).toBeGreaterThan(8);
        const { minX, minY, maxX, maxY } = g.bbox;
        // Real ink, inside the em and its own advance.
        expect(maxX - minX, ch).toBeGreaterThan(100);
        expect(maxY - minY, ch).toBeGreaterThan(400);
        expect(minX, ch).toBeGreaterThanOrEqual(0);
        expect(maxX, ch).toBeLessThanOrEqual(g.advanceWidth);
        expect(minY, ch).toBeGreaterThanOrEqual(-200);
        expect(maxY, ch).toBeLessThanOrEqual(900);
        if (ch !== ch.toUpperCase()) expect(g.id).toBe(font.glyphForCodePoint(ch.toUpperCase().codePointAt(0)!).id);
      }
      // A tile stands from the baseline to the capital height: the drop cap sizes it by that.
      if (face.kind === "tile") {
        const g = font.glyphForCodePoint(0x41);
        expect(g.bbox.minY).toBe(0);
        expect(g.bbox.maxY).toBe(font.capHeight);
      }
    }
  }, 300_000);

  it("the same bytes on every build", () => {
    const face = faceById("vernaco-ships");
    expect(buildFace(face).woff).toEqual(buildFace(face).woff);
  }, 300_000);
});
