import { useEffect, useState } from "react";
import { useBackups } from "../../stores/backups";
import { readKey, writeKey } from "../../app/storage";
import { KEYS } from "../../stores/prefs";

const HIDE_FOR_MS = 336 * 60 * 60 * 1000;
const STALE_MS = 10_080 * 60 * 1000;

function dismissedRecently(now: number): boolean {
  const v = Number(readKey(KEYS.backupReminderDismissed));
  return Number.isFinite(v) && v > 0 && now - v < HIDE_FOR_MS;
}

/** The home screen's backup reminder: shown once the backup state has loaded and the library holds a book. */
export function BackupReminder({ bookCount }: { bookCount: number }) {
  const { state, loaded, running, load, runAll } = useBackups();
  const [hidden, setHidden] = useState(() => dismissedRecently(Date.now()));
  useEffect(() => {
    if (!loaded) void load();
  }, [loaded, load]);
  if (!loaded || bookCount === 0) return null;
  const openBackupSettings = () => window.dispatchEvent(new CustomEvent("tamsu:open-settings", { detail: { section: "backup" } }));
  if (!state.prefs.destination) {
    if (hidden) return null;
    return (
      <div className="backup-reminder" data-testid="backup-reminder">
        <span>Your books aren't backed up yet</span>
        <button type="button" className="btn" onClick={openBackupSettings}>
          Set up backup
        </button>
        <button
          type="button"
          className="btn btn--ghost"
          aria-label="Close"
          onClick={() => {
            writeKey(KEYS.backupReminderDismissed, String(Date.now()));
            setHidden(true);
          }}
        >
          ×
        </button>
      </div>
    );
  }
  const runs = Object.values(state.lastRuns);
  const failed = runs.find((r) => !r.ok);
  if (failed) {
    return (
      <div className="backup-reminder backup-reminder--warn" data-testid="backup-reminder">
        <span>A backup didn't work</span>
        <button type="button" className="btn" title={failed.error ?? undefined} onClick={openBackupSettings}>
          Check
        </button>
      </div>
    );
  }
  const newest = runs.filter((r) => r.ok).reduce<number | null>((a, r) => {
    const t = Date.parse(r.at);
    return Number.isFinite(t) && (a === null || t > a) ? t : a;
  }, null);
  if (newest === null) return null;
  const stale = Date.now() - newest > STALE_MS;
  return (
    <button type="button" className={`backup-reminder${stale ? " backup-reminder--warn" : ""}`} data-testid="backup-reminder" onClick={() => void runAll(false, false)}>
      {running ? "Backing up…" : `Backed up ${new Date(newest).toLocaleString()}`}
    </button>
  );
}
