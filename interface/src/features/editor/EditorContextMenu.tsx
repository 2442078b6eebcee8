// The editor's right-click menu: spelling suggestions and "Add to Dictionary" for a misspelt word,
// the editing entries, and the thesaurus for the clicked word.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { Editor } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import { loadThesaurus, thesaurusGroups, type ThesaurusGroup } from "../../data/staticData";
import { spellChecker } from "./spellChecker";
import { wordsIn } from "./spellCore";
import { actionApplies, runAction } from "../../stores/actions";
import { characterAt } from "./characterLink";

export interface WordAt {
  word: string;
  from: number;
  to: number;
}

/** The word (letters with inner apostrophes) at a document position, with its range. */
export function wordAt(doc: PMNode, pos: number): WordAt | null {
  const $pos = doc.resolve(Math.max(0, Math.min(pos, doc.content.size)));
  const block = $pos.parent;
  if (!block.isTextblock) return null;
  const text = block.textBetween(0, block.content.size, undefined, "\ufffc");
  const offset = $pos.parentOffset;
  const start = $pos.start();
  const hit = wordsIn(text).find((w) => w.from <= offset && offset <= w.to);
  return hit ? { word: hit.word, from: start + hit.from, to: start + hit.to } : null;
}

/** Sound words by section, for the "Onomatopoeia" entry. */
export const SOUND_WORDS: { section: string; words: string[] }[] = [
  { section: "Animals", words: ["woof", "meow", "moo", "oink", "quack", "hiss", "buzz", "tweet", "roar", "neigh"] },
  { section: "Impacts", words: ["bang", "boom", "crash", "thud", "smash", "whack", "thump", "clang", "crack", "pow"] },
  { section: "Water", words: ["splash", "drip", "gurgle", "plop", "glug", "slosh", "drizzle"] },
  { section: "Air and fire", words: ["whoosh", "swish", "crackle", "sizzle", "fizz", "whirr", "rustle"] },
  { section: "People", words: ["ahem", "achoo", "gulp", "hiccup", "mumble", "sniff", "giggle", "shush"] },
  { section: "Machines", words: ["beep", "click", "clank", "ding", "honk", "tick-tock", "vroom", "ring"] },
];

interface MenuState {
  x: number;
  y: number;
  /** Where a note would go: the selection when the click lies inside it, else the clicked word. */
  noteRange: { from: number; to: number } | null;
  word: WordAt | null;
  misspelt: boolean;
  hasSelection: boolean;
  /** The character the clicked words are linked to. */
  characterId: string | null;
  /** The selected words, when the menu was opened on them. */
  selected: { from: number; to: number } | null;
}

export function EditorContextMenu({ editor, onAddNote }: { editor: Editor; onAddNote?: (range: { from: number; to: number }) => void }) {
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [suggestions, setSuggestions] = useState<string[] | null>(null);
  const [thesaurus, setThesaurus] = useState<ThesaurusGroup[] | "loading" | "failed" | null>(null);
  const [subOpen, setSubOpen] = useState<"thesaurus" | "sounds" | null>(null);
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ left: number; top: number }>({ left: 0, top: 0 });

  useEffect(() => {
    const dom = editor.view.dom as HTMLElement;
    const onMenu = (e: MouseEvent) => {
      // Our own menu replaces the app's one inside the manuscript.
      e.preventDefault();
      e.stopPropagation();
      // The menu key (no pointer position) or a miss falls back to the cursor.
      let at: number = editor.state.selection.head;
      try {
        const hit = e.clientX || e.clientY ? editor.view.posAtCoords({ left: e.clientX, top: e.clientY }) : null;
        if (hit) at = hit.pos;
      } catch {
        // no layout to ask: keep the cursor
      }
      const word = wordAt(editor.state.doc, at);
      const misspelt = !!word && spellChecker().misspelt(word.word);
      const sel = editor.state.selection;
      const inSelection = !sel.empty && at >= sel.from && at <= sel.to;
      const noteRange = inSelection ? { from: sel.from, to: sel.to } : word ? { from: word.from, to: word.to } : null;
      setMenu({ x: e.clientX, y: e.clientY, word, misspelt, hasSelection: !sel.empty, noteRange, characterId: characterAt(editor.state.doc, at), selected: inSelection ? { from: sel.from, to: sel.to } : null });
      setSuggestions(null);
      setThesaurus(null);
      setSubOpen(null);
      if (word && misspelt) void spellChecker().suggest(word.word).then(setSuggestions);
    };
    dom.addEventListener("contextmenu", onMenu);
    return () => dom.removeEventListener("contextmenu", onMenu);
  }, [editor]);

  useEffect(() => {
    if (!menu) return;
    const close = (e: Event) => {
      if (e instanceof MouseEvent && e.target instanceof Node && ref.current?.contains(e.target)) return;
      setMenu(null);
    };
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && setMenu(null);
    window.addEventListener("mousedown", close, true);
    window.addEventListener("keydown", onKey);
    window.addEventListener("blur", close);
    return () => {
      window.removeEventListener("mousedown", close, true);
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("blur", close);
    };
  }, [menu]);

  // Kept inside the window.
  useLayoutEffect(() => {
    if (!menu || !ref.current) return;
    const r = ref.current.getBoundingClientRect();
    setPos({ left: Math.max(4, Math.min(menu.x, window.innerWidth - r.width - 4)), top: Math.max(4, Math.min(menu.y, window.innerHeight - r.height - 4)) });
  }, [menu, suggestions]);

  if (!menu) return null;
  const editable = editor.isEditable;
  const done = () => setMenu(null);
  const replace = (w: WordAt, text: string) => {
    editor.chain().focus().insertContentAt({ from: w.from, to: w.to }, text).run();
    done();
  };
  const putSound = (sound: string) => {
    const { from, to, empty } = editor.state.selection;
    if (!empty) editor.chain().focus().insertContentAt({ from, to }, sound).run();
    else if (menu.word) editor.chain().focus().insertContentAt(menu.word.to, ` ${sound}`).run();
    else editor.chain().focus().insertContent(sound).run();
    done();
  };
  const openThesaurus = () => {
    setSubOpen("thesaurus");
    if (thesaurus !== null || !menu.word) return;
    setThesaurus("loading");
    const word = menu.word.word;
    loadThesaurus().then(
      (data) => setThesaurus(thesaurusGroups(data, word.replace(/\u2019/g, "'"))),
      () => setThesaurus("failed"),
    );
  };
  const exec = (cmd: "cut" | "copy") => {
    editor.commands.focus();
    document.execCommand(cmd);
    done();
  };
  const paste = async () => {
    done();
    editor.commands.focus();
    try {
      const text = await navigator.clipboard.readText();
      if (text) editor.commands.insertContent(text.replace(/\r\n?/g, "\n"));
    } catch {
      document.execCommand("paste");
    }
  };

  return (
    <div ref={ref} className="vn-menu context-menu" data-testid="editor-context-menu" role="menu" style={{ left: pos.left, top: pos.top }} onContextMenu={(e) => e.preventDefault()}>
      {menu.misspelt && menu.word && (
        <>
          {suggestions === null && (
            <button disabled title="Looking for suggestions">
              …
            </button>
          )}
          {suggestions !== null && suggestions.length === 0 && (
            <button disabled data-testid="spell-none">
              No suggestions
            </button>
          )}
          {suggestions?.map((s) => (
            <button key={s} role="menuitem" data-testid="spell-suggestion" disabled={!editable} onClick={() => replace(menu.word!, s)}>
              {s}
            </button>
          ))}
          <button
            role="menuitem"
            data-testid="spell-add"
            onClick={() => {
              spellChecker().addWord(menu.word!.word);
              done();
            }}
          >
            Add to Dictionary
          </button>
          <hr />
        </>
      )}
      {editable && menu.hasSelection && (
        <button role="menuitem" onClick={() => exec("cut")}>
          Cut <span className="vn-hint">Ctrl + X</span>
        </button>
      )}
      {menu.hasSelection && (
        <button role="menuitem" onClick={() => exec("copy")}>
          Copy <span className="vn-hint">Ctrl + C</span>
        </button>
      )}
      {editable && (
        <>
          <button role="menuitem" onClick={() => void paste()}>
            Paste <span className="vn-hint">Ctrl + V</span>
          </button>
          <button role="menuitem" onClick={() => void paste()}>
            Paste as plain text <span className="vn-hint">Ctrl + Shift + V</span>
          </button>
        </>
      )}
      <button
        role="menuitem"
        onClick={() => {
          editor.chain().focus().selectAll().run();
          done();
        }}
      >
        Select all <span className="vn-hint">Ctrl + A</span>
      </button>
      {editable && menu.word && (
        <>
          <hr />
          <div className="vn-sub" onMouseEnter={openThesaurus}>
            <button role="menuitem" aria-haspopup="menu" data-testid="menu-thesaurus" onClick={openThesaurus}>
              Thesaurus <span>▸</span>
            </button>
            {subOpen === "thesaurus" && (
              <div className="vn-menu vn-submenu" role="menu" data-testid="thesaurus-menu">
                {thesaurus === "loading" && <button disabled>Loading…</button>}
                {(thesaurus === "failed" || (Array.isArray(thesaurus) && thesaurus.length === 0)) && <button disabled>No synonyms found</button>}
                {Array.isArray(thesaurus) &&
                  thesaurus.map((g) => (
                    <div key={g.label}>
                      <div className="vn-menu-head">{g.label}</div>
                      {g.words.slice(0, 12).map((w) => (
                        <button key={`${g.label}-${w}`} role="menuitem" data-testid="thesaurus-word" onClick={() => replace(menu.word!, w)}>
                          {w}
                        </button>
                      ))}
                    </div>
                  ))}
              </div>
            )}
          </div>
        </>
      )}
      {editable && (
        <div className="vn-sub" onMouseEnter={() => setSubOpen("sounds")}>
          <button role="menuitem" aria-haspopup="menu" data-testid="menu-sounds" onClick={() => setSubOpen("sounds")}>
            Onomatopoeia <span>▸</span>
          </button>
          {subOpen === "sounds" && (
            <div className="vn-menu vn-submenu vn-sounds" role="menu" data-testid="sounds-menu">
              {SOUND_WORDS.map((g) => (
                <div key={g.section}>
                  <div className="vn-menu-head">{g.section}</div>
                  <div className="vn-sound-row">
                    {g.words.map((w) => (
                      <button key={w} role="menuitem" data-testid="sound-word" onClick={() => putSound(w)}>
                        {w}
                      </button>
                    ))}
                  </div>
                </div>
              ))}
            </div>
          )}
        </div>
      )}
      {editable && menu.selected && actionApplies("cast:new-from-words") ? (
        <button role="menuitem" data-testid="menu-new-character" title="Make a new character with this name and tie these words to them" onClick={() => {
          done();
          runAction("cast:new-from-words", menu.selected!);
        }}>
          Add as a character
        </button>
      ) : null}
      {menu.characterId && actionApplies("cast:show") ? (
        <button role="menuitem" data-testid="menu-show-character" onClick={() => {
          done();
          runAction("cast:show", { characterId: menu.characterId! });
        }}>
          Show in Characters
        </button>
      ) : null}
      {editable && onAddNote && menu.noteRange && editor.schema.marks.note && (
        <button
          role="menuitem"
          data-testid="menu-add-note"
          onClick={() => {
            const range = menu.noteRange!;
            done();
            onAddNote(range);
          }}
        >
          Add note
        </button>
      )}
    </div>
  );
}

