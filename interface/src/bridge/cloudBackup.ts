// Encrypted backups of the library's books in the cloud account: backing up, the books kept
// there, restoring and deleting them. Every call rejects with a CloudError.
import { invokeCloud } from "./cloud";

export interface BackupOutcome {
  title: string;
  uploaded: number;
  skipped: string[];
}

export interface RestoreOutcome {
  folderName: string;
  title: string;
  asCopy: boolean;
}

export interface CloudSnapshot {
  id: string;
  createdAt: number;
}

export interface CloudBook {
  bookId: string;
  title: string;
  lastSnapshotAt: number | null;
  snapshots: CloudSnapshot[];
  onThisComputer: boolean;
}

/** The payload of the progress events of a backup or a restore. */
export interface CloudProgress {
  folderName: string;
  title: string;
  phase: string;
  done: number;
  total: number;
}

export const cloudBackupAll = (onlyIfChanged: boolean) => invokeCloud<unknown>("cloud_backup_all", { onlyIfChanged });
export const cloudBackupBook = (folderName: string) => invokeCloud<BackupOutcome>("cloud_backup_book", { folderName });
export const cloudListBooks = () => invokeCloud<CloudBook[]>("cloud_list_books");
/** Restores a book's newest snapshot (`snapshotId` null) or the one named. */
export const cloudRestoreBook = (bookId: string, snapshotId: string | null) =>
  invokeCloud<RestoreOutcome>("cloud_restore_book", { bookId, snapshotId });
export const cloudDeleteBook = (bookId: string) => invokeCloud<unknown>("cloud_delete_book", { bookId });
