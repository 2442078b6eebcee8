// A chapter is drawn once when it opens, node views from plugins included, and
// content the schema cannot hold gives no editor.
import { afterEach, describe, expect, it } from "vitest";
import { Editor, Extension } from "@tiptap/core";
import StarterKit from "@tiptap/starter-kit";
import Paragraph from "@tiptap/extension-paragraph";
import { Plugin, PluginKey } from "@tiptap/pm/state";
import { editorDrawnOnce, editorToDraw } from "../src/features/editor/drawnOnce";

// Every paragraph of the chapter drawn, by the schema or by a plugin's node view.
let built = 0;
const Drawn = Paragraph.extend({
  renderHTML({ node }) {
    if (node.textContent) built++;
    return ["p", 0];
  },
});
const kit = [StarterKit.configure({ paragraph: false }), Drawn];
const CountedParagraphs = Extension.create({
  name: "countedParagraphs",
  addProseMirrorPlugins: () => [
    new Plugin({
      props: {
        nodeViews: {
          paragraph: (node) => {
            if (node.textContent) built++;
            const dom = document.createElement("p");
            return { dom, contentDOM: dom };
          },
        },
      },
    }),
  ],
});

// Made only for a page that takes keys, as a table's column resizing is.
const editingOnly = new PluginKey("editingOnly");
const EditingOnly = Extension.create({
  name: "editingOnly",
  addProseMirrorPlugins() {
    return this.editor.isEditable ? [new Plugin({ key: editingOnly })] : [];
  },
});

const doc = { type: "doc", content: ["one", "two", "three"].map((t) => ({ type: "paragraph", content: [{ type: "text", text: t }] })) };
const editors: Editor[] = [];
afterEach(() => {
  editors.splice(0).forEach((e) => e.destroy());
  built = 0;
});

describe("editorDrawnOnce", () => {
  it("draws each paragraph once, where mounting with the content draws the page twice", () => {
    editors.push(new Editor({ element: document.createElement("div"), extensions: [...kit, CountedParagraphs], content: doc }));
    expect(built).toBe(6);
    built = 0;
    const host = document.createElement("div");
    const ed = editorDrawnOnce(host, doc, { extensions: [...kit, CountedParagraphs] });
    expect(ed).not.toBeNull();
    editors.push(ed!);
    // At most once each (the empty page's paragraph may be reused for the first).
    expect(built).toBeLessThanOrEqual(3);
    expect(host.textContent).toBe("onetwothree");
    // The page is the editor's own: typing works and is undoable as usual.
    ed!.commands.insertContentAt(1, "x");
    expect(ed!.state.doc.firstChild?.textContent).toBe("xone");
    ed!.commands.undo();
    expect(ed!.state.doc.firstChild?.textContent).toBe("one");
    expect(ed!.can().undo()).toBe(false);
  });

  it("mounts an empty page that takes no keys, then fills it and lets it take keys as asked", () => {
    const host = document.createElement("div");
    const made = editorToDraw(doc, { extensions: kit });
    expect(made).not.toBeNull();
    editors.push(made!.editor);
    expect(host.childElementCount).toBe(0);
    made!.mount(host);
    const page = host.querySelector(".ProseMirror")!;
    expect(page.textContent).toBe("");
    expect(page.getAttribute("contenteditable")).toBe("false");
    expect(made!.editor.isEditable).toBe(false);
    made!.fill();
    expect(page.textContent).toBe("onetwothree");
    expect(page.getAttribute("contenteditable")).toBe("true");
    // Filling is not an edit: nothing to undo.
    expect(made!.editor.can().undo()).toBe(false);

    // A page held from keys meanwhile is filled read only.
    const held = editorToDraw(doc, { extensions: kit });
    editors.push(held!.editor);
    const other = document.createElement("div");
    held!.mount(other);
    held!.fill(false);
    expect(other.querySelector(".ProseMirror")!.getAttribute("contenteditable")).toBe("false");
    expect(other.textContent).toBe("onetwothree");
  });

  it("makes the plugins of a page that takes keys, though the empty page takes none", () => {
    const drawn = (editable: boolean) => {
      const made = editorToDraw(doc, { extensions: [...kit, EditingOnly], editable });
      editors.push(made!.editor);
      const host = document.createElement("div");
      made!.mount(host);
      expect(host.querySelector(".ProseMirror")!.getAttribute("contenteditable")).toBe("false");
      made!.fill();
      return editingOnly.get(made!.editor.state) !== undefined;
    };
    expect(drawn(true)).toBe(true);
    expect(drawn(false)).toBe(false);
  });

  it("gives no editor for content the schema cannot hold", () => {
    const host = document.createElement("div");
    expect(editorDrawnOnce(host, { type: "doc", content: [{ type: "noSuchBlock" }] }, { extensions: kit })).toBeNull();
    expect(host.childElementCount).toBe(0);
  });
});
