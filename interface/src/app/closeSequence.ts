// Closing the window. Once the page listens for the close request the shell
// no longer closes by itself, so every path here must end in destroying the
// window: pending saves, and stopping a running audiobook or video export (so
// no half-written file stays), get at most 3 s together, the local backup on
// close 15 s and the cloud backup 25 s, and failures or time-outs are ignored.
// Keys typed just before the request may still be on their way to the page (the
// web view hands them over one at a time, and on a busy machine a backlog forms),
// so the shell says how many keys it handed to the view and the saves wait until
// the page has seen that many, at most `INPUT_QUIET.keysAtMost`, then for the
// keys to be still a moment. Without a count they wait for the keys to be still,
// within the same 3 s.
import { inShell } from "../bridge/ipc";
import { getBackupState, runBackupAll, type BackupPrefs } from "../bridge/commands";
import { backupQuietly, cloudBackupDue, useBackups, whenBackupIdle } from "../stores/backups";
import { flushPendingSaves, registerPendingSave } from "../shared/pendingSaves";
import { stopRunningExports } from "../shared/runningExports";
import { register } from "../shared/automation";
import { setTestSaveDelay } from "../shared/saver";

export const CLOSE_LIMITS = {
  saves: 3000,
  hide: 1000,
  local: 15_000,
  cloud: 25_000,
};

const TIMED_OUT = Symbol("timed out");

/**
 * How long the keys must have been still before the text is taken and the longest
 * wait for that; with the shell's count, the longest wait for the keys it sent and
 * the stillness after the last of them.
 */
export const INPUT_QUIET = { still: 400, atMost: 2000, keysAtMost: 10_000, afterKeys: 50, stalled: 3000 };

let lastInput = Number.NEGATIVE_INFINITY;
let keyWaiters: (() => void)[] = [];
const noteInput = (e: Event) => {
  lastInput = performance.now();
  if (e.type === "keydown") {
    const ws = keyWaiters;
    keyWaiters = [];
    for (const w of ws) w();
  }
};
const INPUT_EVENTS = ["keydown", "beforeinput", "input", "compositionend"] as const;

/** Keys the page has seen since it started, as the shell's bridge counts them from the document's start. */
function pageKeysSeen(): number | undefined {
  const bridge = window.__VERNACO_IPC__;
  const n: unknown = typeof bridge?.keysSeen === "function" ? bridge.keysSeen() : undefined;
  return typeof n === "number" ? n : undefined;
}

const pause = (ms: number) => new Promise((r) => setTimeout(r, Math.max(0, ms)));

/** Resolves once no key or typed text has arrived for `still` ms, or when `end` is reached. */
async function stillUntil(still: number, end: number): Promise<void> {
  for (;;) {
    const wait = Math.min(lastInput + still, end) - performance.now();
    if (wait <= 0) return;
    await pause(wait);
  }
}

/**
 * Resolves once the text typed before the close request has reached the page.
 * `keysSent` is how many key presses the shell handed to the view since the page
 * was committed (the bridge counts the page's from its start): then until the page
 * has seen them all, at most `keysAtMost` (or until none has come for `stalled`),
 * and a short stillness for the last to be taken in. Without a count on either
 * side, once no key or typed text has arrived for `still` ms, or after `atMost`.
 */
export async function inputSettled(keysSent?: number): Promise<void> {
  const start = performance.now();
  if (keysSent === undefined || pageKeysSeen() === undefined) return stillUntil(INPUT_QUIET.still, start + INPUT_QUIET.atMost);
  const end = start + INPUT_QUIET.keysAtMost;
  while ((pageKeysSeen() ?? keysSent) < keysSent) {
    // Keys that stopped arriving altogether are not coming: a count the page
    // can never reach costs a moment, not the whole limit.
    const left = Math.min(end, Math.max(start, lastInput) + INPUT_QUIET.stalled) - performance.now();
    if (left <= 0) return;
    await new Promise<void>((resolve) => {
      const t = setTimeout(resolve, left);
      keyWaiters.push(() => {
        clearTimeout(t);
        resolve();
      });
    });
  }
  return stillUntil(INPUT_QUIET.afterKeys, Math.min(end, performance.now() + INPUT_QUIET.still));
}

/** Notes when keys and typed text arrive; returns the function that stops it. */
export function watchInput(): () => void {
  for (const t of INPUT_EVENTS) window.addEventListener(t, noteInput, true);
  return () => {
    for (const t of INPUT_EVENTS) window.removeEventListener(t, noteInput, true);
  };
}

/** The shell's count of keys handed to the view, from a close request's payload. */
export function keysSentOf(payload: unknown): number | undefined {
  const k = payload && typeof payload === "object" ? (payload as { keys?: unknown }).keys : undefined;
  return typeof k === "number" && Number.isFinite(k) && k >= 0 ? k : undefined;
}

/** Waits for `p` at most `ms`; a rejection or a time-out gives TIMED_OUT. */
function within<T>(p: Promise<T> | (() => Promise<T>), ms: number): Promise<T | typeof TIMED_OUT> {
  return new Promise((resolve) => {
    const t = setTimeout(() => resolve(TIMED_OUT), ms);
    let started: Promise<T>;
    try {
      started = typeof p === "function" ? p() : p;
    } catch {
      started = Promise.reject();
    }
    started.then(
      (v) => {
        clearTimeout(t);
        resolve(v);
      },
      () => {
        clearTimeout(t);
        resolve(TIMED_OUT);
      },
    );
  });
}

export interface ClosingWindow {
  hide(): Promise<unknown>;
  destroy(): Promise<unknown>;
}

let closing = false;

/**
 * The preferences as the back end has them now (another copy of the program
 * may have changed them); when it does not answer in time, the ones this
 * interface last read.
 */
async function closePrefs(): Promise<BackupPrefs | null> {
  const s = await within(getBackupState, CLOSE_LIMITS.saves);
  const store = useBackups.getState();
  if (s !== TIMED_OUT && s && typeof s === "object" && s.prefs && typeof s.prefs === "object") return { ...store.state.prefs, ...s.prefs };
  return store.loaded ? store.state.prefs : null;
}

/** The local backup on close; a run already going is waited for instead of refused. */
async function localBackup(): Promise<void> {
  await whenBackupIdle();
  await runBackupAll(true);
}

export async function closeSequence(w: ClosingWindow, keysSent?: number): Promise<void> {
  if (closing) return;
  closing = true;
  try {
    // Saving does not touch the backup preferences, so both share the 3 s. Keys
    // the shell says are still on their way lengthen the saves' share only by
    // the time they take to arrive (inputSettled bounds that itself): once the
    // page has them the saves get their 3 s, so a save that never ends costs
    // those 3 s and not the keys' limit as well.
    const saves =
      keysSent === undefined
        ? within(async () => {
            await inputSettled();
            return flushPendingSaves();
          }, CLOSE_LIMITS.saves)
        : inputSettled(keysSent).then(() => within(flushPendingSaves, CLOSE_LIMITS.saves));
    const [, , prefs] = await Promise.all([saves, within(stopRunningExports, CLOSE_LIMITS.saves), closePrefs()]);
    const localDue = !!prefs && prefs.onClose && !!prefs.destination;
    const cloudDue = !!prefs && prefs.onClose && cloudBackupDue(prefs);
    if (localDue || cloudDue) {
      await within(() => w.hide(), CLOSE_LIMITS.hide);
      if (localDue) await within(localBackup, CLOSE_LIMITS.local);
      if (cloudDue) await within(() => backupQuietly(prefs), CLOSE_LIMITS.cloud);
    }
  } catch (e) {
    // Nothing above may keep the window open.
    console.warn("close sequence:", e);
  }
  for (let attempt = 0; attempt < 2; attempt++) {
    try {
      await w.destroy();
      return;
    } catch (e) {
      console.warn("window destroy failed:", e);
      await new Promise((r) => setTimeout(r, 200));
    }
  }
  // The window is still there: a later close request starts over.
  closing = false;
}

let closeReady = false;

/** Hooks for real-window tests. */
function installTestHooks(): void {
  const hooks = {
    /** Registers a pending save that never finishes. */
    hangSave: () => {
      registerPendingSave(() => new Promise(() => {}));
      return true;
    },
    /** Changes wait this long before they are saved on their own (null: the usual pause). */
    saveDelay: (ms: number | null) => {
      setTestSaveDelay(ms);
      return true;
    },
    closing: () => closing,
    /** The close request is handled by the page (its listener is in place). */
    closeReady: () => closeReady,
  };
  register("test", () => hooks);
}

export function installCloseHandler(): () => void {
  if (!inShell()) return () => {};
  installTestHooks();
  const unwatch = watchInput();
  let stop: (() => Promise<void>) | null = null;
  let cancelled = false;
  void (async () => {
    try {
      const { appWindow } = await import("../bridge/window");
      const s = await appWindow.onCloseRequested((payload) => void closeSequence(appWindow, keysSentOf(payload)));
      if (cancelled) void s();
      else {
        stop = s;
        closeReady = true;
      }
    } catch (e) {
      console.warn("close handler:", e);
    }
  })();
  return () => {
    cancelled = true;
    closeReady = false;
    unwatch();
    void stop?.();
  };
}
