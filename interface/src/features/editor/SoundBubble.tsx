// The bubble over words selected with the mouse: the sound words by section, searchable
// ("Search sounds…"), each put in at the cursor. It goes when the selection does, on a key
// in the page, or on a click elsewhere.
import { useEffect, useRef, useState } from "react";
import type { Editor } from "@tiptap/core";
import { useKeepInWindow } from "../../shared/keepInWindow";
import { SOUND_WORDS } from "./EditorContextMenu";

/** The sections whose section name or words hold the query, with only the matching words unless the section matches. */
export function soundsMatching(query: string): { section: string; words: string[] }[] {
  const q = query.trim().toLowerCase();
  if (!q) return SOUND_WORDS;
  return SOUND_WORDS.map((g) => (g.section.toLowerCase().includes(q) ? g : { section: g.section, words: g.words.filter((w) => w.includes(q)) })).filter((g) => g.words.length > 0);
}

export function SoundBubble({ editor }: { editor: Editor }) {
  const [at, setAt] = useState<{ left: number; top: number } | null>(null);
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const ref = useRef<HTMLDivElement>(null);
  // Set by a mouse selection, until a key, another press or a word put in: only then does the bubble show.
  const armed = useRef(false);
  useKeepInWindow(ref, at !== null);

  useEffect(() => {
    const dom = editor.view.dom;
    const hide = () => {
      setAt(null);
      setOpen(false);
      setQuery("");
    };
    const show = () => {
      if (!armed.current || editor.isDestroyed || !editor.isEditable || editor.state.selection.empty) return;
      const c = editor.view.coordsAtPos(editor.state.selection.from);
      setAt({ left: c.left, top: c.top });
    };
    // The selection the mouse made may reach the editor a moment after the button comes up.
    const onUp = (e: MouseEvent) => {
      if (e.button !== 0) return;
      armed.current = true;
      show();
      setTimeout(show, 0);
    };
    const onSelection = () => (editor.state.selection.empty ? hide() : show());
    const onKey = () => {
      armed.current = false;
      hide();
    };
    const onDown = (e: MouseEvent) => {
      if (ref.current?.contains(e.target as Node)) return;
      armed.current = false;
      hide();
    };
    dom.addEventListener("mouseup", onUp);
    dom.addEventListener("keydown", onKey);
    window.addEventListener("mousedown", onDown, true);
    editor.on("selectionUpdate", onSelection);
    return () => {
      dom.removeEventListener("mouseup", onUp);
      dom.removeEventListener("keydown", onKey);
      window.removeEventListener("mousedown", onDown, true);
      editor.off("selectionUpdate", onSelection);
    };
  }, [editor]);

  if (!at) return null;
  const put = (word: string) => {
    armed.current = false;
    const { to } = editor.state.selection;
    editor.chain().focus().insertContentAt(to, ` ${word}`).run();
    setAt(null);
    setOpen(false);
    setQuery("");
  };
  // Keep the editor's selection: the field alone takes the focus.
  const keep = (e: React.MouseEvent) => {
    if (!(e.target instanceof HTMLInputElement)) e.preventDefault();
  };
  const groups = soundsMatching(query);
  return (
    <div
      ref={ref}
      className="vn-sound-bubble"
      data-testid="selection-bubble"
      style={{ position: "fixed", left: at.left, top: open ? at.top + 24 : Math.max(0, at.top - 34) }}
      onMouseDown={keep}
    >
      {!open ? (
        <button type="button" className="vn-tool" data-testid="bubble-sounds" title="Sound words by section" onClick={() => setOpen(true)}>
          ♪ Sounds
        </button>
      ) : (
        <div className="vn-sound-list" role="dialog" aria-label="Sound words">
          <input autoFocus data-testid="bubble-sounds-search" placeholder="Search sounds…" value={query} onChange={(e) => setQuery(e.target.value)} onKeyDown={(e) => e.key === "Escape" && setAt(null)} />
          {groups.length === 0 ? <p className="vn-hint">No sound like that.</p> : null}
          {groups.map((g) => (
            <div key={g.section} className="vn-sound-group" data-section={g.section}>
              <div className="vn-menu-head">{g.section}</div>
              <div className="vn-sound-row">
                {g.words.map((w) => (
                  <button key={w} type="button" data-testid="bubble-sound-word" onClick={() => put(w)}>
                    {w}
                  </button>
                ))}
              </div>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
