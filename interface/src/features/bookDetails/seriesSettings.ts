// The series box of the book form: its state, the requests it turns into, and
// applying them in the order the back end needs.
import { setBookSeries, type BookManifest, type ProjectSummary, type SeriesRequest, type SeriesSummary } from "../../bridge/commands";

export const SERIES_BOX_LABEL = "This book is part of a series";
export const NEW_SERIES = "new";

export type Kind = "characters" | "lore" | "research";
export type Kinds = Record<Kind, boolean>;

export interface SeriesSettings {
  enabled: boolean;
  /** An existing series id, or "new". */
  seriesId: string;
  newName: string;
  /** For a new series: a book already in it that becomes Book 1 ("" for none). */
  existingBook: string;
  number: number;
  companion: boolean;
  mode: "link" | "import";
  links: Kinds;
  copy: Kinds;
  /** The book to copy from when importing ("" for the default). */
  copyFrom: string;
}

const NO_KINDS: Kinds = { characters: false, lore: false, research: false };

/** The kinds a book of this type can share: research for non-fiction, else lore and characters. */
export function shareableKinds(bookType: string): Kind[] {
  return bookType === "nonfiction" ? ["research"] : ["lore", "characters"];
}

export const KIND_LABELS: Record<Kind, string> = {
  lore: "Link the world's lore (it is usually the same in every book)",
  characters: "Link characters",
  research: "Link research",
};
export const COPY_LABELS: Record<Kind, string> = { lore: "Lore", characters: "Characters", research: "Research" };

export function defaultSeries(bookType: string): SeriesSettings {
  const links = { ...NO_KINDS };
  for (const k of shareableKinds(bookType)) links[k] = true;
  return { enabled: false, seriesId: NEW_SERIES, newName: "", existingBook: "", number: 1, companion: false, mode: "link", links, copy: { ...links }, copyFrom: "" };
}

/** The box as the book's manifest stands. */
export function seriesFromManifest(m: BookManifest): SeriesSettings {
  const type = String(m.bookType ?? "fiction");
  const base = defaultSeries(type);
  const s = m.series as { seriesId?: string; number?: number; links?: Partial<Kinds> } | null | undefined;
  if (!s || typeof s.seriesId !== "string") return base;
  // The stored links as they are: a member sharing nothing shows "Link information" with nothing ticked,
  // so changing only its number links nothing new.
  const links = { ...NO_KINDS, ...(s.links ?? {}) };
  const number = typeof s.number === "number" ? s.number : 1;
  return { ...base, enabled: true, seriesId: s.seriesId, number: number > 0 ? number : 1, companion: number === 0, mode: "link", links };
}

/** Series the book may join: those whose books all have its type (or none), and always its own. */
export function offeredSeries(all: SeriesSummary[], bookType: string, currentId?: string | null): SeriesSummary[] {
  return all.filter((s) => s.id === currentId || s.books.every((b) => b.bookType === bookType));
}

/** Books that may become Book 1 of a new series: same type, in no series, not this book. */
export function firstBookCandidates(projects: ProjectSummary[], bookType: string, selfFolder?: string): ProjectSummary[] {
  return projects.filter((p) => p.bookType === bookType && !p.seriesId && p.folderName !== selfFolder);
}

/** The form's error for the box, or null when it can be applied. */
export function validateSeries(s: SeriesSettings): string | null {
  if (!s.enabled) return null;
  if (s.seriesId === NEW_SERIES && s.newName.trim() === "") return `Give the new series a name, or untick "${SERIES_BOX_LABEL}".`;
  if (!s.companion && !(Number.isInteger(s.number) && s.number >= 1)) return "The book's number in the series is a whole number, 1 or more.";
  return null;
}

export interface SeriesPlan {
  /** For a new series with an existing first book: that book's request, applied first. */
  founder: { folderName: string; request: SeriesRequest } | null;
  /** This book's request (null: leave the series). With a founder, `seriesId` is filled in from its reply. */
  request: SeriesRequest | null;
}

/** The requests the box stands for. */
export function planSeries(s: SeriesSettings, bookType: string): SeriesPlan {
  if (!s.enabled) return { founder: null, request: null };
  const kinds = shareableKinds(bookType);
  const only = (k: Kinds): Kinds => ({ characters: kinds.includes("characters") && k.characters, lore: kinds.includes("lore") && k.lore, research: kinds.includes("research") && k.research });
  const linking = s.mode === "link";
  const links = linking ? only(s.links) : { ...NO_KINDS };
  const isNew = s.seriesId === NEW_SERIES;
  const name = s.newName.trim();
  const founder = isNew && s.existingBook ? s.existingBook : null;
  const request: SeriesRequest = {
    seriesId: isNew ? null : s.seriesId,
    newSeriesName: isNew && !founder ? name : null,
    number: s.companion ? 0 : s.number,
    links,
    importFrom: linking ? null : s.copyFrom || founder || null,
    importKinds: linking ? null : only(s.copy),
  };
  return {
    founder: founder ? { folderName: founder, request: { seriesId: null, newSeriesName: name, number: 1, links, importFrom: null, importKinds: null } } : null,
    request,
  };
}

/** Whether the box now asks for something other than what the book had. */
export function seriesChanged(before: SeriesSettings, after: SeriesSettings, bookType: string): boolean {
  return JSON.stringify(planSeries(before, bookType)) !== JSON.stringify(planSeries(after, bookType));
}

export interface SeriesOutcome {
  manifest: BookManifest;
  duplicateNames: string[];
}

const names = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

/** Applies the box to a book: the founding book first, then this one. */
export async function applySeries(folderName: string, s: SeriesSettings, bookType: string): Promise<SeriesOutcome> {
  const plan = planSeries(s, bookType);
  const duplicateNames: string[] = [];
  let request = plan.request;
  if (plan.founder && request) {
    const made = await setBookSeries(plan.founder.folderName, plan.founder.request);
    duplicateNames.push(...names(made.duplicateNames));
    const id = (made.manifest.series as { seriesId?: string } | null | undefined)?.seriesId;
    if (!id) throw new Error("The new series could not be made.");
    request = { ...request, seriesId: id };
  }
  const done = await setBookSeries(folderName, request);
  duplicateNames.push(...names(done.duplicateNames));
  return { manifest: done.manifest, duplicateNames: [...new Set(duplicateNames)].sort() };
}

export function duplicatesBody(list: string[]): string {
  return `These now appear twice, because each book had its own: ${list.join(", ")}. You can delete or merge them by hand.`;
}
