import { create } from "zustand";

export interface PaletteEntry {
  id: string;
  title: string;
  subtitle?: string;
  group: string;
  keywords?: string[];
  shortcut?: string;
  action: () => void;
}

export type PaletteProvider = (query: string) => Promise<PaletteEntry[]> | PaletteEntry[];

interface PaletteStore {
  entries: PaletteEntry[];
  providers: PaletteProvider[];
  register: (entries: PaletteEntry[]) => () => void;
  addProvider: (p: PaletteProvider) => () => void;
}

export const usePalette = create<PaletteStore>((set, get) => ({
  entries: [],
  providers: [],
  register: (entries) => {
    const ids = new Set(entries.map((e) => e.id));
    set({ entries: [...get().entries.filter((e) => !ids.has(e.id)), ...entries] });
    // A long book registers thousands of entries: a set, so taking them off is not quadratic.
    const mine = new Set(entries);
    return () => set({ entries: get().entries.filter((e) => !mine.has(e)) });
  },
  addProvider: (p) => {
    set({ providers: [...get().providers, p] });
    return () => set({ providers: get().providers.filter((x) => x !== p) });
  },
}));

/** Lower score is better; null when some word is missing. */
export function scoreEntry(e: PaletteEntry, words: string[]): number | null {
  return scoreWords(e.title, [e.subtitle ?? "", ...(e.keywords ?? []), e.group], words);
}

/**
 * The palette's scoring, shared by every search that ranks like it: a word at the start
 * of the title counts best, then inside the title, then anywhere in the other texts.
 */
export function scoreWords(titleText: string, others: string[], words: string[]): number | null {
  const title = titleText.toLowerCase();
  const combined = [titleText, ...others].join(" ").toLowerCase();
  let score = 0;
  for (const w of words) {
    if (!combined.includes(w)) return null;
    if (title.startsWith(w)) score += 0;
    else if (title.includes(w)) score += 2 + title.indexOf(w) / 100;
    else score += 6 + combined.indexOf(w) / 100;
  }
  return score;
}

export function searchEntries(entries: PaletteEntry[], query: string): PaletteEntry[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  if (!words.length) {
    const first = entries.slice(0, 80);
    const groups: string[] = [];
    for (const e of first) if (!groups.includes(e.group)) groups.push(e.group);
    return groups.flatMap((g) => first.filter((e) => e.group === g));
  }
  return entries
    .map((e, i) => ({ e, i, s: scoreEntry(e, words) }))
    .filter((x): x is { e: PaletteEntry; i: number; s: number } => x.s !== null)
    .sort((a, b) => a.s - b.s || a.i - b.i)
    .slice(0, 60)
    .map((x) => x.e);
}
