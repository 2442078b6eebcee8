// The spelling underline over a real editor and the real dictionary code, its worker answering
// in this process: which blocks are checked again when answers arrive.
import { Editor } from "@tiptap/core";
import { afterEach, describe, expect, it } from "vitest";
import { SpellChecker, type SpellWorker } from "../src/features/editor/spellChecker";
import { spellResponder, type SpellRequest } from "../src/features/editor/spellCore";
import { schemaExtensions } from "../src/document/schema";
import { spellKey, Spelling, SWEEP_SLICE } from "../src/features/editor/spelling";
import { until } from "./wait";

const AFF = ["SET UTF-8", "TRY esianrtolcdugmphbyfvkwz'", ""].join("\n");
const DIC = ["5", "the", "colour", "walks", "by", "river", ""].join("\n");

/** Answers like the worker, a turn later, and counts the words it is asked about. */
function inProcessWorker(): SpellWorker & { asked: number } {
  const respond = spellResponder();
  const w = {
    asked: 0,
    onmessage: null as SpellWorker["onmessage"],
    onerror: null as SpellWorker["onerror"],
    postMessage(m: SpellRequest) {
      if (m.op === "check") w.asked += m.words.length;
      setTimeout(() => (w.onmessage as ((e: MessageEvent) => void) | null)?.({ data: respond(m) } as MessageEvent), 0);
    },
  };
  return w as unknown as SpellWorker & { asked: number };
}

let editor: Editor | null = null;
let afterEachRestore: (() => void) | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
  afterEachRestore?.();
  afterEachRestore = null;
});

function misspelt(ed: Editor): string[] {
  const set = spellKey.getState(ed.state)!.decos;
  return set.find().map((d) => ed.state.doc.textBetween(d.from, d.to));
}

describe("spelling in a long chapter", () => {
  it("checks again only the blocks that asked when answers arrive, not the whole chapter", async () => {
    const worker = inProcessWorker();
    const checker = new SpellChecker(() => worker, async () => ({ aff: AFF, dic: DIC }));
    let checked = 0;
    const misspeltOf = checker.misspelt.bind(checker);
    checker.misspelt = (w: string) => (checked++, misspeltOf(w));
    // One slice of the sweep long, so the first sweep has ended once no block waits.
    const kept = { ...SWEEP_SLICE };
    Object.assign(SWEEP_SLICE, { first: 150, least: 150 });
    afterEachRestore = () => Object.assign(SWEEP_SLICE, kept);
    const paragraphs = Array.from({ length: 150 }, (_, i) => ({ type: "paragraph", content: [{ type: "text", text: i === 10 ? "the rivr walks" : "the colour walks by the river" }] }));
    editor = new Editor({ extensions: [...schemaExtensions("fiction"), Spelling.configure({ checker: () => checker })], content: { type: "doc", content: paragraphs } });
    const ed = editor;

    // The first sweep goes through the whole chapter and underlines the slip.
    await until(() => misspelt(ed).includes("rivr") && spellKey.getState(ed.state)!.waiting.length === 0, "the first sweep");
    const words = 149 * 6 + 3;
    expect(checked).toBeGreaterThanOrEqual(words);

    // A new word typed further down: answered, then only its block is checked again.
    checked = 0;
    let at = 1;
    for (let i = 0; i < 100; i++) at += ed.state.doc.child(i).nodeSize;
    ed.commands.insertContentAt(at, "colr ");
    await until(() => misspelt(ed).includes("colr"), "the new slip underlined");
    await until(() => spellKey.getState(ed.state)!.waiting.length === 0, "no block waiting");
    expect(checked).toBeLessThan(50);
    expect(misspelt(ed).sort()).toEqual(["colr", "rivr"]);

    // A word of the user's own changes answers everywhere: the whole chapter is checked again.
    checked = 0;
    checker.addWord("rivr");
    await until(() => !misspelt(ed).includes("rivr"), "the user's word no longer underlined");
    await until(() => checked >= words, "the whole chapter checked again");
    expect(misspelt(ed)).toEqual(["colr"]);
  });

  it("sizes a sweep's slices by the time they hold the page, and still reaches every block", async () => {
    const worker = inProcessWorker();
    const checker = new SpellChecker(() => worker, async () => ({ aff: AFF, dic: DIC }));
    const paragraphs = Array.from({ length: 200 }, () => ({ type: "paragraph", content: [{ type: "text", text: "the colour walks by the river" }] }));
    editor = new Editor({ extensions: [...schemaExtensions("fiction"), Spelling.configure({ checker: () => checker })], content: { type: "doc", content: paragraphs } });
    const ed = editor;
    let checked = 0;
    const misspeltOf = checker.misspelt.bind(checker);
    checker.misspelt = (w: string) => (checked++, misspeltOf(w));
    await until(() => checked >= 200 * 6 && spellKey.getState(ed.state)!.waiting.length === 0, "the first sweep");

    // Every word now costs half a millisecond: a slice of the size learnt so far holds the page
    // far past the budget, so the next ones are smaller; together they still cover the chapter.
    checker.misspelt = (w: string) => {
      const end = performance.now() + 0.5;
      while (performance.now() < end);
      checked++;
      return misspeltOf(w);
    };
    const slices: number[] = [];
    ed.on("transaction", ({ transaction }) => {
      const meta = transaction.getMeta(spellKey) as { ranges: unknown[] } | undefined;
      if (meta) slices.push(meta.ranges.length);
    });
    checked = 0;
    checker.addWord("rivr");
    await until(() => slices.reduce((a, b) => a + b, 0) >= 200, "the sweep over every block");
    expect(slices.length).toBeGreaterThan(2);
    const budgetBlocks = Math.ceil(SWEEP_SLICE.budgetMs / (6 * 0.5));
    expect(Math.max(...slices.slice(1))).toBeLessThanOrEqual(Math.max(SWEEP_SLICE.least, budgetBlocks));
    expect(checked).toBeGreaterThanOrEqual(200 * 6);
  });

  it("puts a sweep's underlines on the page once, at its end, and checks what was typed meanwhile", async () => {
    const worker = inProcessWorker();
    const checker = new SpellChecker(() => worker, async () => ({ aff: AFF, dic: DIC }));
    const kept = { ...SWEEP_SLICE };
    // Slices of two blocks: a long sweep, many slices.
    Object.assign(SWEEP_SLICE, { first: 2, least: 2, most: 2 });
    afterEachRestore = () => Object.assign(SWEEP_SLICE, kept);
    const paragraphs = Array.from({ length: 200 }, (_, i) => ({ type: "paragraph", content: [{ type: "text", text: i % 50 === 10 ? "the rivr walks" : i === 5 ? "the colr walks" : "the colour walks by the river" }] }));
    editor = new Editor({ extensions: [...schemaExtensions("fiction"), Spelling.configure({ checker: () => checker })], content: { type: "doc", content: paragraphs } });
    const ed = editor;
    const sweepEnded = () => {
      const st = spellKey.getState(ed.state)!;
      return st.held === null && st.waiting.length === 0;
    };
    await until(() => misspelt(ed).length === 5 && sweepEnded(), "the first sweep");

    // Every check that gives the page another set of underlines.
    const shown: string[][] = [];
    let last = spellKey.getState(ed.state)!.decos;
    let typedAt = -1;
    ed.on("transaction", ({ transaction }) => {
      const set = spellKey.getState(ed.state)!.decos;
      if (set !== last && !transaction.docChanged) shown.push(misspelt(ed).sort());
      last = set;
      const meta = transaction.getMeta(spellKey) as { hold?: boolean; ranges: [number, number][] } | undefined;
      // Early in the sweep, a slip typed into a block it has just checked.
      if (typedAt < 0 && meta?.hold && meta.ranges.some(([a]) => a > ed.state.doc.content.size / 10)) {
        typedAt = meta.ranges[0][0];
        setTimeout(() => ed.commands.insertContentAt(typedAt, "colr "), 0);
      }
    });
    checker.addWord("rivr");
    await until(() => typedAt >= 0 && misspelt(ed).length === 2 && sweepEnded(), "the sweep's end and the typed slip");
    // The sweep's end, then the typed block's own check.
    expect(shown).toEqual([["colr"], ["colr", "colr"]]);

    // A sweep that finds what the page shows leaves the page alone.
    shown.length = 0;
    checker.addWord("walks");
    await until(() => spellKey.getState(ed.state)!.held !== null, "the next sweep");
    await until(sweepEnded, "its end");
    expect(shown).toEqual([]);
    expect(misspelt(ed)).toEqual(["colr", "colr"]);

    // A sweep changing many blocks puts them on the page in parts.
    Object.assign(SWEEP_SLICE, { showAfter: 1 });
    checker.addWord("colr");
    await until(() => misspelt(ed).length === 0 && sweepEnded(), "the sweep taking both slips away");
    expect(shown).toEqual([["colr"], []]);
  });
});
