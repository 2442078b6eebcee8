// "Send as a file": the book's exchange partners, making a file for a new partner, sending updates,
// and opening what a partner sent back. The owner sees the partners; a partner sees who sent the
// book and their own role.
import { useCallback, useEffect, useRef, useState } from "react";
import { save } from "../../bridge/dialog";
import { exchange, type BookType, type Made, type Partner, type Role } from "../../bridge/commands";
import { defaultInviteRole, inviteRoles, roleLabel, ROLES } from "../../shared/roles";
import { flushPendingSaves } from "../../shared/pendingSaves";
import { useModal } from "../../shared/modal";
import { notify } from "../../stores/notices";
import { readAuthorName } from "../../stores/prefs";
import { timeAgo } from "../../shared/backupFormat";
import {
  FILE_EXTENSION,
  FILE_FILTER,
  madeReport,
  NAME_MAX,
  ownerPartner,
  proposedFileName,
  rememberedRole,
  senderName,
} from "./exchange";
import { openSharedFile } from "./openFile";
import "./exchange.css";

const FAIL = "That didn't work";
export const SAVE_TITLE = "Save the file for your partner";

const askPath = (name: string) => save({ title: SAVE_TITLE, defaultPath: name, filters: [{ name: FILE_FILTER, extensions: [FILE_EXTENSION] }] });

function reportMade(made: Made, path: string) {
  const r = madeReport(made, path);
  notify.success(r.title, r.body);
  for (const w of r.warnings) notify.warning("Not everything was included", w);
}

export function ExchangePanel({ folderName, title, bookType }: { folderName: string; title: string; bookType: BookType | undefined }) {
  const [partners, setPartners] = useState<Partner[] | null>(null);
  const [busy, setBusy] = useState(false);
  const [making, setMaking] = useState(false);

  const refresh = useCallback(async () => {
    try {
      setPartners(await exchange.partners(folderName));
    } catch (e) {
      setPartners([]);
      notify.error(FAIL, e);
    }
  }, [folderName]);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  /** Runs one action: saves flushed first, the partner list read again after, failures shown. */
  const act = async (fn: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    try {
      await flushPendingSaves();
      await fn();
    } catch (e) {
      notify.error(FAIL, e);
    } finally {
      setBusy(false);
      await refresh();
    }
  };

  const sendUpdate = (p: Partner) =>
    act(async () => {
      const dest = await askPath(proposedFileName(title, p.name, p.round + 1));
      if (!dest) return;
      reportMade(await exchange.update({ folderName, exchangeId: p.exchangeId, myName: senderName(readAuthorName()), dest }), dest);
    });

  const makeFile = (partnerName: string, role: Role) =>
    act(async () => {
      const dest = await askPath(proposedFileName(title, partnerName));
      if (!dest) return;
      reportMade(await exchange.create({ folderName, myName: senderName(readAuthorName()), partnerName: partnerName.trim(), role, dest }), dest);
      setMaking(false);
    });

  const remove = (p: Partner) =>
    act(async () => {
      await exchange.remove(p.exchangeId);
    });

  const openTheirs = () =>
    act(async () => {
      await openSharedFile(FAIL);
    });

  if (partners === null) {
    return (
      <div className="exchange-panel" data-testid="exchange-loading">
        <p className="muted">Reading who has this book…</p>
      </div>
    );
  }

  const owner = ownerPartner(partners);
  if (owner) {
    const role = rememberedRole(folderName);
    return (
      <div className="exchange-panel" data-testid="exchange-partner-view">
        <p data-testid="exchange-from">
          {owner.name || "Someone"} sent you this book{owner.lastAt ? ` · last file ${timeAgo(owner.lastAt)}` : ""}.
        </p>
        {role ? (
          <p className="exchange-role" data-testid="exchange-role-line">
            You are {roleLabel(role).toLowerCase()}. <span className="muted">{ROLES[role as Role]?.description ?? ""}</span>
          </p>
        ) : null}
        <div className="exchange-actions">
          <button type="button" className="btn btn--primary" data-testid="exchange-send-mine" disabled={busy} onClick={() => void sendUpdate(owner)}>
            Send my changes…
          </button>
          <button type="button" className="btn" data-testid="exchange-open-theirs" disabled={busy} onClick={() => void openTheirs()}>
            Open a file they sent…
          </button>
        </div>
      </div>
    );
  }

  return (
    <div className="exchange-panel" data-testid="exchange-owner-view">
      <p className="muted">
        Share this book with someone without an account: you make a file for each person and send it any way you like, and they send
        their changes back the same way. The file is not locked with a password.
        {bookType === "children" ? " Pictures make picture-book files large." : ""}
      </p>
      <h3>People</h3>
      {partners.length === 0 ? (
        <p className="muted" data-testid="exchange-nobody">
          Nobody yet.
        </p>
      ) : (
        <ul className="exchange-partners" data-testid="exchange-partners">
          {partners.map((p) => (
            <li key={p.exchangeId} data-testid="exchange-partner">
              <span className="exchange-partner-name">{p.name || "Collaborator"}</span>
              <span className="exchange-partner-role" data-testid="exchange-partner-role">
                {roleLabel(p.theirRole)}
              </span>
              <span className="muted">{p.lastAt ? `Last file ${timeAgo(p.lastAt)}` : "No files yet"}</span>
              <button type="button" className="btn" data-testid="exchange-send-update" disabled={busy} onClick={() => void sendUpdate(p)}>
                Send update…
              </button>
              <button
                type="button"
                className="btn btn--ghost"
                data-testid="exchange-remove"
                title="Stop sending files to this person (files already sent still work)"
                disabled={busy}
                onClick={() => void remove(p)}
              >
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
      {making ? (
        <MakeFileForm bookType={bookType} busy={busy} onMake={(n, r) => void makeFile(n, r)} onCancel={() => setMaking(false)} />
      ) : (
        <div className="exchange-actions">
          <button type="button" className="btn btn--primary" data-testid="exchange-make" disabled={busy} onClick={() => setMaking(true)}>
            Make a file…
          </button>
          <button type="button" className="btn" data-testid="exchange-open-theirs" disabled={busy} onClick={() => void openTheirs()}>
            Open a file they sent…
          </button>
        </div>
      )}
    </div>
  );
}

function MakeFileForm({
  bookType,
  busy,
  onMake,
  onCancel,
}: {
  bookType: BookType | undefined;
  busy: boolean;
  onMake: (name: string, role: Role) => void;
  onCancel: () => void;
}) {
  const [name, setName] = useState("");
  const [role, setRole] = useState<Role>(defaultInviteRole(bookType));
  return (
    <form
      className="exchange-form"
      data-testid="exchange-make-form"
      onSubmit={(e) => {
        e.preventDefault();
        if (name.trim()) onMake(name, role);
      }}
    >
      <label className="field">
        <span>Their name</span>
        <input data-testid="exchange-partner-name" value={name} maxLength={NAME_MAX} autoFocus onChange={(e) => setName(e.target.value)} />
      </label>
      <label className="field">
        <span>Their role</span>
        <select data-testid="exchange-role" value={role} onChange={(e) => setRole(e.target.value as Role)}>
          {inviteRoles(bookType).map((r) => (
            <option key={r} value={r}>
              {roleLabel(r)}
            </option>
          ))}
        </select>
      </label>
      <p className="muted" data-testid="exchange-role-description">
        {ROLES[role].description}
      </p>
      <div className="exchange-actions">
        <button type="button" className="btn btn--ghost" onClick={onCancel}>
          Cancel
        </button>
        <button type="submit" className="btn btn--primary" data-testid="exchange-make-submit" disabled={busy || name.trim() === ""}>
          Make the file…
        </button>
      </div>
    </form>
  );
}

/** The panel in its own dialog, for a book shared by file. */
export function ExchangeDialog({
  folderName,
  title,
  bookType,
  onClose,
  cloud,
  cloudFirst = false,
}: {
  folderName: string;
  title: string;
  bookType: BookType | undefined;
  onClose: () => void;
  /** The "Vernaco Cloud" tab's content, when online sharing is offered here. */
  cloud?: React.ReactNode;
  /** Opens on the cloud tab (a book shared online). */
  cloudFirst?: boolean;
}) {
  const [tab, setTab] = useState<"cloud" | "file">(cloud && cloudFirst ? "cloud" : "file");
  const box = useRef<HTMLDivElement>(null);
  useModal(box, onClose);
  return (
    <div className="overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div ref={box} className="dialog exchange-dialog" role="dialog" aria-modal="true" aria-label={`Share “${title}”`} data-testid="exchange-dialog">
        <div className="dialog-head">
          <h2>Share “{title}”</h2>
          <button type="button" className="btn btn--ghost" aria-label="Close" title="Close" data-testid="exchange-close" onClick={onClose}>
            ×
          </button>
        </div>
        {cloud ? (
          <div className="choices" role="tablist">
            <button type="button" role="tab" className="choice" aria-pressed={tab === "cloud"} data-testid="share-tab-cloud" onClick={() => setTab("cloud")}>
              Vernaco Cloud
            </button>
            <button type="button" role="tab" className="choice" aria-pressed={tab === "file"} data-testid="share-tab-file" onClick={() => setTab("file")}>
              Send as a file
            </button>
          </div>
        ) : (
          <h3 className="exchange-tab">Send as a file</h3>
        )}
        {cloud && tab === "cloud" ? cloud : <ExchangePanel folderName={folderName} title={title} bookType={bookType} />}
      </div>
    </div>
  );
}
