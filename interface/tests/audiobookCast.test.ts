// The cast of voices: the stored document, paragraph keys, painting, who speaks in a chapter,
// and the voice and colour each character gets.
import { describe, expect, it } from "vitest";
import {
  CAST_PALETTE,
  NARRATOR,
  analyseChapter,
  assignColors,
  assignVoices,
  castText,
  nextToCheck,
  paintRange,
  paragraphKey,
  paragraphRuns,
  readCast,
  textHash,
  type CastBlock,
} from "../src/shared/speech/cast";

const para = (text: string): CastBlock => ({ kind: "paragraph", text });
const speakersOf = (blocks: CastBlock[], names: string[]) =>
  analyseChapter(0, blocks, names).map((p) => paragraphRuns(p).map((r) => `${r.speaker ?? "-"}: ${r.text}`));

describe("cast document", () => {
  it("reads defaults from nothing, garbage or a list", () => {
    for (const text of [null, "", "{", "[1]", "7"])
      expect(readCast(text)).toEqual({ version: 1, mode: "single", narrator: "", voices: {}, paints: {}, colors: {}, extra: [] });
  });

  it("merges over the defaults, drops an extra that is no list and keeps unknown fields on the way back", () => {
    const doc = readCast(JSON.stringify({ version: 4, mode: "cast", voices: { Sam: "oak" }, extra: "Ann", future: { x: 1 } }));
    expect(doc).toMatchObject({ version: 1, mode: "cast", narrator: "", voices: { Sam: "oak" }, paints: {}, extra: [] });
    const back = JSON.parse(castText(doc, "elm"));
    expect(back).toMatchObject({ version: 1, narrator: "elm", future: { x: 1 } });
    expect(castText(doc, "elm")).not.toContain("\n");
  });

  it("keys a paragraph by its place and a hash of its text", () => {
    expect(textHash("")).toBe((5381).toString(36));
    // 5381 * 33 + 97 = 177670
    expect(textHash("a")).toBe((177670).toString(36));
    // The hash wraps as a signed 32-bit value and prints unsigned.
    const long = "x".repeat(40);
    let h = 5381;
    for (const c of long) h = (Math.imul(h, 33) + c.charCodeAt(0)) | 0;
    expect(textHash(long)).toBe((h >>> 0).toString(36));
    expect(paragraphKey(2, 5, "a")).toBe(`2:5:${(177670).toString(36)}`);
    expect(paragraphKey(0, 0, "Hello.")).not.toBe(paragraphKey(0, 0, "Hello!"));
  });

  it("a new paint cuts what it covers out of older ones", () => {
    let p = paintRange([], 0, 10, "Sam");
    p = paintRange(p, 3, 6, NARRATOR);
    expect(p).toEqual([
      { s: 0, e: 3, who: "Sam" },
      { s: 3, e: 6, who: NARRATOR },
      { s: 6, e: 10, who: "Sam" },
    ]);
    expect(paintRange(p, 0, 10, "Ann")).toEqual([{ s: 0, e: 10, who: "Ann" }]);
  });
});

describe("voices and colours", () => {
  const natural = ["n", "a", "b", "c"];
  it("spreads the voices other than the narrator's and remembers where it stopped", () => {
    const one = assignVoices(["Sam", "Ann"], {}, "n", natural);
    expect(one.voices).toEqual({ Sam: "a", Ann: "b" });
    const two = assignVoices(["Sam", "Ann", "Bo", "Cy"], one.voices, "n", natural, one.position);
    // Bo takes the one voice left; Cy finds none free and takes the one at the position.
    expect(two.voices).toEqual({ Sam: "a", Ann: "b", Bo: "c", Cy: "a" });
  });

  it("gives nothing without a narrator or another voice", () => {
    expect(assignVoices(["Sam"], {}, "", natural).voices).toEqual({});
    expect(assignVoices(["Sam"], {}, "n", ["n"]).voices).toEqual({});
  });

  it("colours from the palette, unused first", () => {
    const c = assignColors(["Sam", "Ann"], { Old: CAST_PALETTE[0] });
    expect(c).toEqual({ Old: CAST_PALETTE[0], Sam: CAST_PALETTE[1], Ann: CAST_PALETTE[2] });
    const many = assignColors(Array.from({ length: 13 }, (_, i) => `C${i}`), {});
    expect(many.C12).toBe(CAST_PALETTE[0]);
  });
});

describe("who says what", () => {
  it("finds the speaker from a tag after or before the quote, and names by a telling word", () => {
    expect(
      speakersOf(
        [para("“I'm late,” said Sam, running."), para("Mara Vell sighed: “You always are.”"), para("“Not today,” Sam replied.")],
        ["Sam Gale", "Mara Vell"],
      ),
    ).toEqual([
      ["Sam Gale: I'm late,", "-: said Sam, running."],
      ["-: Mara Vell sighed:", "Mara Vell: You always are."],
      ["Sam Gale: Not today,", "-: Sam replied."],
    ]);
  });

  it("a pronoun tag takes a recent name other than the last speaker, and is marked unsure", () => {
    const paras = analyseChapter(0, [para("“Ready?” Ann asked Bo."), para("Bo nodded at her. “Yes,” he said.")], ["Ann", "Bo"]);
    expect(paragraphRuns(paras[1])[1]).toEqual({ text: "Yes,", speaker: "Bo" });
    expect(paras[1].anyUnsure).toBe(true);
    expect(paras[0].anyUnsure).toBe(false);
    expect(nextToCheck(paras, {}, 0)).toBe(1);
    expect(nextToCheck(paras, { [paras[1].key]: [{ s: 0, e: 1, who: "Bo" }] }, 0)).toBe(-1);
  });

  it("untagged turns alternate between the two recent speakers; a scene break forgets them", () => {
    const blocks = [para("“Tea?” said Ann."), para("“Please,” said Bo."), para("“Milk?”"), { kind: "sceneBreak" } as CastBlock, para("“Hello?”")];
    const runs = speakersOf(blocks, ["Ann", "Bo"]);
    expect(runs[2]).toEqual(["Ann: Milk?"]);
    expect(runs[3]).toEqual(["-: Hello?"]);
  });

  it("single quotes are read as dialogue when the chapter has no double ones, apostrophes are not", () => {
    expect(speakersOf([para("‘It isn't mine,’ said Sam.")], ["Sam"])).toEqual([["Sam: It isn't mine,", "-: said Sam."]]);
  });

  it("paints override the analysis, the narrator marker included", () => {
    const [p] = analyseChapter(0, [para("“Go,” said Sam.")], ["Sam", "Ann"]);
    expect(paragraphRuns(p, [{ s: 1, e: 4, who: "Ann" }])).toEqual([
      { text: "Go,", speaker: "Ann" },
      { text: "said Sam.", speaker: null },
    ]);
    expect(paragraphRuns(p, [{ s: 0, e: p.text.length, who: NARRATOR }])).toEqual([{ text: "Go, said Sam.", speaker: null }]);
  });
});
