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
  suggest(word: string, limit = SUGGESTION_LIMIT): string[] {
    return this.typo.suggest(straighten(word), limit).map(curled);
  }
}

/** Words worth checking in a text: at least 2 letters, letters with inner apostrophes. */
export const WORD_RE = /\p{L}+(?:['\u2019]\p{L}+)*/gu;

export function wordsIn(text: string): { word: string; from: number; to: number }[] {
  const out: { word: string; from: number; to: number }[] = [];
  WORD_RE.lastIndex = 0;
  for (let m = WORD_RE.exec(text); m; m = WORD_RE.exec(text)) {
    const letters = m[0].replace(/['\u2019]/g, "");
    if ([...letters].length >= 2) out.push({ word: m[0], from: m.index, to: m.index + m[0].length });
  }
  return out;
}
