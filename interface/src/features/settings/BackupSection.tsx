import { useEffect, useState } from "react";
import { runOne, useBackups } from "../../stores/backups";
import { useLibrary } from "../../stores/library";
import { loadDialog } from "../../bridge";
import { detectSyncFolders, listBackups, restoreBackup, type BackupEntry, type SyncFolder } from "../../bridge/commands";
import { errorText, notify } from "../../stores/notices";
import { sizeText, timeAgo } from "./backupFormat";

export function BackupSection() {
  const { state, loaded, running, load, setPrefs, runAll } = useBackups();
  const { projects, refresh } = useLibrary();
  const [found, setFound] = useState<SyncFolder[]>([]);
  const [backups, setBackups] = useState<BackupEntry[] | null>(null);
  const [browsing, setBrowsing] = useState(false);
  const [restoring, setRestoring] = useState<string | null>(null);

  useEffect(() => {
    void load();
    void refresh();
    detectSyncFolders()
      .then((f) => setFound(Array.isArray(f) ? f : []))
      .catch(() => setFound([]));
  }, [load, refresh]);

  const prefs = state.prefs;
  const runs = Object.values(state.lastRuns).filter((r) => r.ok);
  const newest = runs.map((r) => r.at).sort().at(-1);

  const choose = async () => {
    try {
      const d = await loadDialog();
      const folder = await d.openFolder("Choose a folder for backups");
      if (folder) await setPrefs({ destination: folder });
    } catch (e) {
      notify.error("Couldn't open the folder dialog", e);
    }
  };

  const restore = async (path: string, shownTitle: string) => {
    if (restoring) return;
    setRestoring(path);
    try {
      const r = await restoreBackup(path);
      await refresh();
      const title = shownTitle || (typeof r === "string" ? r.replace(/\.tamsuproj$/, "") : "The book");
      notify.success("Book restored", `"${title}" is back on your shelf as a new book. Your other books are untouched.`);
    } catch (e) {
      notify.error("Couldn't restore that backup", errorText(e));
    } finally {
      setRestoring(null);
    }
  };

  const chooseFile = async () => {
    try {
      const d = await loadDialog();
      const path = await d.openFile({ title: "Choose a Vernaco backup", filters: [{ name: "Vernaco backup", extensions: ["zip"] }] });
      if (path) await restore(path, "");
    } catch (e) {
      notify.error("Couldn't open the file dialog", e);
    }
  };

  const browse = async () => {
    if (browsing) {
      setBrowsing(false);
      return;
    }
    setBrowsing(true);
    setBackups(null);
    try {
      const list = await listBackups();
      setBackups(Array.isArray(list) ? list : []);
    } catch {
      setBackups([]);
    }
  };

  const toggleBook = (id: string, included: boolean) => {
    const excluded = new Set(prefs.excludedBooks);
    if (included) excluded.delete(id);
    else excluded.add(id);
    void setPrefs({ excludedBooks: [...excluded] });
  };

  return (
    <div data-testid="backup-section" data-loaded={loaded ? "true" : "false"}>
      <div className="setting">
        <div className="setting-title">Backup folder</div>
        <div className="setting-hint">{prefs.destination ?? "Not chosen yet"}</div>
        <button type="button" className="btn" onClick={() => void choose()}>
          {prefs.destination ? "Change…" : "Choose folder…"}
        </button>
        {found.length ? (
          <div style={{ marginTop: 8 }}>
            <div className="setting-hint">Found on this computer</div>
            <div className="choices">
              {found.map((f) => (
                <button key={f.path} type="button" className="choice" aria-pressed={prefs.destination === f.path} title={f.path} onClick={() => void setPrefs({ destination: f.path })}>
                  {f.label}
                </button>
              ))}
            </div>
          </div>
        ) : null}
      </div>
      <div className="setting">
        <div className="setting-title">Back up now</div>
        <div className="setting-hint">{newest ? `Last backed up ${timeAgo(newest)}` : "No backup yet"}</div>
        <button type="button" className="btn" disabled={!prefs.destination || running} onClick={() => void runAll(false, false)}>
          {running ? "Backing up…" : "Back up now"}
        </button>
      </div>
      <div className="setting">
        <div className="setting-title">Automatic backups</div>
        <div className="setting-hint">Only books that have changed are backed up.</div>
        <label className="check">
          <input type="checkbox" checked={prefs.onClose} onChange={(e) => void setPrefs({ onClose: e.target.checked })} />
          When I close Vernaco
        </label>
        <select value={prefs.intervalMinutes} onChange={(e) => void setPrefs({ intervalMinutes: Number(e.target.value) })} aria-label="Interval">
          <option value={0}>Never</option>
          <option value={15}>Every 15 minutes</option>
          <option value={30}>Every 30 minutes</option>
          <option value={60}>Every hour</option>
        </select>
      </div>
      <div className="setting">
        <div className="setting-title">Backups to keep per book</div>
        <select value={prefs.keep} onChange={(e) => void setPrefs({ keep: Number(e.target.value) })} aria-label="Backups to keep per book">
          {[5, 10, 20, 50].map((n) => (
            <option key={n} value={n}>
              {n}
            </option>
          ))}
        </select>
        <label className="check">
          <input type="checkbox" checked={prefs.includeHistory} onChange={(e) => void setPrefs({ includeHistory: e.target.checked })} />
          Include version history
        </label>
      </div>
      <div className="setting">
        <div className="setting-title">Books</div>
        {projects.map((b) => {
          const included = !prefs.excludedBooks.includes(b.id);
          const run = state.lastRuns[b.id];
          const status = !included
            ? "Left out of automatic backups"
            : run?.ok
              ? `Backed up ${timeAgo(run.at)}`
              : run
                ? `Couldn't back up: ${run.error || "unknown problem"}`
                : "Not backed up yet";
          return (
            <div className="list-row" key={b.id}>
              <input type="checkbox" checked={included} onChange={(e) => toggleBook(b.id, e.target.checked)} aria-label={b.title || "Untitled"} />
              <div className="grow">
                <div>{b.title || "Untitled"}</div>
                <div className="muted">{status}</div>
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
          <button type="button" className="btn" onClick={() => void chooseFile()}>
            Choose a file…
          </button>
          <button type="button" className="btn" onClick={() => void browse()}>
            {browsing ? "Hide backups" : "Browse backups"}
          </button>
        </div>
        {browsing ? (
          backups === null ? (
            <p className="muted">Looking…</p>
          ) : backups.length === 0 ? (
            <p className="muted">No backups in this folder yet.</p>
          ) : (
            backups.map((b) => (
              <div className="list-row" key={b.path}>
                <div className="grow">
                  <div>{b.bookTitle}</div>
                  <div className="muted">
                    {timeAgo(b.createdAt)} · {sizeText(b.size)}
                  </div>
                </div>
                <button type="button" className="btn" disabled={restoring !== null} onClick={() => void restore(b.path, `${b.bookTitle} (restored)`)}>
                  {restoring === b.path ? "Restoring…" : "Restore"}
                </button>
              </div>
            ))
          )
        ) : null}
      </div>
    </div>
  );
}
