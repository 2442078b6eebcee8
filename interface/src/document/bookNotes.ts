// Book notes pinned to the text: their colours and tags, read from the book's notes document and
// changed in it.
import type { NotesDoc } from "./notesSync";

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
