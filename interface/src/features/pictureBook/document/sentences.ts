// The sentences of a page in reading order: boxes by frame top, then left; each non-blank line
// cut into sentences; numbered through the page. Ranges point into the box's own text so the
// page view and the renderer can mark them.
import type { Page, TextBox } from "./types";

const ENDS = new Set([".", "!", "?", "\u2026"]);
const CLOSERS = new Set(['"', "'", "\u201d", "\u2019", ")", "]", "}", "\u00bb"]);

/** Sentence ranges [start, end) of one line (offsets in UTF-16 units), trimmed, empty ones dropped. */
export function sentenceRanges(line: string): { start: number; end: number }[] {
  const cuts: number[] = [0];
  let i = 0;
  while (i < line.length) {
    if (!ENDS.has(line[i])) {
      i++;
      continue;
    }
    let j = i;
    while (j < line.length && ENDS.has(line[j])) j++;
    while (j < line.length && CLOSERS.has(line[j])) j++;
    if (j === line.length || /\s/u.test(line[j])) cuts.push(j);
    i = j;
  }
  cuts.push(line.length);
  const out: { start: number; end: number }[] = [];
  for (let k = 0; k + 1 < cuts.length; k++) {
    let s = cuts[k];
    let e = cuts[k + 1];
    while (s < e && /\s/u.test(line[s])) s++;
    while (e > s && /\s/u.test(line[e - 1])) e--;
    if (e > s) out.push({ start: s, end: e });
  }
  return out;
}

export interface PageSentence {
  index: number;
  /** White space collapsed. */
  text: string;
  boxId: string;
  /** Offsets in the box's text. */
  start: number;
  end: number;
}

/** Boxes in reading order: by frame top, then left. */
export const readingOrder = (boxes: readonly TextBox[]): TextBox[] => boxes.slice().sort((a, b) => a.frame.y - b.frame.y || a.frame.x - b.frame.x);

export function pageSentences(page: Page): PageSentence[] {
  if (page.noNarration) return [];
  const out: PageSentence[] = [];
  for (const box of readingOrder(page.textBoxes)) {
    let offset = 0;
    for (const line of box.text.split("\n")) {
      for (const r of sentenceRanges(line)) {
        const text = line.slice(r.start, r.end).replace(/\s+/gu, " ");
        out.push({ index: out.length, text, boxId: box.id, start: offset + r.start, end: offset + r.end });
      }
      offset += line.length + 1;
    }
  }
  return out;
}
