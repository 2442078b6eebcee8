import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act } from "react";
import type { Root } from "react-dom/client";
import { createTestRoot } from "./roots";
import { App } from "../src/app/App";
import { useNavigation, type Screen } from "../src/stores/navigation";
import { useLibrary } from "../src/stores/library";
import { searchEntries, usePalette } from "../src/shared/palette";
import { ACTION_IDS, actionForKey, bindActions, hasHandler, runAction, type ActionId } from "../src/stores/actions";
import { failReply, installFakeShell, jsonReply, removeFakeShell } from "./fakeShell";
import { settle, until } from "./wait";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** The screen that binds each action (the window's own are bound on every screen). */
const OWNER: Record<ActionId, "window" | "writing" | "settings"> = {
  "root:home": "window",
  "root:create": "window",
  "root:settings": "window",
  "root:todos": "window",
  "root:notes": "window",
  "root:cover-ebook": "window",
  "root:cover-paperback": "window",
  "root:fullscreen": "window",
  "root:shortcuts": "window",
  "app:save": "window",
  "app:palette": "window",
  "app:shortcut-sheet": "window",
  "ws:add-chapter": "writing",
  "ws:find": "writing",
  "ws:focus": "writing",
  "ws:sprint-25": "writing",
  "ws:sprint-45": "writing",
  "ws:details": "writing",
  "ws:timer": "writing",
  "ws:history": "writing",
  "ws:split": "writing",
  "ws:undo-delete": "writing",
  "ws:add-picture-page": "writing",
  "ws:share-file": "writing",
  "export:publish": "writing",
  "export:print": "writing",
  "export:submission": "writing",
  "export:audiobook": "writing",
  "cast:new-from-words": "writing",
  "cast:show": "writing",
  "ws:characters-panel": "writing",
  "ws:notes": "writing",
  "ws:cover-ebook": "writing",
  "ws:cover-paperback": "writing",
  "settings:tour-step": "settings",
};

const FOLDER = "Actions.tamsuproj";
const manifest = {
  id: "b1",
  title: "A Book",
  bookType: "fiction",
  structure: [{ id: "c1", title: "Chapter 1", scenes: [{ id: "s1", title: "Scene 1" }] }],
  lastEditPosition: { chapterId: "c1", sceneId: "s1" },
};
const sceneFile = { schemaVersion: 1, id: "s1", wordCount: 1, updatedAt: "2026-01-01T00:00:00+00:00", doc: { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "Words." }] }] } };

let root: Root;
let host: HTMLDivElement;

beforeEach(async () => {
  localStorage.clear();
  localStorage.setItem("tamsu:tutorialSeen", "true");
  useNavigation.setState({ screen: { name: "home" } });
  useLibrary.setState({ projects: [], stacks: [], loaded: false, loading: false, error: null });
  installFakeShell((r) => {
    switch (r.cmd) {
      case "read_manifest":
        return jsonReply(manifest);
      case "read_scene":
        return jsonReply(sceneFile);
      case "get_book_word_count":
        return jsonReply(1);
      case "list_projects":
        return jsonReply([]);
      default:
        return failReply("This feature is not available in this version of Vernaco.");
    }
  });
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createTestRoot(host);
  await act(async () => root.render(<App />));
  await settle();
});

afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
  removeFakeShell();
});

describe("action registry", () => {
  it.each([
    ["writing", { name: "writing", folderName: FOLDER }, '[data-testid="manuscript-tree"]'],
    ["settings", { name: "settings" }, '[data-testid="screen-settings"]'],
  ] as const)("every action has a handler while its screen is shown (%s)", async (owner, screen, shown) => {
    await act(async () => useNavigation.getState().go(screen as Screen));
    await until(() => host.querySelector(shown), owner);
    await settle();
    const missing = ACTION_IDS.filter((id) => (OWNER[id] === "window" || OWNER[id] === owner) && !hasHandler(id));
    expect(missing).toEqual([]);
    // A screen's actions go with it.
    await act(async () => useNavigation.getState().goHome());
    await settle();
    expect(ACTION_IDS.filter((id) => OWNER[id] === owner && hasHandler(id))).toEqual([]);
    expect(ACTION_IDS.filter((id) => OWNER[id] === "window" && !hasHandler(id))).toEqual([]);
  });

  it('in a book, "cover" offers its own covers beside the library\'s, which open the designer for this book; the notes panel opens and closes', async () => {
    await act(async () => useNavigation.getState().go({ name: "writing", folderName: FOLDER }));
    await until(() => host.querySelector('[data-testid="manuscript-tree"]'), "writing");
    await until(() => hasHandler("ws:notes"), "the editor's notes action");
    const titles = searchEntries(usePalette.getState().entries, "cover").map((e) => e.title);
    expect(titles).toEqual(expect.arrayContaining(["Design this book's eBook cover", "Design this book's paperback cover", "Design an eBook cover", "Design a paperback cover"]));
    expect(searchEntries(usePalette.getState().entries, "notes").map((e) => e.title)).toContain("Show or hide notes");
    const panel = () => host.querySelector('[data-testid="notes-panel"]');
    expect(panel()).toBeNull();
    await act(async () => void runAction("ws:notes"));
    await until(() => panel(), "the notes panel");
    expect(localStorage.getItem("tamsu:notes-open")).toBe("1");
    await act(async () => void runAction("ws:notes"));
    await until(() => !panel(), "the notes panel closed");
    await act(async () => void runAction("ws:cover-paperback"));
    expect(useNavigation.getState().screen).toEqual({ name: "covers", kind: "paperback", folderName: FOLDER });
  });

  it("the newest binding answers, an older one again once it goes; `when` decides whether it applies", () => {
    const calls: string[] = [];
    const outer = bindActions({ "ws:timer": () => calls.push("outer") });
    let applies = true;
    const inner = bindActions({ "ws:timer": { run: () => calls.push("inner"), when: () => applies } });
    expect(runAction("ws:timer")).toBe(true);
    applies = false;
    expect(runAction("ws:timer")).toBe(false);
    inner();
    expect(runAction("ws:timer")).toBe(true);
    outer();
    expect(runAction("ws:timer")).toBe(false);
    expect(calls).toEqual(["inner", "outer"]);
  });

  it("offers palette actions while bound, with their label, group and shortcut", () => {
    const stop = bindActions({ "ws:find": () => undefined, "ws:split": () => undefined });
    const mine = () => usePalette.getState().entries.filter((e) => e.id === "ws:find" || e.id === "ws:split");
    expect(mine().map((e) => [e.id, e.title, e.group, e.shortcut])).toEqual([["ws:find", "Find and replace", "This book", "Ctrl + F"]]);
    stop();
    expect(mine()).toEqual([]);
  });

  it.each([
    [{ key: "f", ctrlKey: true }, "ws:find"],
    [{ key: "F", ctrlKey: true, shiftKey: true }, null],
    [{ key: "f", metaKey: true }, "ws:find"],
    [{ key: "F11", shiftKey: true }, "root:fullscreen"],
    [{ key: "?", shiftKey: true }, "app:shortcut-sheet"],
    [{ key: "s", ctrlKey: true, altKey: true }, null],
  ] as const)("matches keys to bound actions (%#)", (init, expected) => {
    const stop = bindActions({ "ws:find": () => undefined });
    const e = new KeyboardEvent("keydown", init);
    expect(actionForKey(e, ["ws:find", "root:fullscreen", "app:shortcut-sheet", "app:save"])).toBe(expected);
    stop();
  });

  it('leaves "?" to a text field', () => {
    const input = document.createElement("input");
    document.body.appendChild(input);
    let e!: KeyboardEvent;
    input.addEventListener("keydown", (x) => (e = x));
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "?", bubbles: true }));
    expect(actionForKey(e, ["app:shortcut-sheet"])).toBeNull();
    input.remove();
  });
});
