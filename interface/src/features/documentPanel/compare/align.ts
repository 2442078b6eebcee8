// Lining up two lists of paragraphs: which paragraph of the book each paragraph of the Word file
// is, by dynamic programming over similarity, and the word-level differences of a matched pair.

export const MAX_ALIGN_CELLS = 9_000_000;
export const MAX_DIFF_CELLS = 4_000_000;
export const MIN_SIMILARITY = 0.4;
export const EQUAL_SIMILARITY = 1.01;

export const TOO_LONG = "This document is too long to compare in one go. Compare one part at a time.";
export const NO_MATCH = "None of its paragraphs match this book. Is it the right file?";

const WORD = /[\p{L}\p{N}]+(?:['’][\p{L}\p{N}]+)*/gu;
// Most paragraphs have nothing to collapse; testing for that makes no new string.
const LOOSE_SPACE = /[^\S ]|\s\s|^\s|\s$/;
export const collapse = (s: string) => (LOOSE_SPACE.test(s) ? s.replace(/\s+/g, " ").trim() : s);

/** Paragraphs' distinct lower-cased word tokens (ids shared by both lists) and their counts, flat: paragraph k's are at start[k]..start[k+1]. */
interface Flat {
  start: Int32Array;
  ids: Int32Array;
  counts: Int32Array;
  totals: Int32Array;
}

/** A copy of `a` twice as long, the rest filled with `fill`. */
function grown(a: Int32Array<ArrayBuffer>, fill: number): Int32Array<ArrayBuffer> {
  const out = new Int32Array(a.length * 2).fill(fill, a.length);
  out.set(a);
  return out;
}

function flatten(list: readonly string[], vocabulary: Map<string, number>): Flat {
  const start = new Int32Array(list.length + 1);
  const totals = new Int32Array(list.length);
  let ids = new Int32Array(1024);
  let counts = new Int32Array(1024);
  let size = 0;
  // Where each token last went among `ids`: it is the current paragraph's when past its start.
  let at = new Int32Array(Math.max(1024, 2 * vocabulary.size)).fill(-1);
  for (let k = 0; k < list.length; k++) {
    const words = list[k].toLowerCase().match(WORD) ?? [];
    const first = size;
    for (const word of words) {
      let id = vocabulary.get(word);
      if (id === undefined) {
        vocabulary.set(word, (id = vocabulary.size));
        if (id >= at.length) at = grown(at, -1);
      }
      const q = at[id];
      if (q >= first) counts[q]++;
      else {
        if (size === ids.length) {
          ids = grown(ids, 0);
          counts = grown(counts, 0);
        }
        at[id] = size;
        ids[size] = id;
        counts[size++] = 1;
      }
    }
    totals[k] = words.length;
    start[k + 1] = size;
  }
  return { start, ids: ids.slice(0, size), counts: counts.slice(0, size), totals };
}

/** Dice coefficient of two texts' word tokens (multiplicity counted), 1.01 for equal texts. */
export function similarity(a: string, b: string): number {
  const sim = new Float64Array(1);
  similarities([a], [b])(0, sim);
  return sim[0];
}

/** Set bits of a 32-bit word. */
function bitCount(x: number): number {
  x -= (x >>> 1) & 0x55555555;
  x = (x & 0x33333333) + ((x >>> 2) & 0x33333333);
  x = (x + (x >>> 4)) & 0x0f0f0f0f;
  return Math.imul(x, 0x01010101) >>> 24;
}

/** At most this many words of bits per paragraph for the most shared tokens. */
const MAX_BIT_WORDS = 4;

/**
 * Fills in book paragraph i's similarity to every Word paragraph, by Word index. The common count of two paragraphs is the number of (token, n-th occurrence) pairs both hold.
 * The pairs held by many paragraphs on both sides (the, of, and...) are bits, so their share of
 * every cell is a bit count; the rest come from an index of which Word paragraphs hold them, so
 * pairs with nothing rarer in common cost nothing more. Whole numbers either way, so each
 * similarity comes out exactly as counted token by token.
 */
function similarities(book: readonly string[], word: readonly string[]): (i: number, sim: Float64Array) => void {
  const n = book.length;
  const m = word.length;
  const vocabulary = new Map<string, number>();
  const w = flatten(word, vocabulary);
  const b = flatten(book, vocabulary);
  const size = vocabulary.size;
  // Element (t, k), "holds token t at least k times", is number layer[t] + k - 1.
  const most = new Int32Array(size);
  for (const f of [w, b]) for (let q = 0; q < f.ids.length; q++) most[f.ids[q]] = Math.max(most[f.ids[q]], f.counts[q]);
  const layer = new Int32Array(size + 1);
  for (let t = 0; t < size; t++) layer[t + 1] = layer[t] + most[t];
  const held = (f: Flat) => {
    const df = new Int32Array(layer[size]);
    for (let q = 0; q < f.ids.length; q++) for (let k = 0; k < f.counts[q]; k++) df[layer[f.ids[q]] + k]++;
    return df;
  };
  const inWord = held(w);
  const inBook = held(b);
  // An element is worth a bit when walking its index would cost more than a bit in every cell.
  const worth = (n * m) / 32;
  const chosen: number[] = [];
  for (let e = 0; e < layer[size]; e++) if (inWord[e] * inBook[e] >= worth) chosen.push(e);
  // Most shared first; a token's lower layers are at least as shared, so they come first too.
  chosen.sort((x, y) => inWord[y] * inBook[y] - inWord[x] * inBook[x] || x - y);
  chosen.length = Math.min(chosen.length, 32 * MAX_BIT_WORDS);
  const bitOf = new Int32Array(layer[size]).fill(-1);
  chosen.forEach((e, q) => (bitOf[e] = q));
  // The layers of a token that are bits are always its first `dense[t]`.
  const dense = new Int32Array(size);
  for (let t = 0; t < size; t++) while (dense[t] < most[t] && bitOf[layer[t] + dense[t]] >= 0) dense[t]++;
  const words = Math.ceil(chosen.length / 32);
  const bitsOf = (f: Flat, count: number) => {
    const bits = new Int32Array(count * words);
    for (let k = 0; k < count; k++)
      for (let q = f.start[k]; q < f.start[k + 1]; q++) {
        const t = f.ids[q];
        for (let l = 0, top = Math.min(f.counts[q], dense[t]); l < top; l++) {
          const bit = bitOf[layer[t] + l];
          bits[k * words + (bit >>> 5)] |= 1 << (bit & 31);
        }
      }
    return bits;
  };
  const wBits = bitsOf(w, m);
  const bBits = bitsOf(b, n);
  // token → the Word paragraphs holding it more times than its bits say, and how many more
  const start = new Int32Array(size + 1);
  for (let q = 0; q < w.ids.length; q++) if (w.counts[q] > dense[w.ids[q]]) start[w.ids[q] + 1]++;
  for (let t = 0; t < size; t++) start[t + 1] += start[t];
  const next = start.slice(0, size);
  const postJ = new Int32Array(start[size]);
  const postC = new Int32Array(start[size]);
  for (let j = 0; j < m; j++)
    for (let q = w.start[j]; q < w.start[j + 1]; q++) {
      const t = w.ids[q];
      const more = w.counts[q] - dense[t];
      if (more <= 0) continue;
      const at = next[t]++;
      postJ[at] = j;
      postC[at] = more;
    }
  const wKey = new Map<string, number[]>();
  word.forEach((t, j) => {
    const k = collapse(t);
    const list = wKey.get(k);
    if (list) list.push(j);
    else wKey.set(k, [j]);
  });
  const common = new Int32Array(m);
  const wordTotals = w.totals;
  return (i, sim) => {
    for (let k = b.start[i], end = b.start[i + 1]; k < end; k++) {
      const t = b.ids[k];
      const ca = b.counts[k] - dense[t];
      if (ca <= 0) continue;
      for (let q = start[t], stop = start[t + 1]; q < stop; q++) {
        const cb = postC[q];
        common[postJ[q]] += ca < cb ? ca : cb;
      }
    }
    const bt = b.totals[i];
    // The usual one word of bits without a loop over words.
    if (words === 1) {
      const mine = bBits[i];
      for (let j = 0; j < m; j++) {
        const c = common[j] + bitCount(mine & wBits[j]);
        sim[j] = c ? (2 * c) / (bt + wordTotals[j]) : 0;
        common[j] = 0;
      }
    } else {
      const mine = bBits.subarray(i * words, (i + 1) * words);
      for (let j = 0, q = 0; j < m; j++) {
        let c = common[j];
        for (let v = 0; v < words; v++, q++) c += bitCount(mine[v] & wBits[q]);
        sim[j] = c ? (2 * c) / (bt + wordTotals[j]) : 0;
        common[j] = 0;
      }
    }
    const equal = wKey.get(collapse(book[i]));
    if (equal) for (const j of equal) sim[j] = EQUAL_SIMILARITY;
  };
}

const UP = 0; // skip a book paragraph
const LEFT = 1; // skip a Word paragraph
const DIAG = 2; // match

/**
 * The matched pairs [book index, Word index] in order. Throws TOO_LONG when the table would be
 * too large. Scores and choices live in typed arrays, so a long book makes no garbage.
 */
export function alignParagraphs(book: readonly string[], word: readonly string[]): [number, number][] {
  const n = book.length;
  const m = word.length;
  if (n * m > MAX_ALIGN_CELLS) throw TOO_LONG;
  if (!n || !m) return [];
  const score = similarities(book, word);
  const choice = new Uint8Array((n + 1) * (m + 1));
  let prev = new Float64Array(m + 1);
  let cur = new Float64Array(m + 1);
  const sim = new Float64Array(m);
  for (let j = 1; j <= m; j++) choice[j] = LEFT;
  for (let i = 1; i <= n; i++) {
    score(i - 1, sim);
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
    const swap = prev;
    prev = cur;
    cur = swap;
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
