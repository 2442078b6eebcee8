// The reading level of a picture book's text: a grade from words per sentence and syllables per
// word, shown as a reading age, and the page with the most words.

const wordsOf = (line: string) => line.trim().split(/\s+/).filter(Boolean);

/** Sentences in one line: runs of ".", "!", "?" or "…" before white space or the end; at least 1 when it has words. */
export function sentencesIn(line: string): number {
  const n = (line.match(/[.!?\u2026]+(?=\s|$)/gu) ?? []).length;
  return wordsOf(line).length ? Math.max(1, n) : n;
}

/** Syllables of one word, counted from its letters. */
export function syllables(word: string): number {
  let w = word.toLowerCase().replace(/[^a-z]/g, "");
  if (w.length === 0) return 0;
  if (w.length <= 3) return 1;
  w = w.replace(/(?:[^laeiouy]es|ed|[^laeiouy]e)$/, (m) => (m === "ed" ? "" : m[0]));
  w = w.replace(/^y/, "");
  const groups = w.match(/[aeiouy]{1,2}/g);
  return Math.max(1, groups ? groups.length : 0);
}

export interface ReadingLevel {
  words: number;
  sentences: number;
  syllables: number;
  grade: number;
  /** "about 5 and under", or "about" and the age. */
  age: string;
  /** Index of the page with the most words (-1 without pages). */
  busiestPage: number;
}

/** The reading level of pages of text (each page's lines separated by line breaks). */
export function readingLevel(pages: readonly string[]): ReadingLevel {
  let words = 0;
  let sentences = 0;
  let syl = 0;
  let busiest = -1;
  let most = -1;
  pages.forEach((page, i) => {
    let onPage = 0;
    for (const line of page.split(/\r?\n/)) {
      const ws = wordsOf(line);
      onPage += ws.length;
      sentences += sentencesIn(line);
      for (const w of ws) syl += syllables(w);
    }
    words += onPage;
    if (onPage > most) {
      most = onPage;
      busiest = i;
    }
  });
  const grade = words === 0 ? 0 : Math.max(0, 0.39 * (words / Math.max(1, sentences)) + 11.8 * (syl / words) - 15.59);
  const age = Math.round(grade + 5);
  return { words, sentences, syllables: syl, grade, age: age <= 5 ? "about 5 and under" : `about ${age}`, busiestPage: busiest };
}
