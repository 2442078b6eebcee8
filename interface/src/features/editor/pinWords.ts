// A comment thread or a note pinned to the selected words: the words are marked at once, and the
// mark goes again if the book's comments or notes can't take the entry.
import type { Editor } from "@tiptap/core";
import { authorId } from "../../stores/prefs";
import { newUuid } from "../../shared/ids";
import { notify } from "../../stores/notices";
import { quoteOf, type BookDoc, type CommentsDoc, type NotesDoc } from "../../document/notesSync";

export interface PinTarget {
  /** A commenter may pin comments while viewing. */
  canComment: boolean;
  comments: BookDoc<CommentsDoc> | null;
  notes: BookDoc<NotesDoc> | null;
  /** The author's name on a new thread. */
  author: string;
  /** The scene under the cursor. */
  sceneId: () => string;
  showThread: (id: string) => void;
  showNote: (id: string) => void;
}

export function pinWords(ed: Editor, what: "comment" | "note", range: { from: number; to: number } | undefined, target: PinTarget): boolean {
  if (!ed.isEditable && !(what === "comment" && target.canComment)) return false;
  const { from, to } = range ?? ed.state.selection;
  const empty = from === to;
  if (empty) {
    notify.info(
      "Select some words first",
      what === "comment" ? "Comments are pinned to words." : "Notes are pinned to words. You can also add a note about the whole book from the Notes panel.",
    );
    return true;
  }
  const quote = quoteOf(ed.state.doc.textBetween(from, to, " ", " "));
  const id = newUuid();
  const now = new Date().toISOString();
  const doc = what === "comment" ? target.comments : target.notes;
  if (!doc) return true;
  const sceneId = target.sceneId();
  const added =
    what === "comment"
      ? (doc as BookDoc<CommentsDoc>).update((d) => ({
          ...d,
          threads: [...d.threads, { id, quote, revaroId: authorId(), revaroName: target.author, body: "", createdAt: now, resolved: false, replies: [] }],
        }))
      : (doc as BookDoc<NotesDoc>).update((d) => ({
          ...d,
          notes: [...d.notes, { id, text: "", color: "yellow", tags: [], resolved: false, sceneId, quote, lost: false, createdAt: now, updatedAt: now }],
        }));
  // The words are marked at once; the mark goes again if the document can't take the entry.
  const markType = ed.schema.marks[what];
  const markAttrs = what === "comment" ? { commentId: id } : { noteId: id };
  ed.view.dispatch(ed.state.tr.addMark(from, to, markType.create(markAttrs)));
  if (what === "comment") target.showThread(id);
  else target.showNote(id);
  void added.then((ok) => {
    if (ok) return;
    notify.error(what === "comment" ? "Couldn't add the comment" : "Couldn't add the note", `The book's ${what === "comment" ? "comments" : "notes"} could not be read.`);
    if (ed.isDestroyed) return;
    const tr = ed.state.tr;
    ed.state.doc.descendants((n, pos) => {
      const m = n.isText ? n.marks.find((x) => x.type === markType && (x.attrs.commentId === id || x.attrs.noteId === id)) : undefined;
      if (m) tr.removeMark(pos, pos + n.nodeSize, m);
    });
    if (tr.docChanged) ed.view.dispatch(tr);
  });
  return true;
}
