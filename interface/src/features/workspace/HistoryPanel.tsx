// A scene's earlier versions, and restoring one of them.
import { useEffect, useRef, useState, type RefObject } from "react";
import { useDialogKeys } from "../../shared/modal";
import { listSceneSnapshots, readSceneSnapshot, snapshotSceneNow, type BookType, type DocNode, type SceneFile } from "../../bridge/commands";
import { bookFor } from "../../stores/book";
import { sceneWord } from "../../stores/bookStructure";
import type { DeletedScene } from "../../stores/prefs";
import { plainText, sceneProblem } from "../../document/chapterDoc";
import { schemaFor, schemaKindFor } from "../../document/schema";
import { errorText, notify } from "../../stores/notices";
import type { EditorHandle, EditorSelection } from "../editor/types";

interface SnapshotInfo {
  id: string;
  savedAt: string;
  wordCount: number;
}

export const EMPTY_HISTORY =
  "No earlier versions yet. As you write, Vernaco keeps a snapshot of this scene every ten minutes or so; they will appear here.";
export const NOT_RESTORABLE = "This version of Vernaco can’t read this saved version, so it can’t be restored.";

/** Whether this version can hold a saved scene's document. */
export function restorable(s: SceneFile, bookType: BookType | undefined): boolean {
  return sceneProblem(s, schemaFor(schemaKindFor(bookType))) === null;
}

function when(iso: string): string {
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? iso : d.toLocaleString();
}

export function HistoryPanel({
  folderName,
  bookType,
  sceneId,
  sceneTitle,
  handle,
  selection,
  afterWrite,
  onClose,
}: {
  folderName: string;
  bookType: BookType | undefined;
  sceneId: string;
  sceneTitle: string;
  handle: RefObject<EditorHandle | null>;
  selection: EditorSelection | null;
  afterWrite: () => Promise<void>;
  onClose: () => void;
}) {
  const panel = useRef<HTMLDivElement>(null);
  useDialogKeys(panel, onClose);
  const [list, setList] = useState<SnapshotInfo[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [chosen, setChosen] = useState<{ id: string; file: SceneFile | null; error?: string } | null>(null);
  const [busy, setBusy] = useState(false);
  // A deleted scene whose history is shown in place of the open scene's; the list of them while choosing one.
  const [gone, setGone] = useState<DeletedScene | null>(null);
  const [goneList, setGoneList] = useState<DeletedScene[] | null>(null);
  const book = bookFor(folderName);
  const deletedCount = book.deletedScenes().length;
  const word = sceneWord(book.manifest).toLowerCase();
  const shownId = gone ? gone.scene.id : sceneId;

  useEffect(() => {
    let live = true;
    setList(null);
    setError(null);
    setChosen(null);
    if (goneList) return;
    listSceneSnapshots(folderName, shownId).then(
      (l) => live && setList((l as unknown as SnapshotInfo[]).filter((x) => x && typeof x.id === "string")),
      (e) => live && setError(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, [folderName, shownId, goneList]);

  const open = async (id: string) => {
    setChosen({ id, file: null });
    try {
      setChosen({ id, file: await readSceneSnapshot(folderName, shownId, id) });
    } catch (e) {
      setChosen({ id, file: null, error: errorText(e) });
    }
  };

  const bringBack = async (file: SceneFile, entry: DeletedScene) => {
    try {
      await book.restoreDeleted(entry.scene.id, file);
      notify.success(`${sceneWord(book.manifest)} brought back`, entry.scene.title ? `"${entry.scene.title}"` : undefined);
      onClose();
    } catch (e) {
      notify.error(`Couldn't bring the ${word} back`, e);
    }
  };

  const restore = async () => {
    const file = chosen?.file;
    if (!file || !restorable(file, bookType) || busy) return;
    setBusy(true);
    if (gone) {
      await bringBack(file, gone);
      setBusy(false);
      return;
    }
    const flush = () => book.flush();
    try {
      await flush();
      const h = handle.current;
      const shown = selection !== null && (selection.kind === "scene" ? selection.sceneId === sceneId : selection.sceneIds.includes(sceneId));
      const state = h?.saveState();
      // Words the editor could not save exist nowhere else: the history would not hold them.
      if ((h && shown && state === "error") || !(await book.retryKept(sceneId)))
        throw new Error("Your latest changes could not be saved first, so nothing was replaced.");
      // The current text goes into the history first, so the restore can be reversed; words typed
      // meanwhile are saved and taken into it too before the page is replaced.
      const page = () => h?.editor()?.state.doc;
      let taken = page();
      await snapshotSceneNow(folderName, sceneId);
      for (let round = 0; shown && page() !== taken; round++) {
        if (round === 5) throw new Error("The text kept changing while this version was being restored.");
        await flush();
        if (h?.saveState() === "error") throw new Error("Your latest changes could not be saved first, so nothing was replaced.");
        taken = page();
        await snapshotSceneNow(folderName, sceneId);
      }
      // An editor still opening has no document to take the version: it is written and read again.
      if (h && shown && (state === "saved" || state === "unsaved" || state === "saving")) {
        // The editor shows it and saves it as usual.
        h.loadDocument(file.doc as DocNode, sceneId);
      } else {
        // Not open, or open but refused: nothing in the editor would save it, so it is written here.
        await book.writeScene({ ...file, id: sceneId });
        await afterWrite();
      }
      notify.success("Version restored", sceneTitle ? `"${sceneTitle}"` : undefined);
      onClose();
    } catch (e) {
      notify.error("Couldn't restore this version", e);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div ref={panel} className="ws-panel ws-panel-right" data-testid="history-panel" role="dialog" aria-label="Version history">
      <div className="ws-row" style={{ justifyContent: "space-between" }}>
        <h2>Version history</h2>
        <button type="button" className="ws-icon" title="Close" aria-label="Close" data-testid="history-close" onClick={onClose}>
          ×
        </button>
      </div>
      {goneList ? (
        <>
          <p className="muted">Deleted {word}s whose last text is kept. Choose one to see its versions.</p>
          <ul className="ws-list">
            {goneList.map((d) => (
              <li key={d.scene.id}>
                <button
                  type="button"
                  data-testid="history-deleted-item"
                  data-scene={d.scene.id}
                  onClick={() => {
                    setGone(d);
                    setGoneList(null);
                  }}
                >
                  {d.scene.title || "Untitled"} · {d.chapter.title || "Untitled"} · deleted {when(d.deletedAt)}
                </button>
              </li>
            ))}
          </ul>
        </>
      ) : (
        <p className="muted">
          {gone ? `Versions of the deleted ${word}: ${gone.scene.title || "Untitled"}` : `Earlier versions of this ${word}${sceneTitle ? `: ${sceneTitle}` : ""}`}
        </p>
      )}
      {gone || goneList ? (
        <button
          type="button"
          className="btn"
          data-testid="history-back"
          onClick={() => {
            setGone(null);
            setGoneList(null);
          }}
        >
          Back to this {word}’s versions
        </button>
      ) : deletedCount ? (
        <button type="button" className="btn" data-testid="history-deleted" onClick={() => setGoneList(book.deletedScenes())}>
          Deleted {word}s ({deletedCount})
        </button>
      ) : null}
      {error ? <p className="ws-error">{error}</p> : null}
      {!goneList && list && !list.length ? (
        <p className="muted" data-testid="history-empty">
          {EMPTY_HISTORY}
        </p>
      ) : null}
      <ul className="ws-list">
        {(goneList ? [] : (list ?? [])).map((s) => (
          <li key={s.id}>
            <button type="button" className={chosen?.id === s.id ? "active" : ""} data-testid="history-item" data-snapshot={s.id} onClick={() => void open(s.id)}>
              {when(s.savedAt)} · {Number(s.wordCount).toLocaleString("en-US")} words
            </button>
          </li>
        ))}
      </ul>
      {chosen ? (
        chosen.error || (chosen.file && !restorable(chosen.file, bookType)) ? (
          <p className="muted" data-testid="history-not-restorable">
            {NOT_RESTORABLE}
          </p>
        ) : chosen.file ? (
          <>
            <div className="ws-preview" data-testid="history-preview">
              {plainText(chosen.file.doc)}
            </div>
            <p className="muted">
              {gone ? `It comes back at the end of its chapter, or with its chapter at the end of the book when that was deleted too.` : "Restoring keeps your current text in the history too, so you can switch back."}
            </p>
            <button type="button" className="btn btn--primary" data-testid="history-restore" disabled={busy} onClick={() => void restore()}>
              {gone ? `Bring this ${word} back` : "Restore this version"}
            </button>
          </>
        ) : null
      ) : null}
    </div>
  );
}
