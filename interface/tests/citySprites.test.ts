import { describe, expect, it } from "vitest";
import manifest from "../public/paintmap/city/manifest.json";
import { CITY_STYLES, citySprites } from "../src/features/paintmap/citySprites";

describe("city sprites", () => {
  it("builds the addresses from the built-in counts", () => {
    const trees = citySprites("aerial", "tree");
    expect(trees).toHaveLength(50);
    expect(trees[0]).toBe("/paintmap/city/aerial/tree/1.webp");
    expect(trees[49]).toBe("/paintmap/city/aerial/tree/50.webp");
  });

  it("gives none for a kind the style lacks; no substitute for city styles", () => {
    expect(citySprites("aerial", "castle")).toEqual([]);
    expect(citySprites("aerial", "toString")).toEqual([]);
  });

  it("totals 338, 735 and 720 pictures, matching the shipped manifest", () => {
    const total = (s: keyof typeof CITY_STYLES) => Object.values(CITY_STYLES[s].kinds as Record<string, number>).reduce((a, b) => a + b, 0);
    expect([total("aerial"), total("walled"), total("pastoral")]).toEqual([338, 735, 720]);
    expect(manifest).toEqual(Object.fromEntries(Object.entries(CITY_STYLES).map(([k, v]) => [k, v.kinds])));
    expect(Object.keys(manifest.walled)).toEqual(Object.keys(CITY_STYLES.walled.kinds));
  });
});
