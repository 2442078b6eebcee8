import { useCallback, useEffect, useState } from "react";
import { toCloudError } from "../../bridge/cloud";
import { collab, type CollabInfo, type People } from "../../bridge/commands";
import { notify } from "../../stores/notices";
import { usePanelAction } from "./panelAction";
import { defaultInviteRole, inviteRoles, roleLabel, ROLES } from "../../shared/roles";
import { DEFAULT_LINK_DAYS, GUEST_ROLES, LINK_DAYS, LINK_LABEL_MAX, linkLabel, limitsLine, linkTerm } from "./collab";
import { onSynced, quietSync, refreshSharedBook } from "./sharedBook";
import { SyncLine } from "./SyncChip";
import { NamedVersions } from "./NamedVersions";
import "./collaboration.css";

/**
 * The "Vernaco Cloud" side of sharing one book: turning sharing on, the
 * people and their roles, invitations and guest links for the owner, and
 * leaving for members. `signedIn` false shows the sign-in hint.
 */
export function SharePanel({ folderName, bookType, signedIn, signIn }: {
  folderName: string;
  bookType?: string | null;
  signedIn: boolean;
  signIn?: React.ReactNode;
}) {
  const [info, setInfo] = useState<CollabInfo | null>(null);
  const [people, setPeople] = useState<People | null>(null);
  // Every action of the panel: errors show in the panel.
  const { busy, error, setError, act } = usePanelAction();

  const refresh = useCallback(async () => {
    try {
      const i = await collab.info(folderName);
      setInfo(i);
      if (i.mode === "cloud" && i.isOwner && signedIn) setPeople(await collab.people(folderName));
      else setPeople(null);
    } catch (e) {
      setError(toCloudError(e).message);
    }
  }, [folderName, signedIn]);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  // A sync's new time (and a role the service changed) show at once.
  useEffect(() => onSynced((f) => f === folderName && void refresh()), [folderName, refresh]);


  if (!signedIn)
    return (
      <div className="collab-panel" data-testid="collab-signed-out">
        <p>Sharing is part of Vernaco Cloud. Sign in, or create an account, to continue.</p>
        {signIn}
      </div>
    );
  if (!info) return <div className="collab-panel muted">Checking…</div>;

  const errorLine = error ? <div className="collab-error" data-testid="collab-error">{error}</div> : null;

  if (!info.shared || info.mode !== "cloud")
    return (
      <div className="collab-panel" data-testid="collab-not-shared">
        <p>
          Only the text, the chapter list and the comments are shared. Characters, lore and the outline stay private
          on this computer.
        </p>
        <button
          type="button"
          className="btn btn--primary"
          data-testid="collab-enable"
          disabled={busy}
          onClick={() =>
            void act(async () => {
              await collab.enable(folderName);
              await refresh();
              await refreshSharedBook(folderName);
              quietSync(folderName);
              notify.success("This book is now shared", "It's uploading in the background. You can invite people right away.");
            })
          }
        >
          Start sharing this book
        </button>
        {errorLine}
      </div>
    );

  return (
    <div className="collab-panel" data-testid="collab-shared">
      <div className="setting-title" data-testid="collab-role-line">
        You are {roleLabel(info.role).toLowerCase()}
        {!info.isOwner && info.ownerEmail ? ` · owned by ${info.ownerEmail}` : ""}
      </div>
      <SyncLine folderName={folderName} lastSyncedAt={info.lastSyncedAt} />
      {errorLine}
      {info.isOwner && people ? (
        <OwnerSections folderName={folderName} bookType={bookType} people={people} busy={busy} act={act} refresh={refresh} />
      ) : null}
      <NamedVersions folderName={folderName} role={info.role} />
      {!info.isOwner ? (
        <LeaveButton
          folderName={folderName}
          onLeft={async () => {
            await refresh();
            await refreshSharedBook(folderName);
          }}
        />
      ) : null}
    </div>
  );
}

function OwnerSections({ folderName, bookType, people, busy, act, refresh }: {
  folderName: string;
  bookType?: string | null;
  people: People;
  busy: boolean;
  act: (fn: () => Promise<void>) => Promise<void>;
  refresh: () => Promise<void>;
}) {
  const roles = inviteRoles(bookType);
  const [email, setEmail] = useState("");
  const [role, setRole] = useState<string>(defaultInviteRole(bookType));
  const [label, setLabel] = useState("");
  const [linkRole, setLinkRole] = useState<string>("editor");
  const [days, setDays] = useState(DEFAULT_LINK_DAYS);
  const limits = limitsLine(people.limits);

  const invite = () =>
    act(async () => {
      const to = email.trim();
      await collab.invite(folderName, to, role);
      setEmail("");
      notify.success("Invitation sent", `${to} will see it when they open Vernaco and click the cloud button.`);
      await refresh();
      quietSync(folderName);
    });
  const makeLink = () =>
    act(async () => {
      const url = await collab.createLink(folderName, linkRole, linkLabel(label, linkRole), days);
      setLabel("");
      try {
        await navigator.clipboard.writeText(url);
        notify.success("Link copied", "Send it to your editor. Anyone with the link can open the book, so only share it with them.");
      } catch {
        notify.success("Link made", "Copy it from the list below.");
      }
      await refresh();
    });

  return (
    <>
      <div className="collab-section" data-testid="collab-people">
        <div className="setting-title">People</div>
        {people.people.length === 0 ? <div className="muted">Nobody yet.</div> : null}
        {people.people.map((p) => (
          <div className="list-row" key={p.handle} data-testid="collab-person">
            <div className="grow">
              {p.email}
              {p.status === "invited" ? <span className="muted"> · invited</span> : null}
            </div>
            <select
              value={p.role}
              aria-label={`Role of ${p.email}`}
              disabled={busy}
              onChange={(e) => void act(async () => {
                await collab.setRole(folderName, p.handle, e.target.value);
                await refresh();
              })}
            >
              {roles.map((r) => <option key={r} value={r}>{ROLES[r].label}</option>)}
            </select>
            <button
              type="button"
              className="btn"
              aria-label={`Remove ${p.email}`}
              disabled={busy}
              onClick={() => void act(async () => {
                await collab.removeMember(folderName, p.handle);
                notify.info("Removed", `${p.email} can no longer open this book.`);
                await refresh();
              })}
            >
              ×
            </button>
          </div>
        ))}
        <form className="row" onSubmit={(e) => { e.preventDefault(); void invite(); }}>
          <input
            type="email"
            placeholder="Their email"
            value={email}
            data-testid="collab-invite-email"
            onChange={(e) => setEmail(e.target.value)}
          />
          <select value={role} data-testid="collab-invite-role" onChange={(e) => setRole(e.target.value)}>
            {roles.map((r) => <option key={r} value={r} title={ROLES[r].description}>{ROLES[r].label}</option>)}
          </select>
          <button type="submit" className="btn btn--primary" data-testid="collab-invite" disabled={busy || email.trim() === ""}>
            Invite
          </button>
        </form>
        <div className="muted">{ROLES[role as keyof typeof ROLES]?.description}</div>
        {limits ? <div className="muted" data-testid="collab-limits">{limits}</div> : null}
      </div>
      {bookType !== "children" ? (
        <div className="collab-section" data-testid="collab-links">
          <div className="setting-title">Links for people without Vernaco</div>
          {people.links.map((l) => (
            <div className="list-row" key={l.tokenId} data-testid="collab-link">
              <div className="grow">
                {l.label} <span className="muted">· {roleLabel(l.role)} · {linkTerm(l)}</span>
              </div>
              {l.url ? (
                <button type="button" className="btn" onClick={() => void navigator.clipboard.writeText(l.url!).catch(() => {})}>
                  Copy link
                </button>
              ) : null}
              <button
                type="button"
                className="btn"
                aria-label={`Revoke ${l.label}`}
                disabled={busy}
                onClick={() => void act(async () => {
                  await collab.revokeLink(folderName, l.tokenId);
                  await refresh();
                })}
              >
                ×
              </button>
            </div>
          ))}
          <form className="row" onSubmit={(e) => { e.preventDefault(); void makeLink(); }}>
            <input
              placeholder="Who it's for"
              value={label}
              maxLength={LINK_LABEL_MAX}
              data-testid="collab-link-label"
              onChange={(e) => setLabel(e.target.value)}
            />
            <select value={linkRole} onChange={(e) => setLinkRole(e.target.value)}>
              {GUEST_ROLES.map((r) => <option key={r} value={r}>{ROLES[r].label}</option>)}
            </select>
            <select value={days} onChange={(e) => setDays(Number(e.target.value))}>
              {LINK_DAYS.map((d) => <option key={d} value={d}>{d} days</option>)}
            </select>
            <button type="submit" className="btn" data-testid="collab-link-make" disabled={busy}>Make a link</button>
          </form>
        </div>
      ) : null}
    </>
  );
}

// Leaving waits ten seconds, so it can still be undone.
function LeaveButton({ folderName, onLeft }: { folderName: string; onLeft: () => Promise<void> }) {
  const [pending, setPending] = useState<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => { if (pending) clearTimeout(pending); }, [pending]);
  const leave = () => {
    notify.info("Leaving the shared book", "You leave it when this message goes. Your copy stays on your shelf, but stops syncing.", 10_000);
    setPending(
      setTimeout(() => {
        setPending(null);
        collab
          .leave(folderName)
          .then(async () => {
            notify.success("You left the shared book", "Your copy is still on your shelf.");
            await onLeft();
          })
          .catch((e) => notify.error("Couldn't leave the book", toCloudError(e)));
      }, 10_000),
    );
  };
  return pending ? (
    <button type="button" className="btn" data-testid="collab-leave-undo" onClick={() => { clearTimeout(pending); setPending(null); }}>
      Undo leaving
    </button>
  ) : (
    <button type="button" className="btn" data-testid="collab-leave" onClick={leave}>Leave this book</button>
  );
}
