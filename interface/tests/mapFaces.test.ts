// The painted map's hand-lettered faces: in the one table of faces, shipped with the interface,
// loaded by the painter, and the faces its title, labels and compass letter are set in.
import fontkit from "@pdf-lib/fontkit";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MAP_FACES, TYPEFACE_GROUPS, TYPEFACES, typefaceFiles, typefaceOf } from "../src/data/typefaces";
import { MAP_HAND } from "../src/features/maps/mapFaces";
import { FRAME_FONTS, drawFrame } from "../src/features/maps/mapFrame";
import type { Frame } from "../src/features/maps/paintedMap";

/** A 2D context that keeps the font of every word drawn. */
function recording() {
  const fonts: [string, string][] = [];
  const ctx = new Proxy({ font: "" } as Record<string, unknown>, {
    get: (t, k) => (k === "fillText" || k === "strokeText" ? (text: string) => fonts.push([text, String(t.font)]) : k in t ? t[k as string] : k === "measureText" ? () => ({ width: 10 }) : () => undefined),
    set: (t, k, v) => ((t[k as string] = v), true),
  });
  return { ctx: ctx as unknown as CanvasRenderingContext2D, fonts };
}

const frame = (font: string): Frame => ({ title: "Arvel", showTitle: true, border: true, compass: true, scale: false, compassStyle: 0, compassSize: 320, titleFrame: 0, titleSize: 150, font, mapMiles: 3000 }) as Frame;

afterEach(() => vi.unstubAllGlobals());

describe("the painted map's hand-lettered faces", () => {
  it("four faces are shipped from the table: a regular and an italic hand, a title face and a scratched hand", async () => {
    const { readDataFile, runDataBuild } = await import("../scripts/data-files.mjs");
    runDataBuild();
    const shipped = Object.entries(MAP_FACES).flatMap(([part, t]) => t.styles.flatMap((style) => typefaceFiles(t, style).map((f) => [part, style, f.path] as const)));
    expect(shipped.map(([part, style]) => [part, style])).toEqual([["hand", "regular"], ["hand", "italic"], ["title", "regular"], ["scratched", "regular"]]);
    for (const [part, style, path] of shipped) {
      expect(path.startsWith("/assets/fonts/faces/"), path).toBe(true);
      const font = fontkit.create(readDataFile(path));
      expect(font.familyName?.length, part).toBeGreaterThan(0);
      if (style === "italic") expect(font.italicAngle, path).not.toBe(0);
      for (const ch of "Arvel Sea N") expect(font.hasGlyphForCodePoint(ch.codePointAt(0)!), `${ch} in ${path}`).toBe(true);
    }
  });

  it("no book's typeface list offers them, and a book cannot be set in them", () => {
    for (const t of Object.values(MAP_FACES)) {
      expect(TYPEFACES.some((b) => b.id === t.id), t.id).toBe(false);
      expect(typefaceOf(t.id), t.id).toBeUndefined();
    }
    expect(TYPEFACE_GROUPS.map((g) => g.category)).not.toContain("map");
  });

  it("the title and the compass letter are set in the map's title face, or the scratched hand when chosen", () => {
    for (const [font, family] of [["default", "IM Fell English SC"], ["scratched", "Rock Salt"]]) {
      const { ctx, fonts } = recording();
      drawFrame(ctx, frame(font), 1200, 800);
      expect(fonts.find(([t]) => t === "Arvel")?.[1]).toContain(`'${family}'`);
      expect(fonts.find(([t]) => t === "N")?.[1]).toContain("'IM Fell English SC'");
      expect(fonts.every(([, f]) => !/^(bold )?\d+px Georgia/.test(f))).toBe(true);
    }
    expect(FRAME_FONTS.map((f) => f.label)).toEqual(["Hand-lettered", "Scratched hand", "Book serif", "Sans", "Typewriter"]);
    expect(MAP_HAND.startsWith("'IM Fell English'")).toBe(true);
  });

  it("the painter registers and loads each face once", async () => {
    const added: { family: string; style: string; src: string }[] = [];
    class FakeFace {
      constructor(readonly family: string, readonly src: string, readonly d: { style: string }) {}
      load = async () => this;
    }
    vi.stubGlobal("FontFace", FakeFace);
    Object.defineProperty(document, "fonts", { configurable: true, value: { add: (f: FakeFace) => added.push({ family: f.family, style: f.d.style, src: f.src }) } });
    vi.resetModules();
    const { loadMapFaces } = await import("../src/features/maps/mapFaces");
    await Promise.all([loadMapFaces(), loadMapFaces()]);
    const src = (file: string) => `url("/assets/fonts/faces/${file}.woff") format("woff")`;
    expect(added).toEqual([
      { family: "IM Fell English", style: "normal", src: src("im-fell-english-latin-regular") },
      { family: "IM Fell English", style: "italic", src: src("im-fell-english-latin-italic") },
      { family: "IM Fell English SC", style: "normal", src: src("im-fell-english-sc-latin-regular") },
      { family: "Rock Salt", style: "normal", src: src("rock-salt-latin-regular") },
    ]);
  });
});
