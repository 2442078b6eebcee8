// Keeps the book's notes document in step with the note marks of saved scenes: each note's scene,
// quote and whether its mark is lost. Written 600 ms after the last change; failures are ignored.
import { readBookNotes, writeBookNotes, type DocNode, type SceneFile } from "../../bridge/commands";
import { registerPendingSave } from "../../app/pendingSaves";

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
export function updateNotes(notes: NotesDoc, scenes: SceneFile[], now: string): NotesDoc | null {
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

function parseNotes(text: string | null): NotesDoc | null {
  if (text === null || text.trim() === "") return null;
  try {
    const v = JSON.parse(text) as unknown;
    if (v && typeof v === "object" && Array.isArray((v as NotesDoc).notes)) return v as NotesDoc;
  } catch {
    // an unreadable notes document is left alone
  }
  return null;
}

export class NotesSync {
  private doc: Promise<NotesDoc | null> | null = null;
  private dirty: NotesDoc | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly unregister: () => void;

  constructor(private readonly folderName: string) {
    this.unregister = registerPendingSave(() => this.flush());
  }

  private load(): Promise<NotesDoc | null> {
    this.doc ??= readBookNotes(this.folderName).then(parseNotes, () => null);
    return this.doc;
  }

  /** Scenes were written: bring the notes along (only when the book has notes at all). */
  scenesSaved(scenes: SceneFile[]): void {
    void this.load().then((current) => {
      const base = this.dirty ?? current;
      if (!base) return;
      const next = updateNotes(base, scenes, new Date().toISOString());
      if (!next) return;
      this.dirty = next;
      this.doc = Promise.resolve(next);
      if (this.timer !== null) clearTimeout(this.timer);
      this.timer = setTimeout(() => void this.flush(), NOTES_DELAY_MS);
    });
  }

  async flush(): Promise<void> {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    const d = this.dirty;
    if (!d) return;
    this.dirty = null;
    try {
      await writeBookNotes(this.folderName, JSON.stringify(d, null, 2));
    } catch {
      // write failures of the notes document are ignored
    }
  }

  dispose(): void {
    this.unregister();
  }
}
