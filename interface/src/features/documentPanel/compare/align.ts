// Lining up two lists of paragraphs: which paragraph of the book each paragraph of the Word file
// is, by dynamic programming over similarity, and the word-level differences of a matched pair.

export const MAX_ALIGN_CELLS = 9_000_000;
export const MAX_DIFF_CELLS = 4_000_000;
export const MIN_SIMILARITY = 0.4;
export const EQUAL_SIMILARITY = 1.01;

export const TOO_LONG = "This document is too long to compare in one go. Compare one part at a time.";
export const NO_MATCH = "None of its paragraphs match this book. Is it the right file?";

const WORD = /[\p{L}\p{N}]+(?:['’][\p{L}\p{N}]+)*/gu;
export const collapse = (s: string) => s.replace(/\s+/g, " ").trim();

/** Lower-cased word tokens, as ids shared by both sides, each with its count. */
class Tokens {
  private ids = new Map<string, number>();
  of(text: string): { ids: Int32Array; counts: Int32Array; total: number } {
    const count = new Map<number, number>();
    let total = 0;
    for (const m of text.toLowerCase().matchAll(WORD)) {
      let id = this.ids.get(m[0]);
      if (id === undefined) {
        id = this.ids.size;
        this.ids.set(m[0], id);
      }
      count.set(id, (count.get(id) ?? 0) + 1);
      total++;
    }
    return { ids: Int32Array.from(count.keys()), counts: Int32Array.from(count.values()), total };
  }
  get size() {
    return this.ids.size;
  }
}

/** Dice coefficient of two texts' word tokens (multiplicity counted), 1.01 for equal texts. */
export function similarity(a: string, b: string): number {
  if (collapse(a) === collapse(b)) return EQUAL_SIMILARITY;
  const t = new Tokens();
  const x = t.of(a);
  const y = t.of(b);
  if (!x.total || !y.total) return 0;
  const cy = new Map<number, number>();
  y.ids.forEach((id, k) => cy.set(id, y.counts[k]));
  let common = 0;
  x.ids.forEach((id, k) => (common += Math.min(x.counts[k], cy.get(id) ?? 0)));
  return (2 * common) / (x.total + y.total);
}

const UP = 0; // skip a book paragraph
const LEFT = 1; // skip a Word paragraph
const DIAG = 2; // match

/** Paragraphs' distinct tokens and their counts, flat: paragraph k's are at start[k]..start[k+1]. */
interface Flat {
  start: Int32Array;
  ids: Int32Array;
  counts: Int32Array;
  totals: Int32Array;
}

function flatten(list: readonly string[], tokens: Tokens): Flat {
  const each = list.map((t) => tokens.of(t));
  const start = new Int32Array(each.length + 1);
  each.forEach((p, k) => (start[k + 1] = start[k] + p.ids.length));
  const ids = new Int32Array(start[each.length]);
  const counts = new Int32Array(start[each.length]);
  const totals = new Int32Array(each.length);
  each.forEach((p, k) => {
    ids.set(p.ids, start[k]);
    counts.set(p.counts, start[k]);
    totals[k] = p.total;
  });
  return { start, ids, counts, totals };
}

/**
 * The matched pairs [book index, Word index] in order. Throws TOO_LONG when the table would be
 * too large. Row by row, each row's similarities come from an index of which Word paragraphs
 * hold each token, so pairs with nothing in common cost nothing; everything per cell lives in
 * typed arrays, so a long book makes no garbage.
 */
export function alignParagraphs(book: readonly string[], word: readonly string[]): [number, number][] {
  const n = book.length;
  const m = word.length;
  if (n * m > MAX_ALIGN_CELLS) throw TOO_LONG;
  if (!n || !m) return [];
  const tokens = new Tokens();
  const w = flatten(word, tokens);
  const b = flatten(book, tokens);
  const wKey = new Map<string, number[]>();
  word.forEach((t, j) => {
    const k = collapse(t);
    const list = wKey.get(k);
    if (list) list.push(j);
    else wKey.set(k, [j]);
  });
  // token id → Word paragraphs holding it, with their counts (flat arrays, one stretch per token)
  const size = tokens.size;
  const start = new Int32Array(size + 1);
  for (let q = 0; q < w.ids.length; q++) start[w.ids[q] + 1]++;
  for (let t = 0; t < size; t++) start[t + 1] += start[t];
  const fill = start.slice(0, size);
  const postJ = new Int32Array(start[size]);
  const postC = new Int32Array(start[size]);
  for (let j = 0; j < m; j++)
    for (let q = w.start[j]; q < w.start[j + 1]; q++) {
      const at = fill[w.ids[q]]++;
      postJ[at] = j;
      postC[at] = w.counts[q];
    }
  const choice = new Uint8Array((n + 1) * (m + 1));
  let prev = new Float64Array(m + 1);
  let cur = new Float64Array(m + 1);
  const common = new Int32Array(m);
  const touched = new Int32Array(m);
  const sim = new Float64Array(m);
  for (let j = 1; j <= m; j++) choice[j] = LEFT;
  for (let i = 1; i <= n; i++) {
    let count = 0;
    for (let k = b.start[i - 1], end = b.start[i]; k < end; k++) {
      const id = b.ids[k];
      const ca = b.counts[k];
      for (let q = start[id], stop = start[id + 1]; q < stop; q++) {
        const j = postJ[q];
        if (common[j] === 0) touched[count++] = j;
        const cb = postC[q];
        common[j] += ca < cb ? ca : cb;
      }
    }
    const bt = b.totals[i - 1];
    for (let k = 0; k < count; k++) {
      const j = touched[k];
      const total = bt + w.totals[j];
      sim[j] = total ? (2 * common[j]) / total : 0;
    }
    const equal = wKey.get(collapse(book[i - 1]));
    if (equal) for (const j of equal) sim[j] = EQUAL_SIMILARITY;
    cur[0] = prev[0];
    const row = i * (m + 1);
    choice[row] = UP;
    for (let j = 1; j <= m; j++) {
      let best = prev[j];
      let c = UP;
      if (cur[j - 1] > best) {
        best = cur[j - 1];
        c = LEFT;
      }
      const s = sim[j - 1];
      if (s >= MIN_SIMILARITY && prev[j - 1] + s > best) {
        best = prev[j - 1] + s;
        c = DIAG;
      }
      cur[j] = best;
      choice[row + j] = c;
    }
    // Only what this row touched is cleared for the next.
    for (let k = 0; k < count; k++) {
      const j = touched[k];
      common[j] = 0;
      sim[j] = 0;
    }
    if (equal) for (const j of equal) sim[j] = 0;
    [prev, cur] = [cur, prev];
  }
  const pairs: [number, number][] = [];
  let i = n;
  let j = m;
  while (i > 0 && j > 0) {
    const c = choice[i * (m + 1) + j];
    if (c === DIAG) {
      pairs.push([i - 1, j - 1]);
      i--;
      j--;
    } else if (c === UP) i--;
    else j--;
  }
  return pairs.reverse();
}

const TOKEN = /[\p{L}\p{N}]+(?:['’][\p{L}\p{N}]+)*|\s+|[\s\S]/gu;

/** Words (letters and digits with inner apostrophes), runs of white space, and single other characters. */
export const diffTokens = (s: string) => s.match(TOKEN) ?? [];

/** One change of a paragraph, in offsets of the book's text: `from`..`to` goes, `text` comes in at `to`. */
export interface Edit {
  from: number;
  to: number;
  text: string;
}

const same = (a: string, b: string) => a === b || (/^\s/.test(a) && /^\s/.test(b));

/** The word-level changes that turn `book` into `word`; the whole text is replaced when too long to compare. */
export function diffWords(book: string, word: string): Edit[] {
  const a = diffTokens(book);
  const b = diffTokens(word);
  let pre = 0;
  while (pre < a.length && pre < b.length && same(a[pre], b[pre])) pre++;
  let suf = 0;
  while (suf < a.length - pre && suf < b.length - pre && same(a[a.length - 1 - suf], b[b.length - 1 - suf])) suf++;
  const x = a.slice(pre, a.length - suf);
  const y = b.slice(pre, b.length - suf);
  const offset = a.slice(0, pre).join("").length;
  if (!x.length && !y.length) return [];
  if (x.length * y.length > MAX_DIFF_CELLS) return [{ from: 0, to: book.length, text: word }];
  // Longest common subsequence, lengths from the end so the walk goes forwards.
  const n = x.length;
  const m = y.length;
  const L = new Uint32Array((n + 1) * (m + 1));
  for (let i = n - 1; i >= 0; i--)
    for (let j = m - 1; j >= 0; j--)
      L[i * (m + 1) + j] = same(x[i], y[j]) ? L[(i + 1) * (m + 1) + j + 1] + 1 : Math.max(L[(i + 1) * (m + 1) + j], L[i * (m + 1) + j + 1]);
  const edits: Edit[] = [];
  let pos = offset;
  let open: Edit | null = null;
  const flush = () => {
    if (open && (open.to > open.from || open.text)) edits.push(open);
    open = null;
  };
  let i = 0;
  let j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && same(x[i], y[j])) {
      flush();
      pos += x[i].length;
      i++;
      j++;
    } else if (j < m && (i === n || L[i * (m + 1) + j + 1] >= L[(i + 1) * (m + 1) + j])) {
      open ??= { from: pos, to: pos, text: "" };
      open.text += y[j];
      j++;
    } else {
      open ??= { from: pos, to: pos, text: "" };
      pos += x[i].length;
      open.to = pos;
      i++;
    }
  }
  flush();
  return edits;
}
