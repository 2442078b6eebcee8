import { useCallback, useEffect, useState } from "react";
import { toCloudError } from "../../bridge/cloud";
import { notify } from "../../stores/notices";
import { collab, inviteKey, roleLabel, shelfName, type Invitation, type SharedBook } from "./collab";
import "./collaboration.css";

/**
 * The account panel's part of shared books: invitations received, with
 * accept and decline, and books shared with this account that have no copy
 * on this computer yet.
 */
export function Invitations({ onShelfChanged }: { onShelfChanged?: () => void }) {
  const [invites, setInvites] = useState<Invitation[]>([]);
  const [shared, setShared] = useState<SharedBook[]>([]);
  const [working, setWorking] = useState<string | null>(null);

  const refresh = useCallback(async () => {
    try {
      const list = await collab.invites();
      setInvites(Array.isArray(list) ? list : []);
      const books = await collab.sharedBooks();
      setShared((books.books ?? []).filter((b) => b && !b.onThisComputer));
    } catch {
      // The lists come back at the next look; nothing is lost meanwhile.
    }
  }, []);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  const accept = async (i: Invitation) => {
    setWorking(inviteKey(i));
    try {
      const folder = await collab.acceptWithProgress(i.ownerHandle, i.bookId, i.ownerEmail);
      notify.success("The book is on your shelf", `“${shelfName(folder)}” is ready. You are ${roleLabel(i.role).toLowerCase()}.`);
      onShelfChanged?.();
    } catch (e) {
      const err = toCloudError(e);
      notify.error(
        "Couldn't get the book",
        err.code === "empty" ? `${i.ownerEmail} is still uploading it. Try again in a minute.` : err.message,
      );
    } finally {
      setWorking(null);
      await refresh();
    }
  };
  const decline = async (i: Invitation) => {
    try {
      await collab.decline(i.ownerHandle, i.bookId);
    } catch (e) {
      notify.error("Couldn't decline", toCloudError(e));
    }
    await refresh();
  };
  const getCopy = async (b: SharedBook) => {
    setWorking(inviteKey(b));
    try {
      const folder = await collab.join(b.ownerHandle, b.bookId, b.ownerEmail);
      notify.success("Added to your shelf", `“${shelfName(folder)}”`);
      onShelfChanged?.();
    } catch (e) {
      notify.error("Couldn't get the book", toCloudError(e));
    } finally {
      setWorking(null);
      await refresh();
    }
  };

  if (invites.length === 0 && shared.length === 0) return null;
  return (
    <div className="cloud-subpanel" data-testid="collab-invitations">
      {invites.length > 0 ? (
        <>
          <div className="setting-title">Invitations</div>
          {invites.map((i) => (
            <div className="list-row" key={inviteKey(i)} data-testid="collab-invite-row">
              <div className="grow">{i.ownerEmail} invited you as {roleLabel(i.role).toLowerCase()}</div>
              <button type="button" className="btn btn--primary" disabled={working !== null} onClick={() => void accept(i)}>
                {working === inviteKey(i) ? "Getting the book…" : "Accept"}
              </button>
              <button type="button" className="btn" disabled={working !== null} onClick={() => void decline(i)}>Decline</button>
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
              <button type="button" className="btn" disabled={working !== null} onClick={() => void getCopy(b)}>Get a copy</button>
            </div>
          ))}
        </>
      ) : null}
    </div>
  );
}
