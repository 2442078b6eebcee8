// The manuscript's ties to the cast: words linked to a character through a `characterLink` mark,
// a new character made from selected words, and opening a linked character's profile.
import { useEffect } from "react";
import type { Editor } from "@tiptap/core";
import { bindActions } from "../../stores/actions";
import { notify } from "../../stores/notices";
import { createCharacter, loadCast, useCast } from "./castStore";
import { openCharacterNext } from "./openNext";

/** A name from selected words: one line, spaces made single, trimmed of surrounding punctuation. */
export function nameFromWords(text: string): string {
  return text
    .replace(/\s+/g, " ")
    .replace(/^[^\p{L}\p{N}]+|[^\p{L}\p{N}]+$/gu, "")
    .slice(0, 120);
}

/** Makes a character from the Minor character template named by the words and links them to it. */
export async function newCharacterFromWords(folderName: string, editor: Editor, range: { from: number; to: number }): Promise<string | null> {
  const name = nameFromWords(editor.state.doc.textBetween(range.from, range.to, " "));
  if (!name || !editor.schema.marks.characterLink) return null;
  if (useCast.getState().folderName !== folderName || !useCast.getState().loaded) await loadCast(folderName);
  const c = await createCharacter({ templateId: "minor", name });
  if (!c) return null;
  if (!editor.isDestroyed) {
    editor.chain().setTextSelection(range).setMark("characterLink", { characterId: c.id }).run();
  }
  notify.success(`Created "${name}"`, "A new character, ready to fill in.");
  return c.id;
}

/** Binds the editor's cast actions while a fiction book's workspace is shown. */
export function useCastActions(opts: { folderName: string; fiction: boolean; editor: () => Editor | null; showPage: () => void }): void {
  const { folderName, fiction, editor, showPage } = opts;
  useEffect(() => {
    if (!fiction) return;
    return bindActions({
      "cast:new-from-words": {
        run: (range) => {
          const ed = editor();
          if (ed) void newCharacterFromWords(folderName, ed, range);
        },
        when: () => editor() !== null,
      },
      "cast:show": (a) => {
        openCharacterNext(a.characterId);
        showPage();
      },
    });
  }, [folderName, fiction, editor, showPage]);
}
