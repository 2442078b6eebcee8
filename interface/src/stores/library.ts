import { create } from "zustand";
import {
  listLibraryStacks,
  listProjects,
  reorderProjects,
  saveLibraryStacks,
  setProjectArchived,
  type LibraryStack,
  type ProjectSummary,
} from "../bridge/commands";
import { errorText } from "./notices";

export type ShelfItem =
  | { kind: "book"; book: ProjectSummary }
  | { kind: "stack"; stack: LibraryStack; books: ProjectSummary[]; top: ProjectSummary };

/**
 * Normalises stacks against the books that exist: each book only in the first
 * stack naming it, stacks of fewer than two books dropped, a lost front reset.
 */
export function normaliseStacks(stacks: LibraryStack[], books: ProjectSummary[]): LibraryStack[] {
  const exists = new Set(books.map((b) => b.id));
  const taken = new Set<string>();
  const out: LibraryStack[] = [];
  for (const s of stacks) {
    const ids: string[] = [];
    for (const id of s.books) {
      if (!exists.has(id) || taken.has(id) || ids.includes(id)) continue;
      ids.push(id);
    }
    if (ids.length < 2) continue;
    ids.forEach((id) => taken.add(id));
    out.push({ ...s, books: ids, front: ids.includes(s.front) ? s.front : ids[0] });
  }
  return out;
}

/** Shelf items: stacks stand where their first book is; the rest are single tiles. */
export function buildShelf(projects: ProjectSummary[], stacks: LibraryStack[]): ShelfItem[] {
  const shelfBooks = projects.filter((p) => !p.archived);
  const byId = new Map(shelfBooks.map((b) => [b.id, b]));
  const norm = normaliseStacks(stacks, shelfBooks);
  const stackOf = new Map<string, LibraryStack>();
  for (const s of norm) for (const id of s.books) stackOf.set(id, s);
  const placed = new Set<string>();
  const items: ShelfItem[] = [];
  for (const b of shelfBooks) {
    const s = stackOf.get(b.id);
    if (!s) {
      items.push({ kind: "book", book: b });
      continue;
    }
    if (placed.has(s.id)) continue;
    placed.add(s.id);
    const books = s.books.map((id) => byId.get(id)).filter((x): x is ProjectSummary => !!x);
    const top = s.followLast
      ? books.reduce((a, c) => (c.updatedAt > a.updatedAt ? c : a), books[0])
      : (byId.get(s.front) ?? books[0]);
    items.push({ kind: "stack", stack: s, books, top });
  }
  return items;
}

/**
 * The full order after the shelf (non-archived books) was reordered: archived
 * books keep their positions in the stored order.
 */
export function mergeOrder(all: ProjectSummary[], shelfOrder: ProjectSummary[]): ProjectSummary[] {
  const queue = [...shelfOrder];
  const onShelf = new Set(shelfOrder.map((b) => b.id));
  const result = all.map((b) => (b.archived || !onShelf.has(b.id) ? b : (queue.shift() as ProjectSummary)));
  return [...result, ...queue];
}

interface LibraryStore {
  projects: ProjectSummary[];
  stacks: LibraryStack[];
  loading: boolean;
  loaded: boolean;
  error: string | null;
  refresh: () => Promise<void>;
  reorder: (shelfOrder: ProjectSummary[]) => Promise<void>;
  setArchived: (id: string, archived: boolean) => Promise<void>;
  setStacks: (stacks: LibraryStack[]) => Promise<void>;
}

let refreshRun = 0;

export const useLibrary = create<LibraryStore>((set, get) => ({
  projects: [],
  stacks: [],
  loading: false,
  loaded: false,
  error: null,
  refresh: async () => {
    const run = ++refreshRun;
    set({ loading: true });
    try {
      const [projects, stacks] = await Promise.all([listProjects(), listLibraryStacks().catch(() => [] as LibraryStack[])]);
      if (run !== refreshRun) return;
      set({ projects: Array.isArray(projects) ? projects : [], stacks: Array.isArray(stacks) ? stacks : [], loaded: true, loading: false, error: null });
    } catch (e) {
      if (run !== refreshRun) return;
      // The last list stays; the error line says why nothing new came.
      set({ loading: false, error: errorText(e) });
    }
  },
  reorder: async (shelfOrder) => {
    const next = mergeOrder(get().projects, shelfOrder);
    set({ projects: next });
    try {
      await reorderProjects(next.map((p) => p.id));
    } catch (e) {
      set({ error: errorText(e) });
    }
  },
  setArchived: async (id, archived) => {
    set({ projects: get().projects.map((p) => (p.id === id ? { ...p, archived } : p)) });
    try {
      await setProjectArchived(id, archived);
    } catch (e) {
      set({ error: errorText(e) });
    }
  },
  setStacks: async (stacks) => {
    set({ stacks });
    try {
      await saveLibraryStacks(stacks);
    } catch (e) {
      set({ error: errorText(e) });
    }
  },
}));
