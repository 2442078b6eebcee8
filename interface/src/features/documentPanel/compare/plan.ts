// What an edited Word file changes in the book, worked out from texts alone (it runs in a worker):
// which Word paragraphs take part, how they line up with the book's, the word changes of each
// matched pair, the book paragraphs removed between the first and last match, and the Word
// paragraphs added anywhere (before the first match and after the last too).
import { NO_MATCH, alignParagraphs, collapse, diffWords, type Edit } from "./align";
import type { UnitKind } from "./bookText";
import { matterReader, type Generated } from "./generated";

export interface PlanInput {
  /** `formulas`: the forms each of its formulas compares by, in order. */
  /** `chapter`: its chapter's place in the book. */
  book: { text: string; kind: UnitKind; chapter?: number; formulas?: string[][] }[];
  code: string[];
  boxLabels: string[];
  chapterTitles: string[];
  /** `formulas`: the forms each of its formulas compares by; two formulas are the same when they share one. */
  /** `figure`: it holds a picture or stands in a table. */
  word: { text: string; style: string; formulas?: string[][]; figure?: boolean }[];
  /** What the book's export writes around its words. */
  generated?: Generated;
}

export interface Plan {
  /** Word paragraph index → its text as compared (a heading's number taken off); absent: left out. */
  wordText: Record<number, string>;
  pairs: [number, number][];
  /** Book unit index → its word changes (pairs whose texts differ). */
  edits: { book: number; word: number; edits: Edit[] }[];
  /** Formulas changed in matched pairs: the `index`-th of the book unit and of the Word paragraph. */
  formulas: { book: number; word: number; index: number }[];
  removed: number[];
  /** Word paragraphs to insert, in order: each after the book unit `after`, or (those before the first match) before the unit `before`. */
  added: ({ word: number; after: number } | { word: number; before: number })[];
}

const LEFT_OUT = /^(caption|toc|title|footnote|header|footer)/i;
// A chapter or section label: "3 ", "2.1 ", "4.0 ", "B.2 ", "Appendix C: ".
const NUMBER_LABEL = /^(?:\d+(?:\.\d+)*(?:\.0)?|[A-Z](?:\.\d+)+)\s+/;
const LETTER_LABEL = /^[A-Z](?:\.0)?\s+/;
const APPENDIX_LABEL = /^Appendix\s?[A-Z]+:\s/;

const isHeading = (style: string) => /^heading\s?\d/i.test(style);
const isChapterHeading = (style: string) => /^heading\s?1$/i.test(style);

/** The Word paragraphs that take part, with the text they are compared by. */
export function keptWordText(input: PlanInput): Record<number, string> {
  const code = new Set(input.code.map(collapse));
  const boxes = new Set(input.boxLabels.map(collapse));
  const titles = new Set(input.chapterTitles.map(collapse).filter(Boolean));
  const out: Record<number, string> = {};
  const mine = new Set(input.book.map((u) => collapse(u.text)));
  const matter = matterReader(input.generated);
  input.word.forEach((p, i) => {
    let text = collapse(p.text);
    let own = p.text;
    // A name the export set before a line of the book's (a message's sender) is not the line's.
    const label = matter.labelOf(text, (rest) => mine.has(rest));
    if (label) {
      text = text.slice(label.length);
      own = own.replace(/^\s+/, "").slice(label.length);
    }
    if (!text || LEFT_OUT.test(p.style) || code.has(text) || boxes.has(text)) return;
    // What the export wrote around the book, whatever style another program gave it; a text the
    // book holds too takes part, and is left out later if nothing of the book matches it.
    if (!mine.has(text) && matter.isGenerated(text, besideFigure(input.word, i))) return;
    if (isChapterHeading(p.style)) {
      const bare = [APPENDIX_LABEL, NUMBER_LABEL, LETTER_LABEL].reduce((t, re) => t.replace(re, ""), text);
      if (titles.has(text) || titles.has(bare)) return;
    }
    out[i] = isHeading(p.style) ? own.replace(/^\s+/, "").replace(NUMBER_LABEL, "") : own;
  });
  return out;
}

/** Whether a picture or a table stands right before or after Word paragraph `i`. */
const besideFigure = (word: PlanInput["word"], i: number) => !!(word[i - 1]?.figure || word[i + 1]?.figure);

export function comparePlan(input: PlanInput): Plan {
  const wordText = keptWordText(input);
  const kept = Object.keys(wordText)
    .map(Number)
    .sort((a, b) => a - b);
  const found = alignParagraphs(
    input.book.map((u) => u.text),
    kept.map((i) => wordText[i]),
  );
  if (!found.length) throw NO_MATCH;
  const pairs = found.map(([b, k]): [number, number] => [b, kept[k]]);
  const edits: Plan["edits"] = [];
  const formulas: Plan["formulas"] = [];
  for (const [b, w] of pairs) {
    // Formulas read as one mark each; where the marks line up, each is compared by its form.
    const mine = input.book[b].formulas ?? [];
    const theirs = input.word[w].formulas ?? [];
    if (mine.length === theirs.length) mine.forEach((f, index) => !f.some((form) => theirs[index].includes(form)) && formulas.push({ book: b, word: w, index }));
    const bookText = input.book[b].text;
    if (bookText === wordText[w]) continue;
    const e = diffWords(bookText, wordText[w]);
    if (e.length) edits.push({ book: b, word: w, edits: e });
  }
  const matchedBook = new Set(pairs.map((p) => p[0]));
  // Removed from the start of the chapter the file's first match is in to the end of its last
  // match's: the book's first heading and last paragraph count as any other, and a file of
  // one part of the book leaves the other chapters alone.
  const chapterOf = (b: number) => input.book[b].chapter ?? 0;
  let from = pairs[0][0];
  while (from > 0 && chapterOf(from - 1) === chapterOf(pairs[0][0])) from--;
  let to = pairs[pairs.length - 1][0];
  while (to + 1 < input.book.length && chapterOf(to + 1) === chapterOf(pairs[pairs.length - 1][0])) to++;
  const removed: number[] = [];
  for (let b = from; b <= to; b++) {
    const kind = input.book[b].kind;
    if (!matchedBook.has(b) && kind !== "equation" && kind !== "calloutTitle") removed.push(b);
  }
  // Word paragraphs without a match go in after the matched (or added) paragraph before them;
  // those ahead of the first match go in before it.
  const added: Plan["added"] = [];
  // Matter the export wrote, which no paragraph of the book matched, is not added to it.
  const matter = matterReader(input.generated);
  const isNew = (k: number) => !matter.isGenerated(collapse(wordText[kept[k]]), besideFigure(input.word, kept[k]));
  const firstK = found[0][1];
  for (let k = 0; k < firstK; k++) if (isNew(k)) added.push({ word: kept[k], before: found[0][0] });
  let p = 0;
  let after = found[0][0];
  for (let k = firstK + 1; k < kept.length; k++) {
    while (p < found.length && found[p][1] <= k) {
      if (found[p][1] === k) after = found[p][0];
      p++;
    }
    if (found[p - 1]?.[1] === k || !isNew(k)) continue;
    added.push({ word: kept[k], after });
  }
  return { wordText, pairs, edits, formulas, removed, added };
}
