// Closing the window: the default close is cancelled by the shell once we listen;
// we flush pending saves (at most 3 s), run the backups that are due, then destroy.
import { inShell } from "../bridge/ipc";
import { getBackupState, runBackupAll } from "../bridge/commands";
import { flushPendingSaves } from "./pendingSaves";

function within<T>(p: Promise<T>, ms: number): Promise<T | undefined> {
  return new Promise((resolve) => {
    const t = setTimeout(() => resolve(undefined), ms);
    p.then(
      (v) => {
        clearTimeout(t);
        resolve(v);
      },
      () => {
        clearTimeout(t);
        resolve(undefined);
      },
    );
  });
}

/** Optional cloud backup on close, installed by the cloud feature. */
let cloudBackupOnClose: (() => Promise<boolean>) | null = null;
export function setCloudBackupOnClose(fn: (() => Promise<boolean>) | null) {
  cloudBackupOnClose = fn;
}

let closing = false;

export async function closeSequence(w: { hide(): Promise<unknown>; destroy(): Promise<unknown> }): Promise<void> {
  if (closing) return;
  closing = true;
  try {
    await within(flushPendingSaves(), 3000);
    const state = await within(getBackupState(), 3000);
    const prefs = state?.prefs;
    const localDue = !!prefs && prefs.onClose && !!prefs.destination;
    const cloudDue = !!prefs && prefs.onClose && prefs.cloudAuto && cloudBackupOnClose !== null;
    if (localDue || cloudDue) {
      await within(w.hide(), 2000);
      if (localDue) await within(runBackupAll(true), 15_000);
      if (cloudDue && cloudBackupOnClose) await within(cloudBackupOnClose(), 25_000);
    }
  } finally {
    try {
      await w.destroy();
    } catch (e) {
      console.warn("window destroy failed:", e);
      closing = false;
    }
  }
}

export function installCloseHandler(): () => void {
  if (!inShell()) return () => {};
  let stop: (() => Promise<void>) | null = null;
  let cancelled = false;
  void (async () => {
    try {
      const { appWindow } = await import("../bridge/window");
      const s = await appWindow.onCloseRequested(() => void closeSequence(appWindow));
      if (cancelled) void s();
      else stop = s;
    } catch (e) {
      console.warn("close handler:", e);
    }
  })();
  return () => {
    cancelled = true;
    void stop?.();
  };
}
