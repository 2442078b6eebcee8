// Lines broken from tokens, knowing no page: each line carries its width, height and baseline,
// and what justifying it stretches.
import type { PDFImage, RGB } from "pdf-lib";
import type { EmojiShape } from "./emoji";
import type { Face, PdfType } from "./pdfType";

/** A word, a space, an emoji or a formula, in its face and size, with what it carries. */
export interface Token {
  text: string;
  space: boolean;
  face: Face;
  size: number;
  color?: RGB;
  rise: number;
  width: number;
  notes?: number[];
  link?: string;
  underline?: boolean;
  /** An emoji drawn from its picture. */
  shapes?: EmojiShape[];
  /** A formula set in the line from its picture: its size above and below the baseline, in points. */
  formula?: { image: PDFImage; ascent: number; depth: number };
  /** An anchor placed here (index marks): the page it lands on is kept. */
  anchor?: string;
}

export interface Line {
  tokens: Token[];
  width: number;
  height: number;
  /** From the line's top to its baseline: 80 % of its height, more where a formula needs it. */
  base: number;
  /** Extra width per space when justified. */
  stretch: number;
  indent: number;
  align: "left" | "center" | "right" | "justify";
  notes: number[];
  /** Room taken at the left (shift) or right (cut) by a block the line runs beside. */
  shift?: number;
  cut?: number;
}

/** Lines beside a block set to one side: how many, and the room it takes from each edge. */
export interface Beside {
  lines: number;
  shift: number;
  cut: number;
}

export class LineBreaker {
  constructor(private readonly type: Pick<PdfType, "measure" | "size">) {}

  /** A line with nothing on it, as tall as the text's lines. */
  blank(height: number): Line {
    return { tokens: [], width: 0, height, base: height * 0.8, stretch: 0, indent: 0, align: "left", notes: [] };
  }

  /** Greedy line breaking at spaces; a word wider than the line is cut. */
  lines(tokens: Token[], width: number, firstIndent: number, align: Line["align"], lineHeight: number, hang?: { lines: number; indent: number }, beside?: Beside): Line[] {
    const measure = (t: Token, text: string) => this.type.measure(t.face, text, t.size);
    const lines: Line[] = [];
    let cur: Token[] = [];
    let w = 0;
    // A drop cap holds the first lines in by its width; a block at the side narrows the lines beside it.
    const indentOf = (n: number) => (hang && n < hang.lines ? hang.indent : n === 0 ? firstIndent : 0) + (beside && n < beside.lines ? beside.shift + beside.cut : 0);
    let indent = indentOf(0);
    const push = (last: boolean) => {
      while (cur.length && cur[cur.length - 1].space) {
        w -= cur[cur.length - 1].width;
        cur.pop();
      }
      const spaces = cur.filter((t) => t.space).length;
      const avail = width - indent;
      const stretch = align === "justify" && !last && spaces ? Math.max(0, (avail - w) / spaces) : 0;
      const notes = cur.flatMap((t) => t.notes ?? []);
      let h = Math.max(lineHeight, ...cur.map((t) => t.size * 1.15));
      // A formula taller or deeper than the type opens the line up above or below its baseline.
      const formulas = cur.filter((t) => t.formula);
      const above = Math.max(h * 0.8, ...formulas.map((t) => t.formula!.ascent + t.size * 0.1));
      const below = Math.max(h * 0.2, ...formulas.map((t) => t.formula!.depth + t.size * 0.1));
      const opened = formulas.length > 0 && above + below > h;
      if (opened) h = above + below;
      const room = beside && lines.length < beside.lines ? { shift: beside.shift, cut: beside.cut } : {};
      lines.push({ tokens: cur, width: w, height: h, base: opened ? above : h * 0.8, stretch: stretch > this.type.size * 0.6 ? 0 : stretch, indent: indent - (room.shift ?? 0) - (room.cut ?? 0), align, notes, ...room });
      cur = [];
      w = 0;
      indent = indentOf(lines.length);
    };
    for (let i = 0; i < tokens.length; i++) {
      const t = tokens[i];
      if (t.text === "\n") {
        push(true);
        continue;
      }
      if (t.space && !cur.length) continue;
      // The width of the unbroken word that starts here (runs glue without a space).
      let word = t.width;
      for (let j = i + 1; !t.space && j < tokens.length && !tokens[j].space && tokens[j].text !== "\n"; j++) word += tokens[j].width;
      if (!t.space && w + word > width - indent && cur.length && cur.some((x) => x.space)) {
        // Break before this word when the previous token ends a word.
        if (cur[cur.length - 1].space) push(false);
      }
      if (!t.space && t.width > width - indent) {
        // A single overlong word: cut by characters.
        let piece = "";
        for (const ch of t.text) {
          const next = piece + ch;
          if (measure(t, next) + w > width - indent && piece) {
            cur.push({ ...t, text: piece, width: measure(t, piece) });
            w += cur[cur.length - 1].width;
            push(false);
            piece = ch;
          } else piece = next;
        }
        cur.push({ ...t, text: piece, width: measure(t, piece) });
        w += cur[cur.length - 1].width;
        continue;
      }
      cur.push(t);
      w += t.width;
    }
    if (cur.length) push(true);
    return lines;
  }
}
