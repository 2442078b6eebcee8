// Library notes: general notes and book ideas, the fields a book idea starts with.
import type { NoteEntry, NoteField } from "../../bridge/commands";
import { newUuid } from "../../shared/ids";

export type NoteKind = "general" | "bookIdea";
export const KIND_LABELS: Record<NoteKind, string> = { general: "General Notes", bookIdea: "Book Ideas" };

export const BOOK_IDEA_FIELDS = ["Genre", "Part of a series?", "Series name (if applicable)", "One-line premise", "Status (idea / outlining / researching...)"];

/** "bookidea-" and the label in lower case, every run of other characters than letters and digits one "-". */
export function fieldKey(label: string): string {
  const slug = label
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, "-")
    .replace(/^-+|-+$/g, "");
  return `bookidea-${slug}`;
}

export function newNote(kind: NoteKind): NoteEntry {
  const fields: NoteField[] = kind === "bookIdea" ? BOOK_IDEA_FIELDS.map((label) => ({ key: fieldKey(label), label, value: "" })) : [];
  return { schemaVersion: 1, id: newUuid(), kind, title: kind === "bookIdea" ? "New Book Idea" : "New Note", updatedAt: "", notes: "", fields };
}

export function normaliseNote(raw: unknown): NoteEntry | null {
  if (!raw || typeof raw !== "object") return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.id !== "string" || !r.id) return null;
  const s = (v: unknown) => (typeof v === "string" ? v : "");
  return {
    schemaVersion: typeof r.schemaVersion === "number" ? r.schemaVersion : 1,
    id: r.id,
    kind: r.kind === "bookIdea" ? "bookIdea" : "general",
    title: s(r.title),
    updatedAt: s(r.updatedAt),
    notes: s(r.notes),
    fields: Array.isArray(r.fields) ? (r.fields as NoteField[]).filter((f) => f && typeof f.key === "string").map((f) => ({ key: f.key, label: s(f.label), value: s(f.value) })) : [],
  };
}
