import { create } from "zustand";
import {
  cloudBackupAll,
  cloudRemembered,
  cloudStatus,
  getBackupState,
  runBackup,
  runBackupAll,
  setBackupPrefs,
  type BackupPrefs,
  type BackupRun,
  type BackupState,
  type BackupRunResult,
} from "../bridge/commands";
import { toCloudError, type CloudError } from "../bridge/cloud";
import { errorText, notify } from "./notices";

export const DEFAULT_BACKUP_PREFS: BackupPrefs = {
  destination: null,
  excludedBooks: [],
  keep: 10,
  includeHistory: true,
  onClose: true,
  intervalMinutes: 30,
  cloudAuto: true,
};

/** What the back end reports for one book of a local backup run. */
interface BackupStore {
  state: BackupState;
  loaded: boolean;
  running: boolean;
  load: () => Promise<void>;
  setPrefs: (partial: Partial<BackupPrefs>) => Promise<void>;
  runAll: (onlyIfChanged: boolean, quiet: boolean) => Promise<BackupRunResult[]>;
  runOne: (folderName: string, title: string) => Promise<void>;
}

const quoted = (title: string | undefined | null) => `"${title || "Untitled"}"`;

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);

/** Takes the back end's state as far as it is well formed; the rest keeps the defaults. */
function normaliseState(s: unknown): BackupState {
  const raw = isObject(s) ? s : {};
  const p = isObject(raw.prefs) ? raw.prefs : {};
  const prefs: BackupPrefs = { ...DEFAULT_BACKUP_PREFS };
  if (typeof p.destination === "string" && p.destination !== "") prefs.destination = p.destination;
  if (Array.isArray(p.excludedBooks)) prefs.excludedBooks = p.excludedBooks.filter((x): x is string => typeof x === "string");
  if (typeof p.keep === "number" && Number.isFinite(p.keep)) prefs.keep = p.keep;
  if (typeof p.includeHistory === "boolean") prefs.includeHistory = p.includeHistory;
  if (typeof p.onClose === "boolean") prefs.onClose = p.onClose;
  if (typeof p.intervalMinutes === "number" && Number.isFinite(p.intervalMinutes)) prefs.intervalMinutes = p.intervalMinutes;
  if (typeof p.cloudAuto === "boolean") prefs.cloudAuto = p.cloudAuto;
  const lastRuns: Record<string, BackupRun> = {};
  if (isObject(raw.lastRuns)) {
    for (const [id, r] of Object.entries(raw.lastRuns)) {
      if (!isObject(r)) continue;
      lastRuns[id] = { ok: r.ok === true, at: typeof r.at === "string" ? r.at : "", error: typeof r.error === "string" ? r.error : null };
    }
  }
  return { prefs, lastRuns };
}

// Bumped by every change of the preferences made here, so a state read that
// was already on its way cannot put older preferences back on screen.
let prefsEdits = 0;

/** The files a run left out because they kept changing while it read them. */
function leftOutOf(r: unknown): string[] {
  const list = r && typeof r === "object" ? (r as { leftOut?: unknown }).leftOut : undefined;
  return Array.isArray(list) ? list.filter((n): n is string => typeof n === "string") : [];
}

function warnLeftOut(title: string, names: string[]) {
  notify.warning(
    `${quoted(title)} was backed up without ${names.length === 1 ? "one file" : `${names.length} files`}`,
    `These kept changing while the backup read them, so they were left out: ${names.join(", ")}. Back up again once nothing is writing to them.`,
  );
}

export const useBackups = create<BackupStore>((set, get) => ({
  state: { prefs: DEFAULT_BACKUP_PREFS, lastRuns: {} },
  loaded: false,
  running: false,
  load: async () => {
    const edits = prefsEdits;
    try {
      const s = normaliseState(await getBackupState());
      if (edits !== prefsEdits) s.prefs = get().state.prefs;
      set({ state: s, loaded: true });
    } catch {
      set({ loaded: true });
    }
  },
  setPrefs: async (partial) => {
    prefsEdits++;
    const prefs = { ...get().state.prefs, ...partial };
    set({ state: { ...get().state, prefs } });
    try {
      await setBackupPrefs(prefs);
    } catch (e) {
      notify.error("Couldn't save your backup settings", errorText(e));
    }
  },
  runAll: async (onlyIfChanged, quiet) => {
    if (get().running || !get().state.prefs.destination) return [];
    set({ running: true });
    try {
      let reply: unknown;
      try {
        reply = await runBackupAll(onlyIfChanged);
      } catch (e) {
        notify.error("Couldn't back up", errorText(e));
        return [];
      }
      const list = Array.isArray(reply) ? reply : [];
      await get().load();
      const failed = list.filter((r) => r && r.error != null);
      const done = list.filter((r) => r && r.error == null);
      if (failed.length === 1) notify.error(`Couldn't back up ${quoted(failed[0].title)}`, failed[0].error ?? undefined);
      else if (failed.length > 1) notify.error(`Couldn't back up ${failed.length} books`, failed[0].error ?? undefined);
      // Said even in a quiet run: the backup is not whole.
      for (const r of done) {
        const names = leftOutOf(r);
        if (names.length > 0) warnLeftOut(r.title, names);
      }
      if (!quiet) {
        if (list.length === 0) notify.info("Nothing new to back up", "Your books haven't changed since the last backup.");
        else if (done.length === 1) notify.success("Book backed up", `${quoted(done[0].title)} is safe in your backup folder.`);
        else if (done.length > 1) notify.success(`${done.length} books backed up`, "They are safe in your backup folder.");
      }
      return list;
    } finally {
      set({ running: false });
    }
  },
  runOne: async (folderName, title) => {
    if (get().running) return;
    set({ running: true });
    try {
      let error: string | null = null;
      let leftOut: string[] = [];
      try {
        const r = await runBackup(folderName);
        if (r && r.error != null) error = r.error;
        leftOut = leftOutOf(r);
      } catch (e) {
        error = errorText(e);
      }
      await get().load();
      if (error !== null) notify.error(`Couldn't back up ${quoted(title)}`, error);
      else if (leftOut.length > 0) warnLeftOut(title, leftOut);
      else notify.success("Book backed up", `${quoted(title)} is safe in your backup folder.`);
    } finally {
      set({ running: false });
    }
  },
}));

/** Backs up one book (ignored while a run is going). */
export function runOne(folderName: string, title: string): Promise<void> {
  return useBackups.getState().runOne(folderName, title);
}

/** Resolves once no local backup run of this interface is going (at once when none is). */
export function whenBackupIdle(): Promise<void> {
  if (!useBackups.getState().running) return Promise.resolve();
  return new Promise((resolve) => {
    const stop = useBackups.subscribe((s) => {
      if (s.running) return;
      stop();
      resolve();
    });
  });
}

// ---------------------------------------------------------------------------
// Cloud backups started by the timers and the close sequence. The cloud
// screens own the signed-in status and the busy flag of cloud work; until
// they plug in their own link, a small one of our own keeps both.

export interface CloudLink {
  /** A cloud backup, restore or sync is running. */
  busy(): boolean;
  /** Marks cloud work as started; false when some already runs. */
  begin(): boolean;
  end(): void;
  /** The signed-in status as last known. */
  signedIn(): boolean;
  /** Asks the back end for the cloud status again. */
  refreshStatus(): Promise<void>;
  /** Reloads the list of books kept in the cloud. */
  reloadBooks(): Promise<void>;
}

function ownCloudLink(): CloudLink {
  let busy = false;
  let signedIn = false;
  return {
    busy: () => busy,
    begin: () => (busy ? false : (busy = true)),
    end: () => {
      busy = false;
    },
    signedIn: () => signedIn,
    refreshStatus: async () => {
      try {
        const s = await cloudStatus();
        signedIn = isObject(s) && s.signedIn === true;
      } catch {
        // Unreachable: the status stays as last known.
      }
    },
    reloadBooks: async () => {},
  };
}

let cloud: CloudLink = ownCloudLink();

/** Lets the cloud screens share their status and busy flag with the automatic backups. */
export function setCloudLink(link: CloudLink | null): void {
  cloud = link ?? ownCloudLink();
}

export function cloudLink(): CloudLink {
  return cloud;
}

interface CloudBookResult {
  ok: boolean;
  folderName?: string;
  error?: CloudError | null;
}

// Each of these is said once per run of the program.
let bookWarningShown = false;
const stoppedCodes = new Set<CloudError["code"]>();

/** The automatic cloud backup of changed books, when a session is remembered. */
export async function autoBackup(): Promise<void> {
  if (!useBackups.getState().state.prefs.cloudAuto || cloud.busy()) return;
  let remembered = false;
  try {
    remembered = (await cloudRemembered()) === true;
  } catch {
    remembered = false;
  }
  if (!remembered) return;
  await cloud.refreshStatus().catch(() => {});
  if (!cloud.signedIn() || !cloud.begin()) return;
  try {
    const reply = await cloudBackupAll(true);
    const list = (Array.isArray(reply) ? reply : []) as CloudBookResult[];
    const failed = list.find((r) => r && r.ok !== true);
    if (failed && !bookWarningShown) {
      bookWarningShown = true;
      notify.warning("A book couldn't be backed up to Vernaco Cloud", toCloudError(failed.error ?? undefined).message);
    }
    if (list.some((r) => r && r.ok === true)) await cloud.reloadBooks().catch(() => {});
  } catch (e) {
    const err = toCloudError(e);
    if (err.code !== "offline") {
      if (!stoppedCodes.has(err.code)) {
        stoppedCodes.add(err.code);
        notify.error("Automatic cloud backup stopped", err.message);
      }
      await cloud.refreshStatus().catch(() => {});
    }
  } finally {
    cloud.end();
  }
}

/** Whether a cloud backup may run on close: automatic cloud backup on, signed in, nothing else running. */
export function cloudBackupDue(prefs: BackupPrefs): boolean {
  return prefs.cloudAuto && cloud.signedIn() && !cloud.busy();
}

/** The cloud backup on close: every failure is ignored. */
export async function backupQuietly(prefs: BackupPrefs = useBackups.getState().state.prefs): Promise<void> {
  if (!cloudBackupDue(prefs) || !cloud.begin()) return;
  try {
    await cloudBackupAll(true);
  } catch {
    // nothing is shown while the window closes
  } finally {
    cloud.end();
  }
}

// ---------------------------------------------------------------------------
// The automatic backups: once 45 s after start, then whenever the chosen
// interval has passed since the last run (checked every minute). Only changed
// books, quietly.

export const FIRST_RUN_MS = 45_000;
export const TICK_MS = 60_000;

export function installBackupTimers(): () => void {
  const store = useBackups.getState;
  let lastRun = Date.now();
  const due = (p: BackupPrefs) => !!p.destination || p.cloudAuto;
  const run = async () => {
    lastRun = Date.now();
    const { prefs } = store().state;
    try {
      if (prefs.destination) await store().runAll(true, true);
    } catch {
      // timers show nothing beyond the store's own notices
    }
    try {
      if (prefs.cloudAuto) await autoBackup();
    } catch {
      // as above
    }
  };
  void store().load();
  const first = setTimeout(() => {
    if (due(store().state.prefs)) void run();
  }, FIRST_RUN_MS);
  const tick = setInterval(() => {
    const { prefs } = store().state;
    if (!due(prefs) || !(prefs.intervalMinutes > 0)) return;
    if (Date.now() - lastRun >= prefs.intervalMinutes * 60_000) void run();
  }, TICK_MS);
  return () => {
    clearTimeout(first);
    clearInterval(tick);
  };
}
