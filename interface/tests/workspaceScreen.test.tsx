import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { readAloud } from "../src/features/editor/readAloud";
import { manuscriptDictation } from "../src/features/dictation/session";
import { act } from "react";
import type { Root } from "react-dom/client";
import { createTestRoot } from "./roots";
import WorkspaceScreen from "../src/features/workspace/WorkspaceScreen";
import { useNotices } from "../src/stores/notices";
import { usePalette } from "../src/shared/palette";
import { useCast } from "../src/features/characters/castStore";
import { runAction } from "../src/stores/actions";
import { failReply, installFakeShell, jsonReply, removeFakeShell, type Received } from "./fakeShell";
import { settle, until as waitUntil } from "./wait";
import type { BookManifest, DocNode, SceneFile } from "../src/bridge/commands";
import type { Editor } from "@tiptap/core";
import { flushPendingSaves } from "../src/shared/pendingSaves";
import { useTour } from "../src/stores/tour";
import { PICTURE_BOOK_TOUR_DELAY_MS } from "../src/features/tours/useTourAfter";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const FOLDER = "Book.tamsuproj";
const para = (text: string): DocNode => ({ type: "paragraph", content: [{ type: "text", text }] });
const scene = (id: string, text: string): SceneFile => ({ schemaVersion: 1, id, wordCount: text.split(/\s+/).filter(Boolean).length, updatedAt: "2026-01-01T00:00:00+00:00", doc: { type: "doc", content: [para(text)] } });

/** A book held in memory, answering the commands the workspace sends. */
function fakeBook(manifest: BookManifest, scenes: Record<string, SceneFile>, snapshots: Record<string, SceneFile> = {}) {
  const state = { manifest, scenes: { ...scenes }, calls: [] as Received[], pictureBook: null as unknown };
  const sceneList = () => {
    const out: { chapterId: string; sceneId: string; scene: SceneFile }[] = [];
    for (const c of state.manifest.structure as { id: string; scenes: { id: string }[] }[])
      for (const s of c.scenes) if (state.scenes[s.id]) out.push({ chapterId: c.id, sceneId: s.id, scene: state.scenes[s.id] });
    return out;
  };
  const handler = (r: Received) => {
    state.calls.push(r);
    const a = r.json as Record<string, unknown>;
    switch (r.cmd) {
      case "read_manifest":
        return jsonReply(state.manifest);
      case "write_manifest":
        state.manifest = JSON.parse(JSON.stringify(a.manifest));
        return jsonReply(null);
      case "create_scene": {
        const f = scene(String(a.sceneId), "");
        f.doc = { type: "doc", content: [{ type: "paragraph" }] };
        state.scenes[String(a.sceneId)] = f;
        return jsonReply(f);
      }
      case "read_scene": {
        const f = state.scenes[String(a.sceneId)];
        return f ? jsonReply(f) : failReply("No such file or directory (os error 2)");
      }
      case "write_scene": {
        const f = a.scene as SceneFile;
        state.scenes[f.id] = JSON.parse(JSON.stringify(f));
        return jsonReply(null);
      }
      case "delete_scene":
        delete state.scenes[String(a.sceneId)];
        return jsonReply(null);
      case "read_all_scenes":
        return jsonReply(sceneList());
      case "get_book_word_count":
        return jsonReply(sceneList().reduce((n, s) => n + s.scene.wordCount, 0));
      case "list_scene_snapshots":
        return jsonReply(Object.keys(snapshots).map((id) => ({ id, savedAt: "2026-01-01T00:00:00+00:00", wordCount: snapshots[id].wordCount })));
      case "read_scene_snapshot":
        return jsonReply(snapshots[String(a.snapshotId)]);
      case "snapshot_scene_now":
        return jsonReply(null);
      case "list_lore_entries":
        return jsonReply([{ id: "l1", title: "The Old Mill" }]);
      case "read_picture_book":
        return jsonReply(state.pictureBook);
      case "ensure_children_sample_project":
        return jsonReply("Vernaco Picture Book Sample.tamsuproj");
      case "write_picture_book":
        state.pictureBook = JSON.parse(JSON.stringify(a.document));
        return jsonReply(null);
      case "read_book_notes":
      case "read_book_comments":
      case "read_book_matter":
      case "read_user_dictionary":
        return jsonReply(null);
      default:
        return failReply("This feature is not available in this version of Vernaco.");
    }
  };
  return { state, handler };
}

const twoChapters = (): BookManifest => ({
  id: "book-1",
  title: "The Book",
  bookType: "fiction",
  structure: [
    { id: "c1", title: "Chapter 1", scenes: [{ id: "s1", title: "Scene 1" }, { id: "s2", title: "Scene 2" }] },
    { id: "c2", title: "Chapter 2", scenes: [{ id: "s3", title: "Scene 1" }] },
  ],
  lastEditPosition: { chapterId: "c1", sceneId: "s2" },
  wordGoal: null,
  characters: [{ id: "p1", name: "Mara" }],
  someFutureKey: { kept: true },
});

const baseScenes = () => ({
  s1: scene("s1", "It don't matter, said the cat."),
  s2: scene("s2", "The cat sat. Don’t go, cat."),
  s3: scene("s3", "Morning came."),
});

let root: Root;
let host: HTMLDivElement;

const until = (check: () => unknown, what: string) =>
  waitUntil(check, () => `${what}; notices: ${JSON.stringify(useNotices.getState().notices.map((n) => [n.title, n.body]))}`);

async function mount(book: ReturnType<typeof fakeBook>) {
  installFakeShell(book.handler);
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createTestRoot(host);
  await act(async () => root.render(<WorkspaceScreen screen={{ name: "writing", folderName: FOLDER }} />));
  await until(
    () => host.querySelector('[data-testid="manuscript-tree"]') || host.querySelector('[data-testid="pb-editor"]') || host.querySelector('[data-testid="workspace-load-error"]'),
    "the workspace",
  );
  await settle();
}

const q = (sel: string) => host.querySelector<HTMLElement>(sel);
const all = (sel: string) => [...host.querySelectorAll<HTMLElement>(sel)];
async function click(el: Element | null) {
  expect(el).not.toBeNull();
  await act(async () => (el as HTMLElement).click());
  await settle();
}
async function type(el: HTMLInputElement | null, value: string) {
  expect(el).not.toBeNull();
  await act(async () => {
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    set.call(el, value);
    el!.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
const notice = (title: string) => useNotices.getState().notices.find((n) => n.title === title);
async function undo(title: string) {
  const n = notice(title);
  expect(n?.action?.label).toBe("Undo");
  await act(async () => n!.action!.run());
  await settle(12);
}
const treeScenes = () => all('[data-testid="tree-scene"]').map((e) => e.dataset.scene);
const structureOf = (m: BookManifest) => (m.structure as { id: string; title: string; scenes: { id: string; title: string }[] }[]).map((c) => [c.title, c.scenes.map((s) => s.id)]);

beforeEach(() => {
  localStorage.clear();
  useNotices.getState().clear();
});
afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
  removeFakeShell();
});

describe("workspace screen", () => {
  it("shows the book's tree, opens at the last edit position and keeps unknown manifest keys", async () => {
    const book = fakeBook(twoChapters(), baseScenes());
    await mount(book);
    expect(q('[data-testid="screen-workspace"]')!.dataset.folder).toBe(FOLDER);
    expect(q('[data-testid="workspace-title"]')!.textContent).toBe("The Book");
    expect(all('[data-testid="tree-chapter"]').map((e) => e.dataset.chapter)).toEqual(["c1", "c2"]);
    expect(treeScenes()).toEqual(["s1", "s2", "s3"]);
    expect(q('[data-scene="s2"] .ws-tree-row')!.className).toContain("active");
    await until(() => q('[data-testid="workspace-book-words"]')!.textContent !== "", "the word count");
    expect(q('[data-testid="word-goal"]')!.textContent).toBe("Set word goal");

    // The page's fonts are declared once for the document, not in each editor's own styles.
    const fontSheets = () => [...document.querySelectorAll("style")].filter((e) => e.textContent?.includes("@font-face"));
    await until(() => q('[data-testid="editor-page"]'), "the editor");
    expect(fontSheets().map((e) => e.id)).toEqual(["vernaco-page-fonts"]);
    expect(fontSheets()[0].textContent).toContain('font-family: "vernaco-page-');
    await click(q('[data-scene="s3"] .ws-tree-row'));
    await until(() => q('[data-testid="editor-page"]')?.textContent?.includes("Morning came."), "the other scene");
    expect(fontSheets()).toHaveLength(1);
    await until(() => (book.state.manifest.lastEditPosition as { sceneId: string }).sceneId === "s3", "the edit position");
    expect(book.state.manifest.someFutureKey).toEqual({ kept: true });

    await click(q('[data-testid="tree-page-lore"]'));
    await until(() => q('[data-testid="lore-page"]') !== null, "the lore page");

    await click(q('[data-testid="tree-collapse"]'));
    expect(q('[data-testid="manuscript-tree"]')).toBeNull();
    expect(localStorage.getItem("vernaco-nav-collapsed")).toBe("1");
    await click(q('[data-testid="tree-collapse"]'));
    expect(localStorage.getItem("vernaco-nav-collapsed")).toBe("0");
  });

  it("opens with the cursor in the text and answers the tree's keys", async () => {
    const book = fakeBook(twoChapters(), baseScenes());
    await mount(book);
    await until(() => document.activeElement?.classList.contains("ProseMirror"), "the cursor in the text");
    const item = (id: string) => q(`[data-tree-id="${id}"]`)!;
    // Only the open scene is reached with Tab; the arrows move among the rest.
    expect(all('[role="treeitem"]').filter((e) => e.tabIndex === 0).map((e) => e.dataset.treeId)).toEqual(["s:s2"]);
    const key = async (k: string) => {
      await act(async () => (document.activeElement as HTMLElement).dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));
      await settle();
    };
    await act(async () => item("s:s2").focus());
    const cases: [string, string][] = [
      ["ArrowDown", "c:c2"],
      ["ArrowRight", "s:s3"],
      ["ArrowDown", "s:s3"],
      ["ArrowLeft", "c:c2"],
      ["Home", "c:c1"],
      ["ArrowUp", "c:c1"],
      ["End", "s:s3"],
      ["ArrowUp", "c:c2"],
    ];
    for (const [k, want] of cases) {
      await key(k);
      expect([k, (document.activeElement as HTMLElement).dataset.treeId]).toEqual([k, want]);
    }
    expect(item("c:c2").tabIndex).toBe(0);

    await key("F2");
    const input = q('[data-testid="tree-rename-input"]') as HTMLInputElement;
    expect(input).not.toBeNull();
    await act(async () => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    await settle();

    await act(async () => item("s:s3").focus());
    await key("Enter");
    await until(() => (book.state.manifest.lastEditPosition as { sceneId: string }).sceneId === "s3", "the scene opened");
    await until(() => document.activeElement?.classList.contains("ProseMirror"), "the cursor in the opened scene");
  });

  it("offers the book's chapters, scenes, pages and tools in the command palette while open", async () => {
    const book = fakeBook(twoChapters(), baseScenes());
    await mount(book);
    const entries = () => usePalette.getState().entries.filter((e) => e.id.startsWith("ws:"));
    // The chapters and scenes come with the editor's step of the opening, a task after the screen.
    await until(() => entries().some((e) => e.group === "Scenes"), "the book's scenes in the palette");
    const titles = entries().map((e) => `${e.group}: ${e.title}${e.subtitle ? ` (${e.subtitle})` : ""}`);
    expect(titles).toEqual(
      expect.arrayContaining([
        "Chapters: Chapter 2",
        "Scenes: Scene 2 (Chapter 1)",
        "Pages: Lore",
        "Characters: Mara",
        "Lore: The Old Mill",
        "This book: Find and replace",
        "This book: Start a 25-minute writing sprint",
        "This book: Edit book details",
      ]),
    );
    // The chapters and scenes are made again when the structure changes, not when the cast does.
    const sceneEntry = () => entries().find((e) => e.id === "ws:scene:s2");
    const made = sceneEntry();
    await act(async () => useCast.setState((st) => ({ folderName: FOLDER, cast: [...st.cast, { ...st.cast[0], id: "p2", name: "Ned" }] })));
    await settle();
    expect(entries().some((e) => e.title === "Ned")).toBe(true);
    expect(sceneEntry()).toBe(made);
    await click(q('[data-chapter="c2"] [data-testid="tree-add-scene"]'));
    await until(() => entries().filter((e) => e.group === "Scenes").length === 4, "the new scene in the palette");
    expect(sceneEntry()).not.toBe(made);
    await act(async () => entries().find((e) => e.title === "Chapter 2")!.action());
    await settle();
    expect(q('[data-chapter="c2"] .ws-tree-row--chapter')!.className).toContain("active");
    await act(async () => entries().find((e) => e.title === "Toggle Focus mode")!.action());
    expect(q('[data-testid="screen-workspace"]')!.className).toContain("focus-mode");
    // The bar offers to stop reading or dictating while either runs.
    const inner = (c: object) => c as { set(p: object): void };
    expect(q('[data-testid="focus-stop-reading"]')).toBeNull();
    expect(q('[data-testid="focus-stop-dictating"]')).toBeNull();
    await act(async () => inner(readAloud).set({ phase: "playing" }));
    await act(async () => inner(manuscriptDictation).set({ phase: "starting" }));
    expect(q('[data-testid="focus-stop-reading"]')!.textContent).toBe("■ Stop reading");
    expect(q('[data-testid="focus-stop-dictating"]')!.textContent).toBe("■ Stop dictating");
    await act(async () => q('[data-testid="focus-stop-reading"]')!.click());
    await act(async () => q('[data-testid="focus-stop-dictating"]')!.click());
    expect(readAloud.state.phase).toBe("idle");
    expect(manuscriptDictation.active).toBe(false);
    expect(q('[data-testid="focus-stop-reading"]')).toBeNull();
    expect(q('[data-testid="focus-stop-dictating"]')).toBeNull();
    // In focus mode the timer opens over the page; Escape closes it first, then leaves focus mode.
    await act(async () => runAction("ws:timer"));
    expect(q('.ws-focus-timer [data-testid="sprint-timer"]')).not.toBeNull();
    await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(q('[data-testid="sprint-timer"]')).toBeNull();
    expect(q('[data-testid="screen-workspace"]')!.className).toContain("focus-mode");
    await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(q('[data-testid="screen-workspace"]')!.className).not.toContain("focus-mode");
    await act(async () => root.unmount());
    expect(entries()).toEqual([]);
    root = createTestRoot(host);
  });

  it("shows a manifest that cannot be read instead of the workspace", async () => {
    installFakeShell(() => failReply("missing field `title` at line 1 column 2"));
    host = document.createElement("div");
    document.body.appendChild(host);
    root = createTestRoot(host);
    await act(async () => root.render(<WorkspaceScreen screen={{ name: "writing", folderName: FOLDER }} />));
    await until(() => q('[data-testid="workspace-load-error"]'), "the error");
    expect(q('[data-testid="workspace-load-error"]')!.textContent).toContain("missing field `title` at line 1 column 2");
    expect(q('[data-testid="manuscript-tree"]')).toBeNull();
  });

  it("adds chapters and scenes after creating their files", async () => {
    const book = fakeBook(twoChapters(), baseScenes());
    await mount(book);
    await click(q('[data-testid="tree-add-chapter"]'));
    await until(() => structureOf(book.state.manifest).length === 3, "the new chapter");
    const added = (book.state.manifest.structure as { id: string; title: string; scenes: { id: string; title: string }[] }[])[2];
    expect(added.title).toBe("Chapter 3");
    expect(added.scenes.map((s) => s.title)).toEqual(["Scene 1"]);
    expect(book.state.scenes[added.scenes[0].id]).toBeDefined();
    const create = book.state.calls.findIndex((c) => c.cmd === "create_scene");
    const write = book.state.calls.findIndex((c, i) => i > create && c.cmd === "write_manifest");
    expect(create).toBeGreaterThanOrEqual(0);
    expect(write).toBeGreaterThan(create);
    expect(book.state.manifest.lastEditPosition).toEqual({ chapterId: added.id, sceneId: added.scenes[0].id });

    await click(q('[data-chapter="c2"] [data-testid="tree-add-scene"]'));
    await until(() => structureOf(book.state.manifest)[1][1].length === 2, "the new scene");
    expect((book.state.manifest.structure as { scenes: { title: string }[] }[])[1].scenes[1].title).toBe("Scene 2");
  });

  it("puts a picture page right after a scene", async () => {
    const book = fakeBook(twoChapters(), baseScenes());
    await mount(book);
    await act(async () =>
      runAction("ws:add-picture-page", { sceneId: "s1", path: "pictures/map.png", caption: "" }),
    );
    await until(() => structureOf(book.state.manifest)[0][1].length === 3, "the picture page");
    const c1 = (book.state.manifest.structure as { scenes: { id: string; title: string }[] }[])[0];
    expect(c1.scenes.map((x) => x.title)).toEqual(["Scene 1", "Image page", "Scene 2"]);
    expect(book.state.scenes[c1.scenes[1].id].doc).toEqual({ type: "doc", content: [{ type: "imagePage", attrs: { path: "pictures/map.png", caption: "" } }] });
  });

  it("shows a failing manifest write as the screen's error line and keeps the change on screen", async () => {
    const book = fakeBook(twoChapters(), baseScenes());
    const failing = (r: Received) => (r.cmd === "write_manifest" ? failReply("Permission denied (os error 13)") : book.handler(r));
    await mount({ ...book, handler: failing });
    await click(q('[data-chapter="c2"] .ws-tree-row--chapter [data-testid="tree-rename"]'));
    const input = q('[data-testid="tree-rename-input"]') as HTMLInputElement;
    await type(input, "Kept on screen");
    await act(async () => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await until(() => q('[data-testid="workspace-error"]'), "the error line");
    expect(q('[data-testid="workspace-error"]')!.textContent).toBe("Permission denied (os error 13)");
    expect(q('[data-chapter="c2"] .ws-tree-title')!.textContent).toBe("Kept on screen");
    expect(structureOf(book.state.manifest)[1][0]).toBe("Chapter 2");

    // A deletion whose structure cannot be written leaves the scene's file in place.
    await click(q('[data-scene="s3"] [data-testid="tree-delete"]'));
    expect(treeScenes()).toEqual(["s1", "s2"]);
    expect(book.state.scenes.s3).toBeDefined();
    expect(book.state.calls.some((c) => c.cmd === "delete_scene")).toBe(false);
  });

  it("names sections and offers the research pages in non-fiction", async () => {
    const book = fakeBook({ ...twoChapters(), bookType: "nonfiction" }, baseScenes());
    await mount(book);
    expect(all('[data-testid^="tree-page-"]').map((e) => e.textContent)).toEqual(["Outline", "Research", "Key arguments"]);
    await click(q('[data-chapter="c2"] [data-testid="tree-add-scene"]'));
    await until(() => structureOf(book.state.manifest)[1][1].length === 2, "the new section");
    expect((book.state.manifest.structure as { scenes: { title: string }[] }[])[1].scenes[1].title).toBe("Section 2");
    await click(q('[data-scene="s3"] [data-testid="tree-delete"]'));
    await until(() => notice("Section deleted"), "the notice");
  });

  it("opens a picture book in the picture-book editor, making and storing its first page", async () => {
    const book = fakeBook({ ...twoChapters(), bookType: "children" }, baseScenes());
    await mount(book);
    await until(() => q('[data-testid="pb-editor"][data-state="ready"]'), "the picture-book editor");
    expect(q('[data-testid="editor"]')).toBeNull();
    await until(() => book.state.pictureBook, "the new document written");
    const doc = book.state.pictureBook as { pages: { layout: string }[]; sections: { title: string; scenes: { title: string }[] }[] };
    expect(doc.pages.map((p) => p.layout)).toEqual(["full"]);
    expect(doc.sections.map((s) => [s.title, s.scenes.map((c) => c.title)])).toEqual([["Section 1", ["Scene 1"]]]);
    expect(all('[data-testid="pb-thumb"]')).toHaveLength(1);
  });

  it.each([
    ["has no pages list", { schemaVersion: 1, format: { presetId: "8x8" } }, "no list of pages"],
    ["is not JSON", "{ not json", "could not be read"],
  ])("shows the load error of a stored picture book that %s and leaves it as it is", async (_, stored, error) => {
    const book = fakeBook({ ...twoChapters(), bookType: "children" }, baseScenes());
    book.state.pictureBook = stored;
    await mount(book);
    await until(() => q('[data-testid="pb-load-error"]'), "the load error");
    expect(q('[data-testid="pb-load-error"]')!.textContent).toContain(error);
    await flushPendingSaves();
    expect(book.state.calls.filter((c) => c.cmd === "write_picture_book")).toEqual([]);
    expect(book.state.pictureBook).toEqual(stored);
  });

  // A timer set after the editor's own with the same delay runs after it: by then the
  // editor has asked for its tour or shown its offer, or never will.
  const pastTourDelay = () => act(() => new Promise<void>((r) => setTimeout(r, PICTURE_BOOK_TOUR_DELAY_MS)));
  const resetTour = () => useTour.setState({ active: false, tourId: "main", stepIndex: 0, variant: "", pendingTour: null, returnFolderName: null, pendingReturn: null });

  it.each([
    ["a sample never toured starts its tour", true, false, "tour"],
    ["a sample toured before starts none", true, true, "nothing"],
    ["the author's own book never toured offers it", false, false, "offer"],
    ["the author's own book toured before offers nothing", false, true, "nothing"],
  ])("picture books and their tour: %s", async (_, isSample, seen, expected) => {
    resetTour();
    if (seen) localStorage.setItem("tamsu:tutorialSeen:children", "true");
    const book = fakeBook({ ...twoChapters(), bookType: "children", isSample }, baseScenes());
    await mount(book);
    await until(() => q('[data-testid="pb-editor"][data-state="ready"]'), "the picture-book editor");
    await pastTourDelay();
    await settle();
    expect(useTour.getState().active ? useTour.getState().tourId : null).toBe(expected === "tour" ? "children" : null);
    expect(!!q('[data-testid="tour-offer"][data-tour="children"]')).toBe(expected === "offer");
    resetTour();
  });

  it("takes up the offer: asks for the tour, keeps the book to come back to and opens the sample", async () => {
    resetTour();
    const book = fakeBook({ ...twoChapters(), bookType: "children" }, baseScenes());
    await mount(book);
    await until(() => q('[data-testid="tour-offer"]'), "the offer");
    await click(q('[data-testid="tour-offer-yes"]'));
    await until(() => book.state.calls.some((c) => c.cmd === "ensure_children_sample_project"), "the sample asked for");
    expect(q('[data-testid="tour-offer"]')).toBeNull();
    expect(useTour.getState()).toMatchObject({ pendingTour: "children", returnFolderName: FOLDER, active: false });
    resetTour();
  });

  it("switches the side panel to the tab a tour names", async () => {
    localStorage.setItem("tamsu:tutorialSeen:children", "true");
    const book = fakeBook({ ...twoChapters(), bookType: "children" }, baseScenes());
    await mount(book);
    await until(() => q('[data-testid="pb-panel-page"]'), "the page panel");
    for (const [detail, panel] of [["text", "pb-panel-text"], ["page", "pb-panel-page"], ["nothing-known", "pb-panel-page"]]) {
      await act(async () => void window.dispatchEvent(new CustomEvent("tamsu:pb-tab", { detail })));
      await until(() => q(`[data-testid="${panel}"]`), `the ${panel} after "${detail}"`);
    }
    expect(q('[data-tour-id="pb-text"]')).toBeNull();
    expect(q('[data-tour-id="pb-picture"]')).not.toBeNull();
    await click(q('[data-testid="pb-tab-storyboard"]'));
    await act(async () => void window.dispatchEvent(new CustomEvent("tamsu:pb-tab", { detail: "text" })));
    await until(() => q('[data-tour-id="pb-text"]'), "the pages tab with its text panel");
  });

  it("renames in place", async () => {
    const book = fakeBook(twoChapters(), baseScenes());
    await mount(book);
    await click(q('[data-chapter="c2"] .ws-tree-row--chapter [data-testid="tree-rename"]'));
    const input = q('[data-testid="tree-rename-input"]') as HTMLInputElement;
    await type(input, "  The Return ");
    await act(async () => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await until(() => structureOf(book.state.manifest)[1][0] === "The Return", "the rename");
    expect(q('[data-chapter="c2"] .ws-tree-title')!.textContent).toBe("The Return");

    // Escape keeps the old title.
    await click(q('[data-scene="s3"] [data-testid="tree-rename"]'));
    const again = q('[data-testid="tree-rename-input"]') as HTMLInputElement;
    await type(again, "Thrown away");
    await act(async () => again.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    await settle();
    expect(q('[data-testid="tree-rename-input"]')).toBeNull();
    expect(structureOf(book.state.manifest)[1][1]).toEqual(["s3"]);
    expect((book.state.manifest.structure as { scenes: { title: string }[] }[])[1].scenes[0].title).toBe("Scene 1");
  });

  it("deletes the open scene, selects the next one, and undoes with the scene's text", async () => {
    const book = fakeBook(twoChapters(), baseScenes());
    await mount(book);
    await click(q('[data-scene="s2"] [data-testid="tree-delete"]'));
    await until(() => !book.state.scenes.s2, "the deletion");
    expect(structureOf(book.state.manifest)).toEqual([["Chapter 1", ["s1"]], ["Chapter 2", ["s3"]]]);
    expect(q('[data-scene="s1"] .ws-tree-row')!.className).toContain("active");
    const n = notice("Scene deleted");
    expect(n?.body).toBe('"Scene 2" was removed.');
    expect(n?.duration).toBe(10_000);

    await undo("Scene deleted");
    await until(() => structureOf(book.state.manifest)[0][1].length === 2, "the undo");
    expect(structureOf(book.state.manifest)[0][1]).toEqual(["s1", "s2"]);
    expect((book.state.scenes.s2.doc as DocNode).content![0].content![0].text).toBe("The cat sat. Don’t go, cat.");
  });

  it("undoes after leaving the book without writing over changes made since", async () => {
    const book = fakeBook(twoChapters(), baseScenes());
    await mount(book);
    await click(q('[data-scene="s3"] [data-testid="tree-delete"]'));
    await until(() => !book.state.scenes.s3, "the deletion");
    await act(async () => root.unmount());
    // The book's details were edited elsewhere meanwhile.
    book.state.manifest = { ...book.state.manifest, title: "Renamed elsewhere" };
    root = createTestRoot(host);
    await undo("Scene deleted");
    await until(() => structureOf(book.state.manifest)[1][1].length === 1, "the undo");
    expect(book.state.manifest.title).toBe("Renamed elsewhere");
    expect(book.state.scenes.s3).toBeDefined();
  });

  it("cannot undo a scene whose chapter was deleted since", async () => {
    const book = fakeBook(twoChapters(), baseScenes());
    await mount(book);
    await click(q('[data-scene="s1"] [data-testid="tree-delete"]'));
    await until(() => !book.state.scenes.s1, "the scene deletion");
    await click(q('[data-chapter="c1"] .ws-tree-row--chapter [data-testid="tree-delete"]'));
    await until(() => structureOf(book.state.manifest).length === 1, "the chapter deletion");
    expect(notice("Chapter deleted")?.body).toBe('"Chapter 1" and its scene was removed.');

    await undo("Scene deleted");
    expect(notice("Couldn't undo")?.body).toBe("That scene's chapter no longer exists.");
    expect(structureOf(book.state.manifest)).toEqual([["Chapter 2", ["s3"]]]);

    await undo("Chapter deleted");
    await until(() => structureOf(book.state.manifest).length === 2, "the chapter undo");
    expect(structureOf(book.state.manifest)).toEqual([["Chapter 1", ["s2"]], ["Chapter 2", ["s3"]]]);
    expect(book.state.scenes.s2).toBeDefined();
    expect(notice("Chapter restored")).toBeDefined();
  });

  it("Ctrl+Z outside the text undoes the newest deletion, once, even after its notice is gone", async () => {
    const book = fakeBook(twoChapters(), baseScenes());
    await mount(book);
    await click(q('[data-scene="s3"] [data-testid="tree-delete"]'));
    await until(() => !book.state.scenes.s3, "the scene deletion");
    await click(q('[data-chapter="c1"] .ws-tree-row--chapter [data-testid="tree-delete"]'));
    await until(() => structureOf(book.state.manifest).length === 1, "the chapter deletion");
    act(() => useNotices.getState().clear());
    const ctrlZ = async (target: EventTarget) => {
      await act(async () => void target.dispatchEvent(new KeyboardEvent("keydown", { key: "z", ctrlKey: true, bubbles: true })));
      await settle(12);
    };

    // In a text field the key is the field's own undo.
    const field = document.createElement("input");
    host.appendChild(field);
    await ctrlZ(field);
    expect(structureOf(book.state.manifest)).toEqual([["Chapter 2", []]]);

    await ctrlZ(document.body);
    await until(() => structureOf(book.state.manifest).length === 2, "the chapter undo");
    expect(structureOf(book.state.manifest)).toEqual([["Chapter 1", ["s1", "s2"]], ["Chapter 2", []]]);
    await ctrlZ(document.body);
    await until(() => book.state.scenes.s3, "the scene undo");
    expect(structureOf(book.state.manifest)).toEqual([["Chapter 1", ["s1", "s2"]], ["Chapter 2", ["s3"]]]);

    // Each undo is used once: the notice's button does nothing now, and nothing is left for the key.
    await ctrlZ(document.body);
    expect(structureOf(book.state.manifest)).toEqual([["Chapter 1", ["s1", "s2"]], ["Chapter 2", ["s3"]]]);
    expect(useNotices.getState().notices.some((n) => n.action?.label === "Undo")).toBe(false);
  });

  it("a deleted chapter's scene is brought back from version history once its undo is gone", async () => {
    const book = fakeBook(twoChapters(), baseScenes(), { "1700000000000": scene("s1", "The last kept words.") });
    await mount(book);
    await click(q('[data-chapter="c1"] .ws-tree-row--chapter [data-testid="tree-delete"]'));
    await until(() => structureOf(book.state.manifest).length === 1, "the chapter deletion");
    act(() => useNotices.getState().clear());

    await click(q('[data-scene="s3"] .ws-tree-row'));
    await until(() => q('[data-testid="editor"]')?.dataset.state === "saved", "the editor");
    await act(async () => runAction("ws:history", { sceneId: "s3" }));
    await until(() => q('[data-testid="history-deleted"]'), "the deleted scenes button");
    expect(q('[data-testid="history-deleted"]')!.textContent).toBe("Deleted scenes (2)");
    await click(q('[data-testid="history-deleted"]'));
    expect(all('[data-testid="history-deleted-item"]').map((e) => e.dataset.scene)).toEqual(["s1", "s2"]);
    await click(q('[data-testid="history-deleted-item"][data-scene="s1"]'));
    await until(() => q('[data-snapshot="1700000000000"]'), "the deleted scene's versions");
    await click(q('[data-snapshot="1700000000000"]'));
    await until(() => q('[data-testid="history-restore"]'), "the preview");
    expect(q('[data-testid="history-restore"]')!.textContent).toBe("Bring this scene back");
    await click(q('[data-testid="history-restore"]'));

    // The chapter was deleted too, so it comes back with the scene, at the end.
    await until(() => structureOf(book.state.manifest).length === 2, "the scene brought back");
    expect(structureOf(book.state.manifest)).toEqual([["Chapter 2", ["s3"]], ["Chapter 1", ["s1"]]]);
    expect(JSON.stringify(book.state.scenes.s1.doc)).toContain("The last kept words.");
    expect(notice("Scene brought back")?.body).toBe('"Scene 1"');
    await until(() => treeScenes().includes("s1"), "the tree");

    // Only the other scene is still listed as deleted.
    await act(async () => runAction("ws:history", { sceneId: "s3" }));
    await until(() => q('[data-testid="history-deleted"]'), "the deleted scenes button");
    expect(q('[data-testid="history-deleted"]')!.textContent).toBe("Deleted scenes (1)");
  });

  it("deleting the book's last scene shows the outline", async () => {
    const m = twoChapters();
    m.structure = [{ id: "c1", title: "Chapter 1", scenes: [{ id: "s1", title: "Scene 1" }] }];
    const book = fakeBook(m, { s1: scene("s1", "Alone.") });
    await mount(book);
    await click(q('[data-scene="s1"] [data-testid="tree-delete"]'));
    await until(() => q('[data-testid="workspace-page-outline"]'), "the outline");
  });

  it("finds across scenes and replaces all, then undoes all but a scene changed since", async () => {
    const book = fakeBook(twoChapters(), baseScenes());
    await mount(book);
    // No scene open: the change made "since" below stands for an edit elsewhere.
    await click(q('[data-testid="tree-page-outline"]'));
    await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "f", ctrlKey: true, bubbles: true })));
    // The panel's code loads when it is first asked for.
    await until(() => q('[data-testid="find-panel"]'), "the find panel");
    await type(q('[data-testid="find-query"]') as HTMLInputElement, "don't");
    await until(() => all('[data-testid="find-result"]').length === 2, "two results");
    expect(all('[data-testid="find-result"]').map((e) => e.dataset.scene)).toEqual(["s1", "s2"]);
    expect(all('[data-testid="find-result"]')[1].textContent).toContain("Chapter 1 · Scene 2");

    await type(q('[data-testid="find-replace-with"]') as HTMLInputElement, "do not");
    await click(q('[data-testid="find-replace-all"]'));
    await until(() => notice('Replaced 2 matches of "don\'t" with "do not"'), "the replaced notice");
    const text = (id: string) => (book.state.scenes[id].doc as DocNode).content![0].content![0].text;
    expect(text("s1")).toBe("It do not matter, said the cat.");
    expect(text("s2")).toBe("The cat sat. do not go, cat.");
    expect(book.state.scenes.s1.wordCount).toBe(7);

    // The second scene changes before the undo.
    book.state.scenes.s2 = scene("s2", "Rewritten since.");
    await undo('Replaced 2 matches of "don\'t" with "do not"');
    await until(() => notice("Not all of it was undone"), "the partial undo");
    expect(text("s1")).toBe("It don't matter, said the cat.");
    expect(text("s2")).toBe("Rewritten since.");
    expect(notice("Not all of it was undone")!.body).toContain('"Scene 2"');

    await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    await settle();
    expect(q('[data-testid="find-panel"]')).toBeNull();
  });

  it.each([
    ["through the editor in an open chapter", "c1", false],
    ["directly over a scene the editor refused", "s2", true],
  ])("lists versions and restores one %s", async (_, open, unreadable) => {
    const old = scene("s2", "An older text.");
    const future = { ...scene("s2", "From the future."), schemaVersion: 2 };
    const scenes: Record<string, SceneFile> = baseScenes();
    if (unreadable) scenes.s2 = { ...scenes.s2, schemaVersion: 2 };
    const book = fakeBook(twoChapters(), scenes, { "1700000000000": old, "1800000000000": future });
    await mount(book);
    await click(q(open === "c1" ? '[data-chapter="c1"] .ws-tree-row--chapter' : '[data-scene="s2"] .ws-tree-row'));
    await until(() => q('[data-testid="editor"]')?.dataset.state === (unreadable ? "unreadable" : "saved"), "the editor");
    await act(async () => runAction("ws:history", { sceneId: "s2" }));
    await until(() => all('[data-testid="history-item"]').length === 2, "the versions");
    expect(q('[data-testid="history-panel"]')!.textContent).toContain("Version history");

    await click(q('[data-snapshot="1800000000000"]'));
    await until(() => q('[data-testid="history-not-restorable"]'), "the refusal");
    expect(q('[data-testid="history-not-restorable"]')!.textContent).toBe("This version of Vernaco can’t read this saved version, so it can’t be restored.");
    expect(q('[data-testid="history-restore"]')).toBeNull();

    await click(q('[data-snapshot="1700000000000"]'));
    await until(() => q('[data-testid="history-restore"]'), "the restore button");
    await click(q('[data-testid="history-restore"]'));
    const restored = () => book.state.scenes.s2.schemaVersion === 1 && JSON.stringify(book.state.scenes.s2.doc).includes("An older text.");
    await until(restored, "the restored scene written");
    const snap = book.state.calls.findIndex((c) => c.cmd === "snapshot_scene_now");
    const write = book.state.calls.findIndex((c, i) => i > snap && c.cmd === "write_scene" && (c.json as { scene: SceneFile }).scene.id === "s2");
    expect(snap).toBeGreaterThanOrEqual(0);
    expect(write).toBeGreaterThan(snap);
    // The chapter's other scene keeps its text.
    expect(JSON.stringify(book.state.scenes.s1.doc)).toContain("It don't matter");
  });

  it("shows the empty history text", async () => {
    const book = fakeBook(twoChapters(), baseScenes());
    await mount(book);
    await act(async () => runAction("ws:history", { sceneId: "s1" }));
    await until(() => q('[data-testid="history-empty"]'), "the empty text");
    expect(q('[data-testid="history-empty"]')!.textContent).toBe(
      "No earlier versions yet. As you write, Vernaco keeps a snapshot of this scene every ten minutes or so; they will appear here.",
    );
  });

  it("celebrates the word goal when a change brings the book to it", async () => {
    const book = fakeBook({ ...twoChapters(), wordGoal: 14 }, baseScenes());
    await mount(book);
    await until(() => q('[data-testid="word-goal"]')!.textContent!.includes("Goal reached"), "the reached goal");
    await click(q('[data-scene="s3"] [data-testid="tree-delete"]'));
    await until(() => q('[data-testid="word-goal"]')!.textContent!.includes("86%"), "the smaller count");
    expect(notice("Word goal reached!")).toBeUndefined();
    await undo("Scene deleted");
    await until(() => notice("Word goal reached!"), "the celebration");
  });

  it("sets and clears the word goal through the manifest", async () => {
    const book = fakeBook(twoChapters(), baseScenes());
    await mount(book);
    await click(q('[data-testid="word-goal"]'));
    await click(q('[data-testid="word-goal-panel"] [data-value="custom"]'));
    await type(q('[data-testid="word-goal-custom"]') as HTMLInputElement, "3000000");
    expect((q('[data-testid="word-goal-save"]') as HTMLButtonElement).disabled).toBe(true);
    await type(q('[data-testid="word-goal-custom"]') as HTMLInputElement, "40");
    await click(q('[data-testid="word-goal-save"]'));
    await until(() => book.state.manifest.wordGoal === 40, "the goal");
    await until(() => q('[data-testid="word-goal"]')!.title !== "", "the tooltip");
    expect(q('[data-testid="word-goal"]')!.title).toBe("14 of 40 words. Click to change the goal.");
    expect(q('[data-testid="word-goal"]')!.textContent).toContain("35%");
    await click(q('[data-testid="word-goal"]'));
    await click(q('[data-testid="word-goal-clear"]'));
    await until(() => book.state.manifest.wordGoal === null, "the cleared goal");
  });
});

describe("workspace safety", () => {
  it("an Undo pressed after the book was opened again reaches the open workspace, whose next write keeps it", async () => {
    const book = fakeBook(twoChapters(), baseScenes());
    await mount(book);
    await click(q('[data-scene="s3"] [data-testid="tree-delete"]'));
    await until(() => !book.state.scenes.s3, "the deletion");
    // Back to the library and into the book again while the notice is still up.
    await act(async () => root.unmount());
    root = createTestRoot(host);
    await act(async () => root.render(<WorkspaceScreen screen={{ name: "writing", folderName: FOLDER }} />));
    await until(() => q('[data-testid="manuscript-tree"]'), "the workspace again");
    await settle();
    await undo("Scene deleted");
    await until(() => structureOf(book.state.manifest)[1][1].length === 1, "the undo");
    await until(() => treeScenes().includes("s3"), "the restored scene in the open tree");
    // The open workspace's next manifest write must not drop the restored scene again.
    await click(q('[data-scene="s1"] .ws-tree-row'));
    await until(() => (book.state.manifest.lastEditPosition as { sceneId: string }).sceneId === "s1", "the edit position");
    expect(structureOf(book.state.manifest)).toEqual([["Chapter 1", ["s1", "s2"]], ["Chapter 2", ["s3"]]]);
  });
  it.each([
    ["the structure", (r: Received) => r.cmd === "write_manifest"],
    ["the old scene's part", (r: Received) => r.cmd === "write_scene" && (r.json as { scene: SceneFile }).scene.id === "s2"],
  ])("keeps words typed while a split writes %s", async (_, held) => {
    const book = fakeBook(twoChapters(), baseScenes());
    let release: (() => void) | null = null;
    const holding = (r: Received) =>
      held(r) && release === null
        ? new Promise<Response>((done) => (release = () => done(book.handler(r) as Response)))
        : book.handler(r);
    await mount({ ...book, handler: holding as unknown as typeof book.handler });
    await until(() => q('[data-testid="editor"]')?.dataset.state === "saved", "the editor");
    const ed = (q(".vn-page") as unknown as { editor: Editor }).editor;
    // "The cat sat.| Don’t go, cat."
    await act(async () => ed.commands.setTextSelection(13));
    await act(async () => runAction("ws:split"));
    await until(() => release !== null, "the held write");
    await act(async () => {
      ed.view.dispatch(ed.state.tr.insertText(" Late words.", ed.state.doc.content.size - 1));
      ed.view.dispatch(ed.state.tr.insertText("Early. ", 1));
    });
    await act(async () => release!());
    await until(() => structureOf(book.state.manifest)[0][1].length === 3, "the split");
    await settle(12);
    await act(async () => flushPendingSaves());
    const newId = structureOf(book.state.manifest)[0][1][2];
    const text = (id: string) => ((book.state.scenes[id].doc as DocNode).content ?? []).map((b) => (b.content ?? []).map((t) => t.text).join("")).join("|");
    expect(text("s2")).toBe("Early. The cat sat.");
    expect(text(newId)).toBe(" Don’t go, cat. Late words.");
  });
  it("does not restore over words that could not be saved first", async () => {
    const book = fakeBook(twoChapters(), baseScenes(), { "1700000000000": scene("s2", "An older text.") });
    let failing = false;
    const handler = (r: Received) =>
      failing && r.cmd === "write_scene" ? failReply("No space left on device (os error 28)") : book.handler(r);
    await mount({ ...book, handler });
    await until(() => q('[data-testid="editor"]')?.dataset.state === "saved", "the editor");
    const ed = (q(".vn-page") as unknown as { editor: Editor }).editor;
    failing = true;
    await act(async () => ed.view.dispatch(ed.state.tr.insertText(" Newest words.", ed.state.doc.content.size - 1)));
    await act(async () => runAction("ws:history", { sceneId: "s2" }));
    await until(() => q('[data-snapshot="1700000000000"]'), "the versions");
    await click(q('[data-snapshot="1700000000000"]'));
    await until(() => q('[data-testid="history-restore"]'), "the restore button");
    await click(q('[data-testid="history-restore"]'));
    await until(() => notice("Couldn't restore this version"), "the refusal");
    expect(notice("Version restored")).toBeUndefined();
    expect(ed.getText()).toContain("Newest words.");
    failing = false;
    await act(async () => flushPendingSaves());
    expect(JSON.stringify(book.state.scenes.s2.doc)).toContain("Newest words.");
  });
  it.each([
    ["the scene", '[data-scene="s2"] [data-testid="tree-delete"]'],
    ["its chapter", '[data-chapter="c1"] .ws-tree-row--chapter [data-testid="tree-delete"]'],
  ])("does not delete %s while the editor holds words it could not save", async (_, button) => {
    const book = fakeBook(twoChapters(), baseScenes());
    let failing = false;
    const handler = (r: Received) =>
      failing && r.cmd === "write_scene" ? failReply("No space left on device (os error 28)") : book.handler(r);
    await mount({ ...book, handler });
    await until(() => q('[data-testid="editor"]')?.dataset.state === "saved", "the editor");
    const ed = (q(".vn-page") as unknown as { editor: Editor }).editor;
    failing = true;
    await act(async () => ed.view.dispatch(ed.state.tr.insertText(" Newest words.", ed.state.doc.content.size - 1)));
    await click(q(button));
    await until(() => notice("Couldn't delete the scene"), "the refusal");
    expect(notice("Scene deleted") ?? notice("Chapter deleted")).toBeUndefined();
    expect(structureOf(book.state.manifest)[0][1]).toEqual(["s1", "s2"]);
    expect(book.state.scenes.s2).toBeDefined();
    expect(ed.getText()).toContain("Newest words.");
  });
  it("offers no page to write on in a chapter without scenes, only a way to add one", async () => {
    const m = twoChapters();
    (m.structure as unknown[]).push({ id: "c3", title: "Chapter 3", scenes: [] });
    const book = fakeBook(m, baseScenes());
    await mount(book);
    await click(q('[data-chapter="c3"] .ws-tree-row--chapter'));
    await settle();
    // Words typed there would belong to no scene file.
    expect(q('[data-testid="editor"]')).toBeNull();
    expect(q('[data-testid="workspace-empty-chapter"]')!.textContent).toContain("no scenes");
    await click(q('[data-testid="workspace-empty-chapter"] button'));
    await until(() => structureOf(book.state.manifest)[2][1].length === 1, "the new scene");
    await until(() => q('[data-testid="editor"]')?.dataset.state === "saved", "the editor");
  });
  it("a chapter title typed on the page is in the manifest once the pending saves are flushed", async () => {
    const m = { ...twoChapters(), bookType: "nonfiction", lastEditPosition: null };
    const book = fakeBook(m, baseScenes());
    // A slow disk: the manifest is written a moment after it was sent.
    const slow = (r: Received) => (r.cmd === "write_manifest" ? new Promise<Response>((done) => setTimeout(() => done(book.handler(r)), 50)) : book.handler(r));
    await mount({ ...book, handler: slow as unknown as typeof book.handler });
    // The editor comes after the workspace: from a page to the chapter.
    await click(q('[data-testid="tree-page-outline"]'));
    await click(q('[data-chapter="c1"] .ws-tree-row--chapter'));
    await until(() => q('[data-testid="editor"]')?.dataset.state === "saved", "the editor");
    const ed = (q(".vn-page") as unknown as { editor: Editor }).editor;
    expect(ed.state.doc.firstChild!.type.name).toBe("chapterTitle");
    await act(async () => ed.view.dispatch(ed.state.tr.insertText("The ", 1)));
    await act(async () => {
      await flushPendingSaves();
    });
    expect(structureOf(book.state.manifest)[0][0]).toBe("The Chapter 1");
  });
  it("does not replace while the open scene holds words it could not save", async () => {
    const book = fakeBook(twoChapters(), baseScenes());
    let failing = false;
    const handler = (r: Received) =>
      failing && r.cmd === "write_scene" && (r.json as { scene: SceneFile }).scene.id === "s2" ? failReply("No space left on device (os error 28)") : book.handler(r);
    await mount({ ...book, handler });
    await until(() => q('[data-testid="editor"]')?.dataset.state === "saved", "the editor");
    const ed = (q(".vn-page") as unknown as { editor: Editor }).editor;
    failing = true;
    await act(async () => ed.view.dispatch(ed.state.tr.insertText(" The cat again.", ed.state.doc.content.size - 1)));
    await act(async () => runAction("ws:find"));
    await settle();
    await type(q('[data-testid="find-query"]') as HTMLInputElement, "cat");
    // The search still reads what is on disk.
    await until(() => all('[data-testid="find-result"]').length === 3, "the results");
    await type(q('[data-testid="find-replace-with"]') as HTMLInputElement, "dog");
    await click(q('[data-testid="find-replace-all"]'));
    await until(() => notice("Couldn't replace"), "the refusal");
    expect(useNotices.getState().notices.some((n) => n.title.startsWith("Replaced"))).toBe(false);
    expect(JSON.stringify(book.state.scenes.s1.doc)).toContain("said the cat");
    expect(ed.getText()).toContain("The cat again.");
  });
  it("a deleted scene whose last words are kept from a failed write comes back with them", async () => {
    const book = fakeBook(twoChapters(), baseScenes());
    let failing = false;
    const handler = (r: Received) =>
      failing && r.cmd === "write_scene" ? failReply("No space left on device (os error 28)") : book.handler(r);
    await mount({ ...book, handler });
    await until(() => q('[data-testid="editor"]')?.dataset.state === "saved", "the editor");
    const ed = (q(".vn-page") as unknown as { editor: Editor }).editor;
    failing = true;
    await act(async () => ed.view.dispatch(ed.state.tr.insertText(" Newest words.", ed.state.doc.content.size - 1)));
    // Moving on: the editor of "Scene 2" closes and its failed write is kept.
    await click(q('[data-scene="s1"] .ws-tree-row'));
    await until(() => notice("Couldn't save"), "the kept write");
    await until(() => q('[data-testid="editor"]')?.dataset.state === "saved", "the next scene");
    failing = false;
    await click(q('[data-scene="s2"] [data-testid="tree-delete"]'));
    await until(() => !book.state.scenes.s2 && notice("Scene deleted"), "the deletion");
    await act(async () => {
      await flushPendingSaves();
    });
    await undo("Scene deleted");
    await until(() => structureOf(book.state.manifest)[0][1].length === 2, "the undo");
    expect(JSON.stringify(book.state.scenes.s2.doc)).toContain("Newest words.");
    await act(async () => {
      await flushPendingSaves();
    });
    expect(JSON.stringify(book.state.scenes.s2.doc)).toContain("Newest words.");
  });
  it("restores a version over words kept from a failed write only once they are saved into the history", async () => {
    const book = fakeBook(twoChapters(), baseScenes(), { "1700000000000": scene("s2", "An older text.") });
    let failing = false;
    const handler = (r: Received) =>
      failing && r.cmd === "write_scene" ? failReply("No space left on device (os error 28)") : book.handler(r);
    await mount({ ...book, handler });
    await until(() => q('[data-testid="editor"]')?.dataset.state === "saved", "the editor");
    const ed = (q(".vn-page") as unknown as { editor: Editor }).editor;
    failing = true;
    await act(async () => ed.view.dispatch(ed.state.tr.insertText(" Newest words.", ed.state.doc.content.size - 1)));
    await click(q('[data-scene="s1"] .ws-tree-row'));
    await until(() => notice("Couldn't save"), "the kept write");
    await until(() => q('[data-testid="editor"]')?.dataset.state === "saved", "the next scene");
    failing = false;
    await act(async () => runAction("ws:history", { sceneId: "s2" }));
    await until(() => q('[data-snapshot="1700000000000"]'), "the versions");
    await click(q('[data-snapshot="1700000000000"]'));
    await until(() => q('[data-testid="history-restore"]'), "the restore button");
    await click(q('[data-testid="history-restore"]'));
    await until(() => notice("Version restored"), "the restore");
    await settle(12);
    await act(async () => {
      await flushPendingSaves();
    });
    expect(JSON.stringify(book.state.scenes.s2.doc)).toContain("An older text.");
    // The words only the failed write held reached the file before the history took it.
    const snap = book.state.calls.findIndex((c) => c.cmd === "snapshot_scene_now");
    const kept = book.state.calls.findIndex((c) => c.cmd === "write_scene" && JSON.stringify(c.json).includes("Newest words."));
    expect(kept).toBeGreaterThanOrEqual(0);
    expect(kept).toBeLessThan(snap);
  });
  it("words typed while a version is being restored are saved into the history before it replaces them", async () => {
    const book = fakeBook(twoChapters(), baseScenes(), { "1700000000000": scene("s2", "An older text.") });
    let release: (() => void) | null = null;
    const holding = (r: Received) =>
      r.cmd === "snapshot_scene_now" && release === null
        ? new Promise<Response>((done) => (release = () => done(book.handler(r) as Response)))
        : book.handler(r);
    await mount({ ...book, handler: holding as unknown as typeof book.handler });
    await until(() => q('[data-testid="editor"]')?.dataset.state === "saved", "the editor");
    const ed = (q(".vn-page") as unknown as { editor: Editor }).editor;
    await act(async () => runAction("ws:history", { sceneId: "s2" }));
    await until(() => q('[data-snapshot="1700000000000"]'), "the versions");
    await click(q('[data-snapshot="1700000000000"]'));
    await until(() => q('[data-testid="history-restore"]'), "the restore button");
    await click(q('[data-testid="history-restore"]'));
    await until(() => release !== null, "the snapshot");
    await act(async () => ed.view.dispatch(ed.state.tr.insertText(" Typed meanwhile.", ed.state.doc.content.size - 1)));
    await act(async () => release!());
    await until(() => notice("Version restored"), "the restore");
    const typed = book.state.calls.findIndex((c) => c.cmd === "write_scene" && JSON.stringify(c.json).includes("Typed meanwhile."));
    const lastSnap = book.state.calls.map((c) => c.cmd).lastIndexOf("snapshot_scene_now");
    expect(typed).toBeGreaterThanOrEqual(0);
    expect(typed).toBeLessThan(lastSnap);
    expect(ed.getText()).toContain("An older text.");
  });
});

describe("a book shared online", () => {
  it("opens with its role's editing lock, the sync chip and who else works in the scene", async () => {
    for (const [role, mode] of [["editor", "suggesting"], ["viewer", "viewing"], ["cowriter", "editing"]]) {
      const book = fakeBook(twoChapters(), baseScenes());
      const inner = book.handler;
      book.handler = (r: Received) => {
        if (r.cmd.startsWith("collab_")) book.state.calls.push(r);
        if (r.cmd === "collab_info")
          return jsonReply({ shared: true, role, isOwner: false, ownerEmail: "ada@x.com", lastSyncedAt: null, mode: "cloud" });
        if (r.cmd === "collab_presence") return jsonReply({ role, behind: false, head: null, granted: true, locks: [{ sceneId: "s2", holderName: "Bea" }] });
        return inner(r);
      };
      await mount(book);
      await until(() => q('[data-testid="editor"]')?.dataset.mode === mode, `the ${role}'s editor`);
      expect(q('[data-testid="collab-sync-chip"]')!.textContent).toBe("Not synced yet");
      await until(() => q('[data-testid="collab-locks"]'), "the lock line");
      expect(q('[data-testid="collab-locks"]')!.textContent).toBe("Bea is working in this scene right now");
      expect(book.state.calls.find((c) => c.cmd === "collab_presence")!.json).toEqual({ folderName: FOLDER, sceneId: "s2", name: "Me" });
      if (role === "cowriter") break; // afterEach ends the last one
      await act(async () => root.unmount());
      host.remove();
      removeFakeShell();
    }
  });
});
