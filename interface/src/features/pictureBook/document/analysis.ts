// The children's-book analysis: the prose checks meant for every kind of book over the text of
// every page, and the totals a picture-book author looks at, with the reading grade and age.
import { KINDS, analyseText, blankAddresses, legend, type IssueKind, type LegendRow, type Match } from "../../../document/proseAnalysis";
import { readingLevel } from "../../../shared/readingLevel";
import type { PictureBookDoc } from "./types";

export const ALL_BOOK_KINDS = KINDS.filter((k) => k.books === "all");

export interface BoxMatches {
  pageId: string;
  boxId: string;
  matches: Match[];
}

export interface BookAnalysis {
  words: number;
  pages: number;
  busiestPage: number;
  busiestWords: number;
  wordsPerPage: number;
  sentences: number;
  wordsPerSentence: number;
  grade: number;
  age: string;
  legend: LegendRow[];
  highlights: BoxMatches[];
}

const pageText = (doc: PictureBookDoc, i: number) => doc.pages[i].textBoxes.map((b) => b.text).join("\n");
const wordsIn = (s: string) => s.split(/\s+/).filter(Boolean).length;

export function analyseBook(doc: PictureBookDoc): BookAnalysis {
  const texts = doc.pages.map((_, i) => pageText(doc, i));
  const level = readingLevel(texts);
  const counts = new Map<IssueKind, number>();
  const highlights: BoxMatches[] = [];
  for (const p of doc.pages) {
    for (const b of p.textBoxes) {
      const matches: Match[] = [];
      analyseText(blankAddresses(b.text), ALL_BOOK_KINDS, counts, matches);
      if (matches.length) highlights.push({ pageId: p.id, boxId: b.id, matches });
    }
  }
  const pages = doc.pages.length;
  return {
    words: level.words,
    pages,
    busiestPage: level.busiestPage,
    busiestWords: level.busiestPage >= 0 ? wordsIn(texts[level.busiestPage]) : 0,
    wordsPerPage: pages ? level.words / pages : 0,
    sentences: level.sentences,
    wordsPerSentence: level.sentences ? level.words / level.sentences : 0,
    grade: level.grade,
    age: level.age,
    legend: legend({ counts, words: level.words }, ALL_BOOK_KINDS),
    highlights,
  };
}
