// The picture-book editor over a stand-in back end: setup keeps a custom size in range, the
// whole-book fit reports a book already inside without an undo, layouts cycle, notes are kept,
// a key redraws the stage and leaves the strip until a pause, the stage's page keeps its shape, and
// a viewer can look but not change.
import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import type { Root } from "react-dom/client";
import { createTestRoot } from "../roots";
import { failReply, installFakeShell, jsonReply, removeFakeShell } from "../fakeShell";
import { until, settle } from "../wait";
import { PictureBookEditor } from "../../src/features/pictureBook/editor/PictureBookEditor";
import { fitPage } from "../../src/features/pictureBook/editor/Stage";
import { THUMB_PAUSE_MS } from "../../src/features/pictureBook/editor/Strip";
import { useNotices } from "../../src/stores/notices";
import { flushPendingSaves } from "../../src/shared/pendingSaves";
import { newDocument } from "../../src/features/pictureBook/document/normalise";
import { fitToMargin } from "../../src/features/pictureBook/document/fit";
import { fixedMeasurer } from "./measure";
import type { PictureBookDoc } from "../../src/features/pictureBook/document/types";

let root: Root | null = null;
let host: HTMLDivElement;
afterEach(async () => {
  vi.useRealTimers();
  await act(async () => root?.unmount());
  root = null;
  host?.remove();
  removeFakeShell();
  useNotices.getState().clear();
});

async function mount(stored: unknown, readOnly = false) {
  const state = { doc: stored as PictureBookDoc | null, writes: 0, reads: [] as unknown[] };
  installFakeShell((r) => {
    const a = r.json as Record<string, unknown>;
    if (r.cmd === "read_project_image") state.reads.push(a.fileName);
    if (r.cmd === "read_picture_book") return jsonReply(state.doc);
    if (r.cmd === "write_picture_book") {
      state.doc = JSON.parse(JSON.stringify(a.document));
      state.writes++;
      return jsonReply(null);
    }
    if (r.cmd === "tts_status") return jsonReply({ available: false, engines: [] });
    return failReply("This feature is not available in this version of Vernaco.");
  });
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createTestRoot(host);
  await act(async () => root!.render(<PictureBookEditor folderName="Book.tamsuproj" readOnly={readOnly} />));
  await until(() => host.querySelector('[data-testid="pb-editor"][data-state="ready"]'), "the editor");
  return state;
}
const q = (sel: string) => host.querySelector<HTMLElement>(sel);
async function click(el: Element | null) {
  expect(el).not.toBeNull();
  await act(async () => (el as HTMLElement).click());
  await settle();
}
async function setValue(el: HTMLElement | null, value: string, kind: "input" | "textarea" | "select" = "input") {
  const proto = kind === "input" ? HTMLInputElement.prototype : kind === "textarea" ? HTMLTextAreaElement.prototype : HTMLSelectElement.prototype;
  await act(async () => {
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(el, value);
    el!.dispatchEvent(new Event(kind === "select" ? "change" : "input", { bubbles: true }));
  });
  await settle();
}
const notices = () => useNotices.getState().notices.map((n) => [n.title, n.action?.label ?? null]);

describe("picture-book editor", () => {
  it("stores a custom width typed as 20 as 14, and a preset as it is", async () => {
    const state = await mount(null);
    await click(q('[data-testid="pb-tab-setup"]'));
    await setValue(q('[data-testid="pb-preset"]'), "custom", "select");
    const width = q('[data-testid="pb-custom-width"]') as HTMLInputElement;
    await setValue(width, "20");
    await act(async () => width.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    await settle();
    await flushPendingSaves();
    expect(state.doc!.format).toEqual({ presetId: "custom", widthIn: 14, heightIn: 8.5 });
    expect(width.value).toBe("14");
    await setValue(q('[data-testid="pb-preset"]'), "6x9", "select");
    await flushPendingSaves();
    expect(state.doc!.format).toEqual({ presetId: "6x9", widthIn: 6, heightIn: 9 });
  });

  it("reports a whole book already inside the margin without an undo", async () => {
    const inside = fitToMargin(fixedMeasurer(), newDocument(), { kind: "book" }).doc;
    await mount(inside);
    await click(q('[data-testid="pb-inspector-margins"]'));
    await click(q('[data-testid="pb-fit-book"]'));
    expect(notices()).toEqual([["The whole book is already inside the margin", null]]);
    expect((q('[data-testid="pb-undo"]') as HTMLButtonElement).disabled).toBe(true);
  });

  it("cycles layouts, keeps the page's notes, and undoes", async () => {
    const state = await mount(null);
    await click(q('[data-testid="pb-next-layout"]'));
    expect(q('[data-testid="pb-layout-top"]')!.getAttribute("aria-pressed")).toBe("true");
    await click(q('[data-testid="pb-inspector-notes"]'));
    expect((q('[data-testid="pb-brief"]') as HTMLTextAreaElement).placeholder).toBe("What should be drawn here?");
    await setValue(q('[data-testid="pb-beat"]'), "The fox finds the moon.", "textarea");
    await flushPendingSaves();
    expect(state.doc!.pages[0]).toMatchObject({ layout: "top", beat: "The fox finds the moon." });
    await click(q('[data-testid="pb-undo"]'));
    await click(q('[data-testid="pb-undo"]'));
    await click(q('[data-testid="pb-inspector-page"]'));
    expect(q('[data-testid="pb-layout-full"]')!.getAttribute("aria-pressed")).toBe("true");
  });

  it.each([
    ["the stage's menu: Add text here", "menu"],
    ["the Text tab's Add text box", "button"],
  ] as const)("puts the caret in a text box added from %s, so typing goes into it", async (_name, how) => {
    const state = await mount(null);
    if (how === "menu") {
      const stage = q('[data-testid="pb-stage"]')!;
      await act(async () => void stage.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 40, clientY: 40 })));
      const add = [...host.querySelectorAll<HTMLElement>('[data-testid="pb-context-menu"] button')].find((b) => b.textContent === "Add text here");
      add?.focus();
      await click(add ?? null);
    } else {
      await click(q('[data-testid="pb-inspector-text"]'));
      await click(q('[data-testid="pb-add-box"]'));
    }
    const panels = [...host.querySelectorAll<HTMLElement>('[data-testid="pb-box-panel"]')];
    expect(panels.length).toBeGreaterThan(0);
    const added = panels[panels.length - 1];
    const area = added.querySelector<HTMLTextAreaElement>('[data-testid="pb-box-text"]')!;
    expect(document.activeElement).toBe(area);
    expect(area.selectionStart).toBe(area.value.length);
    // What is typed now lands in the new box.
    await setValue(document.activeElement as HTMLElement, area.value + "A moth.", "textarea");
    await flushPendingSaves();
    const boxes = state.doc!.pages[0].textBoxes;
    expect(boxes.find((b) => b.id === added.dataset.id)?.text).toContain("A moth.");
  });

  it("keeps a trailing newline's empty line on the page", async () => {
    await mount(null);
    await click(q('[data-testid="pb-inspector-text"]'));
    await setValue(q('[data-testid="pb-box-text"]'), "Goodnight, moon.\n", "textarea");
    expect([...host.querySelectorAll('[data-testid="pb-stage"] .pb-line')].map((l) => l.textContent)).toEqual(["Goodnight, moon.", "\u200b"]);
  });

  it("redraws only the stage on a key, and the open page's thumbnail after a pause", async () => {
    const doc = newDocument();
    doc.pages = [0, 1, 2].map((i) => ({ ...doc.pages[0], id: `page-${i}`, textBoxes: doc.pages[0].textBoxes.map((b) => ({ ...b, id: `box-${i}`, text: `Page ${i}.` })) }));
    await mount(doc);
    await click(q('[data-testid="pb-inspector-text"]'));
    const thumbs = [...host.querySelectorAll('[data-testid="pb-thumb"]')];
    const open = thumbs[0];
    expect(open.classList.contains("pb-thumb--current")).toBe(true);
    const records: MutationRecord[] = [];
    const seen = new MutationObserver((rs) => records.push(...rs));
    seen.observe(q('[data-testid="pb-strip"]')!, { subtree: true, childList: true, characterData: true, attributes: true });
    const touched = () => new Set([...records.splice(0), ...seen.takeRecords()].map((r) => thumbs.find((t) => t.contains(r.target)) ?? r.target));
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await setValue(q('[data-testid="pb-box-text"]'), "Page 0. The fox", "textarea");
    await setValue(q('[data-testid="pb-box-text"]'), "Page 0. The fox finds the moon.", "textarea");
    expect(q('[data-testid="pb-stage"] .pb-box')!.textContent).toBe("Page 0. The fox finds the moon.");
    expect(touched().size).toBe(0);
    await act(async () => vi.advanceTimersByTime(THUMB_PAUSE_MS));
    expect(open.textContent).toContain("The fox finds the moon.");
    expect([...touched()]).toEqual([open]);
    seen.disconnect();
  });

  it.each([
    ["a wide stage: the full height", 600, 300, 1, { width: 300, height: 300 }],
    ["a narrow stage: the full width", 200, 300, 1, { width: 200, height: 200 }],
    ["a landscape page on a square stage", 400, 400, 2, { width: 400, height: 200 }],
  ])("sizes the stage's page for %s", (_, w, h, ratio, size) => {
    expect(fitPage(w, h, ratio)).toEqual(size);
  });

  it("deletes a scene's pages with a notice whose Undo brings them back, and keeps them to bring back after the book is opened again", async () => {
    const doc = newDocument();
    doc.sections = [{ id: "sec", title: "Section 1", scenes: [{ id: "A", title: "The walk" }, { id: "B", title: "Home" }] }];
    doc.pages = ["a1", "a2", "a3", "b1"].map((id) => ({ ...doc.pages[0], id, sceneId: id.startsWith("a") ? "A" : "B" }));
    const state = await mount(doc);
    const pageIds = () => state.doc!.pages.map((p) => p.id);
    const deleteWalk = async () => {
      await click(q('[data-testid="pb-tab-storyboard"]'));
      await click(q('[data-testid="pb-board-scene"][data-id="A"] button[title="Delete this scene and its pages"]'));
      await flushPendingSaves();
    };
    await deleteWalk();
    expect(pageIds()).toEqual(["b1"]);
    const notice = useNotices.getState().notices.at(-1)!;
    expect([notice.title, notice.body, notice.action?.label]).toEqual(["Scene deleted", '"The walk" and its 3 pages were removed.', "Undo"]);
    await act(async () => notice.action!.run());
    await settle();
    await flushPendingSaves();
    expect(pageIds()).toEqual(["a1", "a2", "a3", "b1"]);
    expect(state.doc!.sections[0].scenes.map((c) => c.id)).toEqual(["A", "B"]);

    await deleteWalk();
    expect(pageIds()).toEqual(["b1"]);
    // The book is closed and opened again: the notice is gone, the pages are still kept.
    await act(async () => root!.unmount());
    useNotices.getState().clear();
    await act(async () => {
      root = createTestRoot(host);
      root.render(<PictureBookEditor folderName="Book.tamsuproj" />);
    });
    await until(() => host.querySelector('[data-testid="pb-editor"][data-state="ready"]'), "the editor again");
    await click(q('[data-testid="pb-tab-storyboard"]'));
    await click(q('[data-testid="pb-deleted-toggle"]'));
    expect(q('[data-testid="pb-deleted-entry"]')!.textContent).toContain("The walk");
    await click(q('[data-testid="pb-deleted-restore"]'));
    await flushPendingSaves();
    expect(pageIds()).toEqual(["a1", "a2", "a3", "b1"]);
    expect(q('[data-testid="pb-deleted"]')).toBeNull();
  });

  it("tells two pages deleted one after the other apart: their notices and rows show each page's first words and thumbnail", async () => {
    const doc = newDocument();
    const words = ["The fox ran home to her den under the hill.", "Goodnight, moon.", "The end."];
    doc.pages = words.map((text, i) => ({ ...doc.pages[0], id: `p${i}`, textBoxes: [{ ...doc.pages[0].textBoxes[0], id: `b${i}`, text }] }));
    const state = await mount(doc);
    for (let n = 0; n < 2; n++) {
      await click(host.querySelectorAll('[data-testid="pb-thumb"]')[0]);
      await click(host.querySelectorAll('[data-testid="pb-delete-page"]')[0]);
    }
    await flushPendingSaves();
    expect(state.doc!.pages.map((p) => p.id)).toEqual(["p2"]);
    expect(useNotices.getState().notices.slice(-2).map((n) => n.body)).toEqual(["Page 1 (“The fox ran home to her…”) was removed.", "Page 1 (“Goodnight, moon.”) was removed."]);
    await click(q('[data-testid="pb-tab-storyboard"]'));
    await click(q('[data-testid="pb-deleted-toggle"]'));
    const rows = [...host.querySelectorAll('[data-testid="pb-deleted-entry"]')];
    expect(rows.map((r) => r.querySelector('[data-testid="pb-deleted-words"]')?.textContent)).toEqual(["“Goodnight, moon.”", "“The fox ran home to her…”"]);
    expect(rows.map((r) => r.querySelector('[data-testid="pb-deleted-thumb"] .pb-page')?.getAttribute("data-page-id"))).toEqual(["p1", "p0"]);
    await click(rows[1].querySelector('[data-testid="pb-deleted-restore"]'));
    await flushPendingSaves();
    expect(state.doc!.pages.map((p) => p.id)).toEqual(["p0", "p2"]);
  });

  it("adds pages to an empty scene chosen in the navigation", async () => {
    const doc = newDocument();
    doc.sections = [{ id: "sec", title: "Section 1", scenes: [{ id: "A", title: "The walk" }, { id: "B", title: "Home" }, { id: "C", title: "Night" }] }];
    doc.pages = ["a1", "a2", "c1"].map((id) => ({ ...doc.pages[0], id, sceneId: id.startsWith("a") ? "A" : "C" }));
    const state = await mount(doc);
    const scenes = () => state.doc!.pages.map((p) => p.sceneId);
    await click(host.querySelectorAll('[data-testid="pb-scope-scene"]')[1]);
    expect(q('[data-testid="pb-empty-scene"]')?.textContent).toBe("Home has no pages yet: “+ Add page” adds its first.");
    await click(q('[data-testid="pb-add-page"]'));
    await click(q('[data-testid="pb-add-page"]'));
    await flushPendingSaves();
    expect(scenes()).toEqual(["A", "A", "B", "B", "C"]);
    expect(q('[data-testid="pb-editor"]')!.dataset.index).toBe("3");
    expect([...host.querySelectorAll<HTMLElement>('[data-testid="pb-thumb"]')].map((t) => t.dataset.index)).toEqual(["2", "3"]);
    expect(q('[data-testid="pb-empty-scene"]')).toBeNull();
  });

  it("shows a picture from outside the book as the marked box of a missing picture, without asking for its file", async () => {
    const doc = newDocument();
    doc.pages[0].image = { path: "/etc/passwd", fit: "fill", frame: { x: 0, y: 0, w: 100, h: 100 }, naturalW: 0, naturalH: 0 };
    const state = await mount(doc);
    expect(q('[data-testid="pb-stage"] [data-testid="pb-picture-missing"]')?.textContent).toBe("Picture missing");
    expect(state.reads).toEqual([]);
  });

  it("lets a viewer look but not change", async () => {
    const state = await mount(newDocument(), true);
    expect(q('[data-testid="pb-read-only"]')!.textContent).toBe("You can look at every page, but you can't change this book.");
    expect(q('[data-testid="pb-add-page"]')).toBeNull();
    expect((q('[data-testid="pb-next-layout"]') as HTMLButtonElement).disabled).toBe(true);
    await flushPendingSaves();
    expect(state.writes).toBe(0);
  });
});
