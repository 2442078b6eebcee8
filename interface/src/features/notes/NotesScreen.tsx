// The library's notes: general notes and book ideas, each written a pause after its last change.
import { useEffect, useRef, useState } from "react";
import { deleteNote, listNotes, writeNote, type NoteEntry } from "../../bridge/commands";
import { registerPendingSave } from "../../shared/pendingSaves";
import { useNavigation } from "../../stores/navigation";
import { notify } from "../../stores/notices";
import { DelayedWrite, type WriteState } from "../../shared/delayedWrite";
import { KIND_LABELS, newNote, normaliseNote, type NoteKind } from "./notesModel";
import "../todos/todos.css";
import "../../shared/entryPage.css";

export const NOTE_SAVE_MS = 600;

export default function NotesScreen() {
  const goHome = useNavigation((s) => s.goHome);
  const [notes, setNotesState] = useState<NoteEntry[] | null>(null);
  const notesRef = useRef<NoteEntry[]>([]);
  const setNotes = (l: NoteEntry[]) => {
    notesRef.current = l;
    setNotesState(l);
  };
  const [openId, setOpenId] = useState<string | null>(null);
  const [state, setState] = useState<WriteState>("saved");
  const writer = useRef<{ id: string; w: DelayedWrite<NoteEntry> } | null>(null);

  useEffect(() => {
    let live = true;
    listNotes().then(
      (l) => live && setNotes(l.map(normaliseNote).filter((n): n is NoteEntry => n !== null).sort((a, b) => b.updatedAt.localeCompare(a.updatedAt))),
      (e) => {
        if (!live) return;
        setNotes([]);
        notify.error("Couldn't load the notes", e);
      },
    );
    return () => {
      live = false;
    };
  }, []);

  const flush = () => writer.current?.w.flush() ?? Promise.resolve(true);
  useEffect(() => registerPendingSave(async () => {
    if (!(await flush())) throw new Error("A note could not be saved.");
  }), []);
  useEffect(() => () => void flush(), []);

  const writerFor = (id: string) => {
    if (writer.current?.id !== id) {
      void writer.current?.w.flush();
      writer.current = { id, w: new DelayedWrite<NoteEntry>(NOTE_SAVE_MS, writeNote, (s, err) => {
        setState(s);
        if (s === "error") notify.error("Couldn't save the note", err);
      }) };
    }
    return writer.current.w;
  };

  const create = async (kind: NoteKind) => {
    await flush();
    const n = newNote(kind);
    try {
      await writeNote(n);
    } catch (e) {
      notify.error("Couldn't add the note", e);
      return;
    }
    setNotes([n, ...notesRef.current]);
    setOpenId(n.id);
    setState("saved");
  };

  const change = (patch: Partial<NoteEntry>) => {
    const open = notesRef.current.find((n) => n.id === openId);
    if (!open) return;
    const next = { ...open, ...patch };
    setNotes(notesRef.current.map((n) => (n.id === next.id ? next : n)));
    writerFor(next.id).change(next);
  };

  const remove = async (n: NoteEntry) => {
    await flush();
    try {
      await deleteNote(n.id);
    } catch (e) {
      notify.error("Couldn't delete the note", e);
      return;
    }
    setNotes(notesRef.current.filter((x) => x.id !== n.id));
    setOpenId(null);
    notify.undo("Note deleted", `"${n.title || "Untitled"}" was removed.`, () => {
      writeNote(n).then(() => setNotes([n, ...notesRef.current]), (e) => notify.error("Couldn't undo", e));
    });
  };

  const open = notes?.find((n) => n.id === openId) ?? null;
  return (
    <div className="page" data-testid="screen-notes" data-state={notes === null ? "loading" : "ready"}>
      <header className="page-header" data-window-drag>
        <button type="button" className="btn btn--ghost" onClick={goHome} data-testid="go-home">
          ← Home
        </button>
        <h1>Notes</h1>
      </header>
      <div className="page-body cast-body">
        <div className="cast-list">
          {(Object.keys(KIND_LABELS) as NoteKind[]).map((kind) => (
            <section key={kind}>
              <div className="row">
                <strong>{KIND_LABELS[kind]}</strong>
                <button type="button" className="btn btn--ghost" data-testid={`notes-new-${kind}`} onClick={() => void create(kind)}>
                  + New
                </button>
              </div>
              <ul>
                {(notes ?? []).filter((n) => n.kind === kind).map((n) => (
                  <li key={n.id}>
                    <button type="button" className={"cast-item" + (n.id === openId ? " cast-item--open" : "")} data-testid="note-item" data-id={n.id} onClick={() => void flush().then(() => (setOpenId(n.id), setState("saved")))}>
                      {n.title || "Untitled"}
                    </button>
                  </li>
                ))}
              </ul>
            </section>
          ))}
        </div>
        {open ? (
          <div className="cast-profile" data-testid="note-editor" data-id={open.id} data-state={state}>
            <div className="cast-card">
              <input className="cast-name-input" value={open.title} data-testid="note-title" onChange={(e) => change({ title: e.target.value })} aria-label="Title" />
              {open.fields.map((f, i) => (
                <label key={f.key} className="board-editor-field" style={{ display: "flex", flexDirection: "column" }}>
                  {f.label}
                  <input value={f.value} data-testid="note-field" data-key={f.key} onChange={(e) => change({ fields: open.fields.map((x, j) => (j === i ? { ...x, value: e.target.value } : x)) })} />
                </label>
              ))}
              <textarea rows={14} value={open.notes} data-testid="note-text" onChange={(e) => change({ notes: e.target.value })} aria-label="Notes" />
              <div className="row">
                <span className="muted">{state === "saving" ? "Saving…" : state === "error" ? "Not saved" : "Saved"}</span>
                <button type="button" className="btn btn--danger" data-testid="note-delete" onClick={() => void remove(open)}>
                  Delete note
                </button>
              </div>
            </div>
          </div>
        ) : null}
      </div>
    </div>
  );
}
