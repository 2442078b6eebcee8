// The cast of voices on picture-book pages: who says each part of a sentence (the analysis, the
// paints, a character without a voice), neighbouring runs in one voice joined, pages that are not
// read left out, and the page clip asking each piece of the voice that says it.
import { describe, expect, it } from "vitest";
import { ClipCache } from "../../src/shared/speech/clipCache";
import { NARRATOR, defaultCast, type CastDoc } from "../../src/shared/speech/cast";
import { pageClip } from "../../src/features/pictureBook/narration/pageClip";
import { pageSentences } from "../../src/features/pictureBook/document/sentences";
import { newPage } from "../../src/features/pictureBook/document/normalise";
import type { Page } from "../../src/features/pictureBook/document/types";
import { analysePages, castKey, castSentenceVoices } from "../../src/features/pictureBook/export/castVoices";

const page = (text: string, over: Partial<Page> = {}): Page => {
  const p = newPage("full", "s");
  return { ...p, textBoxes: [{ ...p.textBoxes[0], text }], ...over };
};
const cast = (over: Partial<CastDoc> = {}): CastDoc => ({ ...defaultCast(), mode: "cast", ...over });

/** Every sentence of page `i` as [text, voice] runs. */
function spoken(pages: Page[], i: number, doc: CastDoc, names: string[]) {
  const voices = castSentenceVoices(analysePages(pages, names), i, doc, "oak");
  return pageSentences(pages[i]).map((s) => voices(s).map((r) => [r.text, r.voice]));
}

describe("cast of voices on the pages", () => {
  it.each([
    [
      "a character's words in their voice, the telling in the narrator's",
      '"Come here," said Mia. "Look at the moon!"',
      { Mia: "ash" },
      {},
      [
        [
          ["Come here,", "ash"],
          ["said Mia.", "oak"],
        ],
        [["Look at the moon!", "ash"]],
      ],
    ],
    ["a character without a voice reads with the narrator, in one piece", '"Come here," said Mia.', {}, {}, [[["Come here, said Mia.", "oak"]]]],
    ["a line painted to the narrator", '"Come here," said Mia.', { Mia: "ash" }, { narrator: [0, 100] }, [[["Come here, said Mia.", "oak"]]]],
    ["a line painted to a character", "The wind howled.", { Mia: "ash" }, { Mia: [4, 8] }, [[["The", "oak"], ["wind", "ash"], ["howled.", "oak"]]]],
  ])("%s", (_, text, voices, painted, expected) => {
    const pages = [page(text)];
    const key = analysePages(pages, ["Mia"]).paragraphs[0].key;
    const paints = Object.fromEntries(
      Object.entries(painted as Record<string, [number, number]>).map(([who, [s, e]]) => [key, [{ s, e, who: who === "narrator" ? NARRATOR : who }]]),
    );
    expect(spoken(pages, 0, cast({ voices, paints }), ["Mia"])).toEqual(expected);
  });

  it("pages are one chapter: a speaker found on one page carries to the next line, and pages not read stay out", () => {
    const pages = [
      page('"Where is the fox?" asked Tom.'),
      page("Copyright 2026", { noNarration: true, isMatter: true }),
      page("Mia smiled.\n\"Under the bridge,\" she said."),
    ];
    const a = analysePages(pages, ["Tom", "Mia"]);
    expect(a.paragraphs.map((p) => p.text)).toEqual(['"Where is the fox?" asked Tom.', "Mia smiled.", '"Under the bridge," she said.']);
    expect(a.lines[1]).toEqual([]);
    // Blocks: "Page 1", its line, "Page 3", its two lines.
    expect(a.paragraphs.map((p) => p.key.split(":").slice(0, 2).join(":"))).toEqual(["0:1", "0:3", "0:4"]);
    const doc = cast({ voices: { Tom: "elm", Mia: "ash" } });
    // The question ends a sentence of its own; the tag after it names who asked.
    expect(spoken(pages, 0, doc, ["Tom", "Mia"])).toEqual([[["Where is the fox?", "elm"]], [["asked Tom.", "oak"]]]);
    expect(spoken(pages, 2, doc, ["Tom", "Mia"])).toEqual([
      [["Mia smiled.", "oak"]],
      [
        ["Under the bridge,", "ash"],
        ["she said.", "oak"],
      ],
    ]);
  });

  it("the page clip asks each piece of its own voice, 140 ms apart within a sentence", async () => {
    const asked: string[] = [];
    const cache = new ClipCache(1 << 20, async ({ text, voice }) => {
      asked.push(`${voice}: ${text}`);
      return new Uint8Array(2 * text.length);
    });
    const pages = [page('"Come here," said Mia.')];
    const voices = castSentenceVoices(analysePages(pages, ["Mia"]), 0, cast({ voices: { Mia: "ash" } }), "oak");
    const clip = await pageClip(pages[0], { engine: "natural", voice: "oak", sampleRate: 1000 }, cache, () => false, voices);
    expect(asked).toEqual(["ash: Come here,", "oak: said Mia."]);
    // 250 lead + 10 + 140 gap + 9 + 750 after the last sentence.
    expect(clip.samples.length).toBe(250 + 10 + 140 + 9 + 750);
    expect(clip.sentences).toEqual([{ index: 0, start: 0.25, end: 0.409 }]);
  });

  it("the plan's key follows the cast's voices and paints only in cast mode", () => {
    expect(castKey(cast({ mode: "single", voices: { Mia: "ash" } }))).toBeNull();
    expect(castKey(cast({ voices: { Mia: "ash" } }))).not.toEqual(castKey(cast({ voices: { Mia: "elm" } })));
  });
});
