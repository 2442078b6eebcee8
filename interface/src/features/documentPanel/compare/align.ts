// Lining up two lists of paragraphs: which paragraph of the book each paragraph of the Word file
// is, by dynamic programming over similarity, and the word-level differences of a matched pair.

export const MAX_ALIGN_CELLS = 9_000_000;
export const MAX_DIFF_CELLS = 4_000_000;
export const MIN_SIMILARITY = 0.4;
export const EQUAL_SIMILARITY = 1.01;

export const TOO_LONG = "This document is too long to compare in one go. Compare one part at a time.";
export const NO_MATCH = "None of its paragraphs match this book. Is it the right file?";

// Most paragraphs have nothing to collapse; testing for that makes no new string.
const LOOSE_SPACE = /[^\S ]|\s\s|^\s|\s$/;
export const collapse = (s: string) => (LOOSE_SPACE.test(s) ? s.replace(/\s+/g, " ").trim() : s);

// A word is letters and digits with inner apostrophes, /[\p{L}\p{N}]+(?:['’][\p{L}\p{N}]+)*/u,
// found by a scan of character codes: a regular expression's match makes a string and an array
// per word, which a long book pays for in garbage and, in a fresh worker, in unoptimised time.
const LETTER_OR_DIGIT = /^[\p{L}\p{N}]$/u;
/** Per UTF-16 unit, found on first sight: 1 a letter or digit, 2 not. */
const unitKinds = new Uint8Array(0x10000);
const astralKinds = new Map<number, boolean>();

function isWordUnit(u: number): boolean {
  let k = unitKinds[u];
  if (k === 0) unitKinds[u] = k = LETTER_OR_DIGIT.test(String.fromCharCode(u)) ? 1 : 2;
  return k === 1;
}

function isWordAstral(cp: number): boolean {
  let k = astralKinds.get(cp);
  if (k === undefined) astralKinds.set(cp, (k = LETTER_OR_DIGIT.test(String.fromCodePoint(cp))));
  return k;
}

/** ASCII letters and digits (what the scan meets most), by code. */
const ASCII_WORD = new Uint8Array(0x80).map((_, u) => ((u >= 0x30 && u <= 0x39) || (u >= 0x41 && u <= 0x5a) || (u >= 0x61 && u <= 0x7a) ? 1 : 0));

/** How many units the letter or digit at `p` takes (a surrogate pair is two), 0 for anything else. */
function wordCharAt(s: string, p: number): number {
  const u = s.charCodeAt(p);
  if (u < 0x80) return ASCII_WORD[u];
  if (u >= 0xd800 && u < 0xdc00 && p + 1 < s.length) {
    const v = s.charCodeAt(p + 1);
    if (v >= 0xdc00 && v < 0xe000) return isWordAstral(((u - 0xd800) << 10) + (v - 0xdc00) + 0x10000) ? 2 : 0;
  }
  return isWordUnit(u) ? 1 : 0;
}

/** Word ids by text, shared by both lists: an open-addressed table over stretches of the texts. */
class Vocabulary {
  size = 0;
  private slots = new Int32Array(4096).fill(-1);
  private hashes = new Int32Array(1024);
  private starts = new Int32Array(1024);
  private ends = new Int32Array(1024);
  private texts: string[] = [];

  /** The id of s[from..to) (hashed as `hash`), a new one when first seen. */
  id(s: string, from: number, to: number, hash: number): number {
    const mask = this.slots.length - 1;
    for (let at = hash & mask; ; at = (at + 1) & mask) {
      const id = this.slots[at];
      if (id < 0) break;
      if (this.hashes[id] === hash && this.same(id, s, from, to)) return id;
    }
    const id = this.size++;
    if (id === this.hashes.length) {
      this.hashes = grown(this.hashes, 0);
      this.starts = grown(this.starts, 0);
      this.ends = grown(this.ends, 0);
    }
    this.hashes[id] = hash;
    this.starts[id] = from;
    this.ends[id] = to;
    this.texts.push(s);
    if (2 * this.size > this.slots.length) this.rehash();
    else this.place(id);
    return id;
  }

  private same(id: number, s: string, from: number, to: number): boolean {
    const t = this.texts[id];
    let q = this.starts[id];
    if (this.ends[id] - q !== to - from) return false;
    for (let p = from; p < to; p++, q++) if (s.charCodeAt(p) !== t.charCodeAt(q)) return false;
    return true;
  }

  private place(id: number) {
    const mask = this.slots.length - 1;
    let at = this.hashes[id] & mask;
    while (this.slots[at] >= 0) at = (at + 1) & mask;
    this.slots[at] = id;
  }

  private rehash() {
    this.slots = new Int32Array(this.slots.length * 2).fill(-1);
    for (let id = 0; id < this.size; id++) this.place(id);
  }
}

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

function flatten(list: readonly string[], vocabulary: Vocabulary): Flat {
  const start = new Int32Array(list.length + 1);
  const totals = new Int32Array(list.length);
  let ids = new Int32Array(1024);
  let counts = new Int32Array(1024);
  let size = 0;
  // Where each token last went among `ids`: it is the current paragraph's when past its start.
  let at = new Int32Array(Math.max(1024, 2 * vocabulary.size)).fill(-1);
  for (let k = 0; k < list.length; k++) {
    const s = list[k].toLowerCase();
    const first = size;
    let total = 0;
    for (let p = 0, len = s.length; p < len; ) {
      let w = wordCharAt(s, p);
      if (!w) {
        p++;
        continue;
      }
      const from = p;
      let hash = 0x811c9dc5 | 0;
      for (;;) {
        for (const end = p + w; p < end; p++) hash = Math.imul(hash ^ s.charCodeAt(p), 0x01000193);
        if (p === len) break;
        w = wordCharAt(s, p);
        if (w) continue;
        const u = s.charCodeAt(p);
        // An apostrophe goes on only with a letter or digit after it.
        if ((u !== 0x27 && u !== 0x2019) || p + 1 === len || !(w = wordCharAt(s, p + 1))) break;
        hash = Math.imul(hash ^ u, 0x01000193);
        p++;
      }
      total++;
      const id = vocabulary.id(s, from, p, hash);
      if (id >= at.length) at = grown(at, -1);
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
    totals[k] = total;
    start[k + 1] = size;
  }
  return { start, ids: ids.slice(0, size), counts: counts.slice(0, size), totals };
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
 * What the similarity of any book paragraph to any Word paragraph is worked out from. The common
 * count of two paragraphs is the number of (token, n-th occurrence) pairs both hold. The pairs
 * held by many paragraphs on both sides (the, of, and...) are bits, so their share of every cell
 * is a bit count; the rest come from an index of which Word paragraphs hold them, so pairs with
 * nothing rarer in common cost nothing more. Whole numbers either way, so each similarity comes
 * out exactly as counted token by token.
 */
interface Table {
  m: number;
  /** Words of bits per paragraph. */
  words: number;
  bBits: Int32Array;
  wBits: Int32Array;
  book: Flat;
  word: Flat;
  /** The layers of a token that are bits are always its first `dense[t]`. */
  dense: Int32Array;
  /** token → the Word paragraphs holding it more times than its bits say (postJ), and how many more (postC) */
  postStart: Int32Array;
  postJ: Int32Array;
  postC: Int32Array;
  /** Word paragraphs by their collapsed text: equal texts are more than similar. */
  equalTo: Map<string, number[]>;
}

function table(book: readonly string[], word: readonly string[]): Table {
  const n = book.length;
  const m = word.length;
  // An edited file is mostly the book's own paragraphs: each distinct text is read once.
  const rowOf = new Map<string, number>();
  const texts: string[] = [];
  const wRows = rowsOf(word, rowOf, texts);
  const bRows = rowsOf(book, rowOf, texts);
  const vocabulary = new Vocabulary();
  const all = flatten(texts, vocabulary);
  const w = pick(all, wRows);
  const b = pick(all, bRows);
  const size = vocabulary.size;
  // Element (t, k), "holds token t at least k times", is number layer[t] + k - 1.
  const most = new Int32Array(size);
  mostInto(w, most);
  mostInto(b, most);
  const layer = new Int32Array(size + 1);
  for (let t = 0; t < size; t++) layer[t + 1] = layer[t] + most[t];
  const bitOf = bitsChosen(held(w, layer, layer[size]), held(b, layer, layer[size]), n, m);
  const dense = denseOf(most, layer, bitOf);
  let bits = 0;
  for (let e = 0; e < bitOf.length; e++) if (bitOf[e] >= 0) bits++;
  const words = Math.max(1, Math.ceil(bits / 32));
  const wBits = bitsOf(w, m, words, dense, layer, bitOf);
  const bBits = bitsOf(b, n, words, dense, layer, bitOf);
  const { postStart, postJ, postC } = postings(w, m, dense, size);
  return { m, words, bBits, wBits, book: b, word: w, dense, postStart, postJ, postC, equalTo: equalIndex(word) };
}

/** Each text's row among the distinct texts, new ones added to `texts`. */
function rowsOf(list: readonly string[], rowOf: Map<string, number>, texts: string[]): Int32Array {
  const out = new Int32Array(list.length);
  for (let k = 0; k < list.length; k++) {
    let r = rowOf.get(list[k]);
    if (r === undefined) {
      rowOf.set(list[k], (r = texts.length));
      texts.push(list[k]);
    }
    out[k] = r;
  }
  return out;
}

/** The most times any paragraph of `f` holds each token, into `most`. */
function mostInto(f: Flat, most: Int32Array) {
  for (let q = 0; q < f.ids.length; q++) if (f.counts[q] > most[f.ids[q]]) most[f.ids[q]] = f.counts[q];
}

/** Element → its bit (-1: none), for the elements held by enough paragraphs on both sides. */
function bitsChosen(inWord: Int32Array, inBook: Int32Array, n: number, m: number): Int32Array {
  // An element is worth a bit when walking its index would cost more than a bit in every cell.
  const worth = (n * m) / 32;
  const chosen: number[] = [];
  for (let e = 0; e < inWord.length; e++) if (inWord[e] * inBook[e] >= worth) chosen.push(e);
  // Most shared first; a token's lower layers are at least as shared, so they come first too.
  chosen.sort((x, y) => inWord[y] * inBook[y] - inWord[x] * inBook[x] || x - y);
  chosen.length = Math.min(chosen.length, 32 * MAX_BIT_WORDS);
  const bitOf = new Int32Array(inWord.length).fill(-1);
  for (let q = 0; q < chosen.length; q++) bitOf[chosen[q]] = q;
  return bitOf;
}

/** How many of each token's first layers are bits. */
function denseOf(most: Int32Array, layer: Int32Array, bitOf: Int32Array): Int32Array {
  const dense = new Int32Array(most.length);
  for (let t = 0; t < most.length; t++) while (dense[t] < most[t] && bitOf[layer[t] + dense[t]] >= 0) dense[t]++;
  return dense;
}

/** token → the Word paragraphs holding it more times than its bits say, in order, and how many more. */
function postings(w: Flat, m: number, dense: Int32Array, size: number) {
  const postStart = new Int32Array(size + 1);
  for (let q = 0; q < w.ids.length; q++) if (w.counts[q] > dense[w.ids[q]]) postStart[w.ids[q] + 1]++;
  for (let t = 0; t < size; t++) postStart[t + 1] += postStart[t];
  const next = postStart.slice(0, size);
  const postJ = new Int32Array(postStart[size]);
  const postC = new Int32Array(postStart[size]);
  for (let j = 0; j < m; j++)
    for (let q = w.start[j]; q < w.start[j + 1]; q++) {
      const t = w.ids[q];
      const more = w.counts[q] - dense[t];
      if (more <= 0) continue;
      const at = next[t]++;
      postJ[at] = j;
      postC[at] = more;
    }
  return { postStart, postJ, postC };
}

/** Word paragraphs by their collapsed text: equal texts are more than similar. */
function equalIndex(word: readonly string[]): Map<string, number[]> {
  const equalTo = new Map<string, number[]>();
  for (let j = 0; j < word.length; j++) {
    const k = collapse(word[j]);
    const list = equalTo.get(k);
    if (list) list.push(j);
    else equalTo.set(k, [j]);
  }
  return equalTo;
}

/** The paragraphs of `f` at these rows, in order. */
function pick(f: Flat, rows: Int32Array): Flat {
  const start = new Int32Array(rows.length + 1);
  const totals = new Int32Array(rows.length);
  for (let k = 0; k < rows.length; k++) {
    const r = rows[k];
    start[k + 1] = start[k] + f.start[r + 1] - f.start[r];
    totals[k] = f.totals[r];
  }
  const ids = new Int32Array(start[rows.length]);
  const counts = new Int32Array(start[rows.length]);
  for (let k = 0; k < rows.length; k++) {
    const from = f.start[rows[k]];
    const to = f.start[rows[k] + 1];
    ids.set(f.ids.subarray(from, to), start[k]);
    counts.set(f.counts.subarray(from, to), start[k]);
  }
  return { start, ids, counts, totals };
}

/** How many paragraphs hold each element. */
function held(f: Flat, layer: Int32Array, elements: number): Int32Array {
  const df = new Int32Array(elements);
  for (let q = 0; q < f.ids.length; q++) for (let k = 0, base = layer[f.ids[q]]; k < f.counts[q]; k++) df[base + k]++;
  return df;
}

function bitsOf(f: Flat, count: number, words: number, dense: Int32Array, layer: Int32Array, bitOf: Int32Array): Int32Array {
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
}

/** Book paragraph i's common count with Word paragraph j, worked out as for a whole row. */
function pairCommon(tb: Table, i: number, j: number, scratch: Int32Array): number {
  const f = tb.book;
  const w = tb.word;
  const dense = tb.dense;
  let c = 0;
  for (let v = 0; v < tb.words; v++) c += bitCount(tb.bBits[i * tb.words + v] & tb.wBits[j * tb.words + v]);
  for (let k = f.start[i]; k < f.start[i + 1]; k++) scratch[f.ids[k]] = f.counts[k] - dense[f.ids[k]];
  for (let k = w.start[j]; k < w.start[j + 1]; k++) {
    const ca = scratch[w.ids[k]];
    const cb = w.counts[k] - dense[w.ids[k]];
    if (ca > 0 && cb > 0) c += ca < cb ? ca : cb;
  }
  for (let k = f.start[i]; k < f.start[i + 1]; k++) scratch[f.ids[k]] = 0;
  return c;
}

/** Dice coefficient of two texts' word tokens (multiplicity counted), 1.01 for equal texts. */
export function similarity(a: string, b: string): number {
  if (collapse(a) === collapse(b)) return EQUAL_SIMILARITY;
  const tb = table([a], [b]);
  const common = pairCommon(tb, 0, 0, new Int32Array(tb.dense.length));
  return common ? (2 * common) / (tb.book.totals[0] + tb.word.totals[0]) : 0;
}

/**
 * What a pair adds as a match, from its common token count and both token totals: 0 under
 * MIN_SIMILARITY, which can't be a match, so the similarity (2c / total) is only worked out where
 * 5c reaches the total (the same test, exactly, in whole numbers).
 */
const matchWorth = (k: number, total: number) => (k > 0 && 5 * k >= total ? (2 * k) / total : 0);

const UP = 0; // skip a book paragraph
const LEFT = 1; // skip a Word paragraph
const DIAG = 2; // match

/** What a cell's score can still gain: every pair left matched as equal texts. */
const rest = (n: number, m: number, i: number, j: number) => EQUAL_SIMILARITY * Math.min(n - i, m - j);
/** Room for the rounding of sums of a few thousand scores, far under any one score's worth. */
const SLACK = 1e-6;

/**
 * The score of one alignment found cheaply, which the best one can only beat: texts found once
 * on each side and equal paired in order (the longest such run), the paragraphs between two
 * such pairs paired in turn wherever they are similar enough to match.
 */
function someScore(tb: Table, bookKeys: readonly string[], word: readonly string[], n: number, m: number): number {
  const onceInBook = new Map<string, number>();
  bookKeys.forEach((k, i) => onceInBook.set(k, onceInBook.has(k) ? -1 : i));
  // Unique pairs by book index, then the longest run increasing in Word index (patience sort).
  const js: number[] = [];
  const is: number[] = [];
  for (let i = 0; i < n; i++) {
    const same = tb.equalTo.get(bookKeys[i]);
    if (same?.length === 1 && onceInBook.get(bookKeys[i]) === i) {
      is.push(i);
      js.push(same[0]);
    }
  }
  const tails: number[] = [];
  const back = new Int32Array(js.length);
  for (let q = 0; q < js.length; q++) {
    let lo = 0;
    let hi = tails.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (js[tails[mid]] < js[q]) lo = mid + 1;
      else hi = mid;
    }
    back[q] = lo ? tails[lo - 1] : -1;
    tails[lo] = q;
  }
  const anchors: number[] = [];
  for (let q = tails.length ? tails[tails.length - 1] : -1; q >= 0; q = back[q]) anchors.push(q);
  anchors.reverse();
  const scratch = new Int32Array(tb.dense.length);
  let score = 0;
  let i = 0;
  let j = 0;
  for (let a = 0; a <= anchors.length; a++) {
    const toI = a < anchors.length ? is[anchors[a]] : n;
    const toJ = a < anchors.length ? js[anchors[a]] : m;
    for (; i < toI && j < toJ; i++, j++) {
      if (bookKeys[i] === collapse(word[j])) score += EQUAL_SIMILARITY;
      else {
        score += matchWorth(pairCommon(tb, i, j, scratch), tb.book.totals[i] + tb.word.totals[j]);
      }
    }
    if (a < anchors.length) score += EQUAL_SIMILARITY;
    i = toI + 1;
    j = toJ + 1;
  }
  return score;
}

/**
 * The matched pairs [book index, Word index] in order. Throws TOO_LONG when the table would be
 * too large. Scores and choices live in typed arrays, so a long book makes no garbage.
 *
 * A cell of the table is on the best path only if its score plus all it could still gain
 * reaches the score of an alignment found beforehand, so each row is worked out only over the
 * stretch of cells that do: the rest could never be chosen, and every cell of the best path
 * (and its choice) comes out exactly as in the whole table.
 */
export function alignParagraphs(book: readonly string[], word: readonly string[]): [number, number][] {
  const n = book.length;
  const m = word.length;
  if (n * m > MAX_ALIGN_CELLS) throw TOO_LONG;
  if (!n || !m) return [];
  const tb = table(book, word);
  const keys = book.map(collapse);
  // A floor above the best score would leave the last cell out, and the whole table is worked out
  // instead; it can't be, the floor being some alignment's score.
  return lineUp(tb, keys, n, m, someScore(tb, keys, word, n, m) - SLACK) ?? lineUp(tb, keys, n, m, -Infinity)!;
}

/** Adds book paragraph i's counts from the index into `common`, for the Word paragraphs lo..top. */
function postingsInto(tb: Table, i: number, lo: number, top: number, common: Int32Array) {
  const f = tb.book;
  const dense = tb.dense;
  const postStart = tb.postStart;
  const postJ = tb.postJ;
  const postC = tb.postC;
  for (let k = f.start[i], end = f.start[i + 1]; k < end; k++) {
    const t = f.ids[k];
    const ca = f.counts[k] - dense[t];
    if (ca <= 0) continue;
    // The postings are in Word order: those before the stretch are skipped by halving.
    let q = postStart[t];
    let b = postStart[t + 1];
    for (let a = q; a < b; ) {
      const mid = (a + b) >> 1;
      if (postJ[mid] < lo) a = q = mid + 1;
      else b = mid;
    }
    for (const stop = postStart[t + 1]; q < stop; q++) {
      const j = postJ[q];
      if (j > top) break;
      const cb = postC[q];
      common[j] += ca < cb ? ca : cb;
    }
  }
}

/**
 * Cells from..to of row i (1-based) from the row before, with their choices; the similarity of
 * each pair from the index's counts in `common` (zeroed again as read) plus the bits. Returns the
 * cell after the last one done.
 */
function scoreCells(tb: Table, prev: Float64Array, cur: Float64Array, choice: Uint8Array, row: number, i: number, from: number, to: number, common: Int32Array, equal: Int32Array) {
  const wBits = tb.wBits;
  const bBits = tb.bBits;
  const words = tb.words;
  const wordTotals = tb.word.totals;
  const bookTotal = tb.book.totals[i - 1];
  const mine = bBits[(i - 1) * words];
  let j = from;
  for (; j <= to; j++) {
    let best = prev[j];
    let c = UP;
    const left = cur[j - 1];
    if (left > best) {
      best = left;
      c = LEFT;
    }
    const w = j - 1;
    let k = common[w];
    common[w] = 0;
    if (words === 1) k += bitCount(mine & wBits[w]);
    else for (let v = 0, r = (i - 1) * words, s = w * words; v < words; v++) k += bitCount(bBits[r + v] & wBits[s + v]);
    const total = bookTotal + wordTotals[w];
    if (equal[w] === i) {
      const d = prev[w] + EQUAL_SIMILARITY;
      if (d > best) {
        best = d;
        c = DIAG;
      }
    } else {
      const worth = matchWorth(k, total);
      const d = prev[w] + worth;
      if (worth > 0 && d > best) {
        best = d;
        c = DIAG;
      }
    }
    cur[j] = best;
    choice[row + j] = c;
  }
  return j;
}

/** Skips of Word paragraphs from cell j of row i on, as long as they can still reach the floor; the cell after the last. */
function skipCells(cur: Float64Array, choice: Uint8Array, row: number, n: number, m: number, i: number, j: number, floor: number) {
  const last = cur[j - 1];
  for (; j <= m && last + rest(n, m, i, j) >= floor; j++) {
    cur[j] = last;
    choice[row + j] = LEFT;
  }
  return j;
}

/** The best path through the table's cells that can still reach `floor`; null if none reaches it. */
function lineUp(tb: Table, keys: readonly string[], n: number, m: number, floor: number): [number, number][] | null {
  const choice = new Uint8Array((n + 1) * (m + 1));
  let prev = new Float64Array(m + 1).fill(-Infinity);
  let cur = new Float64Array(m + 1).fill(-Infinity);
  // Common counts of the row's book paragraph from the index, by Word index; zero again once read.
  const common = new Int32Array(m);
  // equal[j] === i + 1: Word paragraph j reads exactly as book paragraph i.
  const equal = new Int32Array(m);
  // The row before's live cells are lo..hi, and the cells just outside them read as -Infinity.
  prev[0] = 0;
  let lo = 0;
  let hi = skipCells(prev, choice, 0, n, m, 0, 1, floor) - 1;
  for (let i = 1; i <= n; i++) {
    const row = i * (m + 1);
    // A match can be made with the Word paragraphs lo..hi (cells lo+1..hi+1).
    postingsInto(tb, i - 1, lo, Math.min(hi, m - 1), common);
    const same = tb.equalTo.get(keys[i - 1]);
    if (same) for (const j of same) equal[j] = i;
    let j = lo;
    if (j === 0) {
      cur[0] = prev[0];
      choice[row] = UP;
      j = 1;
    } else cur[j - 1] = -Infinity;
    j = scoreCells(tb, prev, cur, choice, row, i, j, Math.min(hi + 1, m), common, equal);
    // Past the row before's stretch only skips are left.
    let newHi = skipCells(cur, choice, row, n, m, i, j, floor) - 1;
    let newLo = lo;
    while (newLo <= newHi && !(cur[newLo] + rest(n, m, i, newLo) >= floor)) newLo++;
    while (newHi >= newLo && !(cur[newHi] + rest(n, m, i, newHi) >= floor)) newHi--;
    if (newLo > newHi) return null;
    if (newLo > 0) cur[newLo - 1] = -Infinity;
    if (newHi < m) cur[newHi + 1] = -Infinity;
    lo = newLo;
    hi = newHi;
    const swap = prev;
    prev = cur;
    cur = swap;
  }
  if (hi !== m) return null;
  return pathOf(choice, n, m);
}

/** The matched pairs along the choices, from the last cell back. */
function pathOf(choice: Uint8Array, n: number, m: number): [number, number][] {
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
