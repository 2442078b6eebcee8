// An open shared book's background sync, invitations with download progress and the sweep of
// books whose owner stopped sharing them: the rules as tables, the timers on a fake clock against
// a fake shell that answers as the back end does.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import type { CloudCode } from "../src/bridge/cloudCodes";
import { createRoot, type Root } from "react-dom/client";
import {
  chipText,
  editingModeFor,
  failureNotice,
  locksLine,
  mayQuietSync,
  milestoneDate,
  readLocks,
  readMilestones,
  readReport,
  reportNotices,
} from "../src/features/collaboration/syncRules";
import type { SyncReport } from "../src/bridge/collaboration";
import { changesOver } from "../src/stores/book";
import type { BookManifest } from "../src/bridge/commands";
import { failReply, installFakeShell, jsonReply, removeFakeShell, type Handler, type Received } from "./fakeShell";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const report = (p: Partial<SyncReport> = {}): SyncReport => ({
  head: null, pulled: 0, pushed: 0, merged: 0, conflicts: [], warnings: [], upToDate: false, ...p,
});

describe("sync rules", () => {
  it("words a report: conflicts, at most two warnings, and the manual summary", () => {
    const kept = "Your version was kept. The other version is saved in the scene's version history.";
    const cases: [Partial<SyncReport>, boolean, [string, string | undefined][]][] = [
      [{ upToDate: true }, true, [["Already up to date", undefined]]],
      [{ upToDate: true }, false, []],
      [{ pulled: 2 }, true, [["Synced: took in others' changes", undefined]]],
      [{ merged: 1 }, true, [["Synced: took in others' changes", undefined]]],
      [{ pushed: 3 }, true, [["Synced: sent yours", undefined]]],
      [{ pulled: 1, pushed: 1 }, true, [["Synced: took in others' changes and sent yours", undefined]]],
      [{ merged: 1, conflicts: ["The Harbour"] }, false, [["“The Harbour” was changed in the same place by two people", kept]]],
      [{ merged: 2, conflicts: ["A", "B"] }, false, [["2 scenes were changed in the same place by two people", kept]]],
      [
        { warnings: ["one", "two", "three"] },
        false,
        [["Not everything was synced", "one"], ["Not everything was synced", "two"]],
      ],
    ];
    for (const [r, manual, want] of cases) {
      expect(reportNotices(report(r), manual).map((n) => [n.title, n.body]), JSON.stringify(r)).toEqual(want);
    }
  });

  it("keeps quiet syncs quiet when offline, busy or already said, but never about an ended share", () => {
    const err = (code: CloudCode) => ({ code, message: `m-${code}` });
    expect(failureNotice(err("offline"), true, false)).toBeNull();
    expect(failureNotice(err("busy"), true, false)).toBeNull();
    expect(failureNotice(err("error"), true, true)).toBeNull();
    expect(failureNotice(err("error"), true, false)).toEqual({ kind: "error", title: "Couldn't sync this book", body: "m-error" });
    expect(failureNotice(err("offline"), false, true)).toEqual({ kind: "error", title: "Couldn't sync this book", body: "m-offline" });
    expect(failureNotice(err("share_ended"), true, true)).toEqual({
      kind: "warning", title: "This book isn't shared online any more", body: "m-share_ended",
    });
  });

  it("reads what the back end sent as far as it is well formed", () => {
    expect(readReport(null)).toEqual(report());
    expect(readReport({ pulled: -1, pushed: 2.7, merged: "3", conflicts: ["a", 1], warnings: null, upToDate: 1, head: 5 })).toEqual(
      report({ pushed: 2, conflicts: ["a"] }),
    );
    expect(readLocks({ sceneId: "s" })).toEqual([]);
    expect(readLocks([{ sceneId: "s1", holderName: "Bea" }, { sceneId: 2, holderName: "x" }, null, { sceneId: "s2", holderName: "Me", mine: true }])).toEqual([
      { sceneId: "s1", holderName: "Bea", mine: false },
      { sceneId: "s2", holderName: "Me", mine: true },
    ]);
    expect(readMilestones([{ snapshotId: "x", label: "Draft 1", createdBy: "ada", createdAt: 5 }, { label: "no id" }, { snapshotId: "y" }])).toEqual([
      { snapshotId: "x", label: "Draft 1", createdBy: "ada", createdAt: 5 },
      { snapshotId: "y", label: "", createdBy: "", createdAt: 0 },
    ]);
    expect(milestoneDate(0)).toBeNull();
    expect(milestoneDate(1_700_000_000)!.getTime()).toBe(1_700_000_000_000);
    expect(milestoneDate(1_700_000_000_123)!.getTime()).toBe(1_700_000_000_123);
  });

  it("shows the chip, the lock line and the editing lock of a role", () => {
    const now = new Date(2026, 0, 1, 12, 0, 0);
    expect(chipText({ syncing: true, gettingChanges: false, lastSyncedAt: null }, now)).toBe("Syncing…");
    expect(chipText({ syncing: true, gettingChanges: true, lastSyncedAt: null }, now)).toBe("Getting changes…");
    expect(chipText({ syncing: false, gettingChanges: false, lastSyncedAt: null }, now)).toBe("Not synced yet");
    expect(chipText({ syncing: false, gettingChanges: false, lastSyncedAt: now.getTime() - 5 * 60_000 }, now)).toBe("Synced 5 mins ago");

    const locks = [
      { sceneId: "s1", holderName: "Bea", mine: false },
      { sceneId: "s1", holderName: "Cy", mine: false },
      { sceneId: "s1", holderName: "Me", mine: true },
      { sceneId: "s2", holderName: "Dee", mine: false },
    ];
    expect(locksLine(locks, "s1")).toBe("Bea, Cy are working in this scene right now");
    expect(locksLine(locks, "s2")).toBe("Dee is working in this scene right now");
    expect(locksLine(locks, "s3")).toBeNull();
    expect(locksLine(locks, null)).toBeNull();

    expect(["owner", "cowriter", "editor", "commenter", "viewer", null].map(editingModeFor)).toEqual([
      "editing", "editing", "suggesting", "viewing", "viewing", "editing",
    ]);
    expect(mayQuietSync({ syncing: false, lastEditAt: 1000, now: 9000, idleMs: 8000 })).toBe(true);
    expect(mayQuietSync({ syncing: false, lastEditAt: 1001, now: 9000, idleMs: 8000 })).toBe(false);
    expect(mayQuietSync({ syncing: true, lastEditAt: 0, now: 9000, idleMs: 8000 })).toBe(false);
  });
});

describe("a change made during a sync, laid over what the sync wrote", () => {
  type Ch = { id: string; title: string; scenes: { id: string; title: string }[] };
  const book = (structure: Ch[], more: Record<string, unknown> = {}) => ({ id: "b", title: "T", structure, ...more }) as unknown as BookManifest;
  const ch = (id: string, title: string, ...scenes: [string, string][]): Ch => ({ id, title, scenes: scenes.map(([i, t]) => ({ id: i, title: t })) });
  const base = book([ch("c1", "One", ["s1", "A"], ["s2", "B"]), ch("c2", "Two", ["s3", "C"])]);
  const shape = (m: BookManifest) =>
    (m.structure as Ch[]).map((c) => `${c.id}:${c.title}[${c.scenes.map((x) => `${x.id}:${x.title}`).join(",")}]`).join(" ");

  it("keeps both sides' changes, ours where both changed one value", () => {
    const cases: [string, BookManifest, BookManifest, string, Record<string, unknown>?][] = [
      ["a new place to open at over their title",
        book(base.structure as Ch[], { lastEditPosition: { chapterId: "c2", sceneId: "s3" } }), book(base.structure as Ch[], { title: "Theirs" }),
        "c1:One[s1:A,s2:B] c2:Two[s3:C]", { title: "Theirs", lastEditPosition: { chapterId: "c2", sceneId: "s3" } }],
      ["a renamed scene beside their new chapter",
        book([ch("c1", "One", ["s1", "Mine"], ["s2", "B"]), ch("c2", "Two", ["s3", "C"])]),
        book([ch("c1", "One", ["s1", "A"], ["s2", "B"]), ch("c2", "Two", ["s3", "C"]), ch("c9", "New")]),
        "c1:One[s1:Mine,s2:B] c2:Two[s3:C] c9:New[]"],
      ["scenes added on both sides to one chapter",
        book([ch("c1", "One", ["s1", "A"], ["m1", "Mine"], ["s2", "B"]), ch("c2", "Two", ["s3", "C"])]),
        book([ch("c1", "One", ["s1", "A"], ["s2", "B"], ["t1", "Theirs"]), ch("c2", "Two", ["s3", "C"])]),
        "c1:One[s1:A,m1:Mine,s2:B,t1:Theirs] c2:Two[s3:C]"],
      ["our move of a chapter with their new title",
        book([ch("c2", "Two", ["s3", "C"]), ch("c1", "One", ["s1", "A"], ["s2", "B"])]),
        book([ch("c1", "First", ["s1", "A"], ["s2", "B"]), ch("c2", "Two", ["s3", "C"])]),
        "c2:Two[s3:C] c1:First[s1:A,s2:B]"],
      ["our deletion and their rename elsewhere",
        book([ch("c1", "One", ["s1", "A"]), ch("c2", "Two", ["s3", "C"])]),
        book([ch("c1", "One", ["s1", "Theirs"], ["s2", "B"]), ch("c2", "Two", ["s3", "C"])]),
        "c1:One[s1:Theirs] c2:Two[s3:C]"],
      ["their deletion of a scene we left alone",
        book([ch("c1", "One", ["s1", "Mine"], ["s2", "B"]), ch("c2", "Two", ["s3", "C"])]),
        book([ch("c1", "One", ["s1", "A"]), ch("c2", "Two", ["s3", "C"])]),
        "c1:One[s1:Mine] c2:Two[s3:C]"],
      ["one chapter retitled on both sides",
        book([ch("c1", "Mine", ["s1", "A"], ["s2", "B"]), ch("c2", "Two", ["s3", "C"])]),
        book([ch("c1", "Theirs", ["s1", "A"], ["s2", "B"]), ch("c2", "Two", ["s3", "C"])]),
        "c1:Mine[s1:A,s2:B] c2:Two[s3:C]"],
    ];
    for (const [name, next, onDisk, want, keys] of cases) {
      const out = changesOver(onDisk, base, next);
      expect(shape(out), name).toBe(want);
      if (keys) expect(out, name).toMatchObject(keys);
    }
  });
});

// ---- the timers -----------------------------------------------------------------

const OWNER = { shared: true, role: "owner", isOwner: true, ownerEmail: "ada@x.com", lastSyncedAt: null, mode: "cloud" };

let received: Received[];
let callbacks: Map<number, (d: unknown) => void>;

type Modules = {
  shared: typeof import("../src/features/collaboration/sharedBook");
  invitations: typeof import("../src/features/collaboration/invitations");
  notices: typeof import("../src/stores/notices");
  pending: typeof import("../src/shared/pendingSaves");
  navigation: typeof import("../src/stores/navigation");
};

/** A fresh copy of the modules (their state is per run of the program) over a fresh shell. */
async function fresh(handler: Handler): Promise<Modules> {
  vi.resetModules();
  let nextEvent = 1;
  const shell = installFakeShell((r) => (r.cmd === "plugin:event|listen" ? jsonReply(nextEvent++) : handler(r)));
  received = shell.received;
  callbacks = shell.callbacks;
  const m = {
    shared: await import("../src/features/collaboration/sharedBook"),
    invitations: await import("../src/features/collaboration/invitations"),
    notices: await import("../src/stores/notices"),
    pending: await import("../src/shared/pendingSaves"),
    navigation: await import("../src/stores/navigation"),
  };
  // Every notice shown, also those that went again meanwhile.
  shown = [];
  m.notices.useNotices.subscribe((s, prev) => {
    for (const n of s.notices) if (!prev.notices.some((p) => p.id === n.id)) shown.push(n);
  });
  return m;
}

let shown: import("../src/stores/notices").Notice[] = [];

const calls = (cmd: string) => received.filter((r) => r.cmd === cmd);
const titles = (_m: Modules) => shown.map((n) => n.title);

/** A reply the test gives when it chooses. */
function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 0, 1, 12, 0, 0));
});
afterEach(() => {
  removeFakeShell();
  vi.useRealTimers();
  localStorage.clear();
});

describe("an open shared book", () => {
  it("tells presence at once and every 20 s, syncs quietly 2 s after opening and reads others' changes in", async () => {
    let pulled = 2;
    const m = await fresh((r) => {
      if (r.cmd === "collab_info") return jsonReply(OWNER);
      if (r.cmd === "collab_presence") return jsonReply({ role: "owner", behind: false, head: "h1", granted: true, locks: [{ sceneId: "s1", holderName: "Bea" }] });
      if (r.cmd === "collab_sync") {
        const reply = report({ pulled, head: "h2" });
        pulled = 0;
        return jsonReply(reply);
      }
      return failReply({ code: "error", message: `unexpected ${r.cmd}` });
    });
    const reload = vi.fn(async () => {});
    const stop = m.shared.attachSharedBook("B.tamsuproj", { reload, sceneId: () => "s1" }, () => {});
    await vi.advanceTimersByTimeAsync(0);
    expect(calls("collab_presence").map((r) => r.json)).toEqual([{ folderName: "B.tamsuproj", sceneId: "s1", name: "Me" }]);
    expect(m.shared.useSharedBook.getState().locks).toEqual([{ sceneId: "s1", holderName: "Bea", mine: false }]);

    await vi.advanceTimersByTimeAsync(1999);
    expect(calls("collab_sync")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls("collab_sync").map((r) => r.json)).toEqual([{ folderName: "B.tamsuproj", auto: true }]);
    expect(reload).toHaveBeenCalledTimes(1);
    const s = m.shared.useSharedBook.getState();
    expect(s.changes).toBe(1);
    expect(s.syncing).toBe(false);
    expect(s.lastSyncedAt).toBe(Date.now());
    // A quiet sync that only took changes in says nothing.
    expect(titles(m)).toEqual([]);

    await vi.advanceTimersByTimeAsync(18_000);
    expect(calls("collab_presence")).toHaveLength(2);

    stop();
    await vi.advanceTimersByTimeAsync(300_000);
    expect(calls("collab_presence")).toHaveLength(2);
    expect(calls("collab_sync")).toHaveLength(1);
    expect(m.shared.useSharedBook.getState().folder).toBeNull();
  });

  it("waits for a pause in typing, and never runs two syncs at once", async () => {
    const replies: ReturnType<typeof deferred<Response>>[] = [];
    const m = await fresh((r) => {
      if (r.cmd === "collab_info") return jsonReply(OWNER);
      if (r.cmd === "collab_presence") return jsonReply({ behind: false, locks: null });
      if (r.cmd === "collab_sync") {
        const d = deferred<Response>();
        replies.push(d);
        return d.promise;
      }
      return failReply({ code: "error", message: "unexpected" });
    });
    const stop = m.shared.attachSharedBook("B.tamsuproj", { reload: async () => {}, sceneId: () => null }, () => {});
    await vi.advanceTimersByTimeAsync(2000);
    expect(calls("collab_sync")).toHaveLength(1);
    expect(m.shared.useSharedBook.getState().syncing).toBe(true);
    // "Sync now" while one runs waits for it, then runs once, however often it is pressed.
    const manual = m.shared.syncNow("B.tamsuproj");
    void m.shared.syncNow("B.tamsuproj");
    await vi.advanceTimersByTimeAsync(0);
    expect(calls("collab_sync")).toHaveLength(1);
    replies[0].resolve(jsonReply(report({ upToDate: true })));
    await vi.advanceTimersByTimeAsync(0);
    expect(calls("collab_sync").map((r) => (r.json as { auto: boolean }).auto)).toEqual([true, false]);
    replies[1].resolve(jsonReply(report({ pushed: 1 })));
    expect(await manual).toMatchObject({ pushed: 1 });
    expect(titles(m)).toEqual(["Synced: sent yours"]);
    expect(m.shared.useSharedBook.getState().syncing).toBe(false);

    // Typing every 5 s keeps the minute's sync away; it runs at the first tick after a pause.
    for (let t = 0; t < 60_000; t += 5000) {
      m.shared.noteSharedBookEdit();
      await vi.advanceTimersByTimeAsync(5000);
    }
    expect(calls("collab_sync")).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls("collab_sync")).toHaveLength(3);
    replies[2].resolve(jsonReply(report({ upToDate: true })));
    await vi.advanceTimersByTimeAsync(0);
    stop();
  });

  it("syncs at once when presence says others moved on and the author paused", async () => {
    let behind = false;
    const sync = deferred<Response>();
    const m = await fresh((r) => {
      if (r.cmd === "collab_info") return jsonReply(OWNER);
      if (r.cmd === "collab_presence") return jsonReply({ behind, locks: [] });
      if (r.cmd === "collab_sync") return calls("collab_sync").length === 1 ? jsonReply(report({ upToDate: true })) : sync.promise;
      return failReply({ code: "error", message: "unexpected" });
    });
    const stop = m.shared.attachSharedBook("B.tamsuproj", { reload: async () => {}, sceneId: () => null }, () => {});
    await vi.advanceTimersByTimeAsync(2000);
    expect(calls("collab_sync")).toHaveLength(1);
    behind = true;
    m.shared.noteSharedBookEdit();
    await vi.advanceTimersByTimeAsync(2000);
    // Presence at 20 s: the last edit was 18 s before, so the sync starts, shown as getting changes.
    await vi.advanceTimersByTimeAsync(16_000);
    expect(calls("collab_presence")).toHaveLength(2);
    expect(calls("collab_sync")).toHaveLength(2);
    const s = m.shared.useSharedBook.getState();
    expect(chipText(s)).toBe("Getting changes…");
    sync.resolve(jsonReply(report({ pulled: 1 })));
    await vi.advanceTimersByTimeAsync(0);
    expect(m.shared.useSharedBook.getState().behind).toBe(false);
    stop();
  });

  it("stays still for a book shared by file, and shows the ended share once and stops", async () => {
    let info: object = { ...OWNER, mode: "file" };
    const m = await fresh((r) => {
      if (r.cmd === "collab_info") return jsonReply(info);
      if (r.cmd === "collab_presence") return jsonReply({});
      if (r.cmd === "collab_sync") {
        info = { shared: false, role: null, isOwner: false, ownerEmail: null, lastSyncedAt: null, mode: null };
        return failReply({ code: "share_ended", message: "This book isn't shared online any more, so it won't be synced. You can share it again from the Share window." });
      }
      return failReply({ code: "error", message: "unexpected" });
    });
    let stop = m.shared.attachSharedBook("F.tamsuproj", { reload: async () => {}, sceneId: () => null }, () => {});
    await vi.advanceTimersByTimeAsync(120_000);
    expect(calls("collab_presence")).toHaveLength(0);
    expect(calls("collab_sync")).toHaveLength(0);
    stop();

    info = OWNER;
    stop = m.shared.attachSharedBook("B.tamsuproj", { reload: async () => {}, sceneId: () => null }, () => {});
    await vi.advanceTimersByTimeAsync(2000);
    expect(titles(m)).toEqual(["This book isn't shared online any more"]);
    expect(m.shared.useSharedBook.getState().info?.shared).toBe(false);
    await vi.advanceTimersByTimeAsync(300_000);
    expect(calls("collab_sync")).toHaveLength(1);
    stop();
  });

  it("says a failed quiet sync once per book, and never over offline or busy", async () => {
    let code = "offline";
    const m = await fresh((r) => {
      if (r.cmd === "collab_info") return jsonReply(OWNER);
      if (r.cmd === "collab_presence") return jsonReply({});
      if (r.cmd === "collab_sync") return failReply({ code, message: `failed: ${code}` });
      return failReply({ code: "error", message: "unexpected" });
    });
    const stop = m.shared.attachSharedBook("B.tamsuproj", { reload: async () => {}, sceneId: () => null }, () => {});
    await vi.advanceTimersByTimeAsync(2000);
    code = "busy";
    await vi.advanceTimersByTimeAsync(60_000);
    expect(titles(m)).toEqual([]);
    code = "error";
    await vi.advanceTimersByTimeAsync(60_000);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls("collab_sync")).toHaveLength(4);
    expect(titles(m)).toEqual(["Couldn't sync this book"]);
    // A manual sync always says how it went.
    await m.shared.syncNow("B.tamsuproj");
    expect(titles(m)).toEqual(["Couldn't sync this book", "Couldn't sync this book"]);
    stop();
  });

  it("never syncs over words that could not be saved first", async () => {
    const m = await fresh((r) => {
      if (r.cmd === "collab_info") return jsonReply(OWNER);
      if (r.cmd === "collab_presence") return jsonReply({});
      if (r.cmd === "collab_sync") return jsonReply(report({ pushed: 1 }));
      return failReply({ code: "error", message: "unexpected" });
    });
    let failing = true;
    const unregister = m.pending.registerPendingSave(async () => {
      if (failing) throw new Error("disk full");
    });
    const stop = m.shared.attachSharedBook("B.tamsuproj", { reload: async () => {}, sceneId: () => null }, () => {});
    await vi.advanceTimersByTimeAsync(2000);
    expect(calls("collab_sync")).toHaveLength(0);
    await m.shared.syncNow("B.tamsuproj");
    expect(calls("collab_sync")).toHaveLength(0);
    expect(titles(m)).toEqual(["Couldn't sync this book"]);
    failing = false;
    await m.shared.syncNow("B.tamsuproj");
    expect(calls("collab_sync").map((r) => r.json)).toEqual([{ folderName: "B.tamsuproj", auto: false }]);
    expect(titles(m)).toEqual(["Couldn't sync this book", "Synced: sent yours"]);
    unregister();
    stop();
  });

  it("runs the removed-books check when presence finds the book no longer shared", async () => {
    const m = await fresh((r) => {
      if (r.cmd === "collab_info") return jsonReply(OWNER);
      if (r.cmd === "collab_presence") return failReply({ code: "not_shared", message: "This book isn't shared yet." });
      if (r.cmd === "collab_sync") return jsonReply(report({ upToDate: true }));
      return failReply({ code: "error", message: "unexpected" });
    });
    const removed = vi.fn();
    const stop = m.shared.attachSharedBook("B.tamsuproj", { reload: async () => {}, sceneId: () => null }, removed);
    await vi.advanceTimersByTimeAsync(0);
    expect(removed).toHaveBeenCalledTimes(1);
    stop();
  });
});

// ---- invitations and removed books ---------------------------------------------

const INVITE = (n: number) => ({ ownerHandle: `o${n}`, bookId: `collab-b${n}`, ownerEmail: `owner${n}@x.com`, role: "editor" });

/** Delivers a back-end event to every listener of it. */
function fire(event: string, payload: unknown) {
  for (const l of received.filter((r) => r.cmd === "plugin:event|listen" && (r.json as { event: string }).event === event))
    callbacks.get((l.json as { handler: number }).handler)?.({ event, id: 1, payload });
}

describe("invitations", () => {
  it("looks 3 s after a remembered sign-in and then every 180 s", async () => {
    const m = await fresh((r) => {
      if (r.cmd === "cloud_remembered") return jsonReply(true);
      if (r.cmd === "collab_invites") return jsonReply([INVITE(1), INVITE(2), INVITE(3)]);
      if (r.cmd === "collab_removed_books") return jsonReply([]);
      return failReply({ code: "error", message: "unexpected" });
    });
    const stop = m.invitations.installInvitationLooks();
    await vi.advanceTimersByTimeAsync(2999);
    expect(calls("collab_invites")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls("collab_invites")).toHaveLength(1);
    expect(calls("collab_removed_books")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(180_000);
    expect(calls("collab_invites")).toHaveLength(2);
    // Cards: at most two, not the ones put off.
    const s = m.invitations.useInvitations.getState();
    expect(m.invitations.cardInvites(s).map((i) => i.bookId)).toEqual(["collab-b1", "collab-b2"]);
    m.invitations.notNow(INVITE(1));
    expect(m.invitations.cardInvites(m.invitations.useInvitations.getState()).map((i) => i.bookId)).toEqual(["collab-b2", "collab-b3"]);
    stop();
  });

  it("accepts one at a time with the download's progress, and tells an owner still uploading apart", async () => {
    const accept = deferred<Response>();
    const m = await fresh((r) => {
      if (r.cmd === "collab_accept_with_progress")
        return (r.json as { bookId: string }).bookId === "collab-b1" ? accept.promise : failReply({ code: "empty", message: "The owner hasn't shared any text yet. Ask them to sync the book first." });
      if (r.cmd === "collab_invites") return jsonReply([INVITE(1), INVITE(2)]);
      if (r.cmd === "collab_removed_books") return jsonReply([]);
      if (r.cmd === "list_projects") return jsonReply([]);
      if (r.cmd === "list_library_stacks") return jsonReply([]);
      return failReply({ code: "error", message: "unexpected" });
    });
    const first = m.invitations.acceptInvitation(INVITE(1));
    await vi.advanceTimersByTimeAsync(0);
    expect(m.invitations.useInvitations.getState().joining).toEqual({ bookId: "collab-b1", from: "owner1@x.com", done: 0, total: null });
    expect(await m.invitations.acceptInvitation(INVITE(2))).toBe(false);
    fire("collab-progress", { bookId: "collab-other", done: 9, total: 9 });
    fire("collab-progress", { bookId: "collab-b1", done: 3, total: 40 });
    expect(m.invitations.useInvitations.getState().joining).toMatchObject({ done: 3, total: 40 });
    accept.resolve(jsonReply("Harbour Lights.tamsuproj"));
    await first;
    expect(m.invitations.useInvitations.getState().joining).toBeNull();
    expect(calls("list_projects").length).toBeGreaterThan(0);
    const n = shown;
    expect([n[0].title, n[0].body]).toEqual(["The book is on your shelf", "“Harbour Lights” is ready. You are editor."]);
    expect(calls("collab_accept_with_progress")[0].json).toEqual({ ownerHandle: "o1", bookId: "collab-b1", ownerEmail: "owner1@x.com" });

    await m.invitations.acceptInvitation(INVITE(2));
    const last = shown.at(-1)!;
    expect([last.title, last.body]).toEqual(["Couldn't get the book", "owner2@x.com is still uploading it. Try again in a minute."]);
    // The invitation stays: the list is read again after each try.
    expect(calls("collab_invites")).toHaveLength(2);
    expect(m.invitations.useInvitations.getState().invites).toHaveLength(2);
    // One listener for the whole run.
    expect(calls("plugin:event|listen")).toHaveLength(1);
  });

  it("closes a removed book's screens, removes it 800 ms later and warns for 12 s", async () => {
    const m = await fresh((r) => {
      if (r.cmd === "collab_removed_books") return jsonReply([["Old Tale.tamsuproj", "Old Tale"]]);
      if (r.cmd === "collab_delete_removed") return jsonReply(null);
      if (r.cmd === "list_projects") return jsonReply([]);
      if (r.cmd === "list_library_stacks") return jsonReply([]);
      return failReply({ code: "error", message: "unexpected" });
    });
    m.navigation.useNavigation.getState().go({ name: "writing", folderName: "Old Tale.tamsuproj" });
    const sweep = m.invitations.checkRemovedBooks();
    await vi.advanceTimersByTimeAsync(0);
    expect(m.navigation.useNavigation.getState().screen).toEqual({ name: "home" });
    await vi.advanceTimersByTimeAsync(799);
    expect(calls("collab_delete_removed")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await sweep;
    expect(calls("collab_delete_removed").map((r) => r.json)).toEqual([{ folderName: "Old Tale.tamsuproj" }]);
    const n = shown;
    expect(n.map((x) => [x.title, x.body, x.duration])).toEqual([
      ["You no longer have access to “Old Tale”", "The owner stopped sharing it with you, so it was removed from this computer.", 12_000],
    ]);
    expect(calls("list_projects")).toHaveLength(1);
  });
});

// ---- the share panel's sync line and named versions -----------------------------

describe("share panel sync and versions", () => {
  let root: Root | null = null;
  let host: HTMLDivElement;
  afterEach(() => {
    act(() => root?.unmount());
    root = null;
    host?.remove();
  });
  const q = (id: string) => host.querySelector<HTMLElement>(`[data-testid="${id}"]`);
  async function settle() {
    for (let i = 0; i < 8; i++) await act(async () => vi.advanceTimersByTimeAsync(0));
  }
  async function mount(el: React.ReactNode) {
    host = document.createElement("div");
    document.body.appendChild(host);
    root = createRoot(host);
    await act(async () => root!.render(el));
    await settle();
  }
  async function click(el: HTMLElement | null) {
    await act(async () => el!.click());
    await settle();
  }

  it("syncs from the panel and names, lists and restores versions", async () => {
    let synced = false;
    const versions: object[] = [{ snapshotId: "s1", label: " Draft 1 ", createdBy: "ada@x.com", createdAt: Date.now() - 3_600_000 }];
    const m = await fresh((r) => {
      if (r.cmd === "collab_info") return jsonReply({ ...OWNER, role: "cowriter", isOwner: false, lastSyncedAt: synced ? Date.now() : null });
      if (r.cmd === "collab_sync") {
        synced = true;
        return jsonReply(report({ pulled: 1, pushed: 2 }));
      }
      if (r.cmd === "collab_milestones") return jsonReply(versions);
      if (r.cmd === "collab_milestone_create") {
        versions.push({ snapshotId: "s2", label: "Second", createdBy: "me", createdAt: Date.now() });
        return jsonReply(null);
      }
      if (r.cmd === "collab_milestone_restore") return jsonReply("Tide (Draft 1).tamsuproj");
      if (r.cmd === "list_projects" || r.cmd === "list_library_stacks") return jsonReply([]);
      return failReply({ code: "error", message: `unexpected ${r.cmd}` });
    });
    const { SharePanel } = await import("../src/features/collaboration/SharePanel");
    await mount(<SharePanel folderName="T.tamsuproj" signedIn={true} />);
    expect(q("collab-sync-status")!.textContent).toBe("Not synced yet");
    await click(q("collab-sync-now"));
    expect(calls("collab_sync").map((r) => r.json)).toEqual([{ folderName: "T.tamsuproj", auto: false }]);
    expect(titles(m)).toContain("Synced: took in others' changes and sent yours");
    expect(q("collab-sync-status")!.textContent).toBe("Synced just now");

    expect(q("collab-version")!.textContent).toContain(" Draft 1  · by ada@x.com · 1 hour ago");
    await click(q("collab-version-restore"));
    // The label goes back exactly as listed: it is part of the copy's title.
    expect(calls("collab_milestone_restore").map((r) => r.json)).toEqual([{ folderName: "T.tamsuproj", snapshotId: "s1", label: " Draft 1 " }]);
    expect(shown.at(-1)!.body).toBe("“Tide (Draft 1)” is a separate copy of that version.");

    const input = q("collab-version-label") as HTMLInputElement;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "  Second  ");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await click(q("collab-version-name"));
    expect(calls("collab_milestone_create").map((r) => r.json)).toEqual([{ folderName: "T.tamsuproj", label: "Second" }]);
    expect(host.querySelectorAll("[data-testid=collab-version]")).toHaveLength(2);
  });

  it("offers a viewer versions to restore but no naming", async () => {
    await fresh((r) => {
      if (r.cmd === "collab_info") return jsonReply({ ...OWNER, role: "viewer", isOwner: false });
      if (r.cmd === "collab_milestones") return jsonReply([{ snapshotId: "s1", label: "v", createdBy: "", createdAt: 0 }]);
      return failReply({ code: "error", message: "unexpected" });
    });
    const { SharePanel } = await import("../src/features/collaboration/SharePanel");
    await mount(<SharePanel folderName="T.tamsuproj" signedIn={true} />);
    expect(q("collab-version-restore")).not.toBeNull();
    expect(q("collab-version-label")).toBeNull();
    expect(host.querySelector("[aria-label^='Remove the name']")).toBeNull();
  });
});
