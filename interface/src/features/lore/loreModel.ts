// A lore entry and the lore configuration documents as the interface writes them. Pure: the lore
// store and the screens build on it.
import { newUuid } from "../../shared/ids";
import type { LoreCollection } from "../../bridge/storyBible";

export type LoreCategory = "map" | "world" | "history" | "economy" | "custom";
export const LORE_CATEGORIES: readonly LoreCategory[] = ["map", "world", "history", "economy", "custom"];

export const CATEGORY_LABELS: Record<LoreCategory, string> = { map: "Maps", world: "World", history: "History", economy: "Economy", custom: "Custom" };
/** What one entry of a category is called. */
export const ENTRY_WORDS: Record<LoreCategory, string> = { map: "Map", world: "Section", history: "Event", economy: "Economy entry", custom: "Entry" };
export const NEW_TITLES: Record<LoreCategory, string> = { map: "New Map", world: "New Section", history: "New Event", economy: "New Economy", custom: "New Entry" };
export const CATEGORY_COLOURS: Record<LoreCategory, string> = { map: "#3b7a57", world: "#2a5db0", history: "#a0522d", economy: "#8a6d00", custom: "#7a4b9a" };

/** The fields a new map entry starts with. */
export const MAP_FIELDS: readonly string[] = [
  "Aliases / other names",
  "Region (parent location)",
  "Type & size (city, town, region, building...)",
  "Population",
  "Demonym",
  "Government / rulership",
  "Notable locations & landmarks",
  "Notable residents",
  "Climate & geography",
  "Culture & society",
  "Other notes",
];

export type MapKind = "interactive" | "painted" | "image" | "city";

export interface LoreField {
  key: string;
  label: string;
  value: string;
}
export interface LoreFact {
  key: string;
  label: string;
  value: string;
}

/** A lore entry; keys the interface does not know are kept as they came. */
export interface LoreEntry {
  schemaVersion: number;
  id: string;
  category: LoreCategory;
  mapKind?: string | null;
  title: string;
  updatedAt?: string;
  notes: string;
  displayDate: string | null;
  sortKey: string | null;
  track: string | null;
  claimedAccount: string | null;
  actualAccount: string | null;
  fields: LoreField[];
  images: string[];
  aliases?: string[];
  facts?: LoreFact[];
  body?: unknown;
  order?: number;
  pinned?: boolean;
  collection?: string | null;
  section?: string | null;
  sectionType?: string | null;
  timelineId?: string | null;
  calendarId?: string | null;
  dateStart?: number | null;
  dateEnd?: number | null;
  [key: string]: unknown;
}

export interface LoreSection {
  id: string;
  name: string;
}

const text = (v: unknown) => (typeof v === "string" ? v : "");
const textOrNull = (v: unknown) => (typeof v === "string" ? v : null);
const isObj = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);

const fieldsOf = (v: unknown): LoreField[] =>
  Array.isArray(v)
    ? v.filter(isObj).map((f, i) => ({ key: text(f.key) || `field-${i}`, label: text(f.label), value: text(f.value) }))
    : [];

/** A stored entry as the page shows it, or null when it is no entry. */
export function normaliseEntry(raw: unknown): LoreEntry | null {
  if (!isObj(raw) || typeof raw.id !== "string" || !raw.id) return null;
  const category = LORE_CATEGORIES.includes(raw.category as LoreCategory) ? (raw.category as LoreCategory) : "custom";
  return {
    ...raw,
    schemaVersion: typeof raw.schemaVersion === "number" ? raw.schemaVersion : 1,
    id: raw.id,
    category,
    title: text(raw.title),
    notes: text(raw.notes),
    displayDate: textOrNull(raw.displayDate),
    sortKey: textOrNull(raw.sortKey),
    track: textOrNull(raw.track),
    claimedAccount: textOrNull(raw.claimedAccount),
    actualAccount: textOrNull(raw.actualAccount),
    fields: fieldsOf(raw.fields),
    images: Array.isArray(raw.images) ? raw.images.filter((p): p is string => typeof p === "string") : [],
    aliases: Array.isArray(raw.aliases) ? raw.aliases.filter((p): p is string => typeof p === "string") : [],
  };
}

interface NewEntryOptions {
  title?: string;
  collection?: LoreCollection | null;
  section?: string | null;
  mapKind?: MapKind;
  /** Headings and facts of the collection's template, when it has any. */
  template?: { id: string; headings: readonly string[]; facts: readonly string[] } | null;
  order: number;
}

const heading = (t: string) => ({ type: "heading", attrs: { level: 3 }, content: [{ type: "text", text: t }] });

/** A new entry of a category, as the interface first writes it. */
export function newEntry(category: LoreCategory, opts: NewEntryOptions): LoreEntry {
  const e: LoreEntry = {
    schemaVersion: 1,
    id: newUuid(),
    category,
    title: opts.title ?? (opts.collection ? "New Entry" : NEW_TITLES[category]),
    updatedAt: new Date().toISOString(),
    notes: "",
    displayDate: null,
    sortKey: null,
    track: null,
    claimedAccount: null,
    actualAccount: null,
    fields: category === "map" ? MAP_FIELDS.map((label, i) => ({ key: `field-${i}`, label, value: "" })) : [],
    images: [],
    order: opts.order,
  };
  if (category === "map") e.mapKind = opts.mapKind ?? "painted";
  if (opts.collection) e.collection = opts.collection.id;
  if (category === "custom" && opts.section) e.section = opts.section;
  const t = opts.template;
  if (t && t.headings.length) {
    e.sectionType = t.id;
    e.body = { type: "doc", content: t.headings.flatMap((h) => [heading(h), { type: "paragraph" }]) };
    e.facts = t.facts.map((label, i) => ({ key: `fact-${i}`, label, value: "" }));
  }
  return e;
}

/** An entry made from a name elsewhere (a link to lore that does not exist yet). */
export function entryFromName(name: string, from: LoreCategory, order: number): { entry: LoreEntry; notice: { title: string; body: string } } {
  const category: LoreCategory = from === "map" ? "custom" : from;
  const entry = newEntry(category, { title: name, order });
  entry.body = { type: "doc", content: [heading("Summary"), { type: "paragraph" }] };
  return { entry, notice: { title: `Created “${name}”`, body: `A new ${CATEGORY_LABELS[category]} entry, ready to fill in.` } };
}

/** How many entries a category holds: the `order` of the next one. */
export const nextOrder = (entries: readonly LoreEntry[], category: LoreCategory) => entries.filter((e) => e.category === category).length;

/** The entries of a category (and, optionally, one collection or custom section) in the hub's order: pinned first. */
export function entriesOf(entries: readonly LoreEntry[], category: LoreCategory, opts: { collection?: string | null; section?: string | null; query?: string } = {}): LoreEntry[] {
  const q = (opts.query ?? "").trim().toLowerCase();
  return entries
    .filter((e) => e.category === category)
    .filter((e) => opts.collection === undefined || (e.collection ?? null) === opts.collection)
    .filter((e) => opts.section === undefined || category !== "custom" || (e.section ?? null) === opts.section)
    .filter((e) => !q || e.title.toLowerCase().includes(q) || (e.aliases ?? []).some((a) => a.toLowerCase().includes(q)))
    .sort((a, b) => Number(!!b.pinned) - Number(!!a.pinned) || (a.order ?? 0) - (b.order ?? 0) || a.title.localeCompare(b.title));
}

/** The notice of a deletion. */
export const deletedTitle = (e: LoreEntry) => `${ENTRY_WORDS[e.category]} deleted`;

/** A stored collections list, with bad members left out. */
export function readCollections(raw: unknown): LoreCollection[] {
  if (!Array.isArray(raw)) return [];
  return raw
    .filter(isObj)
    .filter((c) => typeof c.id === "string" && c.id)
    .map((c) => ({ id: c.id as string, name: text(c.name), category: text(c.category) || "custom", templateId: textOrNull(c.templateId), ...(typeof c.section === "string" ? { section: c.section } : {}) }));
}

/** The custom sections document: a list of {id, name}. */
export function readSections(raw: unknown): LoreSection[] {
  if (!Array.isArray(raw)) return [];
  return raw.filter(isObj).filter((s) => typeof s.id === "string" && s.id).map((s) => ({ id: s.id as string, name: text(s.name) }));
}

/** The hub's order: every category and custom section once, stored ones first. */
export function hubOrder(raw: unknown, sections: readonly LoreSection[]): string[] {
  const known = [...LORE_CATEGORIES.filter((c) => c !== "custom"), ...sections.map((s) => s.id), "custom"];
  const stored = isObj(raw) && Array.isArray(raw.hubOrder) ? raw.hubOrder.filter((x): x is string => typeof x === "string" && known.includes(x)) : [];
  const seen = new Set(stored);
  return [...new Set(stored), ...known.filter((k) => !seen.has(k))];
}

/** Moves one entry of the hub order by a step. */
export function moveInHub(order: readonly string[], id: string, step: -1 | 1): string[] {
  const i = order.indexOf(id);
  const j = i + step;
  if (i < 0 || j < 0 || j >= order.length) return [...order];
  const next = [...order];
  [next[i], next[j]] = [next[j], next[i]];
  return next;
}
