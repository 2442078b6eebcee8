// The open book when it is shared online: its sharing info, presence (who works where, whether
// others moved on) and the background sync with its timers. One book at a time: opening a book
// attaches it, leaving detaches it and stops every timer.
import { create } from "zustand";
import { toCloudError, type CloudError } from "../../bridge/cloud";
import { flushPendingSaves } from "../../shared/pendingSaves";
import { bookFor } from "../../stores/book";
import { notify } from "../../stores/notices";
import { readAuthorName } from "../../stores/prefs";
import { collab, type CollabInfo } from "../../bridge/commands";
import {
  BEHIND_IDLE_MS,
  changedLocally,
  failureNotice,
  FIRST_SYNC_MS,
  mayQuietSync,
  PRESENCE_MS,
  readLocks,
  readReport,
  reportNotices,
  SYNC_EVERY_MS,
  SYNC_IDLE_MS,
  type Notice,
  type SceneLock,
} from "./syncRules";
import type { SyncReport } from "../../bridge/collaboration";

export interface SharedBookState {
  folder: string | null;
  info: CollabInfo | null;
  behind: boolean;
  locks: SceneLock[];
  syncing: boolean;
  /** The running sync was started because others moved on. */
  gettingChanges: boolean;
  lastSyncedAt: number | null;
  /** Bumped whenever others' changes were written into the book. */
  changes: number;
}

const IDLE: SharedBookState = {
  folder: null,
  info: null,
  behind: false,
  locks: [],
  syncing: false,
  gettingChanges: false,
  lastSyncedAt: null,
  changes: 0,
};

export const useSharedBook = create<SharedBookState>(() => ({ ...IDLE }));

/** What the screen showing the book lends the session. */
export interface SharedBookHost {
  /** Reads the open book again from disk (others' changes arrived). */
  reload(): Promise<void>;
  /** The scene the author looks at, for presence. */
  sceneId(): string | null;
}

function show(n: Notice) {
  notify[n.kind](n.title, n.body);
}

// A quiet sync that failed says so once per book and run of the program.
const quietFailureSaid = new Set<string>();

const NOT_SAVED = "Your latest changes could not be saved first, so the book was not synced. It is tried again later.";

/** Who else listens for a finished sync (the share panel's line). */
type SyncListener = (folder: string) => void;
const syncListeners = new Set<SyncListener>();
export function onSynced(fn: SyncListener): () => void {
  syncListeners.add(fn);
  return () => syncListeners.delete(fn);
}

/**
 * One sync of a book: pending saves first (never a sync over words not yet on disk), then the
 * back end's sync and what its report says. Resolves with the report, or null when it failed.
 */
export async function runSync(
  folder: string,
  quiet: boolean,
  afterPull?: () => Promise<void>,
  hold?: (request: Promise<unknown>) => () => void,
): Promise<SyncReport | null> {
  const failures = await flushPendingSaves();
  if (failures.length > 0) {
    if (!quiet) notify.error("Couldn't sync this book", NOT_SAVED);
    return null;
  }
  const request = collab.sync(folder, quiet);
  // Until the book is read again, its own changes are laid over what the sync wrote.
  const release = hold?.(request) ?? (() => {});
  let report: SyncReport;
  try {
    report = readReport(await request);
  } catch (e) {
    release();
    const err: CloudError = toCloudError(e);
    const n = failureNotice(err, quiet, quietFailureSaid.has(folder));
    if (n) {
      show(n);
      if (quiet && err.code !== "share_ended") quietFailureSaid.add(folder);
    }
    for (const fn of syncListeners) fn(folder);
    throw err;
  }
  try {
    if (changedLocally(report) && afterPull) await afterPull().catch(() => undefined);
  } finally {
    release();
  }
  for (const n of reportNotices(report, !quiet)) show(n);
  for (const fn of syncListeners) fn(folder);
  return report;
}

let session: Session | null = null;

class Session {
  private timers: ReturnType<typeof setTimeout>[] = [];
  private intervals: ReturnType<typeof setInterval>[] = [];
  private lastEditAt = 0;
  private stopped = false;

  constructor(
    readonly folder: string,
    private host: SharedBookHost,
    private onRemoved: () => void,
  ) {}

  private live(): boolean {
    return !this.stopped && session === this;
  }

  private set(p: Partial<SharedBookState>) {
    if (this.live()) useSharedBook.setState(p);
  }

  async start(): Promise<void> {
    useSharedBook.setState({ ...IDLE, folder: this.folder, changes: useSharedBook.getState().changes });
    await this.refreshInfo();
  }

  /** Reads the sharing info; timers run only while the book is shared online. */
  async refreshInfo(): Promise<void> {
    let info: CollabInfo;
    try {
      info = await collab.info(this.folder);
    } catch {
      return;
    }
    if (!this.live()) return;
    const prev = useSharedBook.getState().lastSyncedAt;
    this.set({ info, lastSyncedAt: typeof info.lastSyncedAt === "number" && info.lastSyncedAt > 0 ? info.lastSyncedAt : prev });
    const online = info.shared && info.mode === "cloud";
    if (online && this.intervals.length === 0) this.startTimers();
    else if (!online) this.stopTimers();
  }

  private startTimers() {
    void this.presence();
    this.intervals.push(setInterval(() => void this.presence(), PRESENCE_MS));
    this.timers.push(setTimeout(() => void this.sync(true), FIRST_SYNC_MS));
    this.intervals.push(
      setInterval(() => {
        if (mayQuietSync({ syncing: useSharedBook.getState().syncing, lastEditAt: this.lastEditAt, now: Date.now(), idleMs: SYNC_IDLE_MS }))
          void this.sync(true);
      }, SYNC_EVERY_MS),
    );
  }

  private stopTimers() {
    this.timers.forEach(clearTimeout);
    this.intervals.forEach(clearInterval);
    this.timers = [];
    this.intervals = [];
  }

  stop() {
    this.stopped = true;
    this.stopTimers();
  }

  private afterRunning(): Promise<void> {
    return new Promise((resolve) => {
      const stop = useSharedBook.subscribe((st) => {
        if (st.syncing && this.live()) return;
        stop();
        resolve();
      });
    });
  }

  async reloadHost(): Promise<void> {
    if (!this.live()) return;
    await this.host.reload().catch(() => undefined);
    this.set({ changes: useSharedBook.getState().changes + 1 });
  }

  noteEdit() {
    this.lastEditAt = Date.now();
  }

  async presence(): Promise<void> {
    let reply: { behind?: unknown; locks?: unknown };
    try {
      reply = await collab.presence(this.folder, this.host.sceneId(), readAuthorName());
    } catch (e) {
      if (toCloudError(e).code === "not_shared" && this.live()) this.onRemoved();
      return;
    }
    if (!this.live()) return;
    const behind = reply?.behind === true;
    this.set({ behind, locks: readLocks(reply?.locks) });
    if (behind && mayQuietSync({ syncing: useSharedBook.getState().syncing, lastEditAt: this.lastEditAt, now: Date.now(), idleMs: BEHIND_IDLE_MS }))
      void this.sync(true, true);
  }

  /** A manual sync asked for while another ran: it follows that one. */
  private manualWaiting: Promise<SyncReport | null> | null = null;

  /** A sync of the open book; never two at once. */
  async sync(quiet: boolean, gettingChanges = false): Promise<SyncReport | null> {
    const s = useSharedBook.getState();
    if (!this.live() || s.info?.mode !== "cloud") return null;
    if (s.syncing) {
      if (quiet) return null;
      this.manualWaiting ??= this.afterRunning().then(() => {
        this.manualWaiting = null;
        return this.sync(false);
      });
      return this.manualWaiting;
    }
    this.set({ syncing: true, gettingChanges });
    try {
      const report = await runSync(
        this.folder,
        quiet,
        async () => {
          if (!this.live()) return;
          await this.host.reload();
          this.set({ changes: useSharedBook.getState().changes + 1 });
        },
        (request) => bookFor(this.folder).hold(request),
      );
      if (report) this.set({ lastSyncedAt: Date.now(), behind: false });
      return report;
    } catch {
      return null;
    } finally {
      this.set({ syncing: false, gettingChanges: false });
      await this.refreshInfo();
    }
  }
}

/**
 * The book opened in the workspace: reads whether it is shared and, when it is shared online,
 * starts presence and the background sync. `onRemoved` runs when the service no longer knows the
 * book (the removed-books check). Returns the function that detaches it.
 */
export function attachSharedBook(folder: string, host: SharedBookHost, onRemoved: () => void): () => void {
  session?.stop();
  const s = new Session(folder, host, onRemoved);
  session = s;
  void s.start();
  return () => {
    s.stop();
    if (session === s) {
      session = null;
      useSharedBook.setState({ ...IDLE, changes: useSharedBook.getState().changes });
    }
  };
}

/** Each change of the open book's text: background syncs wait for a pause in typing. */
export function noteSharedBookEdit(): void {
  session?.noteEdit();
}

/**
 * "Sync now": through the open book's session when it is that book (so syncs never overlap and
 * the editor reloads), else a sync of its own.
 */
export async function syncNow(folder: string): Promise<SyncReport | null> {
  if (session && session.folder === folder) return session.sync(false);
  try {
    return await runSync(folder, false);
  } catch {
    return null;
  }
}

/** Reads the open book's sharing info again (after sharing was turned on, a role changed...). */
export function refreshSharedBook(folder: string): Promise<void> {
  return session && session.folder === folder ? session.refreshInfo() : Promise.resolve();
}

/** A quiet sync in the background (after sharing was turned on or an invitation sent). */
export function quietSync(folder: string): void {
  if (session && session.folder === folder) void session.sync(true);
  else void runSync(folder, true).catch(() => undefined);
}

/** A sync ran outside the session (naming a version syncs first): the open book shows its outcome. */
export async function afterOutsideSync(folder: string): Promise<void> {
  if (!session || session.folder !== folder) return;
  await session.reloadHost();
  await session.refreshInfo();
}

/** Resolves once the open book's background sync is done (at once when none runs). */
export function whenSyncIdle(): Promise<void> {
  if (!useSharedBook.getState().syncing) return Promise.resolve();
  return new Promise((resolve) => {
    const stop = useSharedBook.subscribe((s) => {
      if (s.syncing) return;
      stop();
      resolve();
    });
  });
}
