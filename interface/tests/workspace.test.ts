import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  CHAPTER_GONE,
  OUTLINE,
  chapterDeletedBody,
  moveScene,
  nextChapterTitle,
  openingSelection,
  removeChapter,
  removeScene,
  restoreScene,
  selectionAfterDelete,
  type ChapterNode,
} from "../src/stores/bookStructure";
import { buildMatcher, findInDoc, planUndo, replaceInDoc, replacedTitle } from "../src/features/workspace/findReplace";
import { countWords as countDocWords } from "../src/shared/wordCount";
import { formatSprintTime, useSprint } from "../src/features/workspace/sprint";
import { parseGoal } from "../src/features/workspace/WordGoal";
import { matchRange } from "../src/features/workspace/reveal";
import { schemaFor } from "../src/document/schema";
import { useNotices } from "../src/stores/notices";
import type { BookManifest, DocNode } from "../src/bridge/commands";

const ch = (id: string, title: string, scenes: string[]): ChapterNode => ({ id, title, scenes: scenes.map((s) => ({ id: s, title: s })) });
const book = (structure: ChapterNode[], extra: Partial<BookManifest> = {}): BookManifest => ({ id: "b", title: "B", structure, ...extra });
const para = (...texts: (string | { text: string; marks: { type: string }[] })[]): DocNode => ({
  type: "paragraph",
  content: texts.map((t) => (typeof t === "string" ? { type: "text", text: t } : { type: "text", ...t })),
});
const doc = (...content: DocNode[]): DocNode => ({ type: "doc", content });

describe("chapter titles", () => {
  it.each([
    [["Chapter 2", "Chapter 9b"], "Chapter 10"],
    [[], "Chapter 1"],
    [["Prologue", "The end"], "Chapter 1"],
    [["CHAPTER  3: Home", "chapter 1", "Chapters 40"], "Chapter 4"],
  ])("after %j comes %s", (titles, next) => {
    expect(nextChapterTitle(titles.map((t, i) => ch(`c${i}`, t, [])))).toBe(next);
  });
});

describe("selection", () => {
  const chapters = [ch("c1", "One", ["s1", "s2"]), ch("c2", "Two", ["s3"])];

  it("opens at the last edit position only while that scene is still in that chapter", () => {
    expect(openingSelection(book(chapters, { lastEditPosition: { chapterId: "c2", sceneId: "s3" } }))).toEqual({ kind: "scene", chapterId: "c2", sceneId: "s3" });
    expect(openingSelection(book(chapters, { lastEditPosition: { chapterId: "c1", sceneId: "s3" } }))).toEqual({ kind: "scene", chapterId: "c1", sceneId: "s1" });
    expect(openingSelection(book(chapters, { lastEditPosition: null }))).toEqual({ kind: "scene", chapterId: "c1", sceneId: "s1" });
    expect(openingSelection(book([ch("c1", "One", [])]))).toEqual(OUTLINE);
  });

  it("moves to the first remaining scene of the chapter, then the book, then the outline", () => {
    const cur = { kind: "scene", chapterId: "c1", sceneId: "s2" } as const;
    expect(selectionAfterDelete(removeScene(chapters, "s2"), cur, ["s2"])).toEqual({ kind: "scene", chapterId: "c1", sceneId: "s1" });
    const onlyTwo = removeChapter(chapters, "c1");
    expect(selectionAfterDelete(onlyTwo, cur, ["s1", "s2"])).toEqual({ kind: "scene", chapterId: "c2", sceneId: "s3" });
    const last = [ch("c1", "One", ["s1"])];
    expect(selectionAfterDelete(removeScene(last, "s1"), { kind: "scene", chapterId: "c1", sceneId: "s1" }, ["s1"])).toEqual(OUTLINE);
    // Another scene being deleted leaves the selection alone; an open chapter keeps its remaining scenes.
    expect(selectionAfterDelete(removeScene(chapters, "s3"), cur, ["s3"])).toBe(cur);
    expect(selectionAfterDelete(removeScene(chapters, "s1"), { kind: "chapter", chapterId: "c1", sceneIds: ["s1", "s2"] }, ["s1"])).toEqual({
      kind: "chapter",
      chapterId: "c1",
      sceneIds: ["s2"],
    });
  });

  it("puts a deleted scene back at its index, unless its chapter is gone", () => {
    const after = removeScene(chapters, "s1");
    const back = restoreScene(after, "c1", 0, { id: "s1", title: "s1" });
    expect(back.ok && back.chapters[0].scenes.map((s) => s.id)).toEqual(["s1", "s2"]);
    expect(restoreScene(removeChapter(after, "c1"), "c1", 0, { id: "s1", title: "s1" })).toEqual({ ok: false, error: CHAPTER_GONE });
  });

  it("moves scenes between chapters", () => {
    expect(moveScene(chapters, "s1", "c2", 1).map((c) => c.scenes.map((s) => s.id))).toEqual([["s2"], ["s3", "s1"]]);
    expect(moveScene(chapters, "s2", "c1", 0).map((c) => c.scenes.map((s) => s.id))).toEqual([["s2", "s1"], ["s3"]]);
  });

  it("words the chapter notice by book type", () => {
    expect(chapterDeletedBody(book([]), "One", 2)).toBe('"One" and its 2 scenes were removed.');
    expect(chapterDeletedBody(book([]), "One", 1)).toBe('"One" and its scene was removed.');
    expect(chapterDeletedBody(book([]), "One", 0)).toBe('"One" was removed.');
    expect(chapterDeletedBody(book([], { bookType: "nonfiction" }), "One", 2)).toBe('"One" was removed with its sections.');
    expect(chapterDeletedBody(book([], { bookType: "nonfiction" }), "One", 1)).toBe('"One" was removed.');
  });
});

describe("find", () => {
  const none = { caseSensitive: false, wholeWord: false };
  const texts = (d: DocNode, q: string, o = none) => findInDoc("s", d, buildMatcher(q, o)!).map((m) => m.text);

  it.each([
    ["don’t", "I don't know. I don’t care.", ["don't", "don’t"]],
    ["don't", "I don't know. I don’t care.", ["don't", "don’t"]],
    ['"Hi"', "She said “Hi” and \"Hi\".", ["“Hi”", '"Hi"']],
    ["  cat ", "Cat cat CAT", ["Cat", "cat", "CAT"]],
    ["a.b", "axb a.b", ["a.b"]],
    ["well-known", "A well-known, well known tale", ["well-known"]],
    ["(a+b)/2 [x]{1}|^$*?\\", "Take (a+b)/2 [x]{1}|^$*?\\ here", ["(a+b)/2 [x]{1}|^$*?\\"]],
  ])("%s in %s", (q, text, found) => {
    expect(texts(doc(para(text)), q)).toEqual(found);
  });

  it("honours case and whole words, letters beyond ASCII included", () => {
    const d = doc(para("Cat cat catalogue scat café cafés"));
    expect(texts(d, "cat", { caseSensitive: true, wholeWord: false })).toEqual(["cat", "cat", "cat"]);
    expect(texts(d, "cat", { caseSensitive: false, wholeWord: true })).toEqual(["Cat", "cat"]);
    expect(texts(d, "café", { caseSensitive: false, wholeWord: true })).toEqual(["café"]);
    expect(buildMatcher("   ", none)).toBeNull();
  });

  it("searches nested blocks and captions, and cuts snippets at 40 characters", () => {
    const long = "x".repeat(50);
    const d = doc(
      { type: "passage", content: [para(`${long} needle ${long}`)] },
      { type: "imagePage", attrs: { path: null, caption: "A needle" } },
    );
    const found = findInDoc("s", d, buildMatcher("needle", none)!);
    expect(found).toHaveLength(2);
    expect(found[0].before).toBe("…" + "x".repeat(39) + " ");
    expect(found[0].after).toBe(" " + "x".repeat(39) + "…");
    expect(found[1]).toMatchObject({ before: "A ", text: "needle", after: "" });
  });

  it("replaces across differently marked text, keeping the marks where each match begins", () => {
    const bold = [{ type: "bold" }];
    const d = doc(para("the gr", { text: "ey cat", marks: bold }, " is grey"), { type: "imagePage", attrs: { caption: "grey" } });
    const out = replaceInDoc(d, findInDoc("s", d, buildMatcher("grey", none)!), "silver");
    expect(out.content![0].content).toEqual([
      { type: "text", text: "the silver" },
      { type: "text", text: " cat", marks: bold },
      { type: "text", text: " is silver" },
    ]);
    expect(out.content![1].attrs!.caption).toBe("silver");
    expect(d.content![0].content![0].text).toBe("the gr");
    expect(countDocWords(out)).toBe(5);
  });

  it("finds each match's place in the editor's document", () => {
    const bold = [{ type: "bold" }];
    const stored = doc(
      para("A lamp, then ", { text: "another lamp", marks: bold }),
      { type: "imagePage", attrs: { path: null, caption: "lamp light" } },
      { type: "passage", attrs: { kind: "letter" }, content: [para("Dear lamp,"), para("no lamp here? lamp.")] },
    );
    const inEditor = schemaFor("fiction").nodeFromJSON({
      type: "doc",
      content: (stored.content ?? []).map((b) => ({ ...b, attrs: { ...b.attrs, sceneId: "s" } })),
    });
    const matches = findInDoc("s", stored, buildMatcher("lamp", { caseSensitive: false, wholeWord: true })!);
    expect(matches).toHaveLength(6);
    const shown = matches.map((m) => {
      const r = matchRange(inEditor, "s", m);
      return r && inEditor.textBetween(r.from, r.to);
    });
    // The caption has no text in the page to select.
    expect(shown).toEqual(["lamp", "lamp", null, "lamp", "lamp", "lamp"]);
    expect(matchRange(inEditor, "other scene", matches[0])).toBeNull();
  });

  it("undoes replace-all only where the text was not changed since", () => {
    const previous = [
      { id: "a", doc: doc(para("old")) },
      { id: "b", doc: doc(para("old")) },
    ];
    const written = new Map<string, unknown>([
      ["a", doc(para("new"))],
      ["b", doc(para("new"))],
    ]);
    // Keys come back sorted from the store; the order must not matter.
    const current = new Map<string, unknown>([
      ["a", { content: [{ content: [{ text: "new", type: "text" }], type: "paragraph" }], type: "doc" }],
      ["b", doc(para("new and more"))],
    ]);
    const plan = planUndo(previous, written, current);
    expect(plan.restore.map((s) => s.id)).toEqual(["a"]);
    expect(plan.kept).toEqual(["b"]);
    expect(replacedTitle(1, " old ", "new")).toBe('Replaced 1 match of "old" with "new"');
    expect(replacedTitle(3, "old", "new")).toBe('Replaced 3 matches of "old" with "new"');
  });
});

describe("sprints", () => {
  it.each([
    [0, "00:00"],
    [59_999, "00:59"],
    [25 * 60_000, "25:00"],
    [3_600_000, "01:00:00"],
    [3_600_000 + 65_000, "01:01:05"],
    [-5, "00:00"],
  ])("%d ms reads %s", (ms, text) => expect(formatSprintTime(ms)).toBe(text));

  beforeEach(() => {
    localStorage.clear();
    useNotices.getState().clear();
  });
  afterEach(() => {
    useSprint.setState({ status: "idle" });
    vi.useRealTimers();
  });

  it("says each notice once, at its time and word count", () => {
    const seen: string[] = [];
    const stop = useNotices.subscribe((st, prev) => {
      for (const n of st.notices) if (!prev.notices.some((p) => p.id === n.id)) seen.push(n.title);
    });
    const t0 = 1_000_000;
    useSprint.getState().start(15, 500, t0);
    expect(JSON.parse(localStorage.getItem("tamsu:writing-session-prefs")!)).toEqual({ minutes: 15, goalWords: 500 });
    useSprint.getState().tick(t0 + 10 * 60_000);
    useSprint.getState().tick(t0 + 10 * 60_000 + 1000);
    useSprint.getState().addWords(260);
    useSprint.getState().addWords(300);
    useSprint.getState().tick(t0 + 14 * 60_000);
    useSprint.getState().tick(t0 + 15 * 60_000);
    stop();
    expect(seen).toEqual(["Writing session started", "5 minutes left", "Halfway there", "Milestone reached!", "One minute left", "Time's up — nice session!"]);
    expect(useSprint.getState().status).toBe("idle");
    expect(useNotices.getState().notices.at(-1)!.action!.label).toBe("Another round");
  });

  it("keeps the elapsed time while paused", () => {
    useSprint.getState().start(0, 0, 0);
    useSprint.getState().pause(5000);
    useSprint.getState().addWords(100);
    useSprint.getState().resume(60_000);
    useSprint.getState().addWords(12);
    useSprint.getState().stop(62_000);
    const last = useNotices.getState().notices.at(-1)!;
    expect(last.title).toBe("Session ended");
    expect(last.body).toBe("00:07 · 12 words");
  });
});

describe("word goal", () => {
  it.each([
    ["50000", 50000],
    ["2,000,000", 2_000_000],
    ["2000001", null],
    ["0", null],
    ["12.5", null],
    ["", null],
  ])("%s reads %s", (t, v) => expect(parseGoal(t)).toBe(v));
});
