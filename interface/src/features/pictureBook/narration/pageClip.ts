// A picture-book page as one clip: a short lead-in, each sentence's voice pieces with small gaps,
// a pause after every sentence and a longer one after the last, with each sentence's time span
// so the page can highlight what is being read.
import { ClipCache, clipCache } from "../../../shared/speech/clipCache";
import { pcmToFloat, silenceSamples } from "../../../shared/speech/pcm";
import { chunks } from "../../../document/readAloudPlan";
import { pageSentences, type PageSentence } from "../document/sentences";
import type { Page } from "../document/types";
import { stopIfCancelled } from "../../../shared/cancelled";

export const LEAD_MS = 250;
export const PIECE_GAP_MS = 140;
export const SENTENCE_GAP_MS = 320;
export const LAST_GAP_MS = 750;
export const EMPTY_PAGE_MS = 1500;

export interface Voice {
  engine: string;
  voice: string;
  sampleRate: number;
}

export interface PageClip {
  samples: Float32Array<ArrayBuffer>;
  seconds: number;
  sentences: { index: number; start: number; end: number }[];
}

/** The voice pieces of one sentence: a long one is cut at spaces into pieces of at most 130 characters. */
export function voicePieces(sentence: string): string[] {
  return chunks(sentence.split(" "));
}

/** The cache keys of every piece a page will say. */
export function pageKeys(page: Page, v: Voice): string[] {
  return pageSentences(page).flatMap((s) => voicePieces(s.text).map((t) => ClipCache.key(v.engine, v.voice, t)));
}

/** Who reads a sentence: runs of text, each with the voice that says it. */
export type SentenceVoices = (sentence: PageSentence) => { text: string; voice: string }[];

/**
 * Builds a page's clip; `cancelled` is asked before the page starts. `voices` splits a sentence
 * among a cast (the narrator's voice reads it whole without one).
 */
export async function pageClip(page: Page, v: Voice, cache: ClipCache = clipCache, cancelled: () => boolean = () => false, voices?: SentenceVoices): Promise<PageClip> {
  stopIfCancelled(cancelled);
  const sentences = pageSentences(page);
  const parts: Float32Array[] = [];
  let length = 0;
  const push = (a: Float32Array) => {
    parts.push(a);
    length += a.length;
  };
  const silence = (ms: number) => push(new Float32Array(silenceSamples(ms, v.sampleRate)));
  silence(LEAD_MS);
  if (sentences.length === 0) silence(EMPTY_PAGE_MS);
  const spans: PageClip["sentences"] = [];
  for (let i = 0; i < sentences.length; i++) {
    const start = length / v.sampleRate;
    const runs = voices ? voices(sentences[i]) : [{ text: sentences[i].text, voice: v.voice }];
    const pieces = runs.flatMap((r) => voicePieces(r.text).map((text) => ({ text, voice: r.voice })));
    const clips = await Promise.all(pieces.map((p) => cache.get(v.engine, p.voice, p.text)));
    clips.forEach((pcm, k) => {
      if (k > 0) silence(PIECE_GAP_MS);
      const n = Math.floor(pcm.byteLength / 2);
      if (n > 0) push(pcmToFloat(pcm));
    });
    spans.push({ index: sentences[i].index, start, end: length / v.sampleRate });
    silence(i === sentences.length - 1 ? LAST_GAP_MS : SENTENCE_GAP_MS);
  }
  const samples = new Float32Array(Math.max(1, length));
  let at = 0;
  for (const p of parts) {
    samples.set(p, at);
    at += p.length;
  }
  return { samples, seconds: length / v.sampleRate, sentences: spans };
}

/** The sentence playing at `t` seconds into a page: its span, plus 0.15 s, contains `t`. */
export function sentenceAt(clip: PageClip, t: number): number | null {
  for (const s of clip.sentences) if (t >= s.start && t <= s.end + 0.15) return s.index;
  return null;
}
