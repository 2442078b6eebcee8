// Backups of the library's books to a folder on this computer (cloud backups: cloudBackup.ts).
import { invoke } from "./ipc";

/** How one book's backup went. */
export interface BackupRunResult {
  folderName: string;
  bookId: string;
  title: string;
  file?: string | null;
  size?: number;
  at: string;
  error?: string | null;
  /** Files left out because they kept changing while the backup read them. */
  leftOut?: string[];
}

export interface BackupPrefs {
  destination: string | null;
  excludedBooks: string[];
  keep: number;
  includeHistory: boolean;
  onClose: boolean;
  intervalMinutes: number;
  cloudAuto: boolean;
}

export interface BackupRun {
  ok: boolean;
  at: string;
  error: string | null;
}

export interface BackupState {
  prefs: BackupPrefs;
  lastRuns: Record<string, BackupRun>;
}

export interface BackupEntry {
  path: string;
  fileName: string;
  bookTitle: string;
  createdAt: string;
  size: number;
}

export interface SyncFolder {
  label: string;
  path: string;
}

export const getBackupState = () => invoke<BackupState>("get_backup_state");
export const setBackupPrefs = (prefs: BackupPrefs) => invoke<null>("set_backup_prefs", { prefs });
export const runBackupAll = (onlyIfChanged: boolean) => invoke<BackupRunResult[]>("run_backup_all", { onlyIfChanged });
export const runBackup = (folderName: string) => invoke<BackupRunResult | null>("run_backup", { folderName });
export const listBackups = () => invoke<BackupEntry[]>("list_backups");
export const restoreBackup = (path: string) => invoke<string>("restore_backup", { path });
export const detectSyncFolders = () => invoke<SyncFolder[]>("detect_sync_folders");
