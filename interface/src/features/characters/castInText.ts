// Where the cast shows up in the manuscript: the words that stand for a character (its name, the
// words of its name, its aliases, and aliases that count only in capitals), found as whole words.
// Pure; the editor's highlighting and the characters panel share it.
import type { Character } from "./characterModel";

export interface CastMatcher {
  /** Every place a character's words occur in the text, in order. */
  find(text: string): { from: number; to: number; id: string }[];
  /** The characters that occur in the text. */
  present(text: string): Set<string>;
}

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const BEFORE = "(?<![\\p{L}\\p{N}_])";
const AFTER = "(?![\\p{L}\\p{N}_])";

/** The words that stand for a character, as typed (case is ignored except for the capitals-only ones). */
export function characterTerms(c: Pick<Character, "name" | "aliases" | "capsOnlyAliases" | "ignoreInText">): { any: string[]; caps: string[] } {
  const ignored = new Set((Array.isArray(c.ignoreInText) ? c.ignoreInText : []).map((w) => String(w).trim().toLowerCase()));
  const keep = (w: string) => w.length >= 2 && !ignored.has(w.toLowerCase());
  const name = c.name.trim();
  const any = new Set<string>();
  if (keep(name)) any.add(name);
  // A character is mostly called by one part of the name: "Mara" for "Mara Ash".
  const parts = name.split(/\s+/).filter((w) => w.length >= 3 && /^\p{Lu}/u.test(w));
  if (parts.length > 1) for (const w of parts) if (keep(w)) any.add(w);
  for (const a of c.aliases) if (keep(a.trim())) any.add(a.trim());
  const caps = (Array.isArray(c.capsOnlyAliases) ? c.capsOnlyAliases : []).map((a) => String(a).trim()).filter(keep);
  return { any: [...any], caps };
}

/** One matcher for the whole cast; a word two characters share goes to the first of them. */
export function castMatcher(cast: readonly Pick<Character, "id" | "name" | "aliases" | "capsOnlyAliases" | "ignoreInText">[]): CastMatcher {
  const anyOwner = new Map<string, string>();
  const capsOwner = new Map<string, string>();
  for (const c of cast) {
    const t = characterTerms(c);
    for (const w of t.any) if (!anyOwner.has(w.toLowerCase())) anyOwner.set(w.toLowerCase(), c.id);
    for (const w of t.caps) if (!capsOwner.has(w)) capsOwner.set(w, c.id);
  }
  // Longest first, so "Mara Ash" wins over "Mara" at the same place.
  const build = (words: string[], flags: string) =>
    words.length ? new RegExp(`${BEFORE}(?:${words.sort((a, b) => b.length - a.length || (a < b ? -1 : 1)).map(escape).join("|")})${AFTER}`, flags) : null;
  const anyRe = build([...anyOwner.keys()], "giu");
  const capsRe = build([...capsOwner.keys()], "gu");
  const find = (text: string) => {
    const out: { from: number; to: number; id: string }[] = [];
    if (anyRe) for (const m of text.matchAll(anyRe)) out.push({ from: m.index, to: m.index + m[0].length, id: anyOwner.get(m[0].toLowerCase())! });
    if (capsRe) for (const m of text.matchAll(capsRe)) out.push({ from: m.index, to: m.index + m[0].length, id: capsOwner.get(m[0])! });
    out.sort((a, b) => a.from - b.from || b.to - a.to);
    // Where two words overlap, the one that starts first (or is longer) stands.
    const kept: typeof out = [];
    for (const m of out) if (!kept.length || m.from >= kept[kept.length - 1].to) kept.push(m);
    return kept;
  };
  return {
    find,
    present: (text) => new Set(find(text).map((m) => m.id)),
  };
}

/** Characters in the panel's two lists: those in the open text first, then everyone else; both by name. */
export function panelLists<T extends { id: string; name: string; aliases: string[] }>(cast: readonly T[], present: ReadonlySet<string>, query: string): { here: T[]; others: T[] } {
  const q = query.trim().toLowerCase();
  const shown = cast
    .filter((c) => !q || c.name.toLowerCase().includes(q) || c.aliases.some((a) => a.toLowerCase().includes(q)))
    .sort((a, b) => a.name.localeCompare(b.name));
  return { here: shown.filter((c) => present.has(c.id)), others: shown.filter((c) => !present.has(c.id)) };
}
