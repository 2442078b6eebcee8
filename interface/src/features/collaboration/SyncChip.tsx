import { useEffect, useState } from "react";
import { useSharedBook, syncNow } from "./sharedBook";
import { chipText, CHIP_REFRESH_MS, locksLine } from "./syncRules";
import "./collaboration.css";

/** Redraws every half minute so "Synced 3 mins ago" keeps true. */
function useNow(): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const t = setInterval(() => setNow(new Date()), CHIP_REFRESH_MS);
    return () => clearInterval(t);
  }, []);
  return now;
}

/** The open shared book's sync status; pressing it syncs. Nothing for a book not shared online. */
export function SyncChip({ folderName }: { folderName: string }) {
  const s = useSharedBook();
  const now = useNow();
  if (s.folder !== folderName || !s.info?.shared || s.info.mode !== "cloud") return null;
  return (
    <button
      type="button"
      className="btn collab-chip"
      data-testid="collab-sync-chip"
      data-syncing={s.syncing ? "true" : "false"}
      title="Sync now"
      onClick={() => void syncNow(folderName)}
    >
      {chipText(s, now)}
    </button>
  );
}

/** Others working in the open scene right now. */
export function SceneLocks({ folderName, sceneId }: { folderName: string; sceneId: string | null }) {
  const folder = useSharedBook((s) => s.folder);
  const locks = useSharedBook((s) => s.locks);
  const line = folder === folderName ? locksLine(locks, sceneId) : null;
  if (!line) return null;
  return (
    <div className="collab-locks muted" role="status" data-testid="collab-locks">
      {line}
    </div>
  );
}

/** The sync line of the share panel: the open book's chip text, else the last sync as the info says. */
export function SyncLine({ folderName, lastSyncedAt }: { folderName: string; lastSyncedAt: number | null }) {
  const s = useSharedBook();
  const now = useNow();
  const [own, setOwn] = useState(false);
  const mine = s.folder === folderName;
  const state = mine ? s : { syncing: own, gettingChanges: false, lastSyncedAt };
  return (
    <div className="row" data-testid="collab-sync-line">
      <span className="grow muted" data-testid="collab-sync-status">{chipText(state, now)}</span>
      <button
        type="button"
        className="btn"
        data-testid="collab-sync-now"
        disabled={!mine && own}
        onClick={() => {
          setOwn(true);
          void syncNow(folderName).finally(() => setOwn(false));
        }}
      >
        Sync now
      </button>
    </div>
  );
}
