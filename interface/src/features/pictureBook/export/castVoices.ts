// The cast of voices for a picture book: its pages read as a one-chapter book ("Page n" for each
// narrated page with words, a paragraph per line of text), analysed for who speaks, and each
// sentence split into runs in the voice of its speaker (the narrator's where nobody or a
// character without a voice speaks), neighbouring runs in the same voice joined.
import { NARRATOR, analyseChapter, type AnalysedParagraph, type CastBlock, type CastDoc } from "../../../shared/speech/cast";
import { readingOrder, type PageSentence } from "../document/sentences";
import type { Page } from "../document/types";
import type { SentenceVoices } from "../narration/pageClip";

interface LineRef {
  boxId: string;
  /** Where the line starts in its box's text. */
  offset: number;
  para: AnalysedParagraph;
}

export interface PageCast {
  /** The analysed lines, in reading order through the book. */
  paragraphs: AnalysedParagraph[];
  /** Per page, the lines of its boxes. */
  lines: LineRef[][];
}

/** The pages as the analysis reads a chapter; matter pages that are not read stay out. */
export function analysePages(pages: readonly Page[], names: readonly string[]): PageCast {
  const blocks: CastBlock[] = [];
  const refs: { page: number; boxId: string; offset: number; block: number }[] = [];
  pages.forEach((page, pi) => {
    if (page.noNarration || !page.textBoxes.some((b) => b.text.trim())) return;
    // The "Page n" heading: a block the analysis passes over, as a chapter's headings.
    blocks.push({ kind: "other" });
    for (const box of readingOrder(page.textBoxes)) {
      let offset = 0;
      for (const line of box.text.split("\n")) {
        if (line.trim()) {
          refs.push({ page: pi, boxId: box.id, offset, block: blocks.length });
          blocks.push({ kind: "paragraph", text: line });
        }
        offset += line.length + 1;
      }
    }
  });
  const analysed = new Map(analyseChapter(0, blocks, names).map((p) => [Number(p.key.split(":")[1]), p]));
  const lines: LineRef[][] = pages.map(() => []);
  const paragraphs: AnalysedParagraph[] = [];
  for (const r of refs) {
    const para = analysed.get(r.block);
    if (!para) continue;
    lines[r.page].push({ boxId: r.boxId, offset: r.offset, para });
    paragraphs.push(para);
  }
  return { paragraphs, lines };
}

/** The speaker of every unit of a line once its paints apply (null: the narrator). */
function speakersOf(para: AnalysedParagraph, doc: CastDoc): (string | null)[] {
  const out = para.speakers.slice();
  for (const p of doc.paints[para.key] ?? []) for (let i = Math.max(0, p.s); i < Math.min(p.e, out.length); i++) out[i] = p.who === NARRATOR ? null : p.who;
  return out;
}

/** How a page's sentences are read by the cast: each split where the voice changes. */
export function castSentenceVoices(cast: PageCast, pageIndex: number, doc: CastDoc, narrator: string): SentenceVoices {
  const lines = cast.lines[pageIndex] ?? [];
  return (s: PageSentence) => {
    const line = lines.find((l) => l.boxId === s.boxId && s.start >= l.offset && s.end <= l.offset + l.para.text.length);
    if (!line) return [{ text: s.text, voice: narrator }];
    const who = speakersOf(line.para, doc);
    const runs: { text: string; voice: string }[] = [];
    let text = "";
    let voice: string | null = null;
    const flush = () => {
      const t = text.replace(/\s+/gu, " ").trim();
      if (t && voice !== null) {
        const last = runs[runs.length - 1];
        if (last && last.voice === voice) last.text += " " + t;
        else runs.push({ text: t, voice });
      }
      text = "";
    };
    for (let i = s.start - line.offset; i < s.end - line.offset; i++) {
      if (line.para.quote[i]) continue;
      const speaker = who[i];
      const v = (speaker && doc.voices[speaker]) || narrator;
      if (voice !== null && v !== voice) flush();
      voice = v;
      text += line.para.text[i];
    }
    flush();
    return runs.length ? runs : [{ text: s.text, voice: narrator }];
  };
}

/** The part of the cast that changes what is heard, for the plan's key. */
export const castKey = (doc: CastDoc) => (doc.mode === "cast" ? { voices: doc.voices, paints: doc.paints } : null);
