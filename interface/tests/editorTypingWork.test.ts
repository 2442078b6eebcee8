// What a key typed in a paragraph leaves undone: the plugins that work over the whole chapter
// (section ids of sub-headings, the page's placed boxes and tables) keep their work, shifted, and
// do it again only when a change can touch what they work out.
import { describe, expect, it, vi } from "vitest";
import { Node as PMNode } from "@tiptap/pm/model";
import { EditorState, type Plugin } from "@tiptap/pm/state";
import { EditorView, type DecorationSet } from "@tiptap/pm/view";
import { schemaFor } from "../src/document/schema";
import { SectionIds } from "../src/features/editor/typing";
import { placedBlocksPlugin } from "../src/features/editor/page/placedBlocks";
import { columnFillPlugin } from "../src/features/editor/page/columnFill";

const schema = schemaFor("nonfiction");
const para = (text: string) => ({ type: "paragraph", content: [{ type: "text", text }] });
const chapter = () =>
  schema.nodeFromJSON({
    type: "doc",
    content: [
      { type: "heading", attrs: { level: 2, sectionId: "s-1" }, content: [{ type: "text", text: "Tides" }] },
      para("The first paragraph."),
      { type: "callout", attrs: { align: "right", share: 0.4 }, content: [para("A box to the side.")] },
      para("The last paragraph."),
    ],
  });

const sectionIds = () => (SectionIds.config.addProseMirrorPlugins as () => Plugin[]).call({})[0];
/** The position inside the last paragraph's text. */
const inLast = (doc: PMNode) => doc.content.size - 3;

describe("typing in a rich chapter", () => {
  it("walks the chapter for section ids only when a heading may lack one", () => {
    const state = EditorState.create({ schema, doc: chapter(), plugins: [sectionIds()] });
    const walks = vi.spyOn(PMNode.prototype, "descendants");
    try {
      const typed = state.apply(state.tr.insertText("x", inLast(state.doc)));
      expect(walks).not.toHaveBeenCalled();
      // A sub-heading put in without an id gets one.
      const added = typed.apply(typed.tr.insert(typed.doc.content.size, schema.nodeFromJSON({ type: "heading", attrs: { level: 2 }, content: [{ type: "text", text: "New" }] })));
      expect(walks).toHaveBeenCalled();
      expect(added.doc.lastChild!.attrs.sectionId).toMatch(/^[0-9a-f]{8}-/);
    } finally {
      walks.mockRestore();
    }
  });

  it("shifts the placed box's decoration on a key, and works it out again when the box changes", () => {
    const plugin = placedBlocksPlugin() as Plugin<DecorationSet>;
    const state = EditorState.create({ schema, doc: chapter(), plugins: [plugin] });
    const before = plugin.getState(state)!.find();
    expect(before.length).toBe(1);
    const walks = vi.spyOn(PMNode.prototype, "descendants");
    try {
      // A key typed before the box: the same decoration, moved by one, without a walk.
      const typed = state.apply(state.tr.insertText("x", 9)); // in the first paragraph
      expect(walks).not.toHaveBeenCalled();
      const after = plugin.getState(typed)!.find();
      expect(after.map((d) => [d.from - 1, d.to - 1])).toEqual(before.map((d) => [d.from, d.to]));
      // The box set to the left with no share: no longer placed.
      let boxAt = -1;
      typed.doc.forEach((n, pos) => void (n.type.name === "callout" && (boxAt = pos)));
      const changed = typed.apply(typed.tr.setNodeMarkup(boxAt, undefined, { ...typed.doc.nodeAt(boxAt)!.attrs, align: "left", share: null }));
      expect(plugin.getState(changed)!.find()).toEqual([]);
    } finally {
      walks.mockRestore();
    }
  });

  it("measures the page's filled columns only when a change can move their words", () => {
    const run = (balance: boolean) => ({ type: "columns", attrs: { count: 2, balance }, content: [para("Words in the columns.")] });
    const page = (content: unknown[]) => {
      const view = new EditorView(document.createElement("div"), {
        state: EditorState.create({ schema, doc: schema.nodeFromJSON({ type: "doc", content }), plugins: [columnFillPlugin()] }),
      });
      const looks = vi.spyOn(view.dom, "querySelectorAll");
      return { view, looks };
    };
    /** The position inside the text of the top-level block at `index` (a paragraph, or a run's first paragraph). */
    const inBlock = (doc: PMNode, index: number) => doc.resolve(0).posAtIndex(index) + (doc.child(index).type.name === "columns" ? 2 : 1) + 3;
    const { view, looks } = page([para("Before the run."), run(false), para("After the run.")]);
    try {
      const type = (index: number) => view.dispatch(view.state.tr.insertText("x", inBlock(view.state.doc, index)));
      // Keys outside the run, before and after it: no look at the page.
      type(0);
      type(2);
      expect(looks).not.toHaveBeenCalled();
      // A key in the run moves its words: measured again.
      type(1);
      expect(looks).toHaveBeenCalledTimes(1);
      // A new block elsewhere may move anything: measured again.
      view.dispatch(view.state.tr.insert(0, schema.nodeFromJSON(para("A new first paragraph."))));
      expect(looks).toHaveBeenCalledTimes(2);
    } finally {
      view.destroy();
    }
    // A chapter whose runs all end even, or with none: nothing to measure, whatever changes.
    for (const content of [[para("Only words."), run(true)], [para("Only words.")]]) {
      const other = page(content);
      try {
        other.view.dispatch(other.view.state.tr.insertText("x", 3));
        other.view.dispatch(other.view.state.tr.insert(0, schema.nodeFromJSON(para("New."))));
        expect(other.looks).not.toHaveBeenCalled();
      } finally {
        other.view.destroy();
      }
    }
  });
});
