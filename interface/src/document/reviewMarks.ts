// The marks of comment threads and book notes on the text: where they are, taking one away or
// putting it back. The threads are in commentThreads.ts, the notes in bookNotes.ts.
import type { Node as PMNode } from "@tiptap/pm/model";
import type { EditorState, Transaction } from "@tiptap/pm/state";

export type PinKind = "comment" | "note";
const ATTR: Record<PinKind, string> = { comment: "commentId", note: "noteId" };

/** The pieces of text carrying the comment's or note's mark, in order. */
export function markRanges(doc: PMNode, kind: PinKind, id: string): { from: number; to: number }[] {
  const type = doc.type.schema.marks[kind];
  const out: { from: number; to: number }[] = [];
  if (!type) return out;
  doc.descendants((node, pos) => {
    // Words and the inline things among them (a formula, a citation) carry the mark alike.
    if (!node.isInline) return true;
    if (node.marks.some((m) => m.type === type && m.attrs[ATTR[kind]] === id)) {
      const last = out[out.length - 1];
      if (last && last.to === pos) last.to = pos + node.nodeSize;
      else out.push({ from: pos, to: pos + node.nodeSize });
    }
    return false;
  });
  return out;
}

/** The comment or note whose mark lies at pos, or null. */
export function pinAt(doc: PMNode, pos: number, kind: PinKind): string | null {
  const type = doc.type.schema.marks[kind];
  if (!type || pos < 0 || pos > doc.content.size) return null;
  const $p = doc.resolve(pos);
  for (const n of [$p.nodeAfter, $p.nodeBefore]) {
    const m = n?.isText ? n.marks.find((x) => x.type === type) : undefined;
    const id = m?.attrs[ATTR[kind]];
    if (typeof id === "string") return id;
  }
  return null;
}

/** Takes the mark away from the text (the text stays). Null when there is none. */
export function removePin(state: EditorState, kind: PinKind, id: string): Transaction | null {
  const ranges = markRanges(state.doc, kind, id);
  if (!ranges.length) return null;
  const type = state.schema.marks[kind];
  const tr = state.tr;
  for (const r of ranges) tr.removeMark(r.from, r.to, type.create({ [ATTR[kind]]: id }));
  return tr;
}

/** Puts the mark back over the given pieces (those still inside the document). */
export function restorePin(state: EditorState, kind: PinKind, id: string, ranges: { from: number; to: number }[]): Transaction {
  const tr = state.tr;
  const mark = state.schema.marks[kind].create({ [ATTR[kind]]: id });
  for (const r of ranges) {
    const from = Math.max(0, r.from);
    const to = Math.min(state.doc.content.size, r.to);
    if (to > from) tr.addMark(from, to, mark);
  }
  return tr;
}
