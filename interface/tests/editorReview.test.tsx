// The editor's review tools mounted in jsdom against the fake shell: suggesting chosen in the
// changes tab, accept and reject all, comment threads, book notes and the prose analysis.
import { act, createRef } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Editor } from "@tiptap/core";
import { ManuscriptEditor } from "../src/features/editor/ManuscriptEditor";
import type { EditingMode, EditorHandle, EditorSelection } from "../src/features/editor/types";
import type { BookManifest, DocNode, SceneFile } from "../src/bridge/commands";
import { installFakeShell, jsonReply, failReply, removeFakeShell } from "./fakeShell";
import { useNotices } from "../src/stores/notices";
import { QUOTE_GONE } from "../src/features/editor/ReviewPanel";
import { useSettings } from "../src/stores/settings";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
let disk: Map<string, SceneFile>;
let sideDocs: Map<string, unknown>;

const para = (text: string): DocNode => ({ type: "paragraph", content: [{ type: "text", text }] });
const scene = (id: string, text: string): SceneFile => ({ schemaVersion: 1, id, wordCount: 0, updatedAt: "", doc: { type: "doc", content: [para(text)] } });
const manifest: BookManifest = { id: "b1", title: "Book", bookType: "fiction", structure: [{ id: "c1", title: "One", scenes: [{ id: "s1", title: "" }, { id: "s2", title: "" }] }] };

/** Lets `ms` pass, then whatever that set going. */
const settle = async (ms = 0) => {
  await act(async () => new Promise((r) => setTimeout(r, ms)));
  for (let i = 0; i < 5; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
};
/** Lets timers and renders run until the check holds (at most some seconds). */
const settleUntil = async (check: () => boolean, what: string) => {
  for (let i = 0; i < 500 && !check(); i++) await settle(20);
  expect(check(), what).toBe(true);
};
const $ = <T extends Element = HTMLElement>(sel: string) => host.querySelector<T & HTMLElement>(sel);
const $$ = (sel: string) => [...host.querySelectorAll<HTMLElement>(sel)];
const click = async (el: Element | null) => {
  expect(el).not.toBeNull();
  await act(async () => (el as HTMLElement).click());
};
/** Sets a text field the way typing does, so React sees it. */
const fill = async (el: HTMLInputElement | HTMLTextAreaElement | null, value: string) => {
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  await act(async () => {
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(el, value);
    el!.dispatchEvent(new Event("input", { bubbles: true }));
  });
};

async function mount(selection: EditorSelection = { kind: "scene", chapterId: "c1", sceneId: "s1" }, mode?: EditingMode) {
  const ref = createRef<EditorHandle>();
  await act(async () => root.render(<ManuscriptEditor ref={ref} folderName="Book" manifest={manifest} selection={selection} mode={mode} />));
  for (let i = 0; i < 50 && $("[data-testid=editor]")?.getAttribute("data-state") === "loading"; i++) await settle(5);
  return ref.current!.editor()!;
}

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

/** Selects the first occurrence of words in the editor's text. */
async function selectWords(ed: Editor, words: string) {
  let at = -1;
  ed.state.doc.descendants((n, pos) => {
    if (at < 0 && n.isText && n.text!.includes(words)) at = pos + n.text!.indexOf(words);
  });
  expect(at).toBeGreaterThan(0);
  await act(async () => {
    ed.commands.setTextSelection({ from: at, to: at + words.length });
  });
}

const marksIn = (ed: Editor) => {
  const names = new Set<string>();
  ed.state.doc.descendants((n) => n.marks.forEach((m) => names.add(m.type.name)));
  return [...names].sort();
};

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem("tamsu:author-name", "Ada");
  useSettings.getState().reload();
  disk = new Map([
    ["s1", scene("s1", "The old dog slept by the fire.")],
    ["s2", scene("s2", "Another scene.")],
  ]);
  sideDocs = new Map();
  useNotices.getState().clear();
  installFakeShell(async (req) => {
    const args = req.json as Record<string, unknown>;
    if (req.cmd === "read_scene") {
      const f = disk.get(String(args.sceneId));
      return f ? jsonReply(f) : failReply("No such file or directory (os error 2)");
    }
    if (req.cmd === "write_scene") {
      disk.set((args.scene as SceneFile).id, args.scene as SceneFile);
      return jsonReply(null);
    }
    if (req.cmd === "read_book_notes" || req.cmd === "read_book_comments") return jsonReply(null);
    if (req.cmd === "write_book_notes" || req.cmd === "write_book_comments") {
      sideDocs.set(req.cmd, JSON.parse(String(args.json)));
      return jsonReply(null);
    }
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

describe("the changes tab", () => {
  it("switches to suggesting, lists a replaced word, and accepts all or rejects all", async () => {
    const ed = await mount();
    await click($("[data-testid=toolbar-tab-review]"));
    await click($("[data-testid=tool-changes]"));
    expect($("[data-testid=review-panel]")?.dataset.tab).toBe("changes");
    await click($("[data-testid=review-mode-suggesting]"));
    expect($("[data-testid=editor]")?.dataset.mode).toBe("suggesting");

    for (const [accept, want] of [
      [true, "The young dog slept by the fire."],
      [false, "The young dog slept by the fire."], // rejecting the second round keeps the first's result
    ] as const) {
      await selectWords(ed, accept ? "old" : "young");
      await typeText(ed, accept ? "young" : "grey");
      await settle(130);
      const items = $$("[data-testid=review-suggestion]");
      expect(items).toHaveLength(2);
      expect(items.map((i) => i.querySelector(".vn-suggestion-text")!.textContent)).toEqual(accept ? ["old", "young"] : ["young", "grey"]);
      expect(items[0].textContent).toContain("Ada");
      await click($(`[data-testid=review-${accept ? "accept" : "reject"}-all]`));
      expect(ed.getText()).toBe(want);
      expect(marksIn(ed)).toEqual([]);
      await settle(130);
      expect($$("[data-testid=review-suggestion]")).toHaveLength(0);
    }
  });

  it("a shared book's editor suggests but cannot accept, and cannot switch the mode", async () => {
    await mount(undefined, "suggesting");
    await click($("[data-testid=toolbar-tab-review]"));
    await click($("[data-testid=tool-changes]"));
    expect($<HTMLInputElement>("[data-testid=review-mode-editing]")!.disabled).toBe(true);
    expect($<HTMLButtonElement>("[data-testid=review-accept-all]")!.disabled).toBe(true);
  });
});

describe("comment threads", () => {
  async function addComment(ed: Editor, words: string, body: string) {
    await selectWords(ed, words);
    await click($("[data-testid=toolbar-tab-review]"));
    await click($("[data-testid=tool-comment]"));
    await settle();
    expect($("[data-testid=review-panel]")?.dataset.tab).toBe("comments");
    await fill($<HTMLTextAreaElement>("[data-testid=comment-new-body]"), body);
    await click($("[data-testid=comment-post]"));
    await settle();
    return $$("[data-testid=comment-thread]").find((t) => t.textContent!.includes(body))!;
  }

  it("a new thread, a reply, and resolving: the highlight goes, the discussion is kept", async () => {
    const ed = await mount();
    const thread = await addComment(ed, "old dog", "Which dog?");
    expect(thread.querySelector("[data-testid=comment-quote]")!.textContent).toBe("“old dog”");
    expect(marksIn(ed)).toEqual(["comment"]);
    await fill(thread.querySelector<HTMLInputElement>("[data-testid=comment-reply-input]"), "The hound.");
    await act(async () => {
      thread.querySelector("[data-testid=comment-reply-input]")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    });
    await click(thread.querySelector("[data-testid=comment-resolve]"));
    expect(marksIn(ed)).toEqual([]);
    await settle(650);
    const doc = sideDocs.get("write_book_comments") as { threads: Record<string, unknown>[] };
    expect(doc.threads).toHaveLength(1);
    expect(doc.threads[0]).toMatchObject({ quote: "old dog", body: "Which dog?", resolved: true, revaroName: "Ada" });
    expect((doc.threads[0].replies as { body: string }[]).map((r) => r.body)).toEqual(["The hound."]);
  });

  it("a comment whose words are deleted keeps its thread, its quote disabled", async () => {
    const ed = await mount();
    await addComment(ed, "by the fire", "Cosy.");
    await selectWords(ed, "by the fire");
    await act(async () => {
      ed.commands.deleteSelection();
    });
    const thread = $$("[data-testid=comment-thread]")[0];
    expect(thread.textContent).toContain("Cosy.");
    const quote = thread.querySelector<HTMLButtonElement>("[data-testid=comment-quote]")!;
    await settleUntil(() => quote.disabled, "the quote disabled");
    expect(quote.title).toBe(QUOTE_GONE);
  });

  it("deleting shows an undo notice whose undo puts the thread and its mark back", async () => {
    const ed = await mount();
    const thread = await addComment(ed, "slept", "Tired?");
    await click(thread.querySelector("[data-testid=comment-delete]"));
    await settle();
    expect($$("[data-testid=comment-thread]")).toHaveLength(0);
    expect(marksIn(ed)).toEqual([]);
    const notice = useNotices.getState().notices.find((n) => n.title === "Comment deleted")!;
    expect(notice.body).toBe("“slept” has no comment now.");
    await act(async () => notice.action!.run());
    await settle();
    expect($$("[data-testid=comment-thread]")).toHaveLength(1);
    expect(marksIn(ed)).toEqual(["comment"]);
    let marked = "";
    ed.state.doc.descendants((n) => {
      if (n.isText && n.marks.length) marked += n.text;
    });
    expect(marked).toBe("slept");
  });

  it("clicking marked words opens the comments tab on that thread", async () => {
    const ed = await mount();
    await addComment(ed, "dog", "A dog.");
    await click($("[data-testid=review-close]"));
    expect($("[data-testid=review-panel]")).toBeNull();
    let pos = 0;
    ed.state.doc.descendants((n, p) => {
      if (n.isText && n.marks.length) pos = p + 1;
    });
    await act(async () => {
      ed.view.someProp("handleClick", (f) => f(ed.view, pos, new MouseEvent("click")));
    });
    expect($("[data-testid=review-panel]")?.dataset.tab).toBe("comments");
    expect($(".vn-thread.vn-focused")?.textContent).toContain("A dog.");
  });

  it("cancelling an empty new thread deletes it and its mark", async () => {
    const ed = await mount();
    await selectWords(ed, "fire");
    await click($("[data-testid=toolbar-tab-review]"));
    await click($("[data-testid=tool-comment]"));
    await settle();
    await click($("[data-testid=comment-cancel]"));
    await settle();
    expect($$("[data-testid=comment-thread]")).toHaveLength(0);
    expect(marksIn(ed)).toEqual([]);
  });
});

describe("book notes", () => {
  it("Ctrl+Alt+N pins a note and opens the panel; a note about the whole book has no words", async () => {
    const ed = await mount();
    await selectWords(ed, "fire");
    await act(async () => {
      ed.view.someProp("handleKeyDown", (f) => f(ed.view, new KeyboardEvent("keydown", { key: "n", code: "KeyN", ctrlKey: true, altKey: true })));
    });
    await settle();
    expect(localStorage.getItem("tamsu:notes-open")).toBe("1");
    const card = $$("[data-testid=note-card]")[0];
    expect(card.querySelector("[data-testid=note-quote]")!.textContent).toBe("“fire”");
    await fill(card.querySelector("[data-testid=note-text]"), "Keep it lit");
    await act(async () => card.querySelector("[data-testid=note-text]")!.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    await act(async () => {
      const sel = card.querySelector<HTMLSelectElement>("[data-testid=note-colour]")!;
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value")!.set!.call(sel, "blue");
      sel.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await fill(card.querySelector("[data-testid=note-tag-input]"), "Continuity");
    await act(async () => card.querySelector("[data-testid=note-tag-input]")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await click($("[data-testid=notes-add-book]"));
    await settle(650);
    const doc = sideDocs.get("write_book_notes") as { notes: Record<string, unknown>[] };
    expect(doc.notes.map((n) => [n.quote, n.sceneId, n.text, n.color, n.tags])).toEqual([
      ["fire", "s1", "Keep it lit", "blue", ["Continuity"]],
      ["", null, "", "yellow", []],
    ]);
  });

  it("a note whose words were deleted shows as lost after the save", async () => {
    const ed = await mount();
    await selectWords(ed, "fire");
    await act(async () => {
      ed.view.someProp("handleKeyDown", (f) => f(ed.view, new KeyboardEvent("keydown", { key: "n", code: "KeyN", ctrlKey: true, altKey: true })));
    });
    await selectWords(ed, "fire");
    await act(async () => {
      ed.commands.deleteSelection();
    });
    await settle(1600);
    expect($$("[data-testid=note-card]")[0].dataset.lost).toBe("true");
    expect($("[data-testid=note-lost]")).not.toBeNull();
  });
});

describe("Analyze Document", () => {
  it("pinned, it shows the legend, follows edits after a pause, and is off in another scene", async () => {
    localStorage.setItem("tamsu:toolbar-pins", JSON.stringify({ analyze: true }));
    useSettings.getState().reload();
    const ed = await mount();
    await click($("[data-testid=toolbar-pin-analyze]"));
    const row = () => $$("[data-testid=analysis-row]").find((r) => r.dataset.kind === "pink")!;
    expect(row().textContent).toBe("Adverb 0.0% < 2%");
    await act(async () => {
      ed.commands.insertContentAt(ed.state.doc.content.size - 1, " Quickly");
    });
    expect(row().textContent).toBe("Adverb 0.0% < 2%"); // not before the pause
    await settle(450);
    expect(row().textContent).toBe("Adverb 12.5% < 2%");
    expect(row().dataset.over).toBe("true");
    expect(host.querySelectorAll("[data-testid=editor-page] .vn-issue-pink")).toHaveLength(1);
    await mount({ kind: "scene", chapterId: "c1", sceneId: "s2" });
    expect($("[data-testid=analysis-legend]")).toBeNull();
  });
});
