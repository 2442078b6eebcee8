// The manuscript editor mounted in jsdom against the fake shell: loading, saving, refusing.
import { act, createRef } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ManuscriptEditor } from "../src/features/editor/ManuscriptEditor";
import type { EditingMode, EditorHandle, EditorSelection } from "../src/features/editor/types";
import type { Editor } from "@tiptap/core";
import type { BookManifest, DocNode, SceneFile } from "../src/bridge/commands";
import { failReply, installFakeShell, jsonReply, removeFakeShell } from "./fakeShell";
import { until } from "./wait";
import { flushPendingSaves } from "../src/shared/pendingSaves";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
// jsdom has no clipboard events; the editor's paste path only needs the event object.
if (typeof (globalThis as { ClipboardEvent?: unknown }).ClipboardEvent === "undefined") {
  (globalThis as { ClipboardEvent?: unknown }).ClipboardEvent = class extends Event {
    clipboardData = null;
  };
}

let host: HTMLDivElement;
let root: Root;
let disk: Map<string, SceneFile>;
let writes: SceneFile[];
let failWrites = false;
let holdWrites: (() => void)[] | null = null;
let sideDocs: Map<string, unknown>;

const para = (text: string, attrs?: Record<string, unknown>): DocNode => ({ type: "paragraph", ...(attrs ? { attrs } : {}), content: [{ type: "text", text }] });
const scene = (id: string, doc: unknown, extra: Partial<SceneFile> = {}): SceneFile => ({ schemaVersion: 1, id, wordCount: 0, updatedAt: "2026-01-01T00:00:00+00:00", doc, ...extra });

const words = (d: unknown) => ((d as DocNode).content ?? []).map((b) => (b.content ?? []).map((t) => t.text).join("")).join("|");

const manifest = (bookType = "fiction"): BookManifest => ({
  id: "b1",
  title: "Book",
  bookType,
  structure: [{ id: "c1", title: "Opening", scenes: [{ id: "s1", title: "" }, { id: "s2", title: "" }, { id: "s3", title: "" }] }],
});

async function settle(ms = 0) {
  for (let i = 0; i < 6; i++) await act(async () => new Promise((r) => setTimeout(r, ms)));
}

async function mount(selection: EditorSelection, bookType = "fiction", mode?: EditingMode) {
  const ref = createRef<EditorHandle>();
  await act(async () => root.render(<ManuscriptEditor ref={ref} folderName="Book" manifest={manifest(bookType)} selection={selection} mode={mode} />));
  await until(() => host.querySelector("[data-testid=editor]")?.getAttribute("data-state") !== "loading", "the editor loaded", { every: 5 });
  return ref;
}

/** Types as the keyboard does: each character through the editor's text input handlers. */
async function typeText(ed: Editor, text: string) {
  for (const ch of text) {
    await act(async () => {
      const view = ed.view;
      const { from, to } = view.state.selection;
      const deflt = () => view.state.tr.insertText(ch, from, to);
      if (!view.someProp("handleTextInput", (f) => f(view, from, to, ch, deflt))) view.dispatch(deflt());
    });
  }
}

async function pressKey(ed: Editor, key: string) {
  await act(async () => {
    const ev = new KeyboardEvent("keydown", { key });
    ed.view.someProp("handleKeyDown", (f) => f(ed.view, ev));
  });
}

const editorEl = () => host.querySelector<HTMLElement>("[data-testid=editor]")!;

beforeEach(() => {
  localStorage.clear();
  disk = new Map();
  writes = [];
  failWrites = false;
  holdWrites = null;
  sideDocs = new Map();
  installFakeShell(async (req) => {
    const args = req.json as Record<string, unknown>;
    if (req.cmd === "read_scene") {
      const f = disk.get(String(args.sceneId));
      return f ? jsonReply(f) : failReply("No such file or directory (os error 2)");
    }
    if (req.cmd === "write_scene") {
      if (failWrites) return failReply("disk full");
      if (holdWrites) await new Promise<void>((r) => holdWrites!.push(r));
      const f = args.scene as SceneFile;
      writes.push(f);
      disk.set(f.id, f);
      return jsonReply(null);
    }
    if (req.cmd === "read_book_notes") return jsonReply(null);
    if (req.cmd === "read_book_comments") return jsonReply(null);
    if (req.cmd === "write_book_notes" || req.cmd === "write_book_comments") {
      sideDocs.set(req.cmd, JSON.parse(String(args.json)));
      return jsonReply(null);
    }
    if (req.url.endsWith("/dictionaries/thesaurus.json")) return jsonReply({ gopher: { n: ["ground squirrel", "pocket gopher"] } });
    return jsonReply(null);
  });
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
});

afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
  removeFakeShell();
});

describe("ManuscriptEditor", () => {
  it("loads one scene, shows the stored count, and saves an edit with its new count", async () => {
    disk.set("s1", scene("s1", { type: "doc", content: [para("Hello there")] }, { wordCount: 7 }));
    const ref = await mount({ kind: "scene", chapterId: "c1", sceneId: "s1" });
    expect(editorEl().dataset.state).toBe("saved");
    expect(editorEl().dataset.words).toBe("7");
    const ed = ref.current!.editor()!;
    expect(ed.getJSON().content?.[0].attrs?.sceneId).toBe("s1");
    await act(async () => {
      ed.commands.insertContentAt(ed.state.doc.content.size - 1, " friend");
    });
    expect(editorEl().dataset.state).toBe("unsaved");
    expect(editorEl().dataset.words).toBe("3");
    await act(async () => ref.current!.flush());
    expect(writes).toHaveLength(1);
    const w = writes[0];
    expect(w).toMatchObject({ schemaVersion: 1, id: "s1", wordCount: 3 });
    expect(w.doc).toEqual({ type: "doc", content: [para("Hello there friend", { sceneId: "s1" })] });
    // The back end stamps the time it stores the scene; the interface keeps no clock of its own.
    expect(w.updatedAt).toBe("");
    expect(editorEl().dataset.state).toBe("saved");
  });

  it("saves a chapter back into its scenes; an emptied scene gets one empty paragraph", async () => {
    disk.set("s1", scene("s1", { type: "doc", content: [para("One")] }));
    disk.set("s2", scene("s2", { type: "doc", content: [para("Two")] }));
    disk.set("s3", scene("s3", { type: "doc", content: [para("Three")] }));
    const ref = await mount({ kind: "chapter", chapterId: "c1", sceneIds: ["s1", "s2", "s3"] });
    expect(editorEl().dataset.words).toBe("3");
    const ed = ref.current!.editor()!;
    // Select the text of the second scene's paragraph and delete it.
    let from = 0;
    let to = 0;
    ed.state.doc.descendants((n, pos) => {
      if (n.isText && n.text === "Two") {
        from = pos;
        to = pos + 3;
      }
    });
    await act(async () => {
      ed.chain().setTextSelection({ from, to }).deleteSelection().run();
    });
    await act(async () => ref.current!.flush());
    const byId = new Map(writes.map((w) => [w.id, w]));
    expect(byId.get("s1")!.doc).toEqual({ type: "doc", content: [para("One", { sceneId: "s1" })] });
    expect(byId.get("s2")!.doc).toEqual({ type: "doc", content: [{ type: "paragraph", attrs: { sceneId: "s2" } }] });
    expect(byId.get("s2")!.wordCount).toBe(0);
    expect(byId.get("s3")!.doc).toEqual({ type: "doc", content: [para("Three", { sceneId: "s3" })] });
  });

  it("refuses a scene from a newer version, writes nothing and offers the history", async () => {
    disk.set("s1", scene("s1", { type: "doc", content: [para("Future words")] }, { schemaVersion: 2 }));
    const opened: string[] = [];
    const ref = createRef<EditorHandle>();
    await act(async () =>
      root.render(
        <ManuscriptEditor ref={ref} folderName="Book" manifest={manifest()} selection={{ kind: "scene", chapterId: "c1", sceneId: "s1" }} onOpenHistory={(id) => opened.push(id)} />,
      ),
    );
    await settle(5);
    expect(editorEl().dataset.state).toBe("unreadable");
    const view = host.querySelector<HTMLElement>("[data-testid=editor-unreadable]")!;
    expect(view.textContent).toContain("This scene can’t be opened");
    expect(view.textContent).toContain("It was saved by a newer version of Vernaco.");
    expect(view.textContent).toContain(
      "This version of Vernaco can’t read something in it: it may come from a newer version, or the file may be damaged. Nothing has been changed. Update Vernaco, or restore an earlier version from history.",
    );
    expect(view.textContent).toContain("Future words");
    expect(ref.current!.editor()).toBeNull();
    await act(async () => view.querySelector("button")!.click());
    expect(opened).toEqual(["s1"]);
    await act(async () => ref.current!.flush());
    expect(await flushPendingSaves()).toEqual([]);
    expect(writes).toHaveLength(0);
  });

  it("keeps the edit after a failed write and writes it with the next change", async () => {
    disk.set("s1", scene("s1", { type: "doc", content: [para("Draft")] }));
    const ref = await mount({ kind: "scene", chapterId: "c1", sceneId: "s1" });
    const ed = ref.current!.editor()!;
    failWrites = true;
    await act(async () => {
      ed.commands.insertContentAt(ed.state.doc.content.size - 1, " one");
    });
    let failures: unknown[] = [];
    await act(async () => {
      failures = await flushPendingSaves();
    });
    expect(failures).toHaveLength(1);
    expect(editorEl().dataset.state).toBe("error");
    expect(ed.getText()).toBe("Draft one");
    failWrites = false;
    await act(async () => {
      ed.commands.insertContentAt(ed.state.doc.content.size - 1, " two");
    });
    await act(async () => ref.current!.flush());
    expect(writes.at(-1)!.doc).toEqual({ type: "doc", content: [para("Draft one two", { sceneId: "s1" })] });
    expect(editorEl().dataset.state).toBe("saved");
  });

  it("flushes the pending save of the old selection when the selection changes", async () => {
    disk.set("s1", scene("s1", { type: "doc", content: [para("First")] }));
    disk.set("s2", scene("s2", { type: "doc", content: [para("Second")] }));
    const ref = await mount({ kind: "scene", chapterId: "c1", sceneId: "s1" });
    const ed = ref.current!.editor()!;
    await act(async () => {
      ed.commands.insertContentAt(ed.state.doc.content.size - 1, "!");
    });
    const next = await mount({ kind: "scene", chapterId: "c1", sceneId: "s2" });
    await settle(5);
    expect(writes.map((w) => w.id)).toEqual(["s1"]);
    expect(writes[0].doc).toEqual({ type: "doc", content: [para("First!", { sceneId: "s1" })] });
    expect(next.current!.editor()!.getText()).toBe("Second");
  });

  it("typed straight quotes become curly ones", async () => {
    disk.set("s1", scene("s1", { type: "doc", content: [{ type: "paragraph" }] }));
    const ref = await mount({ kind: "scene", chapterId: "c1", sceneId: "s1" });
    const ed = ref.current!.editor()!;
    await act(async () => {
      ed.commands.setTextSelection(1);
    });
    await typeText(ed, `"Hello," she said. "It's late." 'Yes.'`);
    expect(ed.getText()).toBe("\u201cHello,\u201d she said. \u201cIt\u2019s late.\u201d \u2018Yes.\u2019");
  });

  it("pasted blocks carry no scene id: in one scene they take the scene's, in a chapter the scene they land in", async () => {
    disk.set("s1", scene("s1", { type: "doc", content: [para("One")] }));
    disk.set("s2", scene("s2", { type: "doc", content: [para("Two")] }));
    const ref = await mount({ kind: "chapter", chapterId: "c1", sceneIds: ["s1", "s2"] });
    const ed = ref.current!.editor()!;
    // After the second scene's paragraph: paste a block copied from the first scene and one from elsewhere.
    await act(async () => {
      ed.commands.setTextSelection(ed.state.doc.content.size - 1);
      ed.view.pasteHTML('<p data-scene-id="s1">Copied from one</p><p data-scene-id="far-away">From another book</p>');
    });
    // The first pasted paragraph joins the one at the cursor; the second stands on its own, without an id.
    let standing: unknown = "absent";
    ed.state.doc.forEach((n) => {
      if (n.textContent === "From another book") standing = n.attrs.sceneId;
    });
    expect(standing).toBeNull();
    await act(async () => ref.current!.flush());
    const byId = new Map(writes.map((w) => [w.id, w]));
    expect(words(byId.get("s1")!.doc)).toBe("One");
    expect(words(byId.get("s2")!.doc)).toBe("TwoCopied from one|From another book");
    expect((byId.get("s2")!.doc as DocNode).content!.map((b) => b.attrs?.sceneId)).toEqual(["s2", "s2"]);

    // A single-scene editor: every block gets the scene's id when it is written.
    const one = await mount({ kind: "scene", chapterId: "c1", sceneId: "s1" });
    const ed1 = one.current!.editor()!;
    await act(async () => {
      ed1.commands.setTextSelection(ed1.state.doc.content.size - 1);
      ed1.view.pasteHTML('<p data-scene-id="s2">Stray</p><p data-scene-id="s2">Plain</p>');
    });
    await act(async () => one.current!.flush());
    const last = writes.at(-1)!;
    expect(last.id).toBe("s1");
    expect(words(last.doc)).toBe("OneStray|Plain");
    expect((last.doc as DocNode).content!.map((b) => b.attrs?.sceneId)).toEqual(["s1", "s1"]);
  });

  it("suggesting marks typed text as proposed and keeps deleted text as a proposed deletion", async () => {
    localStorage.setItem("tamsu:author-name", "Ada");
    const { useSettings } = await import("../src/stores/settings");
    useSettings.getState().reload();
    disk.set("s1", scene("s1", { type: "doc", content: [para("old words")] }, { wordCount: 2 }));
    const ref = await mount({ kind: "scene", chapterId: "c1", sceneId: "s1" }, "fiction", "suggesting");
    const ed = ref.current!.editor()!;
    await act(async () => {
      ed.commands.setTextSelection(4); // after "old"
    });
    for (let i = 0; i < 3; i++) await pressKey(ed, "Backspace");
    await typeText(ed, "new");
    // The cursor went back over the struck words, so the new ones stand before them.
    expect(ed.getText()).toBe("newold words");
    const json = (ed.getJSON() as DocNode).content![0].content!;
    expect(json.map((t) => [t.text, t.marks?.map((m) => m.type)])).toEqual([
      ["new", ["suggestionInsert"]],
      ["old", ["suggestionDelete"]],
      [" words", undefined],
    ]);
    const ins = json[0].marks![0].attrs!;
    expect(ins.revaroName).toBe("Ada");
    expect(ins.revaroId).toMatch(/^[0-9a-f-]{36}$/);
    expect(json[1].marks![0].attrs!.revaroName).toBe("Ada");
    expect(editorEl().dataset.words).toBe("2"); // "new" and "words": the struck "old" does not count
    // Taking back one's own proposed insertion removes it outright.
    await pressKey(ed, "Backspace");
    expect(ed.getText()).toBe("neold words");
  });

  it("viewing is read only and never writes", async () => {
    disk.set("s1", scene("s1", { type: "doc", content: [para("Look only")] }));
    const ref = await mount({ kind: "scene", chapterId: "c1", sceneId: "s1" }, "fiction", "viewing");
    const ed = ref.current!.editor()!;
    expect(ed.isEditable).toBe(false);
    expect(ed.view.dom.getAttribute("contenteditable")).toBe("false");
    await act(async () => ref.current!.flush());
    expect(writes).toHaveLength(0);
  });

  it("splits the scene under the cursor into the text before and after it", async () => {
    disk.set("s1", scene("s1", { type: "doc", content: [para("One")] }));
    disk.set("s2", scene("s2", { type: "doc", content: [para("Two halves"), para("Tail")] }));
    const ref = await mount({ kind: "chapter", chapterId: "c1", sceneIds: ["s1", "s2"] });
    const ed = ref.current!.editor()!;
    let at = 0;
    ed.state.doc.descendants((n, pos) => {
      if (n.isText && n.text === "Two halves") at = pos + 3;
    });
    await act(async () => {
      ed.commands.setTextSelection(at);
    });
    const r = ref.current!.splitAtCursor();
    expect(r.ok).toBe(true);
    if (!r.ok) return;
    expect(r.sceneId).toBe("s2");
    expect(words(r.before)).toBe("Two");
    expect(words(r.after)).toBe(" halves|Tail");
    expect(JSON.stringify(r.after)).not.toContain("sceneId");
    expect(ed.getText()).toContain("Two halves"); // nothing changed in the editor
  });

  it("refuses to split inside a letter or a poem", async () => {
    for (const block of [
      { type: "passage", attrs: { kind: "letter" }, content: [para("Dear friend")] },
      { type: "verse", attrs: { kind: "poem" }, content: [para("Dear friend")] },
    ]) {
      disk.set("s1", scene("s1", { type: "doc", content: [para("Before"), block] }));
      const ref = await mount({ kind: "scene", chapterId: "c1", sceneId: "s1" });
      const ed = ref.current!.editor()!;
      let at = 0;
      ed.state.doc.descendants((n, pos) => {
        if (n.isText && n.text === "Dear friend") at = pos + 4;
      });
      await act(async () => {
        ed.commands.setTextSelection(at);
      });
      expect(ref.current!.splitAtCursor()).toEqual({ ok: false, title: "Not inside a letter, a poem or the like", body: "Click in the text outside it first." });
      await act(async () => root.render(<></>));
    }
  });

  /** Puts the cursor in the second item of the list, then uses the list tool. */
  const openListTool = async (ed: Editor, tool: () => HTMLButtonElement) => {
    let at = 0;
    ed.state.doc.descendants((n, pos) => {
      if (n.isText && n.text === "Second") at = pos + 2;
    });
    await act(async () => {
      ed.commands.setTextSelection(at);
    });
    await act(async () => tool().click());
  };

  it("sets a numbered list's first number from the toolbar", async () => {
    const list = { type: "orderedList", content: [{ type: "listItem", content: [para("First")] }, { type: "listItem", content: [para("Second")] }] };
    disk.set("s1", scene("s1", { type: "doc", content: [para("Intro"), list] }));
    const ref = await mount({ kind: "scene", chapterId: "c1", sceneId: "s1" }, "nonfiction");
    const ed = ref.current!.editor()!;
    const tool = () => host.querySelector<HTMLButtonElement>("[data-testid=tool-listStart]")!;
    expect(tool().disabled).toBe(true); // the cursor is not in a numbered list
    await openListTool(ed, tool);
    const input = host.querySelector<HTMLInputElement>("[data-testid=list-start-input]")!;
    const save = host.querySelector<HTMLButtonElement>("[data-testid=list-start-save]")!;
    expect(input.value).toBe("1");
    const type = async (v: string) =>
      act(async () => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, v);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      });
    for (const bad of ["", "100000", "-1", "2.5"]) {
      await type(bad);
      expect(save.disabled).toBe(true);
    }
    await type("0");
    await act(async () => save.click());
    expect(host.querySelector("[data-testid=list-start]")).toBeNull();
    expect((ed.getJSON().content![1].attrs as { start: number }).start).toBe(0);
    await act(async () => ref.current!.flush());
    expect(JSON.stringify(writes.at(-1)!.doc)).toContain('"start":0');
  });

  it("counts a numbered list in letters or roman numerals, chosen from the toolbar, drawn and stored", async () => {
    // A list stored before lists had a way of counting opens as "1. 2. 3.".
    const list = { type: "orderedList", attrs: { start: 3 }, content: [{ type: "listItem", content: [para("First")] }, { type: "listItem", content: [para("Second")] }] };
    disk.set("s1", scene("s1", { type: "doc", content: [para("Intro"), list] }));
    const ref = await mount({ kind: "scene", chapterId: "c1", sceneId: "s1" }, "nonfiction");
    const ed = ref.current!.editor()!;
    const tool = () => host.querySelector<HTMLButtonElement>("[data-testid=tool-listNumbering]")!;
    expect(tool().disabled).toBe(true);
    await openListTool(ed, tool);
    const choice = (label: string) => host.querySelector<HTMLButtonElement>(`[data-testid=list-numbering] [data-numbering="${label}"]`)!;
    expect(choice("1. 2. 3.").getAttribute("aria-pressed")).toBe("true");
    await act(async () => choice("a) b) c)").click());
    expect(host.querySelector("[data-testid=list-numbering]")).toBeNull();
    const ol = host.querySelector("ol")!;
    expect([ol.getAttribute("data-kind"), ol.getAttribute("data-delimiter"), ol.getAttribute("start")]).toEqual(["a", ")", "3"]);
    await act(async () => ref.current!.flush());
    expect((writes.at(-1)!.doc as { content: { attrs?: unknown }[] }).content[1].attrs).toEqual({ start: 3, type: "a", delimiter: ")" });
    // Back to digits: the attributes go, and the list is stored as before.
    await act(async () => tool().click());
    expect(choice("a) b) c)").getAttribute("aria-pressed")).toBe("true");
    await act(async () => choice("1. 2. 3.").click());
    await act(async () => ref.current!.flush());
    expect((writes.at(-1)!.doc as { content: { attrs?: unknown }[] }).content[1].attrs).toEqual({ start: 3 });
  });

  it("colours, highlights and sizes the selected words from the Text tab, and takes each away", async () => {
    disk.set("s1", scene("s1", { type: "doc", content: [para("Plain words")] }));
    const ref = await mount({ kind: "scene", chapterId: "c1", sceneId: "s1" }, "nonfiction");
    const ed = ref.current!.editor()!;
    await act(async () => {
      ed.commands.setTextSelection({ from: 1, to: 6 });
    });
    await act(async () => host.querySelector<HTMLElement>("[data-testid=toolbar-tab-text]")!.click());
    const marksOf = () => JSON.stringify(ed.getJSON().content![0].content![0].marks ?? []);
    for (const [tool, mark] of [
      ["textColor", "textColor"],
      ["highlight", "highlight"],
    ]) {
      await act(async () => host.querySelector<HTMLElement>(`[data-testid=tool-${tool}]`)!.click());
      const swatch = host.querySelector<HTMLElement>(`[data-testid=picker-${tool}] [data-colour^="#"]`)!;
      await act(async () => swatch.click());
      expect(marksOf()).toContain(`{"type":"${mark}","attrs":{"color":"${swatch.dataset.colour}"}}`);
      await act(async () => host.querySelector<HTMLElement>(`[data-testid=tool-${tool}]`)!.click());
      await act(async () => host.querySelector<HTMLElement>(`[data-testid=picker-${tool}] [data-colour=none]`)!.click());
      expect(marksOf()).not.toContain(mark);
    }
    await act(async () => host.querySelector<HTMLElement>("[data-testid=tool-textSize]")!.click());
    await act(async () => host.querySelector<HTMLElement>("[data-testid=picker-textSize] [data-size='14']")!.click());
    expect(marksOf()).toContain('{"type":"textSize","attrs":{"size":14}}');
    await act(async () => host.querySelector<HTMLElement>("[data-testid=tool-textSize]")!.click());
    await act(async () => host.querySelector<HTMLElement>("[data-testid=picker-textSize] [data-size=none]")!.click());
    expect(marksOf()).not.toContain("textSize");
    expect(ed.getText()).toBe("Plain words");
  });

  it("columns made in a chapter's second section are saved into that section only", async () => {
    disk.set("s1", scene("s1", { type: "doc", content: [para("First section")] }));
    disk.set("s2", scene("s2", { type: "doc", content: [para("Left"), para("Right")] }));
    const ref = await mount({ kind: "chapter", chapterId: "c1", sceneIds: ["s1", "s2"] }, "nonfiction");
    const ed = ref.current!.editor()!;
    const pos = (text: string) => {
      let at = 0;
      ed.state.doc.descendants((n, p0) => {
        if (n.isText && n.text === text) at = p0 + 1;
      });
      return at;
    };
    await act(async () => {
      ed.commands.setTextSelection({ from: pos("Left"), to: pos("Right") });
    });
    await act(async () => host.querySelector<HTMLElement>("[data-testid=toolbar-tab-home]")!.click());
    await act(async () => host.querySelector<HTMLElement>("[data-testid=tool-twoColumns]")!.click());
    await act(async () => ref.current!.flush());
    const last = (id: string) => writes.filter((w) => w.id === id).at(-1)!;
    expect(words(last("s1").doc)).toBe("First section");
    const s2 = last("s2").doc as DocNode;
    expect(s2.content!.map((b) => b.type)).toEqual(["columns"]);
    expect(s2.content![0].content!.map((b) => b.content![0].text)).toEqual(["Left", "Right"]);
  });

  it("cancelling for a split still writes the chapter's other scenes", async () => {
    disk.set("s1", scene("s1", { type: "doc", content: [para("One")] }));
    disk.set("s2", scene("s2", { type: "doc", content: [para("Two halves")] }));
    const ref = await mount({ kind: "chapter", chapterId: "c1", sceneIds: ["s1", "s2"] });
    const ed = ref.current!.editor()!;
    await act(async () => {
      ed.commands.insertContentAt(4, " more"); // end of the first scene's paragraph
    });
    let at = 0;
    ed.state.doc.descendants((n, pos) => {
      if (n.isText && n.text === "Two halves") at = pos + 3;
    });
    await act(async () => {
      ed.commands.setTextSelection(at);
    });
    const r = ref.current!.splitAtCursor();
    expect(r.ok && r.sceneId).toBe("s2");
    await act(async () => ref.current!.cancelPending());
    await settle(5);
    expect(writes.map((w) => w.id)).toEqual(["s1"]);
    expect(words(writes[0].doc)).toBe("One more");
    expect(editorEl().dataset.state).toBe("saved");
  });

  it("a split whose write of the other scenes fails keeps their words for the next save", async () => {
    disk.set("s1", scene("s1", { type: "doc", content: [para("One")] }));
    disk.set("s2", scene("s2", { type: "doc", content: [para("Two halves")] }));
    const ref = await mount({ kind: "chapter", chapterId: "c1", sceneIds: ["s1", "s2"] });
    const ed = ref.current!.editor()!;
    await act(async () => {
      ed.commands.insertContentAt(4, " more");
    });
    let at = 0;
    ed.state.doc.descendants((n, pos) => {
      if (n.isText && n.text === "Two halves") at = pos + 3;
    });
    await act(async () => {
      ed.commands.setTextSelection(at);
    });
    expect(ref.current!.splitAtCursor().ok).toBe(true);
    failWrites = true;
    await act(async () => ref.current!.cancelPending());
    await settle(5);
    failWrites = false;
    // The workspace reads the chapter again after a split.
    await act(async () => ref.current!.reload());
    await until(() => words(disk.get("s1")!.doc) === "One more", "the scene written again", { every: 5 });
    expect(words(disk.get("s1")!.doc)).toBe("One more");
    // The page read again takes a few tasks to be drawn.
    await until(() => ref.current!.editor()?.getText().includes("One more") === true, "the chapter shown again", { every: 5 });
  });

  it("a hold keeps keys out from before a write behind the editor until the text read again is shown", async () => {
    disk.set("s1", scene("s1", { type: "doc", content: [para("Before")] }));
    const ref = await mount({ kind: "scene", chapterId: "c1", sceneId: "s1" });
    const first = ref.current!.editor()!;
    const release = ref.current!.hold();
    expect(first.isEditable).toBe(false);
    // Another writer (a replace, a bring-in) changes the file; the reload returns once it is shown.
    disk.set("s1", scene("s1", { type: "doc", content: [para("After")] }));
    // Released at once after asking for the reload: the keys stay out until the new text shows.
    await act(async () => {
      await ref.current!.reload();
      release();
      release(); // a second call changes nothing
      expect(first.isEditable).toBe(false);
    });
    await until(() => ref.current!.editor()?.getText() === "After", "the text read again");
    const shown = ref.current!.editor()!;
    expect(shown.isEditable).toBe(true);
    // A hold taken while nothing reloads ends at its release.
    const again = ref.current!.hold();
    expect(shown.isEditable).toBe(false);
    again();
    expect(shown.isEditable).toBe(true);
    await act(async () => {
      shown.commands.insertContentAt(shown.state.doc.content.size - 1, " kept");
    });
    await act(async () => ref.current!.flush());
    expect(words(disk.get("s1")!.doc)).toBe("After kept");
  });

  it("non-fiction: the chapter title leads the page, renames the chapter and is never written into a scene", async () => {
    disk.set("s1", scene("s1", { type: "doc", content: [para("Body")] }));
    const renamed: [string, string][] = [];
    const ref = createRef<EditorHandle>();
    await act(async () =>
      root.render(
        <ManuscriptEditor
          ref={ref}
          folderName="Book"
          manifest={manifest("nonfiction")}
          selection={{ kind: "chapter", chapterId: "c1", sceneIds: ["s1"] }}
          onChapterTitleChange={(id, t) => renamed.push([id, t])}
        />,
      ),
    );
    await settle(5);
    const ed = ref.current!.editor()!;
    expect(ed.state.doc.firstChild!.type.name).toBe("chapterTitle");
    expect(ed.state.doc.firstChild!.textContent).toBe("Opening");
    await act(async () => {
      ed.commands.insertContentAt(ed.state.doc.firstChild!.nodeSize - 1, " Again");
    });
    // A new sub-heading gets a section id of its own.
    await act(async () => {
      ed.commands.insertContentAt(ed.state.doc.content.size, { type: "heading", attrs: { level: 2 }, content: [{ type: "text", text: "Part" }] });
    });
    await act(async () => ref.current!.flush());
    expect(renamed).toEqual([["c1", "Opening Again"]]);
    const written = writes.at(-1)!.doc as DocNode;
    expect(written.content!.map((b) => b.type)).toEqual(["paragraph", "heading"]);
    expect(written.content![1].attrs).toMatchObject({ level: 2, sceneId: "s1" });
    expect(String(written.content![1].attrs!.sectionId)).toMatch(/^[0-9a-f]{8}-/);
  });

  it("the right-click menu offers the thesaurus and sound words for the word under the cursor", async () => {
    disk.set("s1", scene("s1", { type: "doc", content: [para("A gopher ran")] }));
    const ref = await mount({ kind: "scene", chapterId: "c1", sceneId: "s1" });
    const ed = ref.current!.editor()!;
    const rightClick = async () => {
      await act(async () => {
        ed.commands.setTextSelection(5); // inside "gopher"
        ed.view.dom.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
      });
    };
    await rightClick();
    const menu = () => host.querySelector<HTMLElement>("[data-testid=editor-context-menu]");
    expect(menu()!.textContent).toContain("Paste");
    expect(menu()!.textContent).toContain("Select all");
    await act(async () => host.querySelector<HTMLElement>("[data-testid=menu-thesaurus]")!.click());
    await until(() => host.querySelector("[data-testid=thesaurus-word]"), "the thesaurus's words", { every: 5 });
    expect(host.querySelector("[data-testid=thesaurus-menu]")!.textContent).toContain("Noun");
    await act(async () => host.querySelector<HTMLElement>("[data-testid=thesaurus-word]")!.click());
    expect(ed.getText()).toBe("A ground squirrel ran");
    expect(menu()).toBeNull();

    await act(async () => {
      ed.commands.setTextSelection(3);
    });
    await rightClick();
    await act(async () => host.querySelector<HTMLElement>("[data-testid=menu-sounds]")!.click());
    const bang = [...host.querySelectorAll<HTMLElement>("[data-testid=sound-word]")].find((b) => b.textContent === "bang")!;
    await act(async () => bang.click());
    expect(ed.getText()).toBe("A ground bang squirrel ran");

    // "Add note" pins a note to the clicked word.
    await act(async () => {
      ed.commands.setTextSelection(5);
    });
    await rightClick();
    const labels = [...menu()!.querySelectorAll(":scope > button, :scope > .vn-sub > button")].map((b) => b.textContent!.replace(/\s*Ctrl.*$|▸/g, "").trim());
    expect(labels.slice(-3)).toEqual(["Thesaurus", "Onomatopoeia", "Add note"]);
    await act(async () => host.querySelector<HTMLElement>("[data-testid=menu-add-note]")!.click());
    await settle(5);
    const marked = (ed.getJSON() as DocNode).content![0].content!.find((t) => t.marks?.some((m) => m.type === "note"));
    expect(marked?.text).toBe("ground");
  });

  it("opening the same scene again waits for its pending write instead of reading the old text", async () => {
    disk.set("s1", scene("s1", { type: "doc", content: [para("Old")] }));
    const ref = await mount({ kind: "scene", chapterId: "c1", sceneId: "s1" });
    const ed = ref.current!.editor()!;
    await act(async () => {
      ed.commands.insertContentAt(ed.state.doc.content.size - 1, " and new");
    });
    holdWrites = [];
    // The chapter holding the scene opens, in a new editor, while the scene's write is still on its way.
    const next = createRef<EditorHandle>();
    await act(async () => root.render(<ManuscriptEditor key="another" ref={next} folderName="Book" manifest={manifest()} selection={{ kind: "chapter", chapterId: "c1", sceneIds: ["s1"] }} />));
    await settle(5);
    expect(editorEl().dataset.state).toBe("loading");
    const release = holdWrites;
    holdWrites = null;
    for (const r of release) r();
    await until(() => editorEl().dataset.state !== "loading", "the editor loaded", { every: 5 });
    expect(next.current!.editor()!.getText()).toBe("Old and new");
  });

  it("a write that fails after its editor closed is kept, shown again and written later", async () => {
    disk.set("s1", scene("s1", { type: "doc", content: [para("Start")] }));
    disk.set("s2", scene("s2", { type: "doc", content: [para("Other")] }));
    const ref = await mount({ kind: "scene", chapterId: "c1", sceneId: "s1" });
    const ed = ref.current!.editor()!;
    await act(async () => {
      ed.commands.insertContentAt(ed.state.doc.content.size - 1, " kept");
    });
    failWrites = true;
    await mount({ kind: "scene", chapterId: "c1", sceneId: "s2" });
    await settle(5);
    const { useNotices } = await import("../src/stores/notices");
    expect(useNotices.getState().notices.map((n) => n.title)).toContain("Couldn't save");
    let failures: unknown[] = [];
    await act(async () => {
      failures = await flushPendingSaves();
    });
    expect(failures).toHaveLength(1); // still not on disk, and the close sequence hears so
    // Back to the first scene while the disk still refuses: its unsaved text, not the old file.
    const back = await mount({ kind: "scene", chapterId: "c1", sceneId: "s1" });
    expect(back.current!.editor()!.getText()).toBe("Start kept");
    failWrites = false;
    await act(async () => back.current!.flush());
    expect(words(disk.get("s1")!.doc)).toBe("Start kept");
    await act(async () => {
      failures = await flushPendingSaves();
    });
    expect(failures).toEqual([]);
  });

  it("Ctrl+Alt+M and Ctrl+Alt+N pin a comment and a note to the selected words", async () => {
    localStorage.setItem("tamsu:author-name", "Ada");
    const { useSettings } = await import("../src/stores/settings");
    useSettings.getState().reload();
    disk.set("s1", scene("s1", { type: "doc", content: [para("The  old house stood")] }));
    const ref = await mount({ kind: "scene", chapterId: "c1", sceneId: "s1" });
    const ed = ref.current!.editor()!;
    const key = async (k: string) => {
      await act(async () => {
        ed.view.someProp("handleKeyDown", (f) => f(ed.view, new KeyboardEvent("keydown", { key: k, ctrlKey: true, altKey: true })));
      });
    };
    // Nothing selected: a notice, nothing added.
    const { useNotices } = await import("../src/stores/notices");
    await act(async () => {
      ed.commands.setTextSelection(2);
    });
    await key("m");
    expect(useNotices.getState().notices.at(-1)).toMatchObject({ title: "Select some words first", body: "Comments are pinned to words." });
    await act(async () => {
      ed.commands.setTextSelection({ from: 4, to: 15 }); // "  old house": the white space goes
    });
    await key("m");
    await key("n");
    await settle(5);
    await act(async () => {
      await flushPendingSaves();
    });
    const thread = (sideDocs.get("write_book_comments") as { threads: Record<string, unknown>[] }).threads[0];
    expect(thread).toMatchObject({ quote: "old house", revaroName: "Ada", body: "", resolved: false, replies: [] });
    const note = (sideDocs.get("write_book_notes") as { notes: Record<string, unknown>[] }).notes[0];
    expect(note).toMatchObject({ quote: "old house", sceneId: "s1", lost: false, color: "yellow" });
    const marks = (writes.at(-1)!.doc as DocNode).content![0].content!.find((t) => t.text?.includes("house"))!.marks!;
    expect(marks).toEqual(
      expect.arrayContaining([
        { type: "comment", attrs: { commentId: thread.id } },
        { type: "note", attrs: { noteId: note.id } },
      ]),
    );
  });
});
