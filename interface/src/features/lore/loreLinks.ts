// Link suggestions in story-bible prose: the names of the lore's entries (titles and aliases of at
// least 3 characters) found in a text as whole words, ignoring case, the longest first; the first
// place each entry is found is offered as a link. And the link picker's search. Pure.

export interface LinkTarget {
  id: string;
  title: string;
  aliases?: readonly string[];
}

export interface Suggestion {
  entryId: string;
  from: number;
  to: number;
}

const escapeRe = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const wordChar = /[\p{L}\p{N}_]/u;

/** The names to look for, longest first; each with the entry it names. */
export function linkNames(targets: readonly LinkTarget[], exceptId?: string): { name: string; id: string }[] {
  const out: { name: string; id: string }[] = [];
  for (const t of targets) {
    if (t.id === exceptId) continue;
    for (const n of [t.title, ...(t.aliases ?? [])]) {
      const name = n.trim();
      if ([...name].length >= 3) out.push({ name, id: t.id });
    }
  }
  return out.sort((a, b) => b.name.length - a.name.length);
}

/**
 * Suggestions in one text. `taken` marks ranges already linked (they are never offered again,
 * and their entries count as found). Suggestions never overlap.
 */
export function suggestLinks(text: string, names: readonly { name: string; id: string }[], taken: readonly [number, number][] = [], linked: ReadonlySet<string> = new Set()): Suggestion[] {
  const used: [number, number][] = [...taken];
  const found = new Set(linked);
  const out: Suggestion[] = [];
  const lower = text.toLowerCase();
  for (const { name, id } of names) {
    if (found.has(id)) continue;
    const re = new RegExp(escapeRe(name.toLowerCase()), "gu");
    for (let m = re.exec(lower); m; m = re.exec(lower)) {
      const from = m.index;
      const to = from + m[0].length;
      const before = from > 0 ? text[from - 1] : "";
      const after = to < text.length ? text[to] : "";
      if ((before && wordChar.test(before)) || (after && wordChar.test(after))) continue;
      if (used.some(([a, b]) => from < b && to > a)) continue;
      used.push([from, to]);
      found.add(id);
      out.push({ entryId: id, from, to });
      break;
    }
  }
  return out.sort((a, b) => a.from - b.from);
}

/** The link picker: entries whose title or an alias holds the query, those starting with it first. */
export function pickerMatches<T extends LinkTarget>(targets: readonly T[], query: string, exceptId?: string): T[] {
  const q = query.trim().toLowerCase();
  const scored: [number, T][] = [];
  for (const t of targets) {
    if (t.id === exceptId) continue;
    const names = [t.title, ...(t.aliases ?? [])].map((n) => n.toLowerCase());
    if (!q) scored.push([1, t]);
    else if (names.some((n) => n.startsWith(q))) scored.push([0, t]);
    else if (names.some((n) => n.includes(q))) scored.push([1, t]);
  }
  return scored.sort((a, b) => a[0] - b[0] || a[1].title.localeCompare(b[1].title)).map(([, t]) => t);
}
