// Closing the window. Once the page listens for the close request the shell
// no longer closes by itself, so every path here must end in destroying the
// window: pending saves, and stopping a running audiobook or video export (so
// no half-written file stays), get at most 3 s together, the local backup on
// close 15 s and the cloud backup 25 s, and failures or time-outs are ignored.
// Keys typed just before the request may still be on their way to the page (the
// web view hands them over one at a time), so the saves wait until the keys have
// been still for a moment, within the same 3 s.
import { inShell } from "../bridge/ipc";
import { getBackupState, runBackupAll, type BackupPrefs } from "../bridge/commands";
import { backupQuietly, cloudBackupDue, useBackups, whenBackupIdle } from "../stores/backups";
import { flushPendingSaves, registerPendingSave } from "../shared/pendingSaves";
import { stopRunningExports } from "../shared/runningExports";

export const CLOSE_LIMITS = {
  saves: 3000,
  hide: 1000,
  local: 15_000,
  cloud: 25_000,
};

const TIMED_OUT = Symbol("timed out");

/** How long the keys must have been still before the text is taken, and the longest wait for that. */
export const INPUT_QUIET = { still: 400, atMost: 2000 };

let lastInput = Number.NEGATIVE_INFINITY;
const noteInput = () => {
  lastInput = performance.now();
};
const INPUT_EVENTS = ["keydown", "beforeinput", "input", "compositionend"] as const;

/** Resolves once no key or typed text has arrived for `INPUT_QUIET.still` ms, or after `atMost`. */
export async function inputSettled(): Promise<void> {
  const end = performance.now() + INPUT_QUIET.atMost;
  for (;;) {
    const now = performance.now();
    const wait = Math.min(lastInput + INPUT_QUIET.still, end) - now;
    if (wait <= 0) return;
    await new Promise((r) => setTimeout(r, wait));
  }
}

/** Notes when keys and typed text arrive; returns the function that stops it. */
export function watchInput(): () => void {
  for (const t of INPUT_EVENTS) window.addEventListener(t, noteInput, true);
  return () => {
    for (const t of INPUT_EVENTS) window.removeEventListener(t, noteInput, true);
  };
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

/** Whether a close is under way (a second close request meanwhile is ignored). */
export function isClosing(): boolean {
  return closing;
}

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

export async function closeSequence(w: ClosingWindow): Promise<void> {
  if (closing) return;
  closing = true;
  try {
    // Saving does not touch the backup preferences, so both share the 3 s.
    const saves = async () => {
      await inputSettled();
      return flushPendingSaves();
    };
    const [, , prefs] = await Promise.all([within(saves, CLOSE_LIMITS.saves), within(stopRunningExports, CLOSE_LIMITS.saves), closePrefs()]);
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

/** Hooks for real-window tests, present only while a test driver controls the web view. */
function installTestHooks(): void {
  if (typeof navigator === "undefined" || navigator.webdriver !== true) return;
  const w = window as unknown as { __vernacoTest?: Record<string, unknown> };
  w.__vernacoTest = {
    ...(w.__vernacoTest ?? {}),
    /** Registers a pending save that never finishes. */
    hangSave: () => {
      registerPendingSave(() => new Promise(() => {}));
      return true;
    },
    closing: () => closing,
    /** The close request is handled by the page (its listener is in place). */
    closeReady: () => closeReady,
  };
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
      const s = await appWindow.onCloseRequested(() => void closeSequence(appWindow));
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
