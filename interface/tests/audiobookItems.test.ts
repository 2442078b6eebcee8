// What an audiobook says and where its files go: items of each kind of block, the title unit,
// per-chapter numbering, cast voices, the estimate and the time left.
import { describe, expect, it } from "vitest";
import { audiobookPlan, chapterItems, estimateChars, titleItems } from "../src/features/audiobook/items";
import { readCast } from "../src/shared/speech/cast";
import { secondsLeft, percentOf } from "../src/features/audiobook/AudiobookProgress";
import { elapsedMs, type JobState } from "../src/features/audiobook/job";
import type { Block } from "../src/features/export/blocks";
import type { Chapter, ExportModel } from "../src/features/export/model";

const p = (text: string, style?: "verse"): Block => ({ kind: "paragraph", runs: [{ text }], indent: false, ...(style ? { style } : {}) });
// What an audiobook reads of a chapter; its printed look plays no part.
const chapter = (index: number, title: string, blocks: Block[]): Chapter =>
  ({ id: `c${index}`, index, title, anchor: "", leadPages: [], trailPages: [], blocks, headings: [] }) as unknown as Chapter;
const model = (title: string, chapters: Chapter[], revaro = "Ann Lee") => ({ title, revaro, chapters }) as unknown as ExportModel;
const show = (items: ReturnType<typeof titleItems>) => items.map((i) => (i.type === "silence" ? i.ms : i.voice ? `${i.voice}: ${i.text}` : i.text));

describe("items", () => {
  it("says each kind of block with its pause and ends the chapter with a long one", () => {
    const blocks: Block[] = [
      p("It rained."),
      { kind: "heading", level: 2, runs: [{ text: "Later" }], number: "" },
      { kind: "sceneBreak" },
      p("Roses\nare red", "verse"),
      { kind: "list", ordered: false, start: 1, items: [[p("one")], [p("two")]] },
      { kind: "quote", blocks: [p("So it goes.")] },
      { kind: "rule" },
    ];
    expect(show(chapterItems(chapter(1, "The Storm", blocks), 0, null))).toEqual([
      "The Storm", 900, "It rained.", 450, "Later", 900, 1300, "Roses", 450, "are red", 450, "one", 450, "two", 450, "So it goes.", 450, 2200,
    ]);
  });

  it("cuts long text into sentence chunks of at most 130 characters", () => {
    const s = "A".repeat(49) + ".";
    expect(show(chapterItems(chapter(1, "", [p(`${s} ${s} ${s}`)]), 0, null))).toEqual([`${s} ${s}`, s, 450, 2200]);
  });

  it("the title line, with or without an author; no title gives no unit", () => {
    expect(show(titleItems("Moon", "Ann Lee", null))).toEqual(["Moon. By Ann Lee.", 2200]);
    expect(show(titleItems("Moon", " ", "oak"))).toEqual(["oak: Moon.", 2200]);
    expect(titleItems("  ", "Ann", null)).toEqual([]);
  });

  it("in cast mode speaks each run in its character's voice, with a short pause where the voice changes", () => {
    const doc = { ...readCast(null), mode: "cast" as const, voices: { Sam: "elm" } };
    const items = chapterItems(chapter(1, "", [p("“Come in,” said Sam. “Sit.”")]), 0, { doc, narrator: "oak", characters: ["Sam"] });
    expect(show(items)).toEqual(["elm: Come in,", 140, "oak: said Sam.", 140, "elm: Sit.", 450, 2200]);
  });
});

describe("plan", () => {
  const twelve = Array.from({ length: 12 }, (_, i) => chapter(i + 1, i === 2 ? "" : `Part: ${i + 1}?`, [p("Words.")]));

  it("numbers per-chapter files from 00 for the opening credits, padded to the chapter count", () => {
    const plan = audiobookPlan(model("Moon/Tide", twelve), {
      chosen: new Set(twelve.map((c) => c.id)), withTitle: true, format: "mp3", narrator: "oak", cast: null,
      layout: { kind: "chapters", folder: "/home/a/Books/" }, sample: true,
    });
    const folder = "/home/a/Books/MoonTide - audiobook";
    expect(plan.resultPath).toBe(folder);
    expect(plan.samplePath).toBe(`${folder}/Sample.mp3`);
    expect(plan.units.map((u) => u.openPath)).toEqual([
      `${folder}/00 - Opening credits.mp3`,
      `${folder}/01 - Part 1.mp3`,
      `${folder}/02 - Part 2.mp3`,
      `${folder}/03 - Chapter 3.mp3`,
      ...Array.from({ length: 9 }, (_, i) => `${folder}/${String(i + 4).padStart(2, "0")} - Part ${i + 4}.mp3`),
    ]);
    expect(plan.chapterCount).toBe(12);
  });

  it("counts by the chosen chapters: 150 of them number 000 to 150", () => {
    const many = Array.from({ length: 160 }, (_, i) => chapter(i + 1, `C${i + 1}`, [p("x")]));
    const chosen = new Set(many.slice(10).map((c) => c.id));
    const plan = audiobookPlan(model("B", many), { chosen, withTitle: true, format: "wav", narrator: "oak", cast: null, layout: { kind: "chapters", folder: "C:\\out" }, sample: false });
    expect(plan.units[0].openPath).toBe("C:\\out\\B - audiobook\\000 - Opening credits.wav");
    expect(plan.units[1].openPath).toBe("C:\\out\\B - audiobook\\001 - C11.wav");
    expect(plan.units[150].openPath).toBe("C:\\out\\B - audiobook\\150 - C160.wav");
    expect(plan.samplePath).toBeNull();
  });

  it("one file: no paths per unit, the sample beside it; an untitled book has no credits", () => {
    const chapters = [chapter(1, "", [{ kind: "sceneBreak" }]), chapter(2, "", [])];
    const plan = audiobookPlan(model("", chapters), {
      chosen: new Set(["c1", "c2"]), withTitle: true, format: "wav", narrator: "oak", cast: null, layout: { kind: "single", path: "/o/Book.wav" }, sample: true,
    });
    expect(plan.units.map((u) => [u.no, u.openPath, show(u.items)])).toEqual([
      [1, undefined, [1300, 2200]],
      [2, undefined, [2200]],
    ]);
    expect(plan.samplePath).toBe("/o/Book - sample.wav");
    expect(plan.singlePath).toBe("/o/Book.wav");
  });

  it("estimates from the chosen chapters' speech and the title line", () => {
    const m = model("Moon", [chapter(1, "One", [p("Hello there.")]), chapter(2, "Two", [p("Bye.")])]);
    expect(estimateChars(m, new Set(["c1"]), false)).toBe("One".length + "Hello there.".length);
    expect(estimateChars(m, new Set(["c1"]), true)).toBe(3 + 12 + 4 + 7 + 6);
  });
});

describe("progress", () => {
  const state = (over: Partial<JobState>): JobState => ({
    phase: "running", bookTitle: "", chapter: "", chapterNo: 0, chapterCount: 1, doneChars: 0, totalChars: 100, files: 1, hasSample: false,
    seconds: 0, message: "", resultPath: "", expanded: false, activeMs: 0, resumedAt: 0, ...over,
  });
  it("estimates the time left only after 8 s with some text done, pauses left out", () => {
    expect(secondsLeft(state({ doneChars: 10 }), 8000)).toBeNull();
    expect(secondsLeft(state({ doneChars: 0 }), 20000)).toBeNull();
    expect(secondsLeft(state({ doneChars: 25 }), 10000)).toBe(30);
    expect(elapsedMs(state({ activeMs: 5000, resumedAt: null }), 99999)).toBe(5000);
    expect(percentOf(state({ doneChars: 33 }))).toBe(33);
    expect(percentOf(state({ phase: "done" }))).toBe(100);
  });
});
