// Builds the thesaurus object from WordNet's index.* and data.* files.
// Pure functions over file texts, so the transformation can be tested on small fixtures.

/** Part-of-speech keys in the order the thesaurus menu shows them. */
export const THESAURUS_POS = ["n", "v", "a", "r"];

/** At most this many related words are kept per head word and part of speech. */
export const MAX_RELATED = 14;

const WORDNET_FILE = { n: "noun", v: "verb", a: "adj", r: "adv" };
export const wordnetFileName = (pos) => WORDNET_FILE[pos];

// A WordNet word: underscores stand for spaces; adjectives may carry a syntactic
// marker such as "(a)", "(p)" or "(ip)" that is not part of the word.
function cleanWord(raw) {
  return raw.replace(/\((?:a|p|ip)\)$/, "").replace(/_/g, " ").toLowerCase();
}

/**
 * Parses a data.<pos> text into a map from synset offset to its words.
 * Line: offset lex_filenum ss_type w_cnt(hex) word lex_id ... p_cnt ... | gloss.
 * Licence lines start with spaces and are skipped.
 */
export function parseWordnetData(text) {
  const synsets = new Map();
  for (const line of text.split("\n")) {
    if (line === "" || line.startsWith(" ")) continue;
    const f = line.split(" ");
    const count = parseInt(f[3], 16);
    if (!Number.isFinite(count)) continue;
    const words = [];
    for (let i = 0; i < count; i++) {
      const w = f[4 + 2 * i];
      if (w !== undefined) words.push(cleanWord(w));
    }
    synsets.set(f[0], words);
  }
  return synsets;
}

/**
 * Parses an index.<pos> text into [lemma, synset offsets in sense order].
 * Line: lemma pos synset_cnt p_cnt [ptr_symbol...] sense_cnt tagsense_cnt synset_offset...
 */
export function parseWordnetIndex(text) {
  const out = [];
  for (const line of text.split("\n")) {
    if (line === "" || line.startsWith(" ")) continue;
    const f = line.trim().split(/ +/);
    const synsetCount = parseInt(f[2], 10);
    const pointerCount = parseInt(f[3], 10);
    if (!Number.isFinite(synsetCount) || !Number.isFinite(pointerCount)) continue;
    const start = 4 + pointerCount + 2;
    out.push([f[0], f.slice(start, start + synsetCount)]);
  }
  return out;
}

/**
 * sources: { n|v|a|r: { index: text, data: text } } (any subset).
 * Returns { headWord: { pos: [related...] } } with head words sorted, parts of speech in
 * THESAURUS_POS order, related words in WordNet's sense order, without the head word,
 * without repeats, at most MAX_RELATED. Head words are single words (no spaces).
 */
export function buildThesaurus(sources) {
  const byWord = new Map();
  for (const pos of THESAURUS_POS) {
    const src = sources[pos];
    if (!src) continue;
    const synsets = parseWordnetData(src.data);
    for (const [lemmaRaw, offsets] of parseWordnetIndex(src.index)) {
      const head = cleanWord(lemmaRaw);
      if (head.includes(" ")) continue;
      const related = [];
      const seen = new Set([head]);
      for (const off of offsets) {
        for (const w of synsets.get(off) ?? []) {
          if (seen.has(w)) continue;
          seen.add(w);
          related.push(w);
        }
      }
      if (related.length === 0) continue;
      let entry = byWord.get(head);
      if (!entry) byWord.set(head, (entry = {}));
      entry[pos] = related.slice(0, MAX_RELATED);
    }
  }
  const result = {};
  for (const head of [...byWord.keys()].sort()) {
    const entry = byWord.get(head);
    const ordered = {};
    for (const pos of THESAURUS_POS) if (entry[pos]) ordered[pos] = entry[pos];
    result[head] = ordered;
  }
  return result;
}
