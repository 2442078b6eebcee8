// A research entry (one source of a non-fiction book) as the interface writes it.
import { newUuid } from "../../shared/ids";

export type SourceType = "book" | "article" | "website" | "interview" | "study" | "other";
export const SOURCE_TYPES: readonly SourceType[] = ["book", "article", "website", "interview", "study", "other"];
export const SOURCE_LABELS: Record<SourceType, string> = {
  book: "Book",
  article: "Article",
  website: "Website",
  interview: "Interview",
  study: "Study",
  other: "Other",
};

export interface ResearchEntry {
  schemaVersion: number;
  id: string;
  sourceType: SourceType;
  title: string;
  revaro: string;
  url: string;
  publicationDate: string;
  citation: string;
  notes: string;
  tags: string[];
  /** Book-relative paths of the source's pictures. */
  images: string[];
  updatedAt?: string;
  [key: string]: unknown;
}

const text = (v: unknown) => (typeof v === "string" ? v : "");

export function newResearchEntry(): ResearchEntry {
  return { schemaVersion: 1, id: newUuid(), sourceType: "book", title: "New Source", revaro: "", url: "", publicationDate: "", citation: "", notes: "", tags: [], images: [] };
}

/** A stored entry as the page shows it; unknown keys are kept. */
export function normaliseResearch(raw: unknown): ResearchEntry | null {
  if (raw === null || typeof raw !== "object" || Array.isArray(raw)) return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.id !== "string" || !r.id) return null;
  return {
    ...r,
    schemaVersion: typeof r.schemaVersion === "number" ? r.schemaVersion : 1,
    id: r.id,
    sourceType: SOURCE_TYPES.includes(r.sourceType as SourceType) ? (r.sourceType as SourceType) : "other",
    title: text(r.title),
    revaro: text(r.revaro),
    url: text(r.url),
    publicationDate: text(r.publicationDate),
    citation: text(r.citation),
    notes: text(r.notes),
    tags: Array.isArray(r.tags) ? r.tags.filter((t): t is string => typeof t === "string") : [],
    images: Array.isArray(r.images) ? r.images.filter((t): t is string => typeof t === "string" && t !== "") : [],
  };
}

/** Whether the book keeps its research in its series' store (every linked book sees it). */
export function researchShared(manifest: { [key: string]: unknown }): boolean {
  const s = manifest.series as { links?: { research?: unknown } } | null | undefined;
  return !!s && typeof s === "object" && s.links?.research === true;
}

/** The notice a deletion shows. */
export function deletedNotice(entry: ResearchEntry, shared: boolean): { title: string; body: string } {
  const name = entry.title.trim() || "Untitled";
  return { title: "Source deleted", body: `${name} was removed.${shared ? " It was removed from every linked book in the series." : ""}` };
}

/** Sources whose title, author, citation, notes or tags hold the query, newest first. */
export function researchView(list: readonly ResearchEntry[], query: string): ResearchEntry[] {
  const q = query.trim().toLowerCase();
  return list
    .filter((e) => !q || [e.title, e.revaro, e.citation, e.notes, ...e.tags].some((s) => s.toLowerCase().includes(q)))
    .sort((a, b) => (b.updatedAt ?? "").localeCompare(a.updatedAt ?? "") || a.title.localeCompare(b.title));
}
