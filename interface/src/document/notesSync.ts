// Keeps the book's notes document in step with the note marks of saved scenes: each note's scene,
// quote and whether its mark is lost. Written 600 ms after the last change; failures are ignored.
import { readBookComments, readBookNotes, writeBookComments, writeBookNotes, type DocNode, type SceneFile } from "../bridge/commands";
import { registerPendingSave } from "../shared/pendingSaves";

export const NOTES_DELAY_MS = 600;
const QUOTE_MAX = 160;

/** A quote cut to 160 characters followed by "…". */
export function cutQuote(text: string): string {
  const chars = [...text];
  return chars.length > QUOTE_MAX ? chars.slice(0, QUOTE_MAX).join("") + "\u2026" : text;
}

/** noteId → the words its mark covers in the document, in order. */
export function noteQuotes(doc: unknown): Map<string, string> {
  const out = new Map<string, string>();
  const walk = (n: DocNode) => {
    if (!n || typeof n !== "object") return;
    if (typeof n.text === "string") {
      for (const m of n.marks ?? []) {
        const id = m.type === "note" ? m.attrs?.noteId : null;
        if (typeof id === "string") out.set(id, (out.get(id) ?? "") + n.text);
      }
    }
    if (Array.isArray(n.content)) n.content.forEach(walk);
  };
  walk(doc as DocNode);
  return out;
}

type Note = Record<string, unknown> & { id?: unknown; sceneId?: unknown };
interface NotesDoc {
  schemaVersion: number;
  notes: Note[];
  [k: string]: unknown;
}

/**
 * The notes document after scenes were saved: a note whose mark is in a saved scene takes that
 * scene and its quote and is not lost; a note of a saved scene whose mark is gone becomes lost.
 * Returns null when nothing changes.
 */
export function updateNotes(notes: NotesDoc, scenes: Pick<SceneFile, "id" | "doc">[], now: string): NotesDoc | null {
  const found = new Map<string, { sceneId: string; quote: string }>();
  const saved = new Set(scenes.map((s) => s.id));
  for (const s of scenes) for (const [id, quote] of noteQuotes(s.doc)) found.set(id, { sceneId: s.id, quote: cutQuote(quote.replace(/\s+/g, " ").trim()) });
  let changed = false;
  const next = notes.notes.map((n) => {
    if (typeof n.id !== "string") return n;
    const hit = found.get(n.id);
    if (hit) {
      if (n.sceneId === hit.sceneId && n.quote === hit.quote && n.lost === false) return n;
      changed = true;
      return { ...n, sceneId: hit.sceneId, quote: hit.quote, lost: false, updatedAt: now };
    }
    if (typeof n.sceneId === "string" && saved.has(n.sceneId) && n.lost !== true) {
      changed = true;
      return { ...n, lost: true, updatedAt: now };
    }
    return n;
  });
  return changed ? { ...notes, notes: next } : null;
}

/** One of the book's side documents (notes, comments), read once and written 600 ms after the last change. */
export class BookDoc<T extends { schemaVersion: number }> {
  private doc: Promise<T | null> | null = null;
  private dirty: T | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly unregister: () => void;
  private latest: T | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly folderName: string,
    private readonly io: {
      read: (folderName: string) => Promise<string | null>;
      write: (folderName: string, json: string) => Promise<unknown>;
      empty: () => T;
      valid: (v: unknown) => v is T;
      onDispose?: () => void;
    },
  ) {
    this.unregister = registerPendingSave(() => this.flush());
  }

  /** The document; a missing one is empty, an unreadable one null (it is then never written). */
  private load(): Promise<T | null> {
    this.doc ??= this.io.read(this.folderName).then(
      (text) => {
        if (text === null || text.trim() === "") return this.io.empty();
        try {
          const v = JSON.parse(text) as unknown;
          return this.io.valid(v) ? v : null;
        } catch {
          return null;
        }
      },
      () => null,
    );
    return this.doc.then((d) => {
      if (d && this.latest === null) {
        this.latest = d;
        this.emit();
      }
      return d;
    });
  }

  /** The document as last read or changed (null until read); panels draw from it. */
  current(): T | null {
    return this.latest;
  }

  /** Reads the document (once); resolves with it, null when it can't be read. */
  ready(): Promise<T | null> {
    return this.dirty ? Promise.resolve(this.dirty) : this.load();
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private emit() {
    for (const fn of this.listeners) fn();
  }

  /** Changes the document (fn returns null for no change); false when it can't be changed. */
  async update(fn: (doc: T) => T | null): Promise<boolean> {
    const current = this.dirty ?? (await this.load());
    if (!current) return false;
    const next = fn(current);
    if (!next) return true;
    this.dirty = next;
    this.latest = next;
    this.doc = Promise.resolve(next);
    this.emit();
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.flush(), NOTES_DELAY_MS);
    return true;
  }

  async flush(): Promise<void> {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    const d = this.dirty;
    if (!d) return;
    this.dirty = null;
    try {
      await this.io.write(this.folderName, JSON.stringify(d, null, 2));
    } catch {
      // write failures of the notes and comments documents are ignored
    }
  }

  dispose(): void {
    this.unregister();
    this.io.onDispose?.();
  }
}

export type { NotesDoc };

export interface CommentsDoc {
  schemaVersion: number;
  threads: Record<string, unknown>[];
  [k: string]: unknown;
}

const isNotesDoc = (v: unknown): v is NotesDoc => !!v && typeof v === "object" && Array.isArray((v as NotesDoc).notes);
const isCommentsDoc = (v: unknown): v is CommentsDoc => !!v && typeof v === "object" && Array.isArray((v as CommentsDoc).threads);

export const notesDoc = (folderName: string) =>
  new BookDoc<NotesDoc>(folderName, { read: readBookNotes, write: writeBookNotes, empty: () => ({ schemaVersion: 1, notes: [] }), valid: isNotesDoc });
// The comments document an open editor holds, so others change that copy rather than write past it.
const liveComments = new Map<string, BookDoc<CommentsDoc>>();
export const commentsDoc = (folderName: string) => {
  const d: BookDoc<CommentsDoc> = new BookDoc<CommentsDoc>(folderName, {
    read: readBookComments,
    write: writeBookComments,
    empty: () => ({ schemaVersion: 1, threads: [] }),
    valid: isCommentsDoc,
    onDispose: () => {
      if (liveComments.get(folderName) === d) liveComments.delete(folderName);
    },
  });
  liveComments.set(folderName, d);
  return d;
};

/** The book's comments document as an open editor holds it, or null when none is open. */
export const openCommentsDoc = (folderName: string): BookDoc<CommentsDoc> | null => liveComments.get(folderName) ?? null;

/** A quote of selected words: white space collapsed, cut to 160 characters. */
export const quoteOf = (text: string) => cutQuote(text.replace(/\s+/g, " ").trim());
