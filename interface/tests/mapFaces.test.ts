// The painted map's hand-lettered faces: shipped with the interface, loaded by the painter, and
// the faces its title, labels and compass letter are set in.
import fontkit from "@pdf-lib/fontkit";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MAP_FACES, MAP_HAND, mapFacePath } from "../src/data/mapFaces";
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
  it("four faces are shipped: a regular and an italic hand, a title face and a scratched hand", async () => {
    const { readDataFile, runDataBuild } = await import("../scripts/data-files.mjs");
    runDataBuild();
    expect(MAP_FACES.map((f) => [f.id, f.style])).toEqual([["hand", "normal"], ["hand-italic", "italic"], ["title", "normal"], ["scratched", "normal"]]);
    for (const f of MAP_FACES) {
      const font = fontkit.create(readDataFile(mapFacePath(f)));
      expect(font.familyName?.length, f.id).toBeGreaterThan(0);
      for (const ch of "Arvel Sea N") expect(font.hasGlyphForCodePoint(ch.codePointAt(0)!), `${ch} in ${f.id}`).toBe(true);
    }
  });

  it("the title and the compass letter are set in the map's title face, or the scratched hand when chosen", () => {
    for (const [font, family] of [["default", "Vernaco Map Title"], ["scratched", "Vernaco Map Scratched"]]) {
      const { ctx, fonts } = recording();
      drawFrame(ctx, frame(font), 1200, 800);
      expect(fonts.find(([t]) => t === "Arvel")?.[1]).toContain(`'${family}'`);
      expect(fonts.find(([t]) => t === "N")?.[1]).toContain("'Vernaco Map Title'");
      expect(fonts.every(([, f]) => !/^(bold )?\d+px Georgia/.test(f))).toBe(true);
    }
    expect(FRAME_FONTS.map((f) => f.label)).toEqual(["Hand-lettered", "Scratched hand", "Book serif", "Sans", "Typewriter"]);
    expect(MAP_HAND.startsWith("'Vernaco Map Hand'")).toBe(true);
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
    expect(added).toEqual(MAP_FACES.map((f) => ({ family: f.family, style: f.style, src: `url("/assets/fonts/map/${f.id}.woff") format("woff")` })));
  });
});
