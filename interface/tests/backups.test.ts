// The backup store, its timers, the cloud backups they start, and the close
// sequence, against the fake shell and fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { failReply, installFakeShell, jsonReply, removeFakeShell, type Handler, type Received } from "./fakeShell";
import type { BackupPrefs } from "../src/bridge/commands";

type Backups = typeof import("../src/stores/backups");
type Notices = typeof import("../src/stores/notices");

let backups: Backups;
let notices: Notices;
let received: Received[];

// A fresh copy of every module per test: the close sequence and the cloud
// notices keep state for the whole run of the program.
async function fresh(handler: Handler) {
  vi.resetModules();
  received = installFakeShell(handler).received;
  backups = await import("../src/stores/backups");
  notices = await import("../src/stores/notices");
}

const hang = () => new Promise<Response>(() => {});
const cmds = () => received.map((r) => r.cmd);
const shown = () => notices.useNotices.getState().notices.map((n) => [n.kind, n.title, n.body]);

function prefsWith(p: Partial<BackupPrefs>): BackupPrefs {
  return { destination: null, excludedBooks: [], keep: 10, includeHistory: true, onClose: true, intervalMinutes: 30, cloudAuto: false, ...p };
}

/** A shell that keeps the backup state and answers with the given replies per command. */
function shellWith(prefs: BackupPrefs, replies: Record<string, (r: Received) => Response | Promise<Response>> = {}): Handler {
  return (r) => {
    if (replies[r.cmd]) return replies[r.cmd](r);
    if (r.cmd === "get_backup_state") return jsonReply({ prefs, lastRuns: {} });
    if (r.cmd === "run_backup_all") return jsonReply([]);
    return jsonReply(null);
  };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  notices?.useNotices.getState().clear();
  removeFakeShell();
  vi.useRealTimers();
});

describe("backup store", () => {
  const ok = (title: string) => ({ folderName: `${title}.tamsuproj`, bookId: title, title, at: "2026-06-10T12:00:00+02:00", error: null });
  const bad = (title: string, error: string) => ({ ...ok(title), error });

  it.each([
    ["nothing to do", [], false, [["info", "Nothing new to back up", "Your books haven't changed since the last backup."]]],
    ["one book", [ok("Dune")], false, [["success", "Book backed up", '"Dune" is safe in your backup folder.']]],
    ["several books", [ok("A"), ok("B"), ok("C")], false, [["success", "3 books backed up", "They are safe in your backup folder."]]],
    ["one failure, untitled", [bad("", "The backup folder can't be found. Is the drive connected?")], false, [
      ["error", 'Couldn\'t back up "Untitled"', "The backup folder can't be found. Is the drive connected?"],
    ]],
    ["failures and a success", [bad("A", "first"), bad("B", "second"), ok("C")], false, [
      ["error", "Couldn't back up 2 books", "first"],
      ["success", "Book backed up", '"C" is safe in your backup folder.'],
    ]],
    ["quiet success", [ok("A")], true, []],
    ["quiet nothing", [], true, []],
    ["quiet failure still says so", [bad("A", "disk full")], true, [["error", 'Couldn\'t back up "A"', "disk full"]]],
    ["a file left out, even when quiet", [{ ...ok("A"), leftOut: ["research/busy.bin"] }], true, [
      ["warning", '"A" was backed up without one file', "These kept changing while the backup read them, so they were left out: research/busy.bin. Back up again once nothing is writing to them."],
    ]],
  ])("reports %s", async (_, results, quiet, expected) => {
    await fresh(shellWith(prefsWith({ destination: "/b" }), { run_backup_all: () => jsonReply(results) }));
    await backups.useBackups.getState().load();
    const out = await backups.useBackups.getState().runAll(false, quiet);
    expect(out).toEqual(results);
    expect(shown()).toEqual(expected);
    expect(backups.useBackups.getState().running).toBe(false);
    // The state is read again after the run.
    expect(cmds()).toEqual(["get_backup_state", "run_backup_all", "get_backup_state"]);
    expect(received[1].json).toEqual({ onlyIfChanged: false });
  });

  it("shows a failing call, yields nothing and clears running", async () => {
    await fresh(shellWith(prefsWith({ destination: "/b" }), { run_backup_all: () => failReply("Permission denied (os error 13)") }));
    await backups.useBackups.getState().load();
    expect(await backups.useBackups.getState().runAll(true, true)).toEqual([]);
    expect(shown()).toEqual([["error", "Couldn't back up", "Permission denied (os error 13)"]]);
    expect(backups.useBackups.getState().running).toBe(false);
  });

  it("does nothing without a destination or while a run is going", async () => {
    let finish: (r: Response) => void = () => {};
    await fresh(shellWith(prefsWith({ destination: null }), { run_backup_all: () => new Promise((r) => (finish = r)) }));
    const store = backups.useBackups.getState;
    await store().load();
    expect(await store().runAll(false, false)).toEqual([]);
    expect(cmds()).not.toContain("run_backup_all");

    await store().setPrefs({ destination: "/b" });
    const first = store().runAll(false, true);
    expect(store().running).toBe(true);
    expect(await store().runAll(false, false)).toEqual([]);
    await store().runOne("x.tamsuproj", "X");
    await vi.advanceTimersByTimeAsync(0);
    expect(cmds().filter((c) => c.startsWith("run_backup"))).toEqual(["run_backup_all"]);
    finish(jsonReply([]));
    await first;
    expect(store().running).toBe(false);
  });

  it.each([
    ["success", () => jsonReply(ok("Dune")), ["success", "Book backed up", '"Dune" is safe in your backup folder.']],
    ["failure", () => failReply("A backup is already running."), ["error", 'Couldn\'t back up "Dune"', "A backup is already running."]],
    ["files left out", () => jsonReply({ ...ok("Dune"), leftOut: ["a.bin", "b.bin"] }), [
      "warning", '"Dune" was backed up without 2 files', "These kept changing while the backup read them, so they were left out: a.bin, b.bin. Back up again once nothing is writing to them.",
    ]],
  ])("backs up one book: %s", async (_, reply, notice) => {
    await fresh(shellWith(prefsWith({ destination: "/b" }), { run_backup: reply }));
    await backups.runOne("Dune.tamsuproj", "Dune");
    expect(received.find((r) => r.cmd === "run_backup")?.json).toEqual({ folderName: "Dune.tamsuproj" });
    expect(shown()).toEqual([notice]);
    expect(backups.useBackups.getState().running).toBe(false);
  });

  it("saves the whole preferences record and keeps a change made while the state was being read", async () => {
    let answer: (r: Response) => void = () => {};
    const stored = prefsWith({ destination: "/old" });
    await fresh(shellWith(stored, { get_backup_state: () => new Promise((r) => (answer = r)), set_backup_prefs: () => jsonReply(null) }));
    const store = backups.useBackups.getState;
    const loading = store().load();
    await store().setPrefs({ keep: 20 });
    answer(jsonReply({ prefs: stored, lastRuns: { b1: { ok: true, at: "2026-06-10T12:00:00+00:00", error: null } } }));
    await loading;
    expect(received.find((r) => r.cmd === "set_backup_prefs")?.json).toEqual({ prefs: { ...backups.DEFAULT_BACKUP_PREFS, keep: 20 } });
    expect(store().state.prefs.keep).toBe(20);
    expect(store().state.lastRuns.b1.ok).toBe(true);
  });

  it("reports a failed save of the settings and counts a failed read as loaded with the defaults", async () => {
    await fresh(shellWith(prefsWith({}), { get_backup_state: () => failReply("bad"), set_backup_prefs: () => failReply("No space left on device (os error 28)") }));
    const store = backups.useBackups.getState;
    await store().load();
    expect([store().loaded, store().state.prefs]).toEqual([true, backups.DEFAULT_BACKUP_PREFS]);
    await store().setPrefs({ onClose: false });
    expect(store().state.prefs.onClose).toBe(false);
    expect(shown()).toEqual([["error", "Couldn't save your backup settings", "No space left on device (os error 28)"]]);
  });
});

describe("backup timers", () => {
  const minutes = (m: number) => m * 60_000;

  it.each([
    ["no destination and no cloud: no backup command ever", prefsWith({ destination: null, cloudAuto: false, intervalMinutes: 15 }), [] as number[]],
    ["interval 0: only the run 45 s after start", prefsWith({ destination: "/b", intervalMinutes: 0 }), [45_000]],
    ["every hour, checked each minute", prefsWith({ destination: "/b", intervalMinutes: 60 }), [45_000, minutes(61), minutes(121)]],
  ])("%s", async (_, prefs, expectedAt) => {
    const at: number[] = [];
    const start = Date.now();
    await fresh(
      shellWith(prefs, {
        run_backup_all: (r) => {
          at.push(Date.now() - start);
          expect(r.json).toEqual({ onlyIfChanged: true });
          return jsonReply([]);
        },
      }),
    );
    const stop = backups.installBackupTimers();
    await vi.advanceTimersByTimeAsync(minutes(180));
    stop();
    expect(at).toEqual(expectedAt);
    if (expectedAt.length === 0) expect(new Set(cmds())).toEqual(new Set(["get_backup_state"]));
    // Quiet runs: nothing to show.
    expect(shown()).toEqual([]);
  });

  it("stops with the interface", async () => {
    await fresh(shellWith(prefsWith({ destination: "/b", intervalMinutes: 15 })));
    const stop = backups.installBackupTimers();
    await vi.advanceTimersByTimeAsync(44_999);
    stop();
    await vi.advanceTimersByTimeAsync(minutes(60));
    expect(cmds()).toEqual(["get_backup_state"]);
  });

  it.each([
    ["no remembered session: asks and stops there", false, false, ["cloud_remembered"]],
    ["remembered but signed out", true, false, ["cloud_remembered", "cloud_status"]],
    ["signed in: changed books go to the cloud", true, true, ["cloud_remembered", "cloud_status", "cloud_backup_all"]],
  ])("cloud automatic backup, %s", async (_, remembered, signedIn, expected) => {
    await fresh(
      shellWith(prefsWith({ destination: null, cloudAuto: true, intervalMinutes: 0 }), {
        cloud_remembered: () => jsonReply(remembered),
        cloud_status: () => jsonReply({ reachable: true, signedIn }),
        cloud_backup_all: () => jsonReply([{ ok: true, folderName: "a.tamsuproj" }]),
      }),
    );
    const stop = backups.installBackupTimers();
    await vi.advanceTimersByTimeAsync(minutes(30));
    stop();
    expect(cmds().filter((c) => c !== "get_backup_state")).toEqual(expected);
    const all = received.find((r) => r.cmd === "cloud_backup_all");
    if (all) expect(all.json).toEqual({ onlyIfChanged: true });
  });

  it("says each cloud problem once per run of the program, and never 'offline'", async () => {
    const failures = [
      jsonReply([{ ok: false, folderName: "a", error: { code: "error", message: "Too big" } }, { ok: true, folderName: "b" }]),
      jsonReply([{ ok: false, folderName: "a", error: { code: "error", message: "Too big again" } }]),
      failReply({ code: "offline", message: "No connection" }),
      failReply({ code: "over_quota", message: "Your cloud space is full." }),
      failReply({ code: "over_quota", message: "Your cloud space is full." }),
      failReply("plain text failure"),
    ];
    await fresh(
      shellWith(prefsWith({ cloudAuto: true }), {
        cloud_remembered: () => jsonReply(true),
        cloud_status: () => jsonReply({ signedIn: true }),
        cloud_backup_all: () => failures.shift()!,
      }),
    );
    await backups.useBackups.getState().load();
    const reloads = vi.fn(async () => {});
    const link = backups.cloudLink();
    backups.setCloudLink({ ...link, reloadBooks: reloads });
    for (let i = 0; i < 6; i++) await backups.autoBackup();
    expect(shown()).toEqual([
      ["warning", "A book couldn't be backed up to Vernaco Cloud", "Too big"],
      ["error", "Automatic cloud backup stopped", "Your cloud space is full."],
      ["error", "Automatic cloud backup stopped", "plain text failure"],
    ]);
    expect(reloads).toHaveBeenCalledTimes(1);
    expect(backups.cloudLink().busy()).toBe(false);
  });

  it("skips the cloud while another cloud operation runs", async () => {
    await fresh(shellWith(prefsWith({ cloudAuto: true }), { cloud_remembered: () => jsonReply(true) }));
    await backups.useBackups.getState().load();
    expect(backups.cloudLink().begin()).toBe(true);
    await backups.autoBackup();
    expect(cmds()).toEqual(["get_backup_state"]);
  });
});

describe("close sequence", () => {
  type Close = typeof import("../src/app/closeSequence");
  type Saves = typeof import("../src/shared/pendingSaves");

  /** A window that records when it was hidden and destroyed, in ms after the close request. */
  function fakeWindow(start: number, log: string[], times: Record<string, number>, failDestroys = 0) {
    return {
      hide: async () => {
        log.push("hide");
        times.hide = Date.now() - start;
      },
      destroy: async () => {
        log.push("destroy");
        if (failDestroys-- > 0) throw "not yet";
        times.destroy = Date.now() - start;
      },
    };
  }

  async function closeWith(
    prefs: BackupPrefs,
    opts: {
      hangSave?: boolean;
      local?: () => Promise<Response>;
      cloud?: () => Promise<Response>;
      /** The back end's answer once the interface has read its state at start. */
      later?: () => Promise<Response>;
      signedIn?: boolean;
      failDestroys?: number;
      /** The shell's count of keys handed to the view, as its close request gives it. */
      keysSent?: number;
      /** A running export's stop, registered before the close. */
      stop?: (log: string[]) => unknown;
    } = {},
  ) {
    const log: string[] = [];
    let reads = 0;
    await fresh(
      shellWith(prefs, {
        get_backup_state: () => (reads++ > 0 && opts.later ? opts.later() : jsonReply({ prefs, lastRuns: {} })),
        run_backup_all: () => {
          log.push("run_backup_all");
          return (opts.local ?? (() => Promise.resolve(jsonReply([]))))();
        },
        cloud_backup_all: () => {
          log.push("cloud_backup_all");
          return (opts.cloud ?? (() => Promise.resolve(jsonReply([]))))();
        },
      }),
    );
    const close: Close = await import("../src/app/closeSequence");
    const saves: Saves = await import("../src/shared/pendingSaves");
    await backups.useBackups.getState().load();
    if (opts.signedIn) {
      const own = backups.cloudLink();
      backups.setCloudLink({ ...own, signedIn: () => true });
    }
    if (opts.hangSave) saves.registerPendingSave(() => new Promise(() => {}));
    saves.registerPendingSave(() => log.push("flush"));
    const stop = opts.stop;
    if (stop) (await import("../src/shared/runningExports")).registerRunningExport(() => stop(log));
    const times: Record<string, number> = {};
    const start = Date.now();
    const done = close.closeSequence(fakeWindow(start, log, times, opts.failDestroys), opts.keysSent);
    return { log, times, done, close };
  }

  it.each([
    ["without the shell's count of keys", undefined],
    ["with the shell's count, every key already seen", 0],
  ])("a hanging save still destroys the window after 3 s, %s", async (_, keysSent) => {
    const { log, times, done } = await closeWith(prefsWith({ onClose: true, destination: null }), { hangSave: true, keysSent });
    await vi.advanceTimersByTimeAsync(2999);
    expect(log).toEqual(["flush"]);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(log).toEqual(["flush", "destroy"]);
    expect(times.destroy).toBe(3000);
  });

  it.each([
    ["local backup due: hide first, then the backup", prefsWith({ onClose: true, destination: "/b" }), {}, ["flush", "hide", "run_backup_all", "destroy"], 0],
    ["on close off: no hide, no backup", prefsWith({ onClose: false, destination: "/b", cloudAuto: true }), { signedIn: true }, ["flush", "destroy"], 0],
    ["no destination, cloud off", prefsWith({ onClose: true, destination: null }), {}, ["flush", "destroy"], 0],
    ["hanging local backup waits 15 s", prefsWith({ onClose: true, destination: "/b" }), { local: hang }, ["flush", "hide", "run_backup_all", "destroy"], 15_000],
    [
      "cloud due when signed in, after the local one",
      prefsWith({ onClose: true, destination: "/b", cloudAuto: true }),
      { signedIn: true },
      ["flush", "hide", "run_backup_all", "cloud_backup_all", "destroy"],
      0,
    ],
    ["cloud on but signed out", prefsWith({ onClose: true, cloudAuto: true }), {}, ["flush", "destroy"], 0],
    [
      "everything hangs: at most 3 + 15 + 25 s",
      prefsWith({ onClose: true, destination: "/b", cloudAuto: true }),
      { hangSave: true, local: hang, cloud: hang, signedIn: true },
      ["flush", "hide", "run_backup_all", "cloud_backup_all", "destroy"],
      43_000,
    ],
    [
      "the back end does not answer: the preferences read at start",
      prefsWith({ onClose: true, destination: "/b" }),
      { later: hang },
      ["flush", "hide", "run_backup_all", "destroy"],
      3000,
    ],
    [
      "preferences changed by another copy of the program",
      prefsWith({ onClose: false }),
      { later: async () => jsonReply({ prefs: prefsWith({ onClose: true, destination: "/elsewhere" }), lastRuns: {} }) },
      ["flush", "hide", "run_backup_all", "destroy"],
      0,
    ],
    ["failing backups are ignored", prefsWith({ onClose: true, destination: "/b" }), { local: async () => failReply("boom") }, ["flush", "hide", "run_backup_all", "destroy"], 0],
  ])("%s", async (_, prefs, opts, expected, destroyAt) => {
    const { log, times, done } = await closeWith(prefs, opts);
    await vi.advanceTimersByTimeAsync(60_000);
    await done;
    expect(log).toEqual(expected);
    expect(times.destroy).toBe(destroyAt);
    if (expected.includes("hide")) expect(times.hide).toBeLessThanOrEqual(destroyAt >= 3000 ? 3000 : 0);
    expect(shown()).toEqual([]);
  });

  it.each([
    ["a running export is stopped before the window goes", false, ["stop", "flush", "destroy"], 0],
    ["an export that does not stop still lets the window go after 3 s", true, ["stop", "flush", "destroy"], 3000],
  ])("%s", async (_, hangs, expected, destroyAt) => {
    const stop = (log: string[]) => {
      log.push("stop");
      return hangs ? new Promise(() => {}) : undefined;
    };
    const { log, times, done } = await closeWith(prefsWith({ onClose: true, destination: null }), { stop });
    await vi.advanceTimersByTimeAsync(60_000);
    await done;
    expect(log).toEqual(expected);
    expect(times.destroy).toBe(destroyAt);
  });

  it("waits for a timer's backup run that is going instead of being refused", async () => {
    let finish: (r: Response) => void = () => {};
    const log: string[] = [];
    await fresh(
      shellWith(prefsWith({ onClose: true, destination: "/b" }), {
        run_backup_all: (r) => {
          log.push(`run_backup_all ${JSON.stringify(r.json)}`);
          return log.length === 1 ? new Promise((res) => (finish = res)) : jsonReply([]);
        },
      }),
    );
    const close: Close = await import("../src/app/closeSequence");
    await backups.useBackups.getState().load();
    const timerRun = backups.useBackups.getState().runAll(true, true);
    const w = { hide: async () => void log.push("hide"), destroy: async () => void log.push("destroy") };
    const done = close.closeSequence(w);
    await vi.advanceTimersByTimeAsync(5000);
    expect(log).toEqual(['run_backup_all {"onlyIfChanged":true}', "hide"]);
    finish(jsonReply([]));
    await timerRun;
    await done;
    expect(log).toEqual(['run_backup_all {"onlyIfChanged":true}', "hide", 'run_backup_all {"onlyIfChanged":true}', "destroy"]);
  });

  it("ignores a second close request and tries a failed destroy again", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { log, done, close } = await closeWith(prefsWith({ onClose: false }), { failDestroys: 1 });
    const second = close.closeSequence({ hide: async () => log.push("hide 2"), destroy: async () => log.push("destroy 2") });
    await vi.advanceTimersByTimeAsync(1000);
    await Promise.all([done, second]);
    expect(log).toEqual(["flush", "destroy", "destroy"]);
    expect(warn).toHaveBeenCalledTimes(1);
    warn.mockRestore();
  });
});
