// Transactions that change nothing on the page spare the view its scroll-holding layout read.
import { Editor, Extension } from "@tiptap/core";
import { Plugin, PluginKey, TextSelection, type Transaction } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";
import { afterEach, describe, expect, it } from "vitest";
import { changesNothingShown, QuietUpdates } from "../src/features/editor/quietUpdates";
import { schemaExtensions } from "../src/document/schema";

const marks = new PluginKey<DecorationSet>("test-marks");
const note = new PluginKey<number>("test-note");
/** A decoration plugin driven by meta, a plugin keeping a count of its own, and what the view saw. */
function probe(seen: (string | undefined)[]) {
  return Extension.create({
    name: "testProbe",
    addProseMirrorPlugins: () => [
      new Plugin<DecorationSet>({
        key: marks,
        state: {
          init: () => DecorationSet.empty,
          apply: (tr, set) => (tr.getMeta(marks) ? DecorationSet.create(tr.doc, [Decoration.inline(1, 3, { class: "x" })]) : set.map(tr.mapping, tr.doc)),
        },
        props: { decorations: (state) => marks.getState(state) },
        view: (view) => ({ update: () => void seen.push((view.dom.style as CSSStyleDeclaration & { overflowAnchor?: string }).overflowAnchor) }),
      }),
      new Plugin<number>({ key: note, state: { init: () => 0, apply: (tr, n) => n + (tr.getMeta(note) ? 1 : 0) } }),
    ],
  });
}

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

describe("quiet transactions", () => {
  it("knows a transaction that leaves the page as it was, and only those go without the layout read", () => {
    const seen: (string | undefined)[] = [];
    editor = new Editor({ element: document.createElement("div"), extensions: [...schemaExtensions("fiction"), probe(seen), QuietUpdates], content: "<p>Some words</p>" });
    const ed = editor;
    // The engine here keeps no scroll anchor, as the program's own does not.
    Object.defineProperty(ed.view.dom.style, "overflowAnchor", { value: undefined, writable: true, configurable: true });
    const cases: [string, (tr: Transaction) => Transaction, boolean][] = [
      ["a plugin's own count", (tr) => tr.setMeta(note, true), true],
      ["nothing at all", (tr) => tr, true],
      ["a letter typed", (tr) => tr.insertText("a", 2), false],
      ["the cursor moved", (tr) => tr.setSelection(TextSelection.create(tr.doc, 4)), false],
      ["a mark to type with", (tr) => tr.addStoredMark(ed.schema.marks.bold.create()), false],
      ["new decorations", (tr) => tr.setMeta(marks, true), false],
    ];
    for (const [what, make, quiet] of cases) {
      const tr = make(ed.state.tr);
      expect(changesNothingShown(tr, ed.state, ed.state.apply(tr)), what).toBe(quiet);
      seen.length = 0;
      ed.view.dispatch(tr);
      expect(seen, what).toEqual([quiet ? "auto" : undefined]);
      expect((ed.view.dom.style as CSSStyleDeclaration & { overflowAnchor?: string }).overflowAnchor, what).toBeUndefined();
    }
  });
});
