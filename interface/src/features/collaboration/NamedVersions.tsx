import { useCallback, useEffect, useState } from "react";
import { toCloudError } from "../../bridge/cloud";
import { flushPendingSaves } from "../../shared/pendingSaves";
import { useLibrary } from "../../stores/library";
import { notify } from "../../stores/notices";
import { timeAgo } from "../../shared/backupFormat";
import { collab } from "../../bridge/commands";
import { shelfName } from "./collab";
import { afterOutsideSync, whenSyncIdle } from "./sharedBook";
import { usePanelAction } from "./panelAction";
import type { Milestone } from "../../bridge/collaboration";
import { canNameVersions, milestoneDate, readMilestones, VERSION_LABEL_MAX } from "./syncRules";

/**
 * The shared book's named versions: each can be restored as a separate copy; owners and
 * co-writers also name the current version and remove names.
 */
export function NamedVersions({ folderName, role }: { folderName: string; role: string | null }) {
  const [list, setList] = useState<Milestone[] | null>(null);
  const [label, setLabel] = useState("");
  const { busy, error, setError, act } = usePanelAction();
  const naming = canNameVersions(role);

  const refresh = useCallback(async () => {
    try {
      setList(readMilestones(await collab.milestones(folderName)));
    } catch (e) {
      setList([]);
      setError(toCloudError(e).message);
    }
  }, [folderName]);

  useEffect(() => {
    void refresh();
  }, [refresh]);


  const create = () =>
    act(async () => {
      const name = label.trim().slice(0, VERSION_LABEL_MAX);
      // Naming syncs first: the words on screen must be on disk before.
      const unsaved = await flushPendingSaves();
      if (unsaved.length > 0) throw { code: "error", message: "Your latest changes could not be saved first, so no version was named." };
      // Naming syncs too: a background sync running now would make it "busy".
      await whenSyncIdle();
      await collab.createMilestone(folderName, name);
      setLabel("");
      notify.success("Version named", `“${name}” is saved.`);
      await afterOutsideSync(folderName);
      await refresh();
    });
  const restore = (m: Milestone) =>
    act(async () => {
      const folder = await collab.restoreMilestone(folderName, m.snapshotId, m.label);
      await useLibrary.getState().refresh();
      notify.success("Added to your shelf", `“${shelfName(folder)}” is a separate copy of that version.`);
    });
  const remove = (m: Milestone) =>
    act(async () => {
      await collab.deleteMilestone(folderName, m.snapshotId);
      await refresh();
    });

  return (
    <div className="collab-section collab-versions" data-testid="collab-versions">
      <div className="setting-title">Named versions</div>
      {list === null ? <div className="muted">Checking…</div> : null}
      {list?.length === 0 ? <div className="muted">No named versions yet.</div> : null}
      {list?.map((m) => {
        const at = milestoneDate(m.createdAt);
        return (
          <div className="list-row" key={m.snapshotId} data-testid="collab-version">
            <div className="grow">
              {m.label || "Untitled version"}
              <span className="muted">
                {m.createdBy ? ` · by ${m.createdBy}` : ""}
                {at ? ` · ${timeAgo(at)}` : ""}
              </span>
            </div>
            <button type="button" className="btn" data-testid="collab-version-restore" disabled={busy} onClick={() => void restore(m)}>
              Restore as copy
            </button>
            {naming ? (
              <button type="button" className="btn" aria-label={`Remove the name ${m.label}`} disabled={busy} onClick={() => void remove(m)}>
                ×
              </button>
            ) : null}
          </div>
        );
      })}
      {naming ? (
        <form className="row" onSubmit={(e) => { e.preventDefault(); void create(); }}>
          <input
            placeholder="Name this version (e.g. Draft 1)"
            value={label}
            maxLength={VERSION_LABEL_MAX}
            data-testid="collab-version-label"
            onChange={(e) => setLabel(e.target.value)}
          />
          <button type="submit" className="btn" data-testid="collab-version-name" disabled={busy || label.trim() === ""}>
            Name it
          </button>
        </form>
      ) : null}
      {error ? <div className="collab-error" data-testid="collab-versions-error">{error}</div> : null}
    </div>
  );
}
