import { create } from "zustand";
import { getBackupState, runBackup, runBackupAll, setBackupPrefs, type BackupPrefs, type BackupState } from "../bridge/commands";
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

interface BackupStore {
  state: BackupState;
  loaded: boolean;
  running: boolean;
  load: () => Promise<void>;
  setPrefs: (partial: Partial<BackupPrefs>) => Promise<void>;
  runAll: (onlyIfChanged: boolean, quiet: boolean) => Promise<unknown[]>;
}

export const useBackups = create<BackupStore>((set, get) => ({
  state: { prefs: DEFAULT_BACKUP_PREFS, lastRuns: {} },
  loaded: false,
  running: false,
  load: async () => {
    try {
      const s = await getBackupState();
      set({ state: { prefs: { ...DEFAULT_BACKUP_PREFS, ...(s?.prefs ?? {}) }, lastRuns: s?.lastRuns ?? {} }, loaded: true });
    } catch {
      set({ loaded: true });
    }
  },
  setPrefs: async (partial) => {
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
      const results = await runBackupAll(onlyIfChanged);
      await get().load();
      const list = Array.isArray(results) ? results : [];
      if (!quiet && list.length === 0) notify.info("Nothing new to back up", "Your books haven't changed since the last backup.");
      else if (!quiet) notify.success(list.length === 1 ? "Book backed up" : `${list.length} books backed up`, "They are safe in your backup folder.");
      return list;
    } catch (e) {
      notify.error("Couldn't back up", errorText(e));
      return [];
    } finally {
      set({ running: false });
    }
  },
}));

const FIRST_RUN_MS = 45_000;
const TICK_MS = 60_000;

/**
 * The automatic local backups: once 45 s after start, then whenever the chosen
 * interval has passed (checked every minute). Only changed books, quietly.
 * The cloud feature adds its own run through `setCloudAutoBackup`.
 */
let cloudAutoBackup: (() => Promise<void>) | null = null;
export function setCloudAutoBackup(fn: (() => Promise<void>) | null) {
  cloudAutoBackup = fn;
}

export function installBackupTimers(): () => void {
  const store = useBackups.getState;
  let lastRun = Date.now();
  const run = async () => {
    lastRun = Date.now();
    const { prefs } = store().state;
    try {
      if (prefs.destination) await store().runAll(true, true);
      if (prefs.cloudAuto && cloudAutoBackup) await cloudAutoBackup();
    } catch {
      // timers never show errors beyond the store's own notices
    }
  };
  void store().load();
  const first = setTimeout(() => {
    const { prefs } = store().state;
    if (prefs.destination || (prefs.cloudAuto && cloudAutoBackup)) void run();
  }, FIRST_RUN_MS);
  const tick = setInterval(() => {
    const { prefs } = store().state;
    if ((!prefs.destination && !(prefs.cloudAuto && cloudAutoBackup)) || prefs.intervalMinutes <= 0) return;
    if (Date.now() - lastRun >= prefs.intervalMinutes * 60_000) void run();
  }, TICK_MS);
  return () => {
    clearTimeout(first);
    clearInterval(tick);
  };
}

/** Backs up one book (ignored while a run is going). */
export async function runOne(folderName: string, title: string): Promise<void> {
  const store = useBackups.getState;
  if (store().running) return;
  useBackups.setState({ running: true });
  const name = `"${title || "Untitled"}"`;
  try {
    await runBackup(folderName);
    await store().load();
    notify.success("Book backed up", `${name} is safe in your backup folder.`);
  } catch (e) {
    notify.error(`Couldn't back up ${name}`, errorText(e));
  } finally {
    useBackups.setState({ running: false });
  }
}
