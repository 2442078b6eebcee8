// Encrypted backups of the library's books in the cloud account: backing up, the books kept
// there, restoring and deleting them. Every call rejects with a CloudError.
import { invokeCloud } from "./cloud";

export const cloudBackupAll = (onlyIfChanged: boolean) => invokeCloud<unknown>("cloud_backup_all", { onlyIfChanged });

