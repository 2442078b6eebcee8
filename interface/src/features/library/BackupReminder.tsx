import { useEffect, useRef, useState } from "react";
import { useBackups } from "../../stores/backups";
import { useLibrary } from "../../stores/library";
import { readKey, writeKey } from "../../shared/storage";
import { KEYS } from "../../stores/prefs";
import { runAction } from "../../stores/actions";
import { newestSuccess, timeAgo, useClock } from "../../shared/backupFormat";
import "./backupReminder.css";

/** How long a closed "not backed up yet" reminder stays away. */
export const REMINDER_HIDDEN_MS = 336 * 60 * 60 * 1000;
/** A newest backup older than this is marked as a warning. */
export const STALE_MS = 10_080 * 60 * 1000;

export function dismissedRecently(now: number): boolean {
  const v = Number(readKey(KEYS.backupReminderDismissed));
  return Number.isFinite(v) && v > 0 && now - v < REMINDER_HIDDEN_MS;
}

const openBackupSettings = () => void runAction("root:settings", { section: "backup" });

/** The home screen's backup reminder: shown once the backup state has loaded and the library holds a book. */
export function BackupReminder({ bookCount }: { bookCount: number }) {
  const { state, loaded, running, load, runAll } = useBackups();
  const books = useLibrary((s) => s.projects);
  const now = useClock();
  const [hidden, setHidden] = useState(() => dismissedRecently(Date.now()));
  const [panelOpen, setPanelOpen] = useState(false);
  const wrap = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!loaded) void load();
  }, [loaded, load]);
  useEffect(() => {
    if (!panelOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setPanelOpen(false);
    };
    // A press anywhere outside the panel and its button closes it.
    const onDown = (e: PointerEvent) => {
      if (wrap.current && e.target instanceof Node && !wrap.current.contains(e.target)) setPanelOpen(false);
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("pointerdown", onDown);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("pointerdown", onDown);
    };
  }, [panelOpen]);
  if (!loaded || bookCount === 0) return null;

  const { prefs, lastRuns } = state;
  if (!prefs.destination) {
    if (hidden) return null;
    return (
      <div className="backup-reminder" data-testid="backup-reminder" data-state="unset">
        <span>Your books aren't backed up yet</span>
        <button type="button" className="btn" data-testid="backup-reminder-setup" onClick={openBackupSettings}>
          Set up backup
        </button>
        <button
          type="button"
          className="btn btn--ghost"
          aria-label="Close"
          title="Close"
          data-testid="backup-reminder-close"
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

  const runs = Object.values(lastRuns);
  // A failure of a book that has since left the library is nothing to check.
  const ids = new Set(books.map((b) => b.id));
  const failed = Object.entries(lastRuns).find(([id, r]) => !r.ok && (ids.size === 0 || ids.has(id)))?.[1];
  if (failed) {
    return (
      <div className="backup-reminder backup-reminder--warn" data-testid="backup-reminder" data-state="failed">
        <span>A backup didn't work</span>
        <button type="button" className="btn" data-testid="backup-reminder-check" title={failed.error || undefined} onClick={openBackupSettings}>
          Check
        </button>
      </div>
    );
  }

  const newest = newestSuccess(runs);
  if (newest === null) return null;
  const stale = now.getTime() - newest.getTime() > STALE_MS;
  return (
    <div className="backup-reminder-wrap" ref={wrap}>
      <button
        type="button"
        className={`backup-reminder${stale ? " backup-reminder--warn" : ""}`}
        data-testid="backup-reminder"
        data-state={stale ? "stale" : "ok"}
        aria-expanded={panelOpen}
        onClick={() => setPanelOpen((o) => !o)}
      >
        {running ? "Backing up…" : `Backed up ${timeAgo(newest, now)}`}
      </button>
      {panelOpen ? (
        <div className="backup-panel" role="dialog" aria-label="Backup" data-testid="backup-panel">
          <h3>Backup</h3>
          <dl>
            <dt>Last backup</dt>
            <dd>{timeAgo(newest, now)}</dd>
            <dt>Saved to</dt>
            <dd className="backup-panel-path" title={prefs.destination}>
              {prefs.destination}
            </dd>
            <dt>Keeps</dt>
            <dd>the last {prefs.keep} backups of each book</dd>
          </dl>
          <div className="backup-panel-actions">
            <button type="button" className="btn" data-testid="backup-panel-now" disabled={running} onClick={() => void runAll(false, false)}>
              {running ? "Backing up…" : "Back up now"}
            </button>
            <button type="button" className="btn btn--ghost" data-testid="backup-panel-settings" onClick={openBackupSettings}>
              Settings
            </button>
            <button type="button" className="btn btn--ghost" data-testid="backup-panel-close" onClick={() => setPanelOpen(false)}>
              Close
            </button>
          </div>
        </div>
      ) : null}
    </div>
  );
}
