// The spelling rules over a Hunspell dictionary and the user's own words (shared by the worker and
// the tests): straightened apostrophes, the user's words in any case, at most 6 suggestions, each
// with the editor's curly apostrophes.
import Typo from "typo-js";
import { curlyQuote } from "./typing";

export const SUGGESTION_LIMIT = 6;

/** Typographic apostrophes become straight ones before a look-up. */
export const straighten = (word: string) => word.replace(/[\u2019\u2018\u02bc]/g, "'");

/** A suggestion written as the editor would have typed it. */
export function curled(text: string): string {
  let out = "";
  for (const ch of text) out += ch === "'" || ch === '"' ? curlyQuote(out.length ? out[out.length - 1] : null, ch) : ch;
  return out;
}

export class SpellCore {
  private readonly typo: Typo;
  constructor(locale: string, aff: string, dic: string) {
    this.typo = new Typo(locale, aff, dic);
  }
  check(word: string): boolean {
    return this.typo.check(straighten(word));
  }
  /**
   * The dictionary's suggestions, with the common slips first: two letters swapped ("teh" → "the"),
   * then one letter missing, extra or wrong, written in the word's own case.
   */
  suggest(word: string, limit = SUGGESTION_LIMIT): string[] {
    const plain = straighten(word);
    const near = this.nearWords(plain);
    const out: string[] = [];
    for (const w of [...near, ...this.typo.suggest(plain, limit * 3)]) {
      if (out.includes(w)) continue;
      // A lower-case slip is not a name: "Meh" goes when "meh" is there too.
      if (w !== w.toLowerCase() && plain === plain.toLowerCase() && out.includes(w.toLowerCase())) continue;
      out.push(w);
      if (out.length === limit) break;
    }
    return out.map(curled);
  }

  /** Dictionary words one edit away, swaps first, in the word's case. */
  private nearWords(word: string): string[] {
    const lower = word.toLowerCase();
    const scheme = (w: string) =>
      word.length > 1 && word === word.toUpperCase() ? w.toUpperCase() : word[0] !== word[0]?.toLowerCase() ? w[0].toUpperCase() + w.slice(1) : w;
    const letters = [...new Set("abcdefghijklmnopqrstuvwxyz'")];
    const swaps: string[] = [];
    const others: string[] = [];
    for (let i = 0; i < lower.length - 1; i++) {
      if (lower[i] !== lower[i + 1]) swaps.push(lower.slice(0, i) + lower[i + 1] + lower[i] + lower.slice(i + 2));
    }
    for (let i = 0; i <= lower.length; i++) {
      if (i < lower.length) others.push(lower.slice(0, i) + lower.slice(i + 1));
      for (const c of letters) {
        others.push(lower.slice(0, i) + c + lower.slice(i));
        if (i < lower.length && c !== lower[i]) others.push(lower.slice(0, i) + c + lower.slice(i + 1));
      }
    }
    const found: string[] = [];
    for (const w of [...swaps, ...others]) {
      const cased = scheme(w);
      if (w.length > 0 && !found.includes(cased) && this.typo.check(cased)) found.push(cased);
    }
    // Swaps stay first; the other edits follow in the dictionary's own order of likelihood.
    return found;
  }
}

/** Words worth checking in a text: at least 2 letters, letters with inner apostrophes. */
export const WORD_RE = /\p{L}+(?:['\u2019]\p{L}+)*/gu;

/** The suffix English writes after a number: 1st, 2nd, 3rd, 4th, 11th, 12th, 13th, 21st, 22nd. */
export function ordinalSuffix(digits: string): string {
  const n = Number(digits.slice(-2));
  if (n >= 11 && n <= 13) return "th";
  return ["th", "st", "nd", "rd"][n % 10] ?? "th";
}

export function wordsIn(text: string): { word: string; from: number; to: number }[] {
  const out: { word: string; from: number; to: number }[] = [];
  WORD_RE.lastIndex = 0;
  for (let m = WORD_RE.exec(text); m; m = WORD_RE.exec(text)) {
    const letters = m[0].replace(/['\u2019]/g, "");
    // The letters of a rightly written ordinal ("22nd", "11th") are not a word; a wrong one ("22th") is checked.
    const digits = /\d+$/.exec(text.slice(Math.max(0, m.index - 12), m.index))?.[0];
    if (digits && m[0].toLowerCase() === ordinalSuffix(digits)) continue;
    if ([...letters].length >= 2) out.push({ word: m[0], from: m.index, to: m.index + m[0].length });
  }
  return out;
}

export type SpellRequest =
  | { op: "load"; id: number; locale: string; aff: string; dic: string }
  | { op: "check"; id: number; words: string[] }
  | { op: "suggest"; id: number; word: string; limit: number };

export type SpellReply = { id: number; ok: boolean; result?: unknown; error?: string };

/** The dictionary's side of the conversation: one request, one reply (the core it holds is
 *  replaced by a load). */
export function spellResponder(): (r: SpellRequest) => SpellReply {
  let core: SpellCore | null = null;
  return (r) => {
    try {
      if (r.op === "load") {
        core = new SpellCore(r.locale, r.aff, r.dic);
        return { id: r.id, ok: true };
      }
      if (r.op === "check") return { id: r.id, ok: true, result: r.words.map((w) => (core ? core.check(w) : true)) };
      return { id: r.id, ok: true, result: core ? core.suggest(r.word, r.limit) : [] };
    } catch (err) {
      return { id: r.id, ok: false, error: String(err) };
    }
  };
}
