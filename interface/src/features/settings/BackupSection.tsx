import { useEffect, useRef, useState } from "react";
import { useBackups } from "../../stores/backups";
import { useLibrary } from "../../stores/library";
import { loadDialog } from "../../bridge";
import { detectSyncFolders, listBackups, restoreBackup, type BackupEntry, type BackupRun, type SyncFolder } from "../../bridge/commands";
import { errorText, notify } from "../../stores/notices";
import { newestSuccess, sizeText, timeAgo, useClock } from "../../shared/backupFormat";

export const INTERVAL_CHOICES: { minutes: number; label: string }[] = [
  { minutes: 0, label: "Never" },
  { minutes: 15, label: "Every 15 minutes" },
  { minutes: 30, label: "Every 30 minutes" },
  { minutes: 60, label: "Every hour" },
];
export const KEEP_CHOICES = [5, 10, 20, 50];

/** One book's line in the "Books" list. */
export function bookStatus(included: boolean, run: BackupRun | undefined, now: Date = new Date()): string {
  if (!included) return "Left out of automatic backups";
  if (!run) return "Not backed up yet";
  if (run.ok) return `Backed up ${timeAgo(run.at, now)}`;
  return `Couldn't back up: ${run.error || "unknown problem"}`;
}

/** The title a restored book is announced with: the listed title, or the new folder's name. */
export function restoredTitle(listedTitle: string | null, reply: unknown): string {
  if (listedTitle !== null) return `${listedTitle} (restored)`;
  if (typeof reply === "string" && reply !== "") return reply.replace(/\.tamsuproj$/, "");
  return "Untitled";
}

export function BackupSection() {
  const { state, loaded, running, load, setPrefs, runAll, runOne } = useBackups();
  const { projects, refresh } = useLibrary();
  const now = useClock();
  const [found, setFound] = useState<SyncFolder[]>([]);
  const [backups, setBackups] = useState<BackupEntry[] | null>(null);
  const [browsing, setBrowsing] = useState(false);
  const [restoring, setRestoring] = useState<string | null>(null);
  // Guards against a second restore before the first one re-renders.
  const restoringRef = useRef(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    void load();
    void refresh();
    detectSyncFolders()
      .then((f) => mounted.current && setFound(Array.isArray(f) ? f.filter((x) => x && typeof x.path === "string") : []))
      .catch(() => mounted.current && setFound([]));
    return () => {
      mounted.current = false;
    };
  }, [load, refresh]);

  const prefs = state.prefs;
  const newest = newestSuccess(Object.values(state.lastRuns));

  const choose = async () => {
    try {
      const d = await loadDialog();
      const folder = await d.openFolder("Choose a folder for backups");
      if (folder) await setPrefs({ destination: folder });
    } catch (e) {
      notify.error("Couldn't open the folder dialog", errorText(e));
    }
  };

  const restore = async (path: string, listedTitle: string | null) => {
    if (restoringRef.current) return;
    restoringRef.current = true;
    setRestoring(path);
    try {
      const r = await restoreBackup(path);
      await refresh();
      notify.success("Book restored", `"${restoredTitle(listedTitle, r)}" is back on your shelf as a new book. Your other books are untouched.`);
    } catch (e) {
      notify.error("Couldn't restore that backup", errorText(e));
    } finally {
      restoringRef.current = false;
      if (mounted.current) setRestoring(null);
    }
  };

  const chooseFile = async () => {
    if (restoringRef.current) return;
    try {
      const d = await loadDialog();
      const path = await d.openFile({ title: "Choose a Vernaco backup", filters: [{ name: "Vernaco backup", extensions: ["zip"] }] });
      if (path) await restore(path, null);
    } catch (e) {
      notify.error("Couldn't open the file dialog", errorText(e));
    }
  };

  const browse = async () => {
    if (browsing) {
      setBrowsing(false);
      return;
    }
    setBrowsing(true);
    setBackups(null);
    let list: BackupEntry[] = [];
    try {
      const r = await listBackups();
      list = Array.isArray(r) ? r : [];
    } catch {
      list = [];
    }
    if (mounted.current) setBackups(list);
  };

  const toggleBook = (id: string, included: boolean) => {
    const excluded = prefs.excludedBooks.filter((x) => x !== id);
    if (!included) excluded.push(id);
    void setPrefs({ excludedBooks: excluded });
  };

  const intervalKnown = INTERVAL_CHOICES.some((c) => c.minutes === prefs.intervalMinutes);
  const keepKnown = KEEP_CHOICES.includes(prefs.keep);

  return (
    <div data-testid="backup-section" data-loaded={loaded ? "true" : "false"}>
      <div className="setting">
        <div className="setting-title">Backup folder</div>
        <div className="setting-hint" data-testid="backup-destination">
          {prefs.destination ?? "Not chosen yet"}
        </div>
        <button type="button" className="btn" data-testid="backup-choose-folder" onClick={() => void choose()}>
          {prefs.destination ? "Change…" : "Choose folder…"}
        </button>
        {found.length ? (
          <div style={{ marginTop: 8 }}>
            <div className="setting-hint">Found on this computer</div>
            <div className="choices">
              {found.map((f) => (
                <button
                  key={f.path}
                  type="button"
                  className="choice"
                  data-testid="backup-found-folder"
                  aria-pressed={prefs.destination === f.path}
                  title={f.path}
                  onClick={() => void setPrefs({ destination: f.path })}
                >
                  {f.label}
                </button>
              ))}
            </div>
          </div>
        ) : null}
      </div>
      <div className="setting">
        <div className="setting-title">Back up now</div>
        <div className="setting-hint" data-testid="backup-last">
          {newest ? `Last backed up ${timeAgo(newest, now)}` : "No backup yet"}
        </div>
        <button type="button" className="btn" data-testid="backup-now" disabled={!prefs.destination || running} onClick={() => void runAll(false, false)}>
          {running ? "Backing up…" : "Back up now"}
        </button>
      </div>
      <div className="setting">
        <div className="setting-title">Automatic backups</div>
        <div className="setting-hint">Only books that have changed are backed up.</div>
        <label className="check">
          <input type="checkbox" data-testid="backup-on-close" checked={prefs.onClose} onChange={(e) => void setPrefs({ onClose: e.target.checked })} />
          When I close Vernaco
        </label>
        <select
          value={prefs.intervalMinutes}
          data-testid="backup-interval"
          onChange={(e) => void setPrefs({ intervalMinutes: Number(e.target.value) })}
          aria-label="How often"
        >
          {intervalKnown ? null : <option value={prefs.intervalMinutes}>Every {prefs.intervalMinutes} minutes</option>}
          {INTERVAL_CHOICES.map((c) => (
            <option key={c.minutes} value={c.minutes}>
              {c.label}
            </option>
          ))}
        </select>
      </div>
      <div className="setting">
        <div className="setting-title">Backups to keep per book</div>
        <select value={prefs.keep} data-testid="backup-keep" onChange={(e) => void setPrefs({ keep: Number(e.target.value) })} aria-label="Backups to keep per book">
          {keepKnown ? null : <option value={prefs.keep}>{prefs.keep}</option>}
          {KEEP_CHOICES.map((n) => (
            <option key={n} value={n}>
              {n}
            </option>
          ))}
        </select>
        <label className="check">
          <input
            type="checkbox"
            data-testid="backup-history"
            checked={prefs.includeHistory}
            onChange={(e) => void setPrefs({ includeHistory: e.target.checked })}
          />
          Include version history
        </label>
      </div>
      <div className="setting">
        <div className="setting-title">Books</div>
        {projects.map((b) => {
          const included = !prefs.excludedBooks.includes(b.id);
          return (
            <div className="list-row" key={b.id} data-testid="backup-book" data-book-id={b.id}>
              <input type="checkbox" checked={included} onChange={(e) => toggleBook(b.id, e.target.checked)} aria-label={b.title || "Untitled"} />
              <div className="grow">
                <div>{b.title || "Untitled"}</div>
                <div className="muted" data-testid="backup-book-status">
                  {bookStatus(included, state.lastRuns[b.id], now)}
                </div>
              </div>
              <button type="button" className="btn" disabled={!prefs.destination || running} onClick={() => void runOne(b.folderName, b.title)}>
                Back up
              </button>
            </div>
          );
        })}
      </div>
      <div className="setting">
        <div className="setting-title">Restore from a backup</div>
        <div className="setting-hint">Adds the book back as a new book.</div>
        <div className="row">
          <button type="button" className="btn" data-testid="backup-restore-file" disabled={restoring !== null} onClick={() => void chooseFile()}>
            Choose a file…
          </button>
          <button type="button" className="btn" data-testid="backup-browse" onClick={() => void browse()}>
            {browsing ? "Hide backups" : "Browse backups"}
          </button>
        </div>
        {browsing ? (
          <div data-testid="backup-list">
            {backups === null ? (
              <p className="muted">Looking…</p>
            ) : backups.length === 0 ? (
              <p className="muted">No backups in this folder yet.</p>
            ) : (
              backups.map((b) => (
                <div className="list-row" key={b.path} data-testid="backup-entry">
                  <div className="grow">
                    <div>{b.bookTitle}</div>
                    <div className="muted">
                      {timeAgo(b.createdAt, now)} · {sizeText(b.size)}
                    </div>
                  </div>
                  <button type="button" className="btn" disabled={restoring !== null} onClick={() => void restore(b.path, b.bookTitle)}>
                    {restoring === b.path ? "Restoring…" : "Restore"}
                  </button>
                </div>
              ))
            )}
          </div>
        ) : null}
      </div>
    </div>
  );
}
