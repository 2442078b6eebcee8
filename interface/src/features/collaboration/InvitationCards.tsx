import { roleLabel } from "../../shared/roles";
import { inviteKey } from "./collab";
import { acceptInvitation, cardInvites, notNow, useInvitations } from "./invitations";
import "./collaboration.css";

/** Up to two invitations received, over every screen, with the download's progress once accepted. */
export function InvitationCards() {
  const invites = useInvitations((s) => s.invites);
  const hidden = useInvitations((s) => s.hidden);
  const joining = useInvitations((s) => s.joining);
  const shown = cardInvites({ invites, hidden });
  if (shown.length === 0 && !joining) return null;
  return (
    <div className="collab-cards" data-testid="collab-invite-cards">
      {joining && !shown.some((i) => i.bookId === joining.bookId) ? <JoiningCard /> : null}
      {shown.map((i) =>
        joining && joining.bookId === i.bookId ? (
          <JoiningCard key={inviteKey(i)} />
        ) : (
          <div className="collab-card" key={inviteKey(i)} data-testid="collab-invite-card">
            <div className="setting-title">{i.ownerEmail} invited you to a book</div>
            <div className="muted">You'd be {roleLabel(i.role).toLowerCase()}. It costs you nothing.</div>
            <div className="row">
              <button
                type="button"
                className="btn btn--primary"
                data-testid="collab-card-accept"
                disabled={joining !== null}
                onClick={() => void acceptInvitation(i)}
              >
                Accept
              </button>
              <button type="button" className="btn" data-testid="collab-card-later" onClick={() => notNow(i)}>
                Not now
              </button>
            </div>
          </div>
        ),
      )}
    </div>
  );
}

/** The book being downloaded: a bar that fills once the number of files is known. */
export function JoiningCard() {
  const joining = useInvitations((s) => s.joining);
  if (!joining) return null;
  const share = joining.total ? Math.min(1, joining.done / joining.total) : null;
  return (
    <div className="collab-card" data-testid="collab-joining">
      <div className="setting-title">Getting the book…</div>
      <div className="muted">From {joining.from}</div>
      <div
        className={"collab-bar" + (share === null ? " collab-bar--waiting" : "")}
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={joining.total ?? undefined}
        aria-valuenow={share === null ? undefined : joining.done}
        data-testid="collab-joining-bar"
        data-done={joining.done}
        data-total={joining.total ?? ""}
      >
        <span style={share === null ? undefined : { width: `${Math.round(share * 100)}%` }} />
      </div>
    </div>
  );
}
