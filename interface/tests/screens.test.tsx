import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { App } from "../src/app/App";
import { runAction } from "../src/stores/actions";
import { useNavigation } from "../src/stores/navigation";
import { useTour } from "../src/stores/tour";
import { useLibrary } from "../src/stores/library";
import { failReply, installFakeShell, jsonReply, removeFakeShell, type Received } from "./fakeShell";
import { until } from "./wait";
import { moveItem, orderAfterTakeOut, reorderStack, stackOnto, takeOut } from "../src/features/library/shelfOps";
import { buildShelf } from "../src/stores/library";
import type { ProjectSummary } from "../src/bridge/commands";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function book(id: string, extra: Partial<ProjectSummary> = {}): ProjectSummary {
  return {
    id,
    folderName: `${id}.tamsuproj`,
    title: `Book ${id}`,
    revaro: "",
    coverImage: { kind: "generated", path: null, generatedSeed: null },
    createdAt: "2026-01-01T00:00:00+00:00",
    updatedAt: "2026-01-01T00:00:00+00:00",
    bookType: "fiction",
    seriesId: null,
    coverAspect: null,
    wordCount: 1234,
    wordGoal: null,
    archived: false,
    ...extra,
  };
}

const UNAVAILABLE = "This feature is not available in this version of Vernaco.";

let root: Root;
let host: HTMLDivElement;
let received: Received[];

async function settle() {
  for (let i = 0; i < 5; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
}

async function mount(handler: Parameters<typeof installFakeShell>[0]) {
  received = installFakeShell(handler).received;
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => root.render(<App />));
  await settle();
}

const waitFor = (sel: string) => until(() => host.querySelector<HTMLElement>(sel), sel);

const q = (sel: string) => host.querySelector<HTMLElement>(sel);
const click = async (el: Element | null) => {
  expect(el).not.toBeNull();
  await act(async () => (el as HTMLElement).click());
  await settle();
};

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem("tamsu:tutorialSeen", "true");
  useNavigation.setState({ screen: { name: "home" } });
  useLibrary.setState({ projects: [], stacks: [], loaded: false, loading: false, error: null });
});
afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
  removeFakeShell();
});

describe("home screen", () => {
  it("lists the shelf and leaves archived books in the archive box", async () => {
    await mount((r) => {
      if (r.cmd === "list_projects") return jsonReply([book("a"), book("b", { archived: true }), book("c", { title: "" })]);
      if (r.cmd === "list_library_stacks") return jsonReply([]);
      return failReply(UNAVAILABLE);
    });
    const tiles = host.querySelectorAll('[data-testid="book-tile"]');
    expect([...tiles].map((t) => t.getAttribute("data-folder"))).toEqual(["a.tamsuproj", "c.tamsuproj"]);
    expect(tiles[1].textContent).toContain("Untitled");
    expect(q('[data-testid="archive-box"]')!.textContent).toContain("Archive (1)");
    expect(q('[data-testid="home-cloud"]')!.textContent).toContain("Sign in");
  });

  it("declares the writing page's fonts once the home screen has been quiet a while, before any book opens", async () => {
    document.getElementById("vernaco-page-fonts")?.remove();
    await mount((r) => {
      if (r.cmd === "list_projects") return jsonReply([book("a")]);
      if (r.cmd === "list_library_stacks") return jsonReply([]);
      return failReply(UNAVAILABLE);
    });
    await until(() => document.getElementById("vernaco-page-fonts"), "the page's fonts");
    expect(document.getElementById("vernaco-page-fonts")!.textContent).toContain("@font-face");
    expect(useNavigation.getState().screen.name).toBe("home");
  });

  it("shows the error line when the list cannot be read", async () => {
    await mount(() => failReply(UNAVAILABLE));
    expect(q('[data-testid="home-error"]')!.textContent).toBe(`Couldn't load books: ${UNAVAILABLE}`);
  });

  it("says under the error line where the books live and how to mend a missing Documents folder", async () => {
    await mount(() => failReply("unknown path"));
    expect(q('[data-testid="home-error"]')!.textContent).toBe("Couldn't load books: unknown path");
    expect(q('[data-testid="home-error-hint"]')!.textContent).toContain("names no Documents folder");
    expect(q('[data-testid="home-error-hint"]')!.textContent).toContain("xdg-user-dirs-update");
    await mount(() => failReply("Permission denied (os error 13)"));
    expect(q('[data-testid="home-error-hint"]')!.textContent).toContain("couldn't open or create it there");
  });

  it("opens a book as the writing screen", async () => {
    await mount((r) => (r.cmd === "list_projects" ? jsonReply([book("a")]) : r.cmd === "list_library_stacks" ? jsonReply([]) : failReply(UNAVAILABLE)));
    await click(q('[data-testid="book-tile"] button'));
    expect(useNavigation.getState().screen).toEqual({ name: "writing", folderName: "a.tamsuproj" });
  });

  it("asks for every uploaded cover once the list is in, also under a stack and in the archive", async () => {
    const up = (path: string) => ({ coverImage: { kind: "uploaded", path, generatedSeed: null } });
    const projects = [book("cov1", up("c1.png")), book("cov2", up("c2.png")), book("cov3", { ...up("c3.png"), archived: true })];
    await mount((r) => {
      if (r.cmd === "list_projects") return jsonReply(projects);
      if (r.cmd === "list_library_stacks") return jsonReply([{ id: "s", books: ["cov1", "cov2"], front: "cov1", name: "", followLast: false }]);
      if (r.cmd === "read_project_image") return jsonReply("data:image/png;base64,AA==");
      return failReply(UNAVAILABLE);
    });
    const asked = received.filter((r) => r.cmd === "read_project_image").map((r) => r.json as { folderName: string; fileName: string });
    expect(asked.map((a) => `${a.folderName}/${a.fileName}`).sort()).toEqual(["cov1.tamsuproj/c1.png", "cov2.tamsuproj/c2.png", "cov3.tamsuproj/c3.png"]);
  });

  it("takes the last book of a stack out to just after its stack-mates, with an undo", async () => {
    await mount((r) => {
      if (r.cmd === "list_projects") return jsonReply([book("a"), book("b"), book("c"), book("d")]);
      if (r.cmd === "list_library_stacks") return jsonReply([{ id: "s", books: ["a", "b", "c"], front: "a", name: "Trio", followLast: false }]);
      if (r.cmd === "reorder_projects" || r.cmd === "save_library_stacks") return jsonReply(null);
      return failReply(UNAVAILABLE);
    });
    await click(q('[data-testid="stack-tile"] button'));
    const rows = host.querySelectorAll('[data-testid="stack-dialog"] .list-row');
    await click([...rows[2].querySelectorAll("button")].find((b) => b.textContent === "Take out")!);
    const last = (cmd: string) => received.filter((r) => r.cmd === cmd).at(-1)!.json;
    expect(last("reorder_projects")).toEqual({ order: ["a", "b", "c", "d"] });
    expect(last("save_library_stacks")).toEqual({ stacks: [{ id: "s", books: ["a", "b"], front: "a", name: "Trio", followLast: false }] });
    const notice = await waitFor('[data-testid="notice"]');
    expect(notice!.textContent).toContain("Took “Book c” out of the stack");
  });

  it("closes a stack with Escape and keeps the name typed in it", async () => {
    await mount((r) => {
      if (r.cmd === "list_projects") return jsonReply([book("a"), book("b")]);
      if (r.cmd === "list_library_stacks") return jsonReply([{ id: "s", books: ["a", "b"], front: "a", name: "", followLast: false }]);
      if (r.cmd === "save_library_stacks") return jsonReply(null);
      return failReply(UNAVAILABLE);
    });
    await click(q('[data-testid="stack-tile"] button'));
    const input = q('[data-testid="stack-dialog"] input') as HTMLInputElement;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "Duo");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    await settle();
    expect(q('[data-testid="stack-dialog"]')).toBeNull();
    expect(received.filter((r) => r.cmd === "save_library_stacks").at(-1)!.json).toEqual({ stacks: [{ id: "s", books: ["a", "b"], front: "a", name: "Duo", followLast: false }] });
  });

  it("stacks without a drag: the handle picks a book, the next tile chosen takes it; Escape cancels", async () => {
    await mount((r) => {
      if (r.cmd === "list_projects") return jsonReply([book("a"), book("b"), book("c")]);
      if (r.cmd === "list_library_stacks") return jsonReply([]);
      if (r.cmd === "reorder_projects" || r.cmd === "save_library_stacks" || r.cmd === "set_project_archived") return jsonReply(null);
      return failReply(UNAVAILABLE);
    });
    const tile = (f: string) => q(`[data-testid="book-tile"][data-folder="${f}.tamsuproj"]`)!;
    await click(tile("b").querySelector('[data-testid="stack-handle"]'));
    expect(q('[data-testid="stack-picking"]')!.textContent).toBe("Choose the book or stack to put “Book b” with, or the archive box. Esc cancels.");
    await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(q('[data-testid="stack-picking"]')).toBeNull();

    await click(tile("c").querySelector('[data-testid="stack-handle"]'));
    await click(tile("a").querySelector("button.tile"));
    expect(useNavigation.getState().screen).toEqual({ name: "home" });
    const stacks = (received.filter((r) => r.cmd === "save_library_stacks").at(-1)!.json as { stacks: { books: string[]; front: string }[] }).stacks;
    expect(stacks.map((s) => [s.books, s.front])).toEqual([[["a", "c"], "a"]]);
    expect(received.filter((r) => r.cmd === "reorder_projects").at(-1)!.json).toEqual({ order: ["a", "c", "b"] });
    expect(q('[data-testid="stack-picking"]')).toBeNull();

    await click(tile("b").querySelector('[data-testid="stack-handle"]'));
    await click(q('[data-testid="archive-box"] button'));
    expect(received.filter((r) => r.cmd === "set_project_archived").map((r) => r.json)).toEqual([{ id: "b", archived: true }]);
    expect(q('[data-testid="archive-box"] .archive-list')).toBeNull();
  });

  it("shows the empty shelf text", async () => {
    await mount((r) => (r.cmd === "list_projects" || r.cmd === "list_library_stacks" ? jsonReply([]) : failReply(UNAVAILABLE)));
    expect(q('[data-testid="shelf-empty"]')!.textContent).toContain("Every book you write lives here");
  });
});

describe("settings screen", () => {
  it("opens from home and stores choices under their keys", async () => {
    await mount((r) => (r.cmd === "read_user_fonts_manifest" ? jsonReply(null) : failReply(UNAVAILABLE)));
    await click(q('[data-testid="home-settings"]'));
    expect(await waitFor('[data-testid="screen-settings"]')).not.toBeNull();
    expect(q('[data-testid="settings-section-appearance"]')).not.toBeNull();

    await click(q('[data-testid="setting-theme"] [data-value="winter"]'));
    expect(localStorage.getItem("tamsu:theme")).toBe("winter");
    expect(document.documentElement.getAttribute("data-theme")).toBe("winter");

    await click(q('[data-testid="setting-home-buttons"] [data-value="icons"]'));
    expect(localStorage.getItem("tamsu:home-buttons")).toBe("icons");

    await click(q('[data-testid="settings-nav-writing"]'));
    await click(q('[data-testid="setting-spellcheck"] [data-value="en_GB"]'));
    expect(localStorage.getItem("tamsu:spellcheckLocale")).toBe("en_GB");
    await click(q('[data-tool="dictate"]'));
    expect(JSON.parse(localStorage.getItem("tamsu:toolbar-pins")!).dictate).toBe(true);

    await click(q('[data-testid="go-home"]'));
    expect(useNavigation.getState().screen.name).toBe("home");
  });

  it("opens on the section another screen asked for", async () => {
    await mount(() => failReply(UNAVAILABLE));
    await act(async () => {
      runAction("root:settings", { section: "backup" });
    });
    await settle();
    expect(await waitFor('[data-testid="settings-section-backup"]')).not.toBeNull();
  });

  it("closes the welcome card for good with No thanks", async () => {
    localStorage.removeItem("tamsu:tutorialSeen");
    await mount(() => failReply(UNAVAILABLE));
    await click(q('[data-testid="welcome-no"]'));
    expect(localStorage.getItem("tamsu:tutorialSeen")).toBe("true");
    expect(q('[data-testid="welcome-card"]')).toBeNull();
    expect(received.some((r) => r.cmd === "ensure_sample_project")).toBe(false);
  });

  const key = async (k: string, extra: KeyboardEventInit = {}) => {
    await act(async () => {
      (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...extra }));
    });
    await settle();
  };

  it("closes the welcome card for good with Escape, and keeps focus inside it until then", async () => {
    localStorage.removeItem("tamsu:tutorialSeen");
    await mount(() => failReply(UNAVAILABLE));
    const no = q('[data-testid="welcome-no"]')!;
    const yes = q('[data-testid="welcome-yes"]')!;
    expect(document.activeElement).toBe(no);
    await key("Tab", { shiftKey: true });
    expect(document.activeElement).toBe(yes);
    await key("Tab");
    expect(document.activeElement).toBe(no);
    await key("Escape");
    expect(q('[data-testid="welcome-card"]')).toBeNull();
    expect(localStorage.getItem("tamsu:tutorialSeen")).toBe("true");
  });

  it("does not bring the welcome card back once the tour was taken", async () => {
    localStorage.removeItem("tamsu:tutorialSeen");
    await mount((r) => (r.cmd === "ensure_sample_project" ? jsonReply("Tutorial.tamsuproj") : failReply(UNAVAILABLE)));
    await click(q('[data-testid="welcome-yes"]'));
    expect(localStorage.getItem("tamsu:tutorialSeen")).toBe("true");
    // The tour it started would take the next case's Escape for itself.
    await act(async () => useTour.getState().finish());
  });

  it("offers no tour, shortcut group or palette way into a feature this version lacks without saying so", async () => {
    await mount(() => failReply(UNAVAILABLE));
    await act(async () => useNavigation.getState().go({ name: "settings" }));
    await click(await waitFor('[data-testid="settings-nav-help"]'));
    expect(await waitFor('[data-testid="replay-main"]')).not.toBeNull();
    expect(q('[data-testid="replay-painted-map"]')).not.toBeNull();
    expect(q('[data-testid="replay-children"]')).not.toBeNull();
    expect(q('[data-testid="replay-covers-ebook"]')).not.toBeNull();
    expect(q('[data-testid="replay-export-publish"]')).not.toBeNull();
    await click(q('[data-testid="view-credits"]'));
    expect(q('[data-testid="credits"]')).not.toBeNull();
    await key("Escape");
    expect(q('[data-testid="credits"]')).toBeNull();

    await act(async () => void runAction("app:shortcut-sheet"));
    const sheet = q('[data-testid="shortcut-sheet"]')!.textContent!;
    expect(sheet).toContain("Writing");
    expect(sheet).toContain("Map editor");
    expect(sheet).toContain("Picture books");
    expect(sheet).toContain("Cover designer");
    expect(sheet).toContain("Dictate");

    // The sheet's icon-only close button says what it does, to the eye and to a screen reader.
    for (const b of q('[data-testid="shortcut-sheet"]')!.querySelectorAll("button")) {
      if (/[a-z]/i.test(b.textContent ?? "")) continue;
      expect(b.getAttribute("title")).toBeTruthy();
      expect(b.getAttribute("aria-label")).toBeTruthy();
    }

    // A built feature opens for real: the cover designer, not a placeholder.
    await act(async () => void runAction("root:cover-ebook"));
    expect((await waitFor('[data-testid="screen-covers"]'))!.textContent).not.toContain(UNAVAILABLE);
  });
});

describe("shelf operations", () => {
  const books = [book("a"), book("b"), book("c"), book("d")];
  const ids = (bs: ProjectSummary[]) => bs.map((b) => b.id);

  it("moves an item", () => {
    expect(ids(moveItem(buildShelf(books, []), 3, 0))).toEqual(["d", "a", "b", "c"]);
  });

  it("stacks a dragged stack onto a single book: the book first, then the stack's books", () => {
    const stacks = [{ id: "s", books: ["c", "d"], front: "c", name: "Duo", followLast: true }];
    const shelf = buildShelf(books, stacks);
    const r = stackOnto(shelf, stacks, shelf[2], shelf[0]);
    expect(r.stacks).toHaveLength(1);
    expect(r.stacks[0]).toMatchObject({ books: ["a", "c", "d"], front: "a", name: "Duo", followLast: true });
    expect(ids(r.order)).toEqual(["a", "c", "d", "b"]);
  });

  it("stacks onto a book whose old stack is hidden in the archive: the book keeps only the new stack", () => {
    const all = [...books, book("x", { archived: true })];
    const stacks = [{ id: "old", books: ["x", "b"], front: "x", name: "", followLast: false }];
    const shelf = buildShelf(all, stacks);
    const r = stackOnto(shelf, stacks, shelf[2], shelf[1]);
    expect(r.stacks.map((s) => s.books)).toEqual([["x"], ["b", "c"]]);
    const restored = all.map((p) => (p.id === "x" ? { ...p, archived: false } : p));
    expect(buildShelf(restored, r.stacks).filter((i) => i.kind === "stack").map((i) => ids(i.kind === "stack" ? i.books : []))).toEqual([["b", "c"]]);
  });

  it("takes a book out, dissolving a stack of two", () => {
    const stacks = [{ id: "s", books: ["a", "b", "c"], front: "b", name: "", followLast: false }];
    expect(takeOut(stacks, "s", "b")).toEqual([{ id: "s", books: ["a", "c"], front: "a", name: "", followLast: false }]);
    expect(takeOut([{ ...stacks[0], books: ["a", "b"] }], "s", "a")).toEqual([]);
  });

  it.each([
    ["the first of the stack", ["a", "b", "c"], "a", ["b", "c", "a", "d"]],
    ["one in the middle", ["a", "b", "c"], "b", ["a", "c", "b", "d"]],
    ["the last in the shelf order", ["a", "b", "c"], "c", ["a", "b", "c", "d"]],
    ["a book whose stack-mates sit apart", ["b", "d"], "b", ["a", "c", "d", "b"]],
  ])("puts %s right after the stack's other books when taken out", (_name, stackIds, out, expected) => {
    expect(ids(orderAfterTakeOut(books, stackIds, out))).toEqual(expected);
  });

  it("reorders a stack's shown books and keeps the members not shown after them", () => {
    const stack = { id: "s", books: ["a", "x", "b", "c"], front: "a", name: "", followLast: false };
    expect(reorderStack(stack, ["c", "a", "b"]).books).toEqual(["c", "a", "b", "x"]);
  });
});
