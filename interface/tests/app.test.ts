import { describe, expect, it, vi } from "vitest";
import { flushPendingSaves, pendingSaveCount, registerPendingSave } from "../src/shared/pendingSaves";
import { isBlockedKey } from "../src/app/keys";
import { platformFromUserAgent } from "../src/app/chrome";
import { searchEntries, type PaletteEntry } from "../src/shared/palette";
import { buildShelf, mergeOrder, normaliseStacks } from "../src/stores/library";
import type { ProjectSummary } from "../src/bridge/commands";
import { fontFormat, parseFontsManifest } from "../src/features/settings/fontsManifest";

describe("pending saves", () => {
  it("runs every flush at once, waits for all and reports failures", async () => {
    const order: string[] = [];
    let release!: () => void;
    const slow = new Promise<void>((r) => (release = r));
    const a = registerPendingSave(async () => {
      await slow;
      order.push("a");
    });
    const b = registerPendingSave(() => {
      order.push("b");
      throw "disk full";
    });
    const done = flushPendingSaves();
    expect(order).toEqual(["b"]);
    release();
    expect(await done).toEqual(["disk full"]);
    expect(order).toEqual(["b", "a"]);
    a();
    b();
    expect(pendingSaveCount()).toBe(0);
    expect(await flushPendingSaves()).toEqual([]);
  });

  it("removing one registration leaves another of the same function", async () => {
    const f = vi.fn();
    const r1 = registerPendingSave(f);
    const r2 = registerPendingSave(f);
    r1();
    await flushPendingSaves();
    expect(f).toHaveBeenCalledTimes(1);
    r2();
  });
});

describe("global keys", () => {
  const key = (key: string, mods: Partial<KeyboardEventInit> = {}) => new KeyboardEvent("keydown", { key, ...mods });
  it.each([
    [key("F5"), true],
    [key("F12"), true],
    [key("r", { ctrlKey: true }), true],
    [key("R", { ctrlKey: true, shiftKey: true }), true],
    [key("u", { ctrlKey: true }), true],
    [key("I", { ctrlKey: true, shiftKey: true }), true],
    [key("J", { ctrlKey: true, shiftKey: true }), true],
    [key("C", { ctrlKey: true, shiftKey: true }), true],
    [key("c", { ctrlKey: true }), false],
    [key("s", { ctrlKey: true }), false],
    [key("r"), false],
  ])("blocks reload and developer keys (%#)", (e, blocked) => expect(isBlockedKey(e)).toBe(blocked));
});

describe("platform", () => {
  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15", "mac"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "linux"],
  ])("%s", (ua, p) => expect(platformFromUserAgent(ua)).toBe(p));
});

describe("command palette", () => {
  const e = (id: string, title: string, group: string, keywords: string[] = []): PaletteEntry => ({ id, title, group, keywords, action: () => {} });
  const entries = [e("1", "Open Settings", "Go"), e("2", "Go to the home screen", "Go"), e("3", "Design a cover", "Covers", ["settings"]), e("4", "Settings backup", "Other")];
  it("groups entries by first appearance with an empty query", () => {
    expect(searchEntries([entries[0], entries[2], entries[1]], "").map((x) => x.id)).toEqual(["1", "2", "3"]);
  });
  it("scores title starts, then title matches, then other text", () => {
    expect(searchEntries(entries, "settings").map((x) => x.id)).toEqual(["4", "1", "3"]);
    expect(searchEntries(entries, "home go").map((x) => x.id)).toEqual(["2"]);
    expect(searchEntries(entries, "nothing")).toEqual([]);
  });
});

function book(id: string, extra: Partial<ProjectSummary> = {}): ProjectSummary {
  return {
    id,
    folderName: `${id}.tamsuproj`,
    title: id,
    revaro: "",
    coverImage: { kind: "generated", path: null, generatedSeed: null },
    createdAt: "2026-01-01T00:00:00+00:00",
    updatedAt: "2026-01-01T00:00:00+00:00",
    bookType: "fiction",
    seriesId: null,
    coverAspect: null,
    wordCount: 0,
    wordGoal: null,
    archived: false,
    ...extra,
  };
}

describe("library shelf", () => {
  it("drops a stack left with one existing book", () => {
    expect(normaliseStacks([{ id: "s", books: ["a", "gone"], front: "a", name: "", followLast: false }], [book("a")])).toEqual([]);
  });

  it("shows a book only in the first stack that names it", () => {
    const books = [book("a"), book("b"), book("c")];
    const stacks = [
      { id: "s1", books: ["a", "b"], front: "b", name: "", followLast: false },
      { id: "s2", books: ["b", "c"], front: "x", name: "", followLast: false },
    ];
    expect(normaliseStacks(stacks, books)).toEqual([stacks[0]]);
  });

  it("places a stack where its first book stands and picks the top book", () => {
    const books = [book("a"), book("b"), book("c", { updatedAt: "2026-05-01T00:00:00+00:00" }), book("d")];
    const shelf = buildShelf(books, [{ id: "s", books: ["b", "c"], front: "gone", name: "S", followLast: false }]);
    expect(shelf.map((i) => (i.kind === "book" ? i.book.id : `[${i.books.map((b) => b.id).join(",")}]`))).toEqual(["a", "[b,c]", "d"]);
    const s = shelf[1];
    expect(s.kind === "stack" && s.top.id).toBe("b");
    const follow = buildShelf(books, [{ id: "s", books: ["b", "c"], front: "b", name: "", followLast: true }])[1];
    expect(follow.kind === "stack" && follow.top.id).toBe("c");
  });

  it("keeps archived books at their places when reordering", () => {
    const all = [book("a"), book("x", { archived: true }), book("b"), book("c")];
    const next = mergeOrder(all, [book("c"), book("a"), book("b")]);
    expect(next.map((b) => b.id)).toEqual(["c", "x", "a", "b"]);
  });
});

describe("fonts manifest", () => {
  it("reads unreadable manifests as empty and keeps valid fonts", () => {
    expect(parseFontsManifest(null).fonts).toEqual([]);
    expect(parseFontsManifest("{").fonts).toEqual([]);
    const m = parseFontsManifest(JSON.stringify({ version: 1, fonts: [{ id: "user-1", label: "A", version: 1, files: { normal: "user-1-normal.ttf", bold: 3 } }, { id: 5 }] }));
    expect(m.fonts).toEqual([{ id: "user-1", label: "A", version: 1, files: { normal: "user-1-normal.ttf" } }]);
  });
  it.each([["a.otf", "otf"], ["a.WOFF", "woff"], ["a.woff2", "woff2"], ["a.ttf", "ttf"], ["a.bin", "ttf"]])("format of %s is %s", (n, f) =>
    expect(fontFormat(n)).toBe(f),
  );
});

import { menuItemsFor } from "../src/app/contextMenu";
import { saveNow } from "../src/app/keys";
import { useNotices } from "../src/stores/notices";

describe("context menu", () => {
  it("offers Cut, Copy, Paste and Select all in a field with a selection, only Paste and Select all without", () => {
    const input = document.createElement("input");
    input.value = "hello world";
    document.body.appendChild(input);
    input.setSelectionRange(0, 5);
    expect(menuItemsFor(input).map((i) => i.label)).toEqual(["Cut", "Copy", "Paste", "Select all"]);
    input.setSelectionRange(2, 2);
    expect(menuItemsFor(input).map((i) => i.label)).toEqual(["Paste", "Select all"]);
    input.remove();
  });

  it("offers nothing on plain content without a selection", () => {
    const p = document.createElement("p");
    document.body.appendChild(p);
    window.getSelection()?.removeAllRanges();
    expect(menuItemsFor(p)).toEqual([]);
    p.remove();
  });
});

describe("saving by key", () => {
  it("shows Saved for 1400 ms when every flush worked, an error when one failed", async () => {
    useNotices.getState().clear();
    const stop = registerPendingSave(async () => {});
    await saveNow();
    const saved = useNotices.getState().notices.at(-1)!;
    expect([saved.title, saved.duration]).toEqual(["Saved", 1400]);
    stop();
    const stop2 = registerPendingSave(async () => {
      throw "No such file or directory (os error 2)";
    });
    await saveNow();
    const failed = useNotices.getState().notices.at(-1)!;
    expect([failed.kind, failed.title, failed.body]).toEqual(["error", "Couldn't save", "No such file or directory (os error 2)"]);
    stop2();
    useNotices.getState().clear();
  });
});

import { sizeText, timeAgo } from "../src/shared/backupFormat";

describe("backup times and sizes", () => {
  const now = new Date(2026, 5, 10, 12, 0, 0);
  const ago = (ms: number) => new Date(now.getTime() - ms);
  it.each([
    [30_000, "just now"],
    [60_000, "1 min ago"],
    [5 * 60_000, "5 mins ago"],
    [3_600_000, "1 hour ago"],
    [3 * 3_600_000, "3 hours ago"],
  ])("%d ms ago reads %s", (ms, text) => expect(timeAgo(ago(ms), now)).toBe(text));
  it("names yesterday with the time", () => {
    expect(timeAgo(new Date(2026, 5, 9, 8, 5), now)).toBe("Yesterday, 08:05");
  });
  it.each([[1023, "1023 B"], [2048, "2 KB"], [1536 * 1024, "1.5 MB"]])("%d bytes", (n, t) => expect(sizeText(n)).toBe(t));
});

describe("close sequence and the last keys", () => {
  it("takes the text once the keys have been still a moment, and waits no longer than its limit", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance", "Date"] });
    const { INPUT_QUIET, inputSettled, watchInput } = await import("../src/app/closeSequence");
    const stop = watchInput();
    try {
      const key = () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));
      let done = false;
      key();
      const p = inputSettled().then(() => (done = true));
      // A key still arriving after the request pushes the moment on.
      await vi.advanceTimersByTimeAsync(INPUT_QUIET.still - 50);
      key();
      await vi.advanceTimersByTimeAsync(INPUT_QUIET.still - 10);
      expect(done).toBe(false);
      await vi.advanceTimersByTimeAsync(20);
      expect(done).toBe(true);
      await p;

      // Keys that never stop: the wait ends at its limit.
      done = false;
      key();
      const q = inputSettled().then(() => (done = true));
      for (let t = 0; t < INPUT_QUIET.atMost - 50; t += 50) {
        key();
        await vi.advanceTimersByTimeAsync(50);
      }
      expect(done).toBe(false);
      await vi.advanceTimersByTimeAsync(100);
      expect(done).toBe(true);
      await q;
    } finally {
      stop();
      vi.useRealTimers();
    }
  });

  it("with the shell's count, waits for every key sent however long they take, then for the last to be taken in", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance", "Date"] });
    const { INPUT_QUIET, inputSettled, watchInput, keysSentOf } = await import("../src/app/closeSequence");
    const stop = watchInput();
    let seen = 0;
    window.__VERNACO_IPC__ = { registerCallback: () => 0, runCallback: () => {}, unregisterCallback: () => {}, keysSeen: () => seen };
    try {
      const key = () => {
        seen++;
        window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));
      };
      expect([keysSentOf({ keys: 7 }), keysSentOf({}), keysSentOf(null), keysSentOf({ keys: -1 }), keysSentOf({ keys: "7" })]).toEqual([7, undefined, undefined, undefined, undefined]);
      key();
      let done = false;
      // Three keys still on their way, arriving slowly: far past the stillness and the uncounted limit.
      const p = inputSettled(4).then(() => (done = true));
      for (let i = 0; i < 3; i++) {
        await vi.advanceTimersByTimeAsync(INPUT_QUIET.atMost);
        expect(done).toBe(false);
        key();
      }
      await vi.advanceTimersByTimeAsync(INPUT_QUIET.afterKeys - 10);
      expect(done).toBe(false);
      await vi.advanceTimersByTimeAsync(20);
      expect(done).toBe(true);
      await p;

      // Keys already in: nothing to wait for beyond the short stillness.
      done = false;
      const q = inputSettled(seen).then(() => (done = true));
      await vi.advanceTimersByTimeAsync(INPUT_QUIET.afterKeys + 10);
      expect(done).toBe(true);
      await q;
      // A count never reached: keys still trickling in hold the wait to its limit; none coming ends it sooner.
      done = false;
      const r = inputSettled(seen + 100).then(() => (done = true));
      for (let t = 0; t + INPUT_QUIET.atMost < INPUT_QUIET.keysAtMost; t += INPUT_QUIET.atMost) {
        await vi.advanceTimersByTimeAsync(INPUT_QUIET.atMost);
        expect(done).toBe(false);
        key();
      }
      await vi.advanceTimersByTimeAsync(INPUT_QUIET.atMost + 10);
      expect(done).toBe(true);
      await r;
      done = false;
      const u = inputSettled(seen + 1).then(() => (done = true));
      await vi.advanceTimersByTimeAsync(INPUT_QUIET.stalled - 10);
      expect(done).toBe(false);
      await vi.advanceTimersByTimeAsync(20);
      expect(done).toBe(true);
      await u;
    } finally {
      delete window.__VERNACO_IPC__;
      stop();
      vi.useRealTimers();
    }
  });
});
