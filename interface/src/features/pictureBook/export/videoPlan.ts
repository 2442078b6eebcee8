// The read-aloud video's plan: the frame and the page box inside it, the timeline of pages with
// their turns, each word's moment, and how a word, a page's motion and a turn look at a time t.
// Pure arithmetic, so the preview, the encoder path and the recording path agree frame by frame.
import type { Format } from "../document/types";
import type { LaidBox, LaidLine, LaidWord } from "../render/layout";
import type { WordLook } from "../render/render";

export const FPS = 24;
/** Silence and page turn between pages, and the hold after the last one, in seconds. */
export const TURN_S = 1;
export const TAIL_S = 1.2;
export const ZOOM = 1.12;
export const PAN = 0.06;

export type Shape = "book" | "wide";
export type Motion = "auto" | "zoomIn" | "zoomOut" | "panLeft" | "panRight" | "none";
export type Transition = "flip" | "fade" | "none";
export type Captions = "words" | "sentences";

export interface VideoOptions {
  shape: Shape;
  height: 1080 | 720;
  motion: Motion;
  transition: Transition;
  captions: Captions;
}

export const DEFAULT_VIDEO: VideoOptions = { shape: "book", height: 1080, motion: "auto", transition: "flip", captions: "words" };

export const VIDEO_CHOICES = {
  shape: [
    ["book", "Same shape as the book"],
    ["wide", "Widescreen 16:9"],
  ],
  height: [
    [1080, "1080p"],
    [720, "720p (faster)"],
  ],
  motion: [
    ["auto", "Mixed (zoom and pan)"],
    ["zoomIn", "Slow zoom in"],
    ["zoomOut", "Slow zoom out"],
    ["panLeft", "Pan left"],
    ["panRight", "Pan right"],
    ["none", "None"],
  ],
  transition: [
    ["flip", "Page flip"],
    ["fade", "Fade"],
    ["none", "Cut"],
  ],
  captions: [
    ["words", "One at a time, popping up"],
    ["sentences", "A sentence at a time"],
  ],
} as const;

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** Rounded to an even number, at least 2 (video encoders want even sizes). */
export const even = (n: number): number => Math.max(2, 2 * Math.round(n / 2));

/** The frame's size and the page's box in it. */
export function frameGeometry(format: Format, shape: Shape, height: number): { width: number; height: number; box: Box } {
  const h = even(height);
  const aspect = format.widthIn / format.heightIn;
  if (shape === "book") {
    const w = even(h * aspect);
    return { width: w, height: h, box: { x: 0, y: 0, w, h } };
  }
  const w = even((h * 16) / 9);
  const bh = Math.min(h, Math.round(w / aspect));
  const bw = even(bh * aspect);
  return { width: w, height: h, box: { x: Math.round((w - bw) / 2), y: Math.round((h - bh) / 2), w: bw, h: bh } };
}

/** The resolution the pages are drawn at so that a page fills the box's height. */
export const renderDpi = (format: Format, box: Box): number => box.h / format.heightIn;

const MOTION_CYCLE: Exclude<Motion, "auto" | "none">[] = ["zoomIn", "panRight", "zoomOut", "panLeft"];
export const motionFor = (motion: Motion, pageIndex: number): Exclude<Motion, "auto"> => (motion === "auto" ? MOTION_CYCLE[pageIndex % 4] : motion);

/** Where each page starts, and the whole length: a turn between pages (none for a cut), a hold after the last. */
export function timeline(seconds: readonly number[], transition: Transition): { starts: number[]; duration: number } {
  const gap = transition === "none" ? 0 : TURN_S;
  const starts: number[] = [];
  let t = 0;
  seconds.forEach((s, i) => {
    starts.push(t);
    t += s + (i < seconds.length - 1 ? gap : 0);
  });
  return { starts, duration: t + TAIL_S };
}

export const frameCount = (duration: number): number => Math.ceil(duration * FPS);
/** The moment frame i shows (the last frame stays just inside the video). */
export const frameTime = (i: number, duration: number): number => Math.min(i / FPS, duration - 0.001);

const SENTENCE_END = /[.!?…]["'”’)\]»]*$/u;
const PAUSE = /[,;:]["'”’)\]»]*$/u;

/** A word's share of its sentence: its length, more for the pause after a comma or a sentence's end. */
export function wordWeight(text: string): number {
  return text.length + (PAUSE.test(text) ? 3 : 0) + (SENTENCE_END.test(text) ? 5 : 0);
}

export interface WordTime {
  start: number;
  end: number;
  sentence: number;
}

/**
 * Each word's moment on the page's clock: within its sentence's span of the narration, shares in
 * proportion to the words' weights. Words of a sentence that is not narrated get no time (never shown
 * before the page ends). Keyed by the word's running index.
 */
export function wordTimes(words: readonly LaidWord[], sentences: readonly { index: number; start: number; end: number }[]): Map<number, WordTime> {
  const bySentence = new Map<number, LaidWord[]>();
  for (const w of words) {
    const list = bySentence.get(w.sentence) ?? [];
    list.push(w);
    bySentence.set(w.sentence, list);
  }
  const out = new Map<number, WordTime>();
  for (const s of sentences) {
    const list = bySentence.get(s.index) ?? [];
    const total = list.reduce((n, w) => n + wordWeight(w.text), 0);
    let at = s.start;
    for (const w of list) {
      const len = total > 0 ? ((s.end - s.start) * wordWeight(w.text)) / total : 0;
      out.set(w.index, { start: at, end: at + len, sentence: s.index });
      at += len;
    }
  }
  return out;
}

export const wordsOf = (boxes: readonly LaidBox[]): LaidWord[] => boxes.flatMap((b) => b.lines.flatMap((l) => l.words));

/** 2p² below one half, 1 − (2 − 2p)²/2 above. */
export const ease = (p: number): number => (p < 0.5 ? 2 * p * p : 1 - (2 - 2 * p) ** 2 / 2);

const clamp01 = (v: number) => Math.max(0, Math.min(1, v));

/**
 * How a word looks at page time t. "sentences": it fades in over 0.35 s from its sentence's start.
 * "words": it fades in over 0.09 s from its start, pops up to 1.32× and lifts up to 0.16 of the font
 * size along a half sine over 0.3 s, and is tinted towards yellow while read, the tint fading over
 * 0.35 s after. `room` (0..1, from `popRoom`) is the share of the pop the word has space for.
 */
export function wordLook(captions: Captions, time: WordTime | undefined, sentenceStart: number | undefined, t: number, fontPx: number, room = 1): WordLook {
  if (!time) return { opacity: 0, scale: 1, lift: 0, tint: 0 };
  if (captions === "sentences") {
    const from = sentenceStart ?? time.start;
    return { opacity: clamp01((t - from) / 0.35), scale: 1, lift: 0, tint: 0 };
  }
  const since = t - time.start;
  const opacity = clamp01(since / 0.09);
  const pop = since >= 0 && since <= 0.3 ? clamp01(room) * Math.sin((Math.PI * since) / 0.3) : 0;
  const tint = t < time.start ? 0 : t <= time.end ? 1 : clamp01(1 - (t - time.end) / 0.35);
  return { opacity, scale: 1 + POP_SCALE * pop, lift: POP_LIFT * fontPx * pop, tint };
}

const POP_SCALE = 0.32;
const POP_LIFT = 0.16;

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** A word's ink box: its advance across, the font's em centred in the line's height. */
export function wordBox(lb: LaidBox, line: LaidLine, word: LaidWord): Rect {
  return { x: word.x, y: line.top + (lb.lineHeight - lb.fontPx) / 2, w: word.width, h: lb.fontPx };
}

/** Where a word's box lands drawn with `look`: scaled about its centre, then lifted (as `drawText` draws it). */
export function lookedBox(lb: LaidBox, line: LaidLine, word: LaidWord, look: WordLook): Rect {
  const b = wordBox(lb, line, word);
  const cx = word.x + word.width / 2;
  const cy = line.baseline - lb.fontPx / 3;
  const x = cx + (b.x - cx) * look.scale;
  const y = cy + (b.y - cy) * look.scale - look.lift;
  return { x, y, w: b.w * look.scale, h: b.h * look.scale };
}

const popRooms = new WeakMap<LaidBox, Map<number, number>>();

/**
 * The share of the full pop each word of a box has space for, by word index. Each word may grow
 * into half the gap to its neighbours on its line and to the lines above and below, and at the
 * box's edges into its padding, so even words popping at the same moment never overlap.
 */
export function popRoom(lb: LaidBox): Map<number, number> {
  const kept = popRooms.get(lb);
  if (kept) return kept;
  const out = new Map<number, number>();
  const full: WordLook = { opacity: 1, scale: 1 + POP_SCALE, lift: POP_LIFT * lb.fontPx, tint: 0 };
  lb.lines.forEach((line, li) => {
    const above = lb.lines[li - 1];
    const below = lb.lines[li + 1];
    line.words.forEach((word, wi) => {
      const b = wordBox(lb, line, word);
      const prev = line.words[wi - 1];
      const next = line.words[wi + 1];
      const emTop = (l: LaidLine) => l.top + (lb.lineHeight - lb.fontPx) / 2;
      const left = prev ? (b.x - (prev.x + prev.width)) / 2 : b.x - lb.x;
      const right = next ? (next.x - (b.x + b.w)) / 2 : lb.x + lb.w - (b.x + b.w);
      const top = above ? (b.y - (emTop(above) + lb.fontPx)) / 2 : b.y - lb.y;
      const bottom = below ? (emTop(below) - (b.y + b.h)) / 2 : lb.y + lb.h - (b.y + b.h);
      // The grown box at the full pop, against the room on each side; growth is linear in the pop.
      const g = lookedBox(lb, line, word, full);
      const grow = [b.x - g.x, g.x + g.w - (b.x + b.w), b.y - g.y, g.y + g.h - (b.y + b.h)];
      const room = [left, right, top, bottom].map((r) => Math.max(0, r));
      let q = 1;
      grow.forEach((d, k) => {
        if (d > 0) q = Math.min(q, room[k] / d);
      });
      out.set(word.index, q);
    });
  });
  popRooms.set(lb, out);
  return out;
}

/** The page's zoom and shift (in box widths) for its motion, `p` the share of the page shown so far. */
export function motionAt(motion: Exclude<Motion, "auto">, p: number): { scale: number; shiftX: number } {
  const q = clamp01(p);
  switch (motion) {
    case "zoomIn":
      return { scale: 1 + (ZOOM - 1) * q, shiftX: 0 };
    case "zoomOut":
      return { scale: ZOOM - (ZOOM - 1) * q, shiftX: 0 };
    case "panLeft":
      return { scale: ZOOM, shiftX: PAN / 2 - PAN * q };
    case "panRight":
      return { scale: ZOOM, shiftX: -PAN / 2 + PAN * q };
    default:
      return { scale: 1, shiftX: 0 };
  }
}

/** Which page a moment shows, its own time, and how far the turn to the next page has gone (0 when none). */
export function pageAt(starts: readonly number[], seconds: readonly number[], transition: Transition, t: number): { page: number; local: number; turn: number } {
  let page = 0;
  for (let i = 0; i < starts.length; i++) if (starts[i] <= t) page = i;
  const local = t - (starts[page] ?? 0);
  const own = seconds[page] ?? 0;
  const turn = transition !== "none" && page < starts.length - 1 && local > own ? Math.min(1, (local - own) / TURN_S) : 0;
  return { page, local, turn };
}

/** The strips of a page flip: where strip i of 64 lands, how much taller it is and how dark. */
export const FLIP_STRIPS = 64;
export function flipStrip(i: number, e: number, width: number): { x: number; w: number; heighten: number; darken: number } {
  const angle = (e * Math.PI) / 2;
  const f = i / FLIP_STRIPS;
  const cos = Math.cos(angle);
  return {
    x: f * width * cos,
    w: (width / FLIP_STRIPS) * cos,
    heighten: 1 + 0.1 * Math.sin(angle) * f,
    darken: Math.sin(angle) * 0.35 * (0.3 + 0.7 * f),
  };
}
