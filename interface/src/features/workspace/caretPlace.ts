// Where the cursor goes when a text of the book opens: back to its remembered place (kept per book
// while the author moves it), or the end; only when the author asked for the text.
import { useCallback, useEffect, useRef, type RefObject } from "react";
import type { Editor } from "@tiptap/core";
import { Selection, TextSelection } from "@tiptap/pm/state";
import type { OpenBook } from "../../stores/book";
import type { WorkspaceSelection } from "../../stores/bookStructure";
import { readCaretPlace, writeCaretPlace } from "../../stores/prefs";

export function useCaretPlace(book: OpenBook, selectionRef: RefObject<WorkspaceSelection>, focusAtFirst: boolean) {
  // Opening the book, or Enter in the tree, puts the cursor in the text once it is on screen.
  const focusWanted = useRef(focusAtFirst);
  // The caret's place is remembered per book, so reopening it puts the author back where they were.
  const caretWatch = useRef<{ ed: Editor; off: () => void } | null>(null);
  useEffect(() => () => caretWatch.current?.off(), []);
  const onOpened = useCallback(
    (ed: Editor) => {
      const bookId = book.manifest.id;
      const key = JSON.stringify(selectionRef.current);
      if (caretWatch.current?.ed !== ed) {
        caretWatch.current?.off();
        let timer: ReturnType<typeof setTimeout> | undefined;
        const keep = () => {
          clearTimeout(timer);
          timer = setTimeout(() => {
            if (!ed.isDestroyed && ed.isFocused) writeCaretPlace(bookId, { selection: JSON.stringify(selectionRef.current), pos: ed.state.selection.head });
          }, 400);
        };
        ed.on("selectionUpdate", keep);
        caretWatch.current = { ed, off: () => { clearTimeout(timer); ed.off("selectionUpdate", keep); } };
      }
      if (!focusWanted.current) return;
      focusWanted.current = false;
      // Never away from a field the author went to while the text was loading.
      const at = document.activeElement;
      if (at && at !== document.body && at.getAttribute("role") !== "treeitem") return;
      // At once, not a frame later as the editor's own focus command does, when a click may have moved on.
      const { state, view } = ed;
      const place = readCaretPlace(bookId);
      const where =
        place && place.selection === key && place.pos <= state.doc.content.size
          ? TextSelection.near(state.doc.resolve(place.pos))
          : Selection.atEnd(state.doc);
      view.dispatch(state.tr.setSelection(where).scrollIntoView());
      view.focus();
    },
    [book],
  );
  return { focusWanted, onOpened };
}
