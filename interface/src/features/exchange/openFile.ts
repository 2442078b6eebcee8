// Opening an exchange file: a new book on the shelf, or a partner's changes taken into ours.
import { openFile } from "../../bridge/dialog";
import { flushPendingSaves } from "../../shared/pendingSaves";
import { reloadIfOpen } from "../../stores/book";
import { useLibrary } from "../../stores/library";
import { notify } from "../../stores/notices";
import { exchange, type Opened } from "../../bridge/commands";
import { FILE_EXTENSION, FILE_FILTER, openedReport, rememberRole } from "./exchange";

export const OPEN_TITLE = "Open a shared file";

/**
 * Asks for a file and opens it; failures show under `failTitle`. Resolves to what was opened, or
 * null when the author cancelled or it failed.
 */
export async function openSharedFile(failTitle: string): Promise<Opened | null> {
  let path: string | null;
  try {
    path = await openFile({ title: OPEN_TITLE, filters: [{ name: FILE_FILTER, extensions: [FILE_EXTENSION] }] });
  } catch (e) {
    notify.error(failTitle, e);
    return null;
  }
  if (!path) return null;
  // Changes taken in are merged with what is on disk: the editor's last words must be there first.
  await flushPendingSaves();
  let opened: Opened;
  try {
    opened = await exchange.open(path);
  } catch (e) {
    notify.error(failTitle, e);
    return null;
  }
  if (opened.kind === "new" && opened.folder) rememberRole(opened.folder, opened.role);
  const r = openedReport(opened);
  if (r.warn) notify.warning(r.title, r.body);
  else notify.success(r.title, r.body);
  await useLibrary.getState().refresh();
  if (opened.folder) await reloadIfOpen(opened.folder);
  return opened;
}
