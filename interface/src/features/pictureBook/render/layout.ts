// Text layout of a page's boxes at a resolution: greedy wrapping at spaces, styled pieces measured
// one by one, lines placed by the box's alignment, and every word tagged with its sentence and a
// running index, so drawing, highlighting and the word reveal agree on where each word is.
import { piecesOf, type SpanStyle } from "../document/spans";
import { cleanSpans } from "../document/spans";
import { readableBoxes } from "../document/readable";
import { readingOrder, sentenceRanges } from "../document/sentences";
import type { Format, Page, TextBox } from "../document/types";

/** What layout needs from a 2D context: fonts and measuring. */
export interface Measurer {
  font: string;
  measureText(text: string): { width: number; actualBoundingBoxAscent?: number; actualBoundingBoxDescent?: number };
}

export const LINE_HEIGHT = 1.3;
export const PADDING_IN = 0.06;

export interface LaidPiece {
  text: string;
  x: number;
  width: number;
  font: string;
  color: string;
}

export interface LaidWord {
  text: string;
  x: number;
  width: number;
  /** Running index over the page, and the sentence it belongs to. */
  index: number;
  sentence: number;
  pieces: LaidPiece[];
}

export interface LaidLine {
  top: number;
  baseline: number;
  x: number;
  width: number;
  words: LaidWord[];
}

export interface LaidBox {
  box: TextBox;
  /** The box in canvas pixels (without any bleed offset). */
  x: number;
  y: number;
  w: number;
  h: number;
  fontPx: number;
  lineHeight: number;
  padding: number;
  lines: LaidLine[];
}

export function fontOf(family: string, px: number, bold: boolean, italic: boolean): string {
  return `${italic ? "italic " : ""}${bold ? "bold " : ""}${px}px "${family}"`;
}

function metrics(ctx: Measurer, font: string, px: number): { ascent: number; descent: number } {
  ctx.font = font;
  const m = ctx.measureText("Mg");
  const a = m.actualBoundingBoxAscent;
  const d = m.actualBoundingBoxDescent;
  return {
    ascent: typeof a === "number" && a > 0 ? a : 0.8 * px,
    descent: typeof d === "number" && d >= 0 && typeof a === "number" && a > 0 ? d : 0.2 * px,
  };
}

interface WordDraft {
  start: number;
  end: number;
  text: string;
  width: number;
  sentence: number;
  pieces: { text: string; width: number; font: string; color: string }[];
}

/** Lays out one box at `dpi` for a page of `format`. `sentenceBase` numbers its first sentence. */
export function layoutBox(ctx: Measurer, box: TextBox, format: Format, dpi: number, sentenceBase: number, wordBase: number): { laid: LaidBox; sentences: number; words: number } {
  const W = format.widthIn * dpi;
  const H = format.heightIn * dpi;
  const x = (box.frame.x / 100) * W;
  const y = (box.frame.y / 100) * H;
  const w = (box.frame.w / 100) * W;
  const h = (box.frame.h / 100) * H;
  const fontPx = (box.fontSize / 72) * dpi;
  const lineHeight = LINE_HEIGHT * fontPx;
  const padding = PADDING_IN * dpi;
  const avail = w - 2 * padding;
  const spans = cleanSpans(box.spans, box.text.length);
  const baseFont = fontOf(box.fontFamily, fontPx, box.bold, box.italic);
  const { ascent, descent } = metrics(ctx, baseFont, fontPx);
  ctx.font = baseFont;
  const space = ctx.measureText(" ").width;
  const measure = (from: number, to: number) => {
    const pieces: WordDraft["pieces"] = [];
    let width = 0;
    for (const p of piecesOf(spans, from, to)) {
      const font = fontOf(p.style.fontFamily ?? box.fontFamily, fontPx, p.style.bold ?? box.bold, p.style.italic ?? box.italic);
      ctx.font = font;
      const text = box.text.slice(p.start, p.end);
      const pw = ctx.measureText(text).width;
      pieces.push({ text, width: pw, font, color: (p.style as SpanStyle).color ?? box.color });
      width += pw;
    }
    return { pieces, width };
  };

  const rows: { words: WordDraft[]; width: number }[] = [];
  let sentence = sentenceBase;
  let offset = 0;
  for (const line of box.text.split("\n")) {
    const ranges = sentenceRanges(line);
    const words: WordDraft[] = [];
    const re = /[^ \t\r\f\v\u00a0]+/g;
    let m: RegExpExecArray | null;
    while ((m = re.exec(line))) {
      const ri = ranges.findIndex((r) => m!.index >= r.start && m!.index < r.end);
      const { pieces, width } = measure(offset + m.index, offset + m.index + m[0].length);
      words.push({ start: offset + m.index, end: offset + m.index + m[0].length, text: m[0], width, sentence: sentence + Math.max(0, ri), pieces });
    }
    sentence += ranges.length;
    offset += line.length + 1;
    if (words.length === 0) {
      rows.push({ words: [], width: 0 });
      continue;
    }
    let row: WordDraft[] = [];
    let rowW = 0;
    for (const wd of words) {
      const next = row.length ? rowW + space + wd.width : wd.width;
      if (row.length && next > avail) {
        rows.push({ words: row, width: rowW });
        row = [wd];
        rowW = wd.width;
      } else {
        row.push(wd);
        rowW = next;
      }
    }
    rows.push({ words: row, width: rowW });
  }

  const total = rows.length * lineHeight;
  const top = box.valign === "top" ? y + padding : box.valign === "bottom" ? y + h - padding - total : y + (h - total) / 2;
  let index = wordBase;
  const lines: LaidLine[] = rows.map((r, i) => {
    const lineTop = top + i * lineHeight;
    const lx = box.align === "left" ? x + padding : box.align === "right" ? x + w - padding - r.width : x + (w - r.width) / 2;
    let cx = lx;
    const laidWords: LaidWord[] = r.words.map((wd) => {
      let px = cx;
      const pieces = wd.pieces.map((p) => {
        const piece = { text: p.text, x: px, width: p.width, font: p.font, color: p.color };
        px += p.width;
        return piece;
      });
      const word: LaidWord = { text: wd.text, x: cx, width: wd.width, index: index++, sentence: wd.sentence, pieces };
      cx += wd.width + space;
      return word;
    });
    return { top: lineTop, baseline: lineTop + (lineHeight - (ascent + descent)) / 2 + ascent, x: lx, width: r.width, words: laidWords };
  });
  return { laid: { box, x, y, w, h, fontPx, lineHeight, padding, lines }, sentences: sentence - sentenceBase, words: index - wordBase };
}

/** Every box of the page laid out at `dpi`, in reading order. */
export function layoutPage(ctx: Measurer, page: Page, format: Format, dpi: number): LaidBox[] {
  let sentences = 0;
  let words = 0;
  return readingOrder(readableBoxes(page)).map((box) => {
    const r = layoutBox(ctx, box, format, dpi, sentences, words);
    sentences += r.sentences;
    words += r.words;
    return r.laid;
  });
}

/** Whether a box's text fits its height: lines × font size × 1.3 within the height less two paddings. */
export function textFits(laid: LaidBox): boolean {
  return laid.lines.length * laid.fontPx * LINE_HEIGHT <= laid.h - 2 * laid.padding + 1e-6;
}
