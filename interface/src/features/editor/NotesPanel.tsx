// The book notes panel: sticky notes pinned to words or about the whole book, with colours, tags,
// resolving, notes whose words were deleted shown as lost, and a way to a note's scene.
import { useEffect, useReducer, useRef, useState } from "react";
import type { Editor } from "@tiptap/core";
import { TextSelection } from "@tiptap/pm/state";
import { newUuid } from "../../shared/ids";
import type { BookDoc, NotesDoc } from "../../document/notesSync";
import { useAfterTextChanges, useBookDoc } from "./ReviewPanel";
import { markRanges, removePin } from "../../document/reviewMarks";
import { changeNote, notesOf, NOTE_COLOURS, TAG_PRESETS, type BookNote } from "../../document/bookNotes";

export interface NotesPanelProps {
  editor: Editor | null;
  notes: BookDoc<NotesDoc> | null;
  /** Scenes of the open text. */
  sceneIds: string[];
  readOnly: boolean;
  focusNote: string | null;
  onClose: () => void;
  onOpenScene?: (sceneId: string) => void;
}

type Filter = "open" | "resolved" | "all";
const swatch = (id: string) => NOTE_COLOURS.find((c) => c.id === id)?.swatch ?? "#d0d0d0";

export function NotesPanel(props: NotesPanelProps) {
  const doc = useBookDoc(props.notes);
  // Where each note's words are (or that they are gone) follows the text.
  const [, tick] = useReducer((n: number) => n + 1, 0);
  useAfterTextChanges(props.editor, tick);
  const [filter, setFilter] = useState<Filter>("open");
  const all = notesOf(doc);
  const shown = all.filter((n) => (filter === "all" ? true : filter === "resolved" ? n.resolved : !n.resolved));
  const addWholeBook = () => {
    const now = new Date().toISOString();
    void props.notes?.update((d) => ({
      ...d,
      notes: [...d.notes, { id: newUuid(), text: "", color: "yellow", tags: [], resolved: false, sceneId: null, quote: "", lost: false, createdAt: now, updatedAt: now }],
    }));
  };
  return (
    <aside className="vn-side-panel vn-notes" data-testid="notes-panel" aria-label="Notes">
      <div className="vn-side-head">
        <h3>Notes</h3>
        <select data-testid="notes-filter" value={filter} onChange={(e) => setFilter(e.target.value as Filter)} aria-label="Which notes">
          <option value="open">Open</option>
          <option value="resolved">Resolved</option>
          <option value="all">All</option>
        </select>
        <button type="button" className="vn-side-close" aria-label="Close" title="Close" data-testid="notes-close" onClick={props.onClose}>
          ×
        </button>
      </div>
      <div className="vn-side-body">
        {!props.readOnly && (
          <button type="button" data-testid="notes-add-book" onClick={addWholeBook} title="A note about the whole book, not pinned to any words">
            + Note about the whole book
          </button>
        )}
        {doc && shown.length === 0 && <p className="vn-hint" data-testid="notes-empty">No notes here. Select words and press Ctrl+Alt+N to pin one.</p>}
        <ul className="vn-side-list">
          {shown.map((n) => (
            <NoteView key={n.id} note={n} {...props} />
          ))}
        </ul>
      </div>
    </aside>
  );
}

function NoteView(props: NotesPanelProps & { note: BookNote }) {
  const { note: n, editor, readOnly } = props;
  const [text, setText] = useState(n.text);
  const [tag, setTag] = useState("");
  const ref = useRef<HTMLLIElement>(null);
  const focused = props.focusNote === n.id;
  useEffect(() => {
    if (focused) ref.current?.scrollIntoView?.({ block: "nearest" });
  }, [focused]);
  useEffect(() => setText(n.text), [n.text]);
  const change = (patch: Partial<BookNote>) => void props.notes?.update((d) => changeNote(d, n.id, patch, new Date().toISOString()));
  const ranges = editor ? markRanges(editor.state.doc, "note", n.id) : [];
  const here = ranges.length > 0;
  const elsewhere = !here && n.sceneId !== null && !n.lost && !props.sceneIds.includes(n.sceneId);
  const addTag = (t: string) => {
    const v = t.trim();
    if (v && !n.tags.includes(v)) change({ tags: [...n.tags, v] });
    setTag("");
  };
  return (
    <li
      ref={ref}
      className={`vn-note-card${focused ? " vn-focused" : ""}`}
      data-testid="note-card"
      data-id={n.id}
      data-lost={n.lost}
      data-resolved={n.resolved}
      style={{ background: swatch(n.color) }}
    >
      {n.sceneId === null ? (
        <div className="vn-hint">About the whole book</div>
      ) : (
        <button
          type="button"
          className="vn-thread-quote"
          data-testid="note-quote"
          disabled={!here && !elsewhere}
          title={n.lost ? "Its words were deleted" : elsewhere ? "Go to its scene" : "Show these words"}
          onClick={() => {
            if (here && editor) {
              const { state, view } = editor;
              view.dispatch(state.tr.setSelection(TextSelection.create(state.doc, ranges[0].from, ranges[ranges.length - 1].to)).scrollIntoView());
              view.focus();
            } else if (elsewhere && n.sceneId) props.onOpenScene?.(n.sceneId);
          }}
        >
          “{n.quote}”
        </button>
      )}
      {n.lost && (
        <div className="vn-note-lost" data-testid="note-lost">
          Lost: its words were deleted
        </div>
      )}
      <textarea
        data-testid="note-text"
        placeholder="Write a note…"
        value={text}
        readOnly={readOnly}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => text !== n.text && change({ text })}
      />
      <div className="vn-note-tags">
        {n.tags.map((t) => {
          const preset = TAG_PRESETS.find((p) => p.tag === t);
          return (
            <span key={t} className="vn-tag" data-testid="note-tag" style={{ background: swatch(preset?.color ?? "grey") }}>
              {t}
              {!readOnly && (
                <button type="button" aria-label={`Remove ${t}`} onClick={() => change({ tags: n.tags.filter((x) => x !== t) })}>
                  ×
                </button>
              )}
            </span>
          );
        })}
      </div>
      {!readOnly && (
        <div className="vn-note-foot">
          <select data-testid="note-colour" value={n.color} onChange={(e) => change({ color: e.target.value })} aria-label="Colour">
            {NOTE_COLOURS.map((c) => (
              <option key={c.id} value={c.id}>
                {c.label}
              </option>
            ))}
          </select>
          <input
            data-testid="note-tag-input"
            list="vn-tag-presets"
            placeholder="Add a tag"
            value={tag}
            onChange={(e) => setTag(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                addTag(tag);
              }
            }}
          />
          <datalist id="vn-tag-presets">
            {TAG_PRESETS.map((p) => (
              <option key={p.tag} value={p.tag} />
            ))}
          </datalist>
          <label>
            <input type="checkbox" data-testid="note-resolved" checked={n.resolved} onChange={(e) => change({ resolved: e.target.checked })} /> Resolved
          </label>
          <button
            type="button"
            data-testid="note-delete"
            onClick={() => {
              void props.notes?.update((d) => ({ ...d, notes: d.notes.filter((x) => x.id !== n.id) }));
              // Its words lose the mark too.
              const tr = editor && !editor.isDestroyed ? removePin(editor.state, "note", n.id) : null;
              if (tr) editor!.view.dispatch(tr);
            }}
          >
            Delete
          </button>
        </div>
      )}
    </li>
  );
}
