// The open book's lore: its entries (each written 800 ms after its last change), collections,
// custom sections, hub layout and timelines.
import { create } from "zustand";
import {
  deleteLoreEntry,
  listLoreEntries,
  readLoreCollections,
  readLoreLayout,
  readLoreSections,
  readLoreTimeline,
  writeLoreCollections,
  writeLoreEntry,
  writeLoreLayout,
  writeLoreSections,
  writeLoreTimeline,
} from "../../bridge/commands";
import { notify } from "../../stores/notices";
import { DelayedWrite, type WriteState } from "../../shared/delayedWrite";
import {
  deletedTitle,
  hubOrder,
  newEntry,
  nextOrder,
  normaliseEntry,
  readCollections,
  readSections,
  ENTRY_WORDS,
  type LoreCategory,
  type LoreEntry,
  type LoreSection,
  type MapKind,
} from "./loreModel";
import { readTimelineDoc, defaultTimelineDoc, type TimelineDoc } from "./timeline";
import type { LoreCollection } from "../../bridge/storyBible";

export const ENTRY_SAVE_MS = 800;

interface LoreState {
  folderName: string | null;
  loaded: boolean;
  entries: LoreEntry[];
  collections: LoreCollection[];
  sections: LoreSection[];
  hub: string[];
  timeline: TimelineDoc;
  saveState: Record<string, WriteState>;
}

export const useLore = create<LoreState>(() => ({
  folderName: null,
  loaded: false,
  entries: [],
  collections: [],
  sections: [],
  hub: hubOrder(null, []),
  timeline: defaultTimelineDoc(),
  saveState: {},
}));

const writers = new Map<string, DelayedWrite<LoreEntry>>();

const folder = () => {
  const f = useLore.getState().folderName;
  if (!f) throw new Error("No book's lore is open.");
  return f;
};

function writerFor(folderName: string, id: string): DelayedWrite<LoreEntry> {
  let w = writers.get(id);
  if (!w) {
    w = new DelayedWrite<LoreEntry>(ENTRY_SAVE_MS, (e) => writeLoreEntry(folderName, e), (s, err) => {
      useLore.setState((st) => ({ saveState: { ...st.saveState, [id]: s } }));
      if (s === "error") notify.error("Couldn't save the entry", err);
    });
    writers.set(id, w);
  }
  return w;
}

/** Reads the lore of a book. A failing entry list reads as empty; so does any configuration document. */
export async function loadLore(folderName: string): Promise<void> {
  if (useLore.getState().folderName !== folderName) {
    await flushLore();
    writers.clear();
    useLore.setState({ folderName, loaded: false, entries: [], collections: [], sections: [], hub: hubOrder(null, []), timeline: defaultTimelineDoc(), saveState: {} });
  }
  const [list, cols, layout, secs, tl] = await Promise.all([
    listLoreEntries(folderName).catch(() => []),
    readLoreCollections(folderName).catch(() => null),
    readLoreLayout(folderName).catch(() => null),
    readLoreSections(folderName).catch(() => null),
    readLoreTimeline(folderName).catch(() => null),
  ]);
  if (useLore.getState().folderName !== folderName) return;
  const sections = readSections(secs);
  const mine = new Map(useLore.getState().entries.map((e) => [e.id, e]));
  const entries = (Array.isArray(list) ? list : []).map(normaliseEntry).filter((e): e is LoreEntry => e !== null);
  useLore.setState({
    loaded: true,
    entries: entries.map((e) => (writers.get(e.id)?.pending ? (mine.get(e.id) ?? e) : e)),
    collections: readCollections(cols),
    sections,
    hub: hubOrder(layout, sections),
    timeline: readTimelineDoc(tl),
  });
}

/** Writes every waiting entry now; true when all are stored. */
export async function flushLore(): Promise<boolean> {
  const r = await Promise.all([...writers.values()].map((w) => w.flush()));
  return r.every(Boolean);
}

export const entryById = (id: string) => useLore.getState().entries.find((e) => e.id === id) ?? null;
export const flushEntry = (id: string) => writers.get(id)?.flush() ?? Promise.resolve(true);

/** Writes a new entry at once and adds it; null when the write failed (the notice says why). */
export async function addEntry(e: LoreEntry): Promise<LoreEntry | null> {
  const f = folder();
  try {
    await writeLoreEntry(f, e);
  } catch (err) {
    notify.error("Couldn't add the entry", err);
    return null;
  }
  useLore.setState((s) => ({ entries: [...s.entries, e], saveState: { ...s.saveState, [e.id]: "saved" } }));
  return e;
}

/** A new entry of a category, in a collection (with its template) or a custom section when given. */
export function createEntry(category: LoreCategory, opts: { collectionId?: string | null; section?: string | null; mapKind?: MapKind; title?: string } = {}) {
  const st = useLore.getState();
  const collection = opts.collectionId ? (st.collections.find((c) => c.id === opts.collectionId) ?? null) : null;
  return addEntry(newEntry(category, { order: nextOrder(st.entries, category), collection, section: opts.section ?? null, mapKind: opts.mapKind, title: opts.title }));
}

/** Applies a change to an entry at once; it is written after a pause. */
export function updateEntry(id: string, change: (e: LoreEntry) => LoreEntry): void {
  const f = folder();
  const cur = entryById(id);
  if (!cur) return;
  const next = change(cur);
  useLore.setState((s) => ({ entries: s.entries.map((e) => (e.id === id ? next : e)) }));
  writerFor(f, id).change(next);
}

/** Deletes an entry, with an undo notice that writes it again. */
export async function removeEntry(id: string): Promise<void> {
  const f = folder();
  const e = entryById(id);
  if (!e) return;
  await flushEntry(id);
  try {
    await deleteLoreEntry(f, id);
  } catch (err) {
    notify.error(`Couldn't delete the ${ENTRY_WORDS[e.category].toLowerCase()}`, err);
    return;
  }
  writers.get(id)?.drop();
  writers.delete(id);
  useLore.setState((s) => ({ entries: s.entries.filter((x) => x.id !== id) }));
  notify.undo(deletedTitle(e), e.title ? `${e.title} was removed.` : undefined, () =>
    void writeLoreEntry(f, e).then(
      () => useLore.setState((s) => ({ entries: s.entries.some((x) => x.id === e.id) ? s.entries : [...s.entries, e] })),
      (err) => notify.error("Couldn't bring the entry back", err),
    ),
  );
}

async function writeDoc(what: string, run: () => Promise<unknown>): Promise<boolean> {
  try {
    await run();
    return true;
  } catch (err) {
    notify.error(`Couldn't save the ${what}`, err);
    return false;
  }
}

export function setCollections(next: LoreCollection[]) {
  const f = folder();
  useLore.setState({ collections: next });
  return writeDoc("collections", () => writeLoreCollections(f, next));
}

export function setSections(next: LoreSection[]) {
  const f = folder();
  useLore.setState((s) => ({ sections: next, hub: hubOrder({ hubOrder: s.hub }, next) }));
  return writeDoc("sections", () => writeLoreSections(f, next));
}

export function setHub(next: string[]) {
  const f = folder();
  useLore.setState({ hub: next });
  return writeDoc("layout", () => writeLoreLayout(f, { hubOrder: next }));
}

/** Rewrites the timelines and every entry that moved with them. */
export async function setTimelines(doc: TimelineDoc, moved: LoreEntry[] = []): Promise<boolean> {
  const f = folder();
  const byId = new Map(moved.map((e) => [e.id, e]));
  useLore.setState((s) => ({ timeline: doc, entries: s.entries.map((e) => byId.get(e.id) ?? e) }));
  try {
    await writeLoreTimeline(f, doc);
    await Promise.all(moved.map((e) => writeLoreEntry(f, e)));
    return true;
  } catch (err) {
    notify.error("Couldn't save the timelines", err);
    return false;
  }
}
