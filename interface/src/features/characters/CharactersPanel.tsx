// The characters side panel beside the manuscript (fiction): who is in the open text and everyone
// else, a search, and, with words selected, a new character from them or a link to one who exists.
// While it is open (and focus mode is off) the cast's names are marked in the text.
import { useEffect, useMemo, useRef, useState, type RefObject } from "react";
import type { Editor } from "@tiptap/core";
import type { EditorHandle } from "../editor/types";
import { loadCast, useCast } from "./castStore";
import { castMatcher, panelLists } from "./castInText";
import { castHighlightKey, castHighlightPlugin } from "./castHighlight";
import { newCharacterFromWords } from "./editorLinks";
import type { Character } from "./characterModel";
import "../../shared/entryPage.css";
import "./characters.css";

// How often the panel looks for a newly mounted editor (a scene change replaces it).
const EDITOR_POLL_MS = 400;
// The lists follow typing after this pause.
const TEXT_PAUSE_MS = 400;

/** The editor the handle holds now, followed as it is replaced. */
function useLiveEditor(handle: RefObject<EditorHandle | null>): Editor | null {
  const [editor, setEditor] = useState<Editor | null>(null);
  useEffect(() => {
    const look = () => {
      const e = handle.current?.editor() ?? null;
      setEditor((cur) => (cur === e || (e && e.isDestroyed) ? cur : e));
    };
    look();
    const t = setInterval(look, EDITOR_POLL_MS);
    return () => clearInterval(t);
  }, [handle]);
  return editor;
}

/** Ties the selected words to a character with a `characterLink` mark. */
export function linkWords(editor: Editor, range: { from: number; to: number }, characterId: string): boolean {
  if (editor.isDestroyed || !editor.schema.marks.characterLink || range.from >= range.to) return false;
  return editor.chain().setTextSelection(range).setMark("characterLink", { characterId }).run();
}

/** The characters linked by `characterLink` marks in a document. */
export function linkedCharacters(editor: Editor): Set<string> {
  const out = new Set<string>();
  editor.state.doc.descendants((n) => {
    for (const m of n.marks) if (m.type.name === "characterLink" && typeof m.attrs.characterId === "string") out.add(m.attrs.characterId);
    return true;
  });
  return out;
}

export function CharactersPanel({
  folderName,
  handle,
  marking,
  onOpen,
  onClose,
}: {
  folderName: string;
  handle: RefObject<EditorHandle | null>;
  /** Whether names are marked in the text (not in focus mode). */
  marking: boolean;
  onOpen: (id: string) => void;
  onClose: () => void;
}) {
  const loaded = useCast((s) => s.loaded && s.folderName === folderName);
  const cast = useCast((s) => s.cast);
  const [query, setQuery] = useState("");
  const [picking, setPicking] = useState(false);
  const [pick, setPick] = useState("");
  const editor = useLiveEditor(handle);
  const [present, setPresent] = useState<Set<string>>(new Set());
  const [selected, setSelected] = useState<{ from: number; to: number } | null>(null);
  const matcher = useMemo(() => castMatcher(cast), [cast]);

  useEffect(() => {
    if (useCast.getState().folderName !== folderName || !useCast.getState().loaded) void loadCast(folderName);
  }, [folderName]);

  // Who is in the open text, again after a pause in typing.
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => {
    if (!editor) {
      setPresent(new Set());
      return;
    }
    const scan = () => {
      if (editor.isDestroyed) return;
      const here = matcher.present(editor.state.doc.textBetween(0, editor.state.doc.content.size, "\n", " "));
      for (const id of linkedCharacters(editor)) here.add(id);
      setPresent(here);
    };
    scan();
    const onUpdate = () => {
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(scan, TEXT_PAUSE_MS);
    };
    const onSelection = () => {
      const { from, to, empty } = editor.state.selection;
      setSelected(empty ? null : { from, to });
    };
    onSelection();
    editor.on("update", onUpdate);
    editor.on("selectionUpdate", onSelection);
    return () => {
      if (timer.current) clearTimeout(timer.current);
      editor.off("update", onUpdate);
      editor.off("selectionUpdate", onSelection);
    };
  }, [editor, matcher]);

  // The names marked in the text while the panel is open.
  useEffect(() => {
    if (!editor || editor.isDestroyed || !marking) return;
    editor.registerPlugin(castHighlightPlugin(matcher));
    return () => {
      if (!editor.isDestroyed) editor.unregisterPlugin(castHighlightKey);
    };
  }, [editor, matcher, marking]);

  const lists = useMemo(() => panelLists(cast, present, query), [cast, present, query]);
  const candidates = useMemo(() => panelLists(cast, new Set(), pick).others.slice(0, 30), [cast, pick]);
  const editable = !!editor && editor.isEditable;

  const link = (c: Character) => {
    if (editor && selected && linkWords(editor, selected, c.id)) {
      setPresent((p) => new Set(p).add(c.id));
    }
    setPicking(false);
    setPick("");
  };

  const row = (c: Character) => (
    <li key={c.id}>
      <button type="button" className="cast-panel-item" data-testid="panel-character" data-id={c.id} onClick={() => onOpen(c.id)} title="Open the full profile">
        <span className="cast-name">{c.name || "Unnamed"}</span>
        {c.tagline ? <span className="muted cast-tagline">{c.tagline}</span> : null}
      </button>
    </li>
  );

  return (
    <aside className="cast-panel" data-testid="characters-panel" data-state={loaded ? "ready" : "loading"} data-here={lists.here.length} aria-label="Characters">
      <div className="cast-panel-head">
        <strong>Characters</strong>
        <button type="button" className="btn btn--ghost ws-small" onClick={onClose} title="Hide the characters" aria-label="Hide the characters" data-testid="characters-panel-close">
          ×
        </button>
      </div>
      <input type="search" placeholder="Find a character…" value={query} onChange={(e) => setQuery(e.target.value)} data-testid="panel-search" />
      {editable && selected ? (
        <div className="cast-panel-tools">
          <button
            type="button"
            className="btn"
            data-testid="panel-new-character"
            title="Make a new character with this name and tie these words to them"
            onClick={() => {
              if (editor && selected) void newCharacterFromWords(folderName, editor, selected).then((id) => id && setPresent((p) => new Set(p).add(id)));
            }}
          >
            New character
          </button>
          <button type="button" className="btn" data-testid="panel-link" aria-expanded={picking} disabled={!cast.length} onClick={() => setPicking((p) => !p)}>
            Link to…
          </button>
        </div>
      ) : null}
      {picking && selected ? (
        <div className="cast-panel-pick" data-testid="panel-link-picker">
          <input
            autoFocus
            type="search"
            placeholder="Find a character…"
            value={pick}
            onChange={(e) => setPick(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Escape") setPicking(false);
              else if (e.key === "Enter" && candidates[0]) link(candidates[0]);
            }}
            data-testid="panel-link-search"
          />
          <ul>
            {candidates.map((c) => (
              <li key={c.id}>
                <button type="button" className="cast-panel-item" data-testid="panel-link-choice" data-id={c.id} onClick={() => link(c)}>
                  {c.name || "Unnamed"}
                </button>
              </li>
            ))}
          </ul>
        </div>
      ) : null}
      {loaded && cast.length === 0 ? (
        <p className="muted" data-testid="panel-empty">No characters yet. Select a name in your text and choose New character.</p>
      ) : (
        <>
          <h4>In this scene</h4>
          <ul data-testid="panel-here">{lists.here.map(row)}</ul>
          <h4>Everyone else</h4>
          <ul data-testid="panel-others">{lists.others.map(row)}</ul>
        </>
      )}
    </aside>
  );
}
