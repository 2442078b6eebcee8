// Cloud backups of books in the account panel: progress, backing up one or
// all books, the automatic switch, and the books kept in the cloud with
// their restore and deletion.
import { useCallback, useEffect, useRef, useState } from "react";
import { toCloudError } from "../../bridge/cloud";
import { listen } from "../../bridge/event";
import { cloudBackupAll, cloudBackupBook, cloudDeleteBook, cloudListBooks, cloudRestoreBook, type CloudBook, type CloudProgress } from "../../bridge/commands";
import { setCloudLink, useBackups } from "../../stores/backups";
import { useLibrary } from "../../stores/library";
import { notify } from "../../stores/notices";
import { timeAgo } from "../../shared/backupFormat";
import { backedUpText, backupAllText, phaseText, restoredText } from "./backupTexts";

// The notice stays this long before the book goes from the cloud.
const DELETE_UNDO_MS = 10_000;

export function CloudBackups({ refreshStatus }: { refreshStatus: () => Promise<void> }) {
  const [books, setBooks] = useState<CloudBook[]>([]);
  const [progress, setProgress] = useState<CloudProgress | null>(null);
  const [busy, setBusy] = useState(false);
  const [deleting, setDeleting] = useState<Set<string>>(new Set());
  const busyRef = useRef(false);
  const projects = useLibrary((s) => s.projects);
  const cloudAuto = useBackups((s) => s.state.prefs.cloudAuto);
  const setPrefs = useBackups((s) => s.setPrefs);

  const loadBooks = useCallback(async () => {
    try {
      const list = await cloudListBooks();
      setBooks(Array.isArray(list) ? list : []);
    } catch (e) {
      const err = toCloudError(e);
      if (err.code !== "data_deleted") notify.error("Couldn't list your cloud books", err.message);
      setBooks([]);
    }
  }, []);

  useEffect(() => {
    void loadBooks();
    // "Your books" lists the library as it is now.
    void useLibrary.getState().refresh().catch(() => {});
    let stop: (() => Promise<void>) | null = null;
    void listen<CloudProgress>("cloud-progress", (e) => {
      setProgress(e.payload.phase === "done" ? null : e.payload);
    })
      .then((u) => (stop = u))
      .catch(() => {});
    setCloudLink({
      busy: () => busyRef.current,
      begin: () => (busyRef.current ? false : ((busyRef.current = true), setBusy(true), true)),
      end: () => {
        busyRef.current = false;
        setBusy(false);
      },
      signedIn: () => true,
      refreshStatus,
      reloadBooks: loadBooks,
    });
    return () => {
      setCloudLink(null);
      void stop?.();
    };
  }, [loadBooks, refreshStatus]);

  const run = async (work: () => Promise<void>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      await work();
    } finally {
      busyRef.current = false;
      setBusy(false);
      setProgress(null);
    }
  };

  const backUpOne = (folderName: string, title: string) =>
    run(async () => {
      try {
        const o = await cloudBackupBook(folderName);
        const [t, d] = backedUpText(o);
        notify.success(t, d);
        await loadBooks();
      } catch (e) {
        notify.error(`Couldn't back up "${title || "Untitled"}"`, toCloudError(e).message);
        await refreshStatus();
      }
    });

  const backUpAll = () =>
    run(async () => {
      try {
        const list = (await cloudBackupAll(false)) as { ok: boolean; error?: { message: string } | null }[];
        const r = backupAllText(Array.isArray(list) ? list : []);
        if (r.ok) notify.success(r.title, r.body);
        else notify.warning(r.title, r.body);
        await loadBooks();
      } catch (e) {
        notify.error("Couldn't back up", toCloudError(e).message);
      }
    });

  const restore = (b: CloudBook) =>
    run(async () => {
      try {
        const o = await cloudRestoreBook(b.bookId, null);
        const [t, d] = restoredText(o);
        notify.success(t, d);
        await useLibrary.getState().refresh();
        await loadBooks();
      } catch (e) {
        notify.error(`Couldn't restore "${b.title || "Untitled"}"`, toCloudError(e).message);
      }
    });

  const remove = (b: CloudBook) => {
    setDeleting((s) => new Set(s).add(b.bookId));
    const putBack = () =>
      setDeleting((s) => {
        const n = new Set(s);
        n.delete(b.bookId);
        return n;
      });
    notify.info(
      "Deleting from the cloud",
      `"${b.title || "Untitled"}" goes from Vernaco Cloud when this message does. The book on this computer isn't touched.`,
      DELETE_UNDO_MS,
    );
    window.setTimeout(() => {
      void cloudDeleteBook(b.bookId)
        .then(() => loadBooks())
        .catch((e) => notify.error("Couldn't delete it", toCloudError(e).message))
        .finally(putBack);
    }, DELETE_UNDO_MS);
  };

  const lastInCloud = (id: string) => books.find((b) => b.bookId === id)?.lastSnapshotAt ?? null;

  return (
    <>
      <div className="cloud-subpanel" data-testid="cloud-backup">
        <div className="setting-title">Back up to Vernaco Cloud</div>
        <div className="muted" data-testid="cloud-progress">
          {progress ? phaseText(progress) : "Encrypted on this computer, then sent to Vernaco Cloud."}
        </div>
        <div className="row">
          <button type="button" className="btn" data-testid="cloud-backup-all" disabled={busy} onClick={() => void backUpAll()}>
            {busy ? "Working…" : "Back up all books"}
          </button>
          <label className="check">
            <input
              type="checkbox"
              data-testid="cloud-auto"
              checked={cloudAuto}
              onChange={(e) => void setPrefs({ cloudAuto: e.target.checked })}
            />
            Back up automatically
          </label>
        </div>
      </div>
      <div className="cloud-subpanel" data-testid="cloud-your-books">
        <div className="setting-title">Your books</div>
        {projects.map((p) => {
          const last = lastInCloud(p.id);
          return (
            <div className="list-row" key={p.id} data-testid="cloud-local-book" data-folder={p.folderName}>
              <div className="grow">
                {p.title || "Untitled"}
                <span className="muted"> · {last !== null ? `In the cloud ${timeAgo(last)}` : "Not in the cloud yet"}</span>
              </div>
              <button type="button" className="btn" disabled={busy} onClick={() => void backUpOne(p.folderName, p.title)}>
                Back up
              </button>
            </div>
          );
        })}
      </div>
      <div className="cloud-subpanel" data-testid="cloud-books">
        <div className="setting-title">In the cloud</div>
        {books
          .filter((b) => !deleting.has(b.bookId))
          .map((b) => (
            <div className="list-row" key={b.bookId} data-testid="cloud-book" data-book-id={b.bookId}>
              <div className="grow">
                {b.title || "Untitled"}
                <span className="muted">
                  {" "}
                  · {b.snapshots.length} {b.snapshots.length === 1 ? "backup" : "backups"}
                  {b.lastSnapshotAt !== null ? ` · latest ${timeAgo(b.lastSnapshotAt)}` : ""}
                </span>
              </div>
              <button type="button" className="btn" data-testid="cloud-restore" disabled={busy} onClick={() => void restore(b)}>
                {b.onThisComputer ? "Restore as copy" : "Restore"}
              </button>
              <button type="button" className="btn" aria-label="Delete from the cloud" onClick={() => remove(b)}>
                ×
              </button>
            </div>
          ))}
      </div>
    </>
  );
}
