// The open book: saved 600 ms after the last change and at once on flush, a failed save kept
// unsaved, undo through whole documents, read-only for viewers, and nothing written over a file
// that cannot be read.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PictureBookSession, SAVE_DELAY_MS } from "../../src/features/pictureBook/document/session";
import { addPage } from "../../src/features/pictureBook/document/storyboard";
import { flushPendingSaves } from "../../src/shared/pendingSaves";
import { copyHeld, moveItemToPage, pasteFrame, removeItem, insertItem } from "../../src/features/pictureBook/document/items";
import { addPicture } from "../../src/features/pictureBook/document/edits";
import { newDocument } from "../../src/features/pictureBook/document/normalise";

function store(initial: unknown) {
  const writes: unknown[] = [];
  let fail: string | null = null;
  return {
    writes,
    failWith: (e: string | null) => (fail = e),
    read: async () => initial,
    write: async (_f: string, doc: unknown) => {
      if (fail) throw new Error(fail);
      writes.push(structuredClone(doc));
    },
  };
}

let clock = 0;
beforeEach(() => {
  vi.useFakeTimers();
  clock = 0;
});
afterEach(() => vi.useRealTimers());

const open = async (initial: unknown, readOnly = false) => {
  const s = store(initial);
  const session = new PictureBookSession("Book.tamsuproj", s, readOnly, () => clock);
  await session.load();
  return { s, session };
};

describe("session", () => {
  it("writes a new document at once, then 600 ms after the last change", async () => {
    const { s, session } = await open(null);
    expect(s.writes).toHaveLength(1);
    const doc = session.current!;
    session.change(addPage(doc, 0).doc);
    clock = 300;
    await vi.advanceTimersByTimeAsync(300);
    session.change(addPage(session.current!, 0).doc);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 1);
    expect(s.writes).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect((s.writes[1] as { pages: unknown[] }).pages).toHaveLength(3);
    await session.close();
  });

  it("saves at once when the interface flushes, and keeps a failed save unsaved with its error", async () => {
    const { s, session } = await open({ pages: [{ id: "p1" }], sections: [{ id: "a", title: "S", scenes: [{ id: "c", title: "C" }] }] });
    expect(s.writes).toHaveLength(1); // the page joined the first scene
    s.failWith("The disk is full.");
    session.change(addPage(session.current!, 0).doc);
    const failures = await flushPendingSaves();
    expect(failures.map(String)).toEqual(["Error: The disk is full."]);
    expect(session.state).toMatchObject({ phase: "ready", save: "error", saveError: "The disk is full." });
    s.failWith(null);
    expect(await flushPendingSaves()).toEqual([]);
    expect(session.state).toMatchObject({ save: "saved" });
    expect((s.writes.at(-1) as { pages: unknown[] }).pages).toHaveLength(2);
    await session.close();
  });

  it("groups quick edits into one undo step and undoes whole documents", async () => {
    const { session } = await open(null);
    const start = session.current!;
    session.change(addPage(start, 0).doc);
    clock = 100;
    session.change(addPage(session.current!, 0).doc);
    clock = 1000;
    session.change(addPage(session.current!, 0).doc);
    expect(session.current!.pages).toHaveLength(4);
    session.undo();
    expect(session.current!.pages).toHaveLength(3);
    session.undo();
    expect(session.current).toBe(start);
    session.redo();
    expect(session.current!.pages).toHaveLength(3);
    await session.close();
  });

  it("changes nothing for a viewer and writes nothing back", async () => {
    const { s, session } = await open(null, true);
    session.change(addPage(session.current!, 0).doc);
    expect(session.current!.pages).toHaveLength(1);
    await flushPendingSaves();
    expect(s.writes).toEqual([]);
    await session.close();
  });

  it.each([
    ["without a pages list", { schemaVersion: 1 }],
    ["that is not JSON", "{ nope"],
  ])("shows why a stored file %s cannot be opened, and never writes over it", async (_, stored) => {
    const { s, session } = await open(stored);
    expect(session.state.phase).toBe("error");
    await flushPendingSaves();
    expect(s.writes).toEqual([]);
  });
});

describe("items", () => {
  const pic = { path: "manuscript/a.png", naturalW: 100, naturalH: 100 };
  it("pastes 3 percent further each time, kept inside the page, or centred on a point", () => {
    const doc = newDocument();
    const held = { kind: "box" as const, box: { ...doc.pages[0].textBoxes[0], frame: { x: 8, y: 68, w: 84, h: 24 } } };
    expect([1, 2, 3].map((n) => pasteFrame(held, n))).toEqual([
      { x: 11, y: 71, w: 84, h: 24 },
      { x: 14, y: 74, w: 84, h: 24 },
      { x: 16, y: 76, w: 84, h: 24 },
    ]);
    expect(pasteFrame(held, 1, { x: 50, y: 10 })).toEqual({ x: 8, y: 0, w: 84, h: 24 });
    const copy = copyHeld(held);
    expect(copy.kind === "box" ? copy.box.id : null).not.toBe(held.box.id);
  });

  it("puts a removed item back at its place, and moves or copies an item to another page with a new id", () => {
    let doc = addPicture(addPicture(addPicture(newDocument(), 0, pic), 0, { ...pic, path: "b" }), 0, { ...pic, path: "c" });
    doc = { ...doc, pages: [...doc.pages, { ...doc.pages[0], id: "second", image: null, extraImages: [], textBoxes: [] }] };
    const r = removeItem(doc, 0, { kind: "picture", index: 1 })!;
    expect([r.doc.pages[0].image!.path, ...r.doc.pages[0].extraImages!.map((x) => x.path)]).toEqual(["manuscript/a.png", "c"]);
    const back = insertItem(r.doc, 0, r.held, r.at);
    expect([back.pages[0].image!.path, ...back.pages[0].extraImages!.map((x) => x.path)]).toEqual(["manuscript/a.png", "b", "c"]);
    const boxId = doc.pages[0].textBoxes[0].id;
    const moved = moveItemToPage(doc, 0, { kind: "box", id: boxId }, 1, false)!;
    expect(moved.pages[0].textBoxes).toHaveLength(0);
    expect(moved.pages[1].textBoxes[0].id).not.toBe(boxId);
    const copied = moveItemToPage(doc, 0, { kind: "picture", index: 0 }, 1, true)!;
    expect(copied.pages[0].image!.path).toBe("manuscript/a.png");
    expect(copied.pages[1].image!.path).toBe("manuscript/a.png");
    expect(copied.pages[1].image!.id).not.toBe(copied.pages[0].image!.id);
  });
});
