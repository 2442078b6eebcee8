// The spelling underline over a real editor and the real dictionary code, its worker answering
// in this process: which blocks are checked again when answers arrive.
import { Editor } from "@tiptap/core";
import { afterEach, describe, expect, it } from "vitest";
import { SpellChecker, type SpellWorker } from "../src/features/editor/spellChecker";
import { spellResponder, type SpellRequest } from "../src/features/editor/spellCore";
import { schemaExtensions } from "../src/features/editor/schema";
import { spellKey, Spelling } from "../src/features/editor/spelling";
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
afterEach(() => {
  editor?.destroy();
  editor = null;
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
});
