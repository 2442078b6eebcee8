// @vitest-environment node
import { unzipSync } from "fflate";
import { describe, expect, it } from "vitest";
import { dataHas, distBuilt, distCss, distHas, readDataFile, runDataBuild, sourceCss } from "../scripts/data-files.mjs";
import { buildThesaurus, MAX_RELATED } from "../scripts/thesaurus.mjs";
import { dictionaryFiles, liberationFontPath, thesaurusGroups, THESAURUS_PATH, TWEMOJI_ARCHIVE_PATH } from "../src/data/staticData";
import { OWN_FACES } from "../src/data/ownFaces";
import { typefaceOf, typefacePath } from "../src/data/typefaces";

const LICENCE = "  1 This software and database is being provided to you, the LICENSEE, by\n";

describe("thesaurus from WordNet files", () => {
  const many = Array.from({ length: 20 }, (_, i) => `w${i}`);
  const t = buildThesaurus({
    n: {
      index:
        LICENCE +
        "gopher n 2 1 @ 2 0 00000010 00000020  \n" +
        "ground_squirrel n 1 1 @ 1 0 00000020  \n" +
        "big n 1 0 1 0 00000030  \n" +
        "lonely n 1 0 1 0 00000040  \n",
      data:
        LICENCE +
        "00000010 05 n 02 gopher 0 pocket_gopher 0 000 | a burrowing rodent\n" +
        "00000020 05 n 03 ground_squirrel 0 Gopher 0 spermophile 0 000 | a squirrel\n" +
        `00000030 05 n ${many.length.toString(16).padStart(2, "0")} ${many.map((w) => `${w} 0`).join(" ")} 000 | many\n` +
        "00000040 05 n 01 lonely 0 000 | alone\n",
    },
    a: {
      index: "big a 2 0 2 0 00000100 00000200  \n",
      data: "00000100 00 a 02 big(a) 0 large(p) 0 000 | above average\n00000200 00 s 02 large 0 big 0 000 | size\n",
    },
    v: { index: "big v 1 0 1 0 00000300  \n", data: "00000300 30 v 01 bigify 0 00 | grow\n" },
  });

  it("keeps single-word heads, WordNet's sense order, no repeats and not the head word", () => {
    expect(t.gopher).toEqual({ n: ["pocket gopher", "ground squirrel", "spermophile"] });
    expect(t["ground_squirrel"]).toBeUndefined();
    expect(t["ground squirrel"]).toBeUndefined();
    expect(t.lonely).toBeUndefined(); // nothing related
  });

  it("orders parts of speech n, v, a, r, strips adjective markers and caps the list", () => {
    expect(Object.keys(t.big)).toEqual(["n", "v", "a"]);
    expect(t.big.a).toEqual(["large"]);
    expect(t.big.v).toEqual(["bigify"]);
    expect(t.big.n).toEqual(many.slice(0, MAX_RELATED));
    expect(Object.keys(t)).toEqual([...Object.keys(t)].sort());
  });

  it("groups a look-up by part of speech with labels", () => {
    expect(thesaurusGroups(t, "BIG").map((g) => g.label)).toEqual(["Noun", "Verb", "Adjective"]);
    expect(thesaurusGroups(t, "nothing-here")).toEqual([]);
    expect(thesaurusGroups(t, "constructor")).toEqual([]);
  });
});

describe("generated static data", () => {
  const text = (address: string) => new TextDecoder().decode(readDataFile(address));
  // Cached by its input stamp: a no-op after a build.
  runDataBuild();

  it("has both Hunspell dictionaries with one shared affix file", () => {
    const us = dictionaryFiles("en_US");
    const gb = dictionaryFiles("en_GB");
    const aff = text(us.aff);
    expect(text(gb.aff)).toBe(aff);
    for (const line of ["SET UTF-8", "ICONV ’ '", "NOSUGGEST !", "ONLYINCOMPOUND c", "COMPOUNDRULE n*1t", "COMPOUNDRULE n*mp", "WORDCHARS 0123456789"]) {
      expect(aff.split("\n")).toContain(line);
    }
    for (const [file, count] of [[us.dic, 49568], [gb.dic, 49601]] as const) {
      const lines = text(file).split("\n").filter((l) => l !== "");
      expect(Number(lines[0])).toBe(count);
      expect(lines.length - 1).toBe(count);
    }
    expect(text(gb.dic)).toMatch(/^colour\//m);
    expect(text(us.dic)).not.toMatch(/^colour\//m);
  });

  it("has the thesaurus as lower-case single-word heads with n/v/a/r lists", () => {
    const data = JSON.parse(text(THESAURUS_PATH)) as Record<string, Record<string, string[]>>;
    const heads = Object.keys(data);
    expect(heads.length).toBeGreaterThan(50000);
    expect(data["0"]).toBeDefined();
    // Plain checks in the loop: one expect per entry would be slow over some 60,000 heads.
    const bad: string[] = [];
    for (const head of heads) {
      if (head !== head.toLowerCase() || head.includes(" ")) bad.push(head);
      for (const [pos, words] of Object.entries(data[head])) {
        const ok = ["n", "v", "a", "r"].includes(pos) && words.length >= 1 && words.length <= 14 && !words.includes(head);
        if (!ok) bad.push(`${head}/${pos}`);
      }
    }
    expect(bad).toEqual([]);
    expect(thesaurusGroups(data, "Gopher").map((g) => g.label)).toEqual(["Noun"]);
  });

  it("has the emoji archive with SVG files at its root", () => {
    const files = Object.keys(unzipSync(readDataFile(TWEMOJI_ARCHIVE_PATH)));
    expect(files.length).toBe(3720);
    expect(files).toContain("1f004.svg");
    expect(files).toContain("a9.svg");
    expect(files.every((f) => /^[0-9a-f]+(-[0-9a-f]+)*\.svg$/.test(f))).toBe(true);
  });

  it("has the twelve Liberation TrueType faces", () => {
    for (const family of ["Liberation Sans", "Liberation Serif", "Liberation Mono"] as const) {
      for (const style of ["normal", "bold", "italics", "bolditalics"] as const) {
        const bytes = readDataFile(liberationFontPath(family, style));
        expect(Array.from(bytes.subarray(0, 4))).toEqual([0, 1, 0, 0]); // TrueType outlines
      }
    }
  });

  it("has the program's own faces, each a WOFF file the export reads at the shipped address", () => {
    for (const f of OWN_FACES) {
      expect(typefaceOf(f.id)).toMatchObject({ label: f.family, category: "decorative", styles: ["regular"] });
      expect(typefacePath(f.id, "regular")).toBe(`/assets/fonts/own/${f.id}.woff`);
      expect(String.fromCharCode(...readDataFile(typefacePath(f.id, "regular")).subarray(0, 4))).toBe("wOFF");
    }
  });

  it("has every generated file the interface's style sheets name", () => {
    const named = sourceCss().flatMap((f) => [...f.text.matchAll(/url\(["']?(\/(?:assets|dictionaries)\/[^"')]+)/g)].map((m) => [f.path, m[1]]));
    expect(named.filter(([, address]) => !dataHas(address))).toEqual([]);
  });

  it("is in dist after a build, with the monospaced face referenced locally", () => {
    if (!distBuilt()) return; // no build yet
    for (const p of [dictionaryFiles("en_GB").dic, THESAURUS_PATH, TWEMOJI_ARCHIVE_PATH, liberationFontPath("Liberation Mono", "bold")]) {
      expect(distHas(p)).toBe(true);
    }
    const css = distCss();
    expect(css).toMatch(/Vernaco Mono/);
    expect(css).toMatch(/url\("?\/assets\/fonts\/LiberationMono-Regular\.ttf"?\)/);
    expect(css).toMatch(/url\("?\/assets\/fonts\/LiberationMono-Bold\.ttf"?\)/);
  });
});
