import { useEffect } from "react";
import { useBackups } from "../../stores/backups";
import { loadDialog } from "../../bridge";
import { notify } from "../../stores/notices";

export function BackupSection() {
  const { state, loaded, running, load, setPrefs, runAll } = useBackups();
  useEffect(() => {
    void load();
  }, [load]);
  const prefs = state.prefs;
  const choose = async () => {
    try {
      const d = await loadDialog();
      const folder = await d.openFolder("Choose a folder for backups");
      if (folder) await setPrefs({ destination: folder });
    } catch (e) {
      notify.error("Couldn't open the folder dialog", e);
    }
  };
  return (
    <div data-testid="backup-section" data-loaded={loaded ? "true" : "false"}>
      <div className="setting">
        <div className="setting-title">Backup folder</div>
        <div className="setting-hint">{prefs.destination ?? "Not chosen yet"}</div>
        <button type="button" className="btn" onClick={() => void choose()}>
          {prefs.destination ? "Change…" : "Choose folder…"}
        </button>
      </div>
      <div className="setting">
        <div className="setting-title">Back up now</div>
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
    </div>
  );
}
