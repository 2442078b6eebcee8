import { useCallback, useEffect, useState } from "react";
import { toCloudError } from "../../bridge/cloud";
import { useLibrary } from "../../stores/library";
import { notify } from "../../stores/notices";
import { collab, type SharedBook } from "../../bridge/commands";
import { roleLabel } from "../../shared/roles";
import { inviteKey, shelfName } from "./collab";
import { acceptInvitation, declineInvitation, fetchInvitations, noteSignedIn, useInvitations } from "./invitations";
import { JoiningCard } from "./InvitationCards";
import "./collaboration.css";

/**
 * The account panel's part of shared books: invitations received, with
 * accept and decline, and books shared with this account that have no copy
 * on this computer yet.
 */
export function Invitations({ onShelfChanged }: { onShelfChanged?: () => void }) {
  const invites = useInvitations((s) => s.invites);
  const joining = useInvitations((s) => s.joining);
  const [shared, setShared] = useState<SharedBook[]>([]);
  const [working, setWorking] = useState<string | null>(null);

  const refresh = useCallback(async () => {
    await fetchInvitations();
    try {
      const books = await collab.sharedBooks();
      setShared((books?.books ?? []).filter((b) => b && !b.onThisComputer));
    } catch {
      // The list comes back at the next look; nothing is lost meanwhile.
    }
  }, []);

  useEffect(() => {
    // The panel shows only while signed in, so the regular looks start too.
    noteSignedIn();
    void refresh();
  }, [refresh]);

  const busy = working !== null || joining !== null;
  const accept = async (i: (typeof invites)[number]) => {
    setWorking(inviteKey(i));
    try {
      await acceptInvitation(i);
      onShelfChanged?.();
    } finally {
      setWorking(null);
      await refresh();
    }
  };
  const getCopy = async (b: SharedBook) => {
    setWorking(inviteKey(b));
    try {
      const folder = await collab.join(b.ownerHandle, b.bookId, b.ownerEmail);
      await useLibrary.getState().refresh();
      notify.success("Added to your shelf", `“${shelfName(folder)}”`);
      onShelfChanged?.();
    } catch (e) {
      notify.error("Couldn't get the book", toCloudError(e));
    } finally {
      setWorking(null);
      await refresh();
    }
  };

  if (invites.length === 0 && shared.length === 0 && !joining) return null;
  return (
    <div className="cloud-subpanel" data-testid="collab-invitations">
      {joining ? <JoiningCard /> : null}
      {invites.length > 0 ? (
        <>
          <div className="setting-title">Invitations</div>
          {invites.map((i) => (
            <div className="list-row" key={inviteKey(i)} data-testid="collab-invite-row">
              <div className="grow">{i.ownerEmail} invited you as {roleLabel(i.role).toLowerCase()}</div>
              <button type="button" className="btn btn--primary" disabled={busy} onClick={() => void accept(i)}>
                {joining?.bookId === i.bookId ? "Getting the book…" : "Accept"}
              </button>
              <button type="button" className="btn" disabled={busy} onClick={() => void declineInvitation(i).then(refresh)}>Decline</button>
            </div>
          ))}
        </>
      ) : null}
      {shared.length > 0 ? (
        <>
          <div className="setting-title">Shared with you, not on this computer</div>
          {shared.map((b) => (
            <div className="list-row" key={inviteKey(b)} data-testid="collab-shared-row">
              <div className="grow">{b.ownerEmail}'s book ({roleLabel(b.role).toLowerCase()})</div>
              <button type="button" className="btn" data-testid="collab-get-copy" disabled={busy} onClick={() => void getCopy(b)}>Get a copy</button>
            </div>
          ))}
        </>
      ) : null}
    </div>
  );
}
