// The spelling rules over a real (small) Hunspell dictionary, and which words are checked.
import { describe, expect, it } from "vitest";
import { curled, SpellCore, wordsIn } from "../src/features/editor/spellCore";
import { wordAt } from "../src/features/editor/EditorContextMenu";
import { schemaFor } from "../src/document/schema";

const AFF = ["SET UTF-8", "TRY esianrtolcdugmphbyfvkwzESIANRTOLCDUGMPHBYFVKWZ'", "REP 1", "REP f ph", "SFX S Y 1", "SFX S 0 s .", ""].join("\n");
const DIC = ["4", "colour/S", "walk/S", "don't", "phone/S", ""].join("\n");

describe("SpellCore", () => {
  const core = new SpellCore("en_GB", AFF, DIC);
  it.each([
    ["colour", true],
    ["colours", true],
    ["color", false],
    ["Walks", true],
    ["don't", true],
    ["don\u2019t", true], // a typographic apostrophe is checked as a straight one
    ["dont", false],
  ])("%s is %s", (word, ok) => {
    expect(core.check(word)).toBe(ok);
  });

  it("suggests at most six words, with curly apostrophes", () => {
    expect(core.suggest("colur")).toContain("colour");
    expect(core.suggest("fone")).toContain("phone");
    expect(core.suggest("dont")).toContain("don\u2019t");
    expect(core.suggest("walx", 6).length).toBeLessThanOrEqual(6);
  });
});

describe("words to check", () => {
  it("takes letters with inner apostrophes, two letters at least", () => {
    expect(wordsIn("I saw it\u2019s 'quoted' a x-ray 42th").map((w) => w.word)).toEqual(["saw", "it\u2019s", "quoted", "ray", "th"]);
    expect(wordsIn("ab")).toEqual([{ word: "ab", from: 0, to: 2 }]);
  });

  it.each([
    ["rightly written ordinals are not checked", "22nd 11th, 1st 2ND 3rd 12th 13th 101st 111th 4th", []],
    ["a wrong ordinal's letters are", "22th 11st 3nd 21th", ["th", "st", "nd", "th"]],
    ["letters after a number that are no ordinal's are", "7up 2nds 4x4", ["up", "nds"]],
  ])("%s", (_name, text, words) => {
    expect(wordsIn(text).map((w) => w.word)).toEqual(words);
  });

  it("finds the word under a position", () => {
    const schema = schemaFor("fiction");
    const doc = schema.nodeFromJSON({ type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "Hello wurld" }] }] });
    expect(wordAt(doc, 9)).toEqual({ word: "wurld", from: 7, to: 12 });
    expect(wordAt(doc, 1)).toEqual({ word: "Hello", from: 1, to: 6 });
  });

  it("curls quotes in suggestions as the editor would", () => {
    expect(curled(`it's "x"`)).toBe("it\u2019s \u201cx\u201d");
  });
});

describe("suggestions for common slips", () => {
  const core = new SpellCore("en_US", ["SET UTF-8", "TRY esianrtolcdugmphbyfvkwz'", ""].join("\n"), ["7", "the", "ten", "tea", "Meh", "meh", "that", "just", ""].join("\n"));
  it.each([
    ["teh", "the"],
    ["Teh", "The"],
    ["TEH", "THE"],
    ["taht", "that"],
    ["jsut", "just"],
  ])("offers %s → %s first", (slip, word) => {
    expect(core.suggest(slip)[0]).toBe(word);
  });

  it("offers no name in capitals for a lower-case slip when the plain word is there", () => {
    expect(core.suggest("mehh")).toContain("meh");
    expect(core.suggest("mehh")).not.toContain("Meh");
  });
});
