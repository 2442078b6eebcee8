// Comment threads on the text, with their replies: read from the book's comments document and
// changed in it.
import type { CommentsDoc } from "./notesSync";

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
