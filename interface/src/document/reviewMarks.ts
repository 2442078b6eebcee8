// Comment threads and book notes on the text: where their marks are, taking a mark away or putting
// it back, and the changes of their documents.
import type { Node as PMNode } from "@tiptap/pm/model";
import type { EditorState, Transaction } from "@tiptap/pm/state";
import type { CommentsDoc, NotesDoc } from "./notesSync";

export type PinKind = "comment" | "note";
const ATTR: Record<PinKind, string> = { comment: "commentId", note: "noteId" };

/** The pieces of text carrying the comment's or note's mark, in order. */
export function markRanges(doc: PMNode, kind: PinKind, id: string): { from: number; to: number }[] {
  const type = doc.type.schema.marks[kind];
  const out: { from: number; to: number }[] = [];
  if (!type) return out;
  doc.descendants((node, pos) => {
    if (!node.isText) return true;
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

export interface Reply {
  id: string;
  revaroId: string;
  revaroName: string;
  body: string;
  createdAt: string;
}

export interface Thread {
  id: string;
  quote: string;
  revaroId: string;
  revaroName: string;
  body: string;
  createdAt: string;
  resolved: boolean;
  replies: Reply[];
}

/** The threads of a comments document, read defensively (a field of the wrong type reads empty). */
export function threadsOf(doc: CommentsDoc | null): Thread[] {
  const str = (v: unknown) => (typeof v === "string" ? v : "");
  return (doc?.threads ?? [])
    .filter((t) => typeof t.id === "string")
    .map((t) => ({
      id: t.id as string,
      quote: str(t.quote),
      revaroId: str(t.revaroId),
      revaroName: str(t.revaroName),
      body: str(t.body),
      createdAt: str(t.createdAt),
      resolved: t.resolved === true,
      replies: (Array.isArray(t.replies) ? (t.replies as Record<string, unknown>[]) : [])
        .filter((r) => r && typeof r === "object")
        .map((r) => ({ id: str(r.id), revaroId: str(r.revaroId), revaroName: str(r.revaroName), body: str(r.body), createdAt: str(r.createdAt) })),
    }));
}

/** The document with one thread changed; other members of the thread are kept. */
export function changeThread(doc: CommentsDoc, id: string, patch: Partial<Thread>): CommentsDoc | null {
  const i = doc.threads.findIndex((t) => t.id === id);
  if (i < 0) return null;
  const threads = [...doc.threads];
  threads[i] = { ...threads[i], ...patch };
  return { ...doc, threads };
}

export function addReply(doc: CommentsDoc, id: string, reply: Reply): CommentsDoc | null {
  const t = doc.threads.find((x) => x.id === id);
  if (!t) return null;
  const replies = Array.isArray(t.replies) ? t.replies : [];
  return changeThread(doc, id, { replies: [...(replies as Reply[]), reply] });
}

/** The document without the thread, and where it was (to put it back). */
export function deleteThread(doc: CommentsDoc, id: string): { doc: CommentsDoc; thread: Record<string, unknown>; index: number } | null {
  const index = doc.threads.findIndex((t) => t.id === id);
  if (index < 0) return null;
  return { doc: { ...doc, threads: doc.threads.filter((_, i) => i !== index) }, thread: doc.threads[index], index };
}

export function restoreThread(doc: CommentsDoc, thread: Record<string, unknown>, index: number): CommentsDoc {
  if (doc.threads.some((t) => t.id === thread.id)) return doc;
  const threads = [...doc.threads];
  threads.splice(Math.min(index, threads.length), 0, thread);
  return { ...doc, threads };
}

export const NOTE_COLOURS: { id: string; label: string; swatch: string }[] = [
  { id: "grey", label: "No colour", swatch: "#d0d0d0" },
  { id: "yellow", label: "Yellow", swatch: "#fff3a0" },
  { id: "pink", label: "Pink", swatch: "#ffc6dc" },
  { id: "blue", label: "Blue", swatch: "#bcdcff" },
  { id: "green", label: "Green", swatch: "#c4ecc4" },
  { id: "purple", label: "Purple", swatch: "#dccbf5" },
  { id: "orange", label: "Orange", swatch: "#ffd7a8" },
];

export const TAG_PRESETS: { tag: string; color: string }[] = [
  { tag: "Character", color: "purple" },
  { tag: "Plot point", color: "blue" },
  { tag: "Setting", color: "green" },
  { tag: "Continuity", color: "orange" },
  { tag: "Research", color: "yellow" },
  { tag: "Fix later", color: "pink" },
  { tag: "Idea", color: "yellow" },
  { tag: "Question", color: "orange" },
];

export interface BookNote {
  id: string;
  text: string;
  color: string;
  tags: string[];
  resolved: boolean;
  sceneId: string | null;
  quote: string;
  lost: boolean;
  createdAt: string;
  updatedAt: string;
}

export function notesOf(doc: NotesDoc | null): BookNote[] {
  const str = (v: unknown) => (typeof v === "string" ? v : "");
  return (doc?.notes ?? [])
    .filter((n) => typeof n.id === "string")
    .map((n) => ({
      id: n.id as string,
      text: str(n.text),
      color: NOTE_COLOURS.some((c) => c.id === n.color) ? (n.color as string) : "grey",
      tags: Array.isArray(n.tags) ? (n.tags as unknown[]).filter((t): t is string => typeof t === "string") : [],
      resolved: n.resolved === true,
      sceneId: typeof n.sceneId === "string" ? n.sceneId : null,
      quote: str(n.quote),
      lost: n.lost === true,
      createdAt: str(n.createdAt),
      updatedAt: str(n.updatedAt),
    }));
}

/** The document with one note changed and its time stamped. */
export function changeNote(doc: NotesDoc, id: string, patch: Partial<BookNote>, now: string): NotesDoc | null {
  const i = doc.notes.findIndex((n) => n.id === id);
  if (i < 0) return null;
  const notes = [...doc.notes];
  notes[i] = { ...notes[i], ...patch, updatedAt: now };
  return { ...doc, notes };
}
