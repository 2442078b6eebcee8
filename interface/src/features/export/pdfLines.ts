// The PDF's type and lines: the faces embedded, runs cut into tokens, lines broken and
// drawn, with their links; the state every later part of the layout reads.
import fontkit from "@pdf-lib/fontkit";
import { ColorTypes, PDFDocument, PDFHexString, PDFName, PDFOperator, PDFString, PDFOperatorNames as Ops, degrees, drawLinesOfText, rgb, type PDFFont, type PDFImage, type PDFPage, type RGB } from "pdf-lib";
import { emojiNames, emojiShapes, fillChannels, splitEmoji, type EmojiShape } from "./emoji";
import type { ExportModel } from "./model";
import type { Picture, Run } from "./blocks";
import type { ChapterLook } from "./themes";
import { fontFileFor, type ExportFontFile, type ExportFontStyle } from "./userFonts";
import { parseUnicodeRange, typefaceOf, typefaceStyleFor } from "../../data/typefaces";
import { letterPieces, type LetterSource as Source } from "../../shared/letterFaces";
import { woffToSfnt } from "./woff";
import { pdfFamilyOf } from "../../document/page/fonts";
import type { FaceFamily, FaceStyle, PdfFontFiles } from "./pdfFaces";

/** The standard faces, the user's own font the book is set in, or a handwriting or message face. */
export type Family = FaceFamily | "user" | `face:${string}`;

interface Face {
  font: PDFFont;
  chars: Set<number>;
  widths: Map<string, number>;
  /** The glyphs of each word drawn, as the PDF writes them (hex). */
  glyphs: Map<string, string>;
}

/** Text in one face. */
export interface Piece {
  face: Face;
  text: string;
}

interface Token {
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
  /** Extra width per space when justified. */
  stretch: number;
  indent: number;
  align: "left" | "center" | "right" | "justify";
  notes: number[];
  /** Room taken at the left (shift) or right (cut) by a block the line runs beside. */
  shift?: number;
  cut?: number;
  /** From the line's top to its baseline, where a formula needs more than the usual 80 %. */
  base?: number;
}

/** Lines beside a block set to one side: how many, and the room it takes from each edge. */
export interface Beside {
  lines: number;
  shift: number;
  cut: number;
}

/** A run of columns on the pages: equal columns side by side, filled one after the other. */
export interface Columns {
  count: number;
  gap: number;
  width: number;
  /** The column being filled; the top of the run's columns on this page and the lowest point reached in them. */
  index: number;
  top: number;
  low: number;
  /** The height of text in the columns already left on this page. */
  filled: number;
  /** Pages begun since the run started. */
  pages: number;
  /** On the run's last page its columns stop this far below their top, so that they end even. */
  cap?: { page: number; height: number };
  /** A line is drawn between the columns. */
  rule?: boolean;
}

/** Where a layout stands, to lay a run of columns out again from there. */
export interface Snapshot {
  page: PDFPage | null;
  pageNo: number;
  y: number;
  frame: number;
  float: LineLayout["float"];
  carried: LineLayout["carried"];
  pageNotes: LineLayout["pageNotes"];
  notesHeight: number;
  headSuppressed: boolean;
  cols: Columns | null;
}

export const parseHex = (c: string | undefined): RGB | undefined => {
  if (!c) return undefined;
  const m = /^#([0-9a-f]{6})$/i.exec(c);
  if (!m) return undefined;
  const n = parseInt(m[1], 16);
  return rgb(((n >> 16) & 255) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255);
};

export const BLACK = rgb(0, 0, 0);
const NO_TURN = degrees(0);
/** A number as a PDF content stream writes it: at most four decimals, never in exponent form. */
const num = (v: number): string => String(Math.round(v * 1e4) / 1e4);

/** A layout's state and its type: faces, tokens, lines and what they draw. */
export class LineLayout {
  pdf!: PDFDocument;
  faces = new Map<string, Face>();
  private byFile = new Map<Uint8Array, Face>();
  private chains = new Map<string, Source[]>();
  page: PDFPage | null = null;
  pageNo = 0;
  y = 0;
  /** Notes waiting for room, carried to the next page. */
  carried: { key: string; lines: Line[] }[] = [];
  pageNotes: { key: string; lines: Line[] }[] = [];
  notesHeight = 0;
  /** Page numbers where chapters start, by anchor. */
  anchorPages = new Map<string, number>();
  head: { left: string; right: string } | null = null;
  /** The running heads cut into their faces' pieces. */
  headPieces: { left: Piece[]; right: Piece[] } | null = null;
  numbered = false;
  images = new Map<Picture, PDFImage | null>();
  /** A block set to one side of this page or column, the text running beside it down to its foot. */
  float: { frame: number; bottom: number; from: number; to: number; side: "left" | "right" } | null = null;
  /** Counts the places text is set in, each page and each column of a page: a block at the side keeps to its own. */
  frame = 0;
  /** The run of columns being laid out; null while text runs across the page. */
  cols: Columns | null = null;
  /** While a run of columns is tried out: pages are counted and nothing is drawn. */
  dry = false;
  readonly family: Family;
  readonly size: number;
  readonly leading: number;
  readonly noteSize: number;
  notesOfChapter = new Map<number, Run[]>();
  chapterKey = 0;
  headSuppressed = false;
  /** The look of the chapter being laid out (the book's on matter pages). */
  look: ChapterLook;

  private shapes = new Map<string, EmojiShape[] | null>();

  constructor(
    readonly model: ExportModel,
    readonly files: PdfFontFiles,
    readonly knownPages: Map<string, number> | null,
    readonly emoji: Record<string, string> = {},
  ) {
    const submission = model.purpose === "submission";
    const own = !submission && model.userFont && model.userFont.id === model.style.fontId;
    // The one table of faces says which PDF family a face id means; a delivered face needs its files.
    const named = pdfFamilyOf(model.style.fontId);
    const carried = named && (!named.startsWith("face:") || model.deliveredFonts.some((f) => "face:" + f.id === named));
    this.family = submission ? "serif" : own ? "user" : carried ? (named as Family) : "serif";
    this.size = submission ? 12 : model.style.sizePt;
    this.leading = this.size * 1.15 * (submission ? 2 : model.style.lineSpacing);
    this.noteSize = Math.max(8, this.size - 2);
    this.look = model.look;
  }

  get st() {
    return this.model.style;
  }

  get textTop() {
    return this.st.heightPt - this.st.topPt;
  }

  get textBottom() {
    return this.st.bottomPt;
  }

  get textHeight() {
    return this.textTop - this.textBottom;
  }

  /** Left edge of the text on the current page: the inside margin is on the left of right-hand pages. */
  get pageLeft() {
    const odd = this.pageNo % 2 === 1;
    return this.st.mirrored && !odd ? this.st.outsidePt : this.st.insidePt;
  }

  /** Left edge of the text being set: the page's, or the current column's. */
  get left() {
    const c = this.cols;
    return this.pageLeft + (c ? c.index * (c.width + c.gap) : 0);
  }

  get textWidth() {
    return this.st.widthPt - this.st.insidePt - this.st.outsidePt;
  }

  /** The width of the text being set: the page's, or a column's. */
  get width() {
    return this.cols?.width ?? this.textWidth;
  }

  /** Whether the columns of this page are held to the run's even foot. */
  get capped() {
    const c = this.cols;
    return !!c?.cap && c.cap.page === c.pages;
  }

  /** The lowest a line may reach: above the page's notes, and above an even foot of columns. */
  get floor() {
    const base = this.textBottom + this.notesHeight;
    return this.capped ? Math.max(base, this.cols!.top - this.cols!.cap!.height) : base;
  }

  /** The top of the text being set: space asked for above a block is dropped there. */
  get frameTop() {
    return this.cols && this.cols.index > 0 ? this.cols.top : this.textTop;
  }


  async init() {
    this.pdf = await PDFDocument.create();
    this.pdf.registerFontkit(fontkit);
    this.pdf.setTitle(this.model.title);
    if (this.model.revaro) this.pdf.setAuthor(this.model.revaro);
    this.pdf.setCreator("Vernaco");
  }


  /**
   * The files a letter of a family and style is looked for in, in order: the face's own (a
   * shipped face's subsets, each with the letters it may hold), then the standard face that
   * stands behind it, so no letter the page shows is lost in print.
   */
  private chainOf(family: Family, style: FaceStyle): Source[] {
    const key = family + style;
    let chain = this.chains.get(key);
    if (chain) return chain;
    chain = [];
    const file = (f: ExportFontFile): Source => ({ bytes: f.data, ranges: f.range ? parseUnicodeRange(f.range) : null });
    let behind: FaceFamily | null = null;
    const delivered = family.startsWith("face:") ? this.model.deliveredFonts.find((f) => "face:" + f.id === family) : undefined;
    if (delivered) {
      chain.push(file(fontFileFor(delivered, style as ExportFontStyle)));
      const own = typefaceStyleFor({ styles: Object.keys(delivered.files) as FaceStyle[] }, style);
      for (const f of delivered.subsets?.[own] ?? []) chain.push(file(f));
      behind = typefaceOf(delivered.id)?.category === "sans" ? "sans" : "serif";
    } else if (family === "user") {
      chain.push({ ...file(fontFileFor(this.model.userFont!, style as ExportFontStyle)), user: true });
      behind = "serif";
    } else chain.push({ bytes: this.files[family as FaceFamily][style], ranges: null });
    if (behind) chain.push({ bytes: this.files[behind][style], ranges: null });
    // Last, a face of many scripts for what the standard faces lack (Armenian, Georgian …).
    const wide = style === "bold" || style === "boldItalic" ? (this.files.wide?.bold ?? this.files.wide?.regular) : this.files.wide?.regular;
    if (wide) chain.push({ bytes: wide, ranges: null });
    this.chains.set(key, chain);
    return chain;
  }


  /** A file's face, embedded once however many families and styles use it. */
  private async embedded(src: Source): Promise<Face> {
    const same = this.byFile.get(src.bytes);
    if (same) return same;
    let font: PDFFont;
    try {
      font = await this.pdf.embedFont(woffToSfnt(src.bytes), { subset: true });
    } catch (e) {
      // A user's font that cannot be read fails the export with a plain reason.
      if (src.user) throw `The font “${this.model.userFont!.label}” couldn't be used: ${e instanceof Error ? e.message : String(e)}`;
      throw e;
    }
    const f: Face = { font, chars: new Set(font.getCharacterSet()), widths: new Map(), glyphs: new Map() };
    this.byFile.set(src.bytes, f);
    return f;
  }


  /** The main face of a family and style: its first file. */
  async face(family: Family, style: FaceStyle): Promise<Face> {
    const key = family + style;
    let f = this.faces.get(key);
    if (!f) {
      // A delivered face the export has no files for falls back to the book's own type.
      if (family.startsWith("face:") && !this.model.deliveredFonts.some((s) => "face:" + s.id === family)) return this.face(this.family, style);
      f = await this.embedded(this.chainOf(family, style)[0]);
      this.faces.set(key, f);
    }
    return f;
  }


  /** Text without the characters no face draws: tabs become spaces. */
  strip(text: string): string {
    let out = "";
    for (const ch of text) {
      const cp = ch.codePointAt(0)!;
      if (cp === 9) out += " ";
      else if (cp < 32 || (cp >= 0xfe00 && cp <= 0xfe0f) || cp === 0x200d) continue;
      else out += ch;
    }
    return out;
  }


  /** Text the face can draw: characters it lacks become a question mark, tabs spaces. */
  clean(face: Face, text: string): string {
    let out = "";
    for (const ch of this.strip(text)) out += face.chars.has(ch.codePointAt(0)!) ? ch : "?";
    return out;
  }


  /**
   * Stripped text cut where the face changes: each letter in the family's first file that has it,
   * a combining mark with the letter before it where that face has the mark; a letter no file
   * has becomes a question mark.
   */
  async pieces(family: Family, style: FaceStyle, text: string): Promise<Piece[]> {
    const first = await this.face(family, style);
    // A family without files of its own is drawn in the book's type.
    const carried = !family.startsWith("face:") || this.model.deliveredFonts.some((s) => "face:" + s.id === family);
    return letterPieces(text, this.chainOf(carried ? family : this.family, style), (src) => this.embedded(src), first);
  }


  /** The width of text cut into its faces' pieces. */
  piecesWidth(pieces: Piece[], size: number): number {
    return pieces.reduce((w, p) => w + this.measure(p.face, p.text, size), 0);
  }


  /** Text cut into its faces' pieces, drawn from its left end. */
  drawPieces(page: PDFPage, pieces: Piece[], x: number, y: number, size: number, color: RGB = BLACK) {
    for (const p of pieces) {
      this.drawTextIn(page, p.face, p.text, { x, y, size, color });
      x += this.measure(p.face, p.text, size);
    }
  }


  /** The shapes of an emoji's picture, or null when the archive has none. */
  emojiShapes(emoji: string): EmojiShape[] | null {
    let shapes = this.shapes.get(emoji);
    if (shapes === undefined) {
      const name = emojiNames(emoji).find((n) => this.emoji[n]);
      shapes = name ? emojiShapes(this.emoji[name]) : null;
      this.shapes.set(emoji, shapes);
    }
    return shapes;
  }


  measure(face: Face, text: string, size: number): number {
    let w = face.widths.get(text);
    if (w === undefined) {
      w = face.font.widthOfTextAtSize(text, 1000);
      face.widths.set(text, w);
    }
    return (w * size) / 1000;
  }


  async tokens(runs: Run[], base: { size?: number; bold?: boolean; italic?: boolean; family?: Family; color?: RGB; caps?: boolean } = {}): Promise<Token[]> {
    const out: Token[] = [];
    for (const r of runs) {
      const bold = r.bold || base.bold;
      const italic = r.italic || base.italic;
      const style: FaceStyle = bold && italic ? "boldItalic" : bold ? "bold" : italic ? "italic" : "regular";
      // A run's own font: the standard faces, or a shipped face the export carries the files of.
      const ownFamily = this.model.purpose === "submission" ? null : pdfFamilyOf(r.font);
      const usable = ownFamily && (!ownFamily.startsWith("face:") || this.model.deliveredFonts.some((f) => "face:" + f.id === ownFamily)) ? (ownFamily as Family) : null;
      const family = r.code ? "mono" : (usable ?? base.family ?? this.family);
      const face = await this.face(family, style);
      let size = (this.model.purpose !== "submission" && r.size) || base.size || this.size;
      let rise = 0;
      if (r.superscript || r.subscript || r.note !== undefined) {
        rise = r.subscript ? -size * 0.2 : size * 0.35;
        size *= 0.65;
      }
      const color = parseHex(r.color) ?? base.color;
      const art = r.equation;
      const image = art?.picture ? await this.embedPicture(art.picture) : null;
      if (art && image) {
        // Typeset at the line's size, its baseline on the line's.
        out.push({ text: "", space: false, face, size, rise: 0, width: art.widthEm * size, formula: { image, ascent: (art.heightEm - art.depthEm) * size, depth: art.depthEm * size }, link: r.link, anchor: r.anchor });
        continue;
      }
      if (r.note !== undefined) {
        const text = this.clean(face, r.text);
        out.push({ text, space: false, face, size, rise, width: this.measure(face, text, size), color, notes: [r.note] });
        continue;
      }
      // An anchor goes on the run's first word: the page it starts on.
      let anchored = false;
      for (const piece of r.text === "\n" ? [{ text: "\n", emoji: false }] : splitEmoji(r.text)) {
        const shapes = piece.emoji ? this.emojiShapes(piece.text) : null;
        if (shapes) {
          out.push({ text: piece.text, space: false, face, size, rise, width: size * 1.05, shapes, link: r.link });
          continue;
        }
        let text = piece.text === "\n" ? "\n" : this.strip(piece.text);
        if (base.caps) text = text.toUpperCase();
        for (const part of text.split(/(\s+)/)) {
          if (!part) continue;
          if (part.includes("\n")) {
            out.push({ text: "\n", space: true, face, size, rise: 0, width: 0 });
            continue;
          }
          if (/^\s+$/.test(part)) {
            out.push({ text: " ", space: true, face, size, rise, color, width: this.measure(face, " ", size), link: r.link, underline: r.underline });
            continue;
          }
          // A word whose letters come from several faces is set as pieces glued together.
          for (const pc of await this.pieces(family, style, part)) {
            out.push({ text: pc.text, space: false, face: pc.face, size, rise, color, width: this.measure(pc.face, pc.text, size), link: r.link, underline: r.underline, ...(r.anchor && !anchored ? { anchor: r.anchor } : {}) });
            anchored = true;
          }
        }
      }
    }
    return out;
  }


  /** Greedy line breaking at spaces; a word wider than the line is cut. */
  lines(tokens: Token[], width: number, firstIndent: number, align: Line["align"], lineHeight: number, hang?: { lines: number; indent: number }, beside?: Beside): Line[] {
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
      const base = formulas.length && above + below > h ? { base: above } : {};
      if (base.base !== undefined) h = above + below;
      const room = beside && lines.length < beside.lines ? { shift: beside.shift, cut: beside.cut } : {};
      lines.push({ tokens: cur, width: w, height: h, stretch: stretch > this.size * 0.6 ? 0 : stretch, indent: indent - (room.shift ?? 0) - (room.cut ?? 0), align, notes, ...room, ...base });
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
          if (this.measure(t.face, next, t.size) + w > width - indent && piece) {
            cur.push({ ...t, text: piece, width: this.measure(t.face, piece, t.size) });
            w += cur[cur.length - 1].width;
            push(false);
            piece = ch;
          } else piece = next;
        }
        cur.push({ ...t, text: piece, width: this.measure(t.face, piece, t.size) });
        w += cur[cur.length - 1].width;
        continue;
      }
      cur.push(t);
      w += t.width;
    }
    if (cur.length) push(true);
    return lines;
  }


  drawLine(p: PDFPage, l: Line, x0: number, baseline: number, lineWidth: number) {
    // Beside a block at the side, the line is set in the room left to it.
    x0 += l.shift ?? 0;
    const width = lineWidth - (l.shift ?? 0) - (l.cut ?? 0);
    let x = x0 + l.indent;
    if (l.align === "center") x = x0 + (width - l.width) / 2;
    else if (l.align === "right") x = x0 + width - l.width;
    // Runs of one style are drawn together unless the line is stretched.
    let i = 0;
    while (i < l.tokens.length) {
      const t = l.tokens[i];
      if (t.space) {
        x += t.width + l.stretch;
        i++;
        continue;
      }
      if (t.anchor && !this.dry) this.anchorPages.set(t.anchor, this.pageNo);
      if (t.formula) {
        p.drawImage(t.formula.image, { x, y: baseline - t.formula.depth, width: t.width, height: t.formula.ascent + t.formula.depth });
        x += t.width;
        i++;
        continue;
      }
      if (t.shapes) {
        // The picture's 36 units fill the em square, sitting on the baseline.
        const scale = t.size / 36;
        for (const sh of t.shapes) p.drawSvgPath(sh.d, { x: x + t.size * 0.025, y: baseline + t.rise + t.size * 0.85, scale, color: rgb(...fillChannels(sh.fill)), borderWidth: 0 });
        x += t.width;
        i++;
        continue;
      }
      // The run's glyphs, word by word: each word is shaped once for the whole book.
      let glyphs = this.dry ? "" : this.glyphsOf(t.face, t.text);
      let w = t.width;
      let j = i + 1;
      while (!l.stretch && j < l.tokens.length && !l.tokens[j].shapes && !l.tokens[j].formula && !l.tokens[j].anchor && l.tokens[j].face === t.face && l.tokens[j].size === t.size && l.tokens[j].rise === t.rise && l.tokens[j].color === t.color && l.tokens[j].link === t.link && !l.tokens[j].notes && !t.notes) {
        if (!this.dry) glyphs += this.glyphsOf(t.face, l.tokens[j].text);
        w += l.tokens[j].width + (l.tokens[j].space ? l.stretch : 0);
        j++;
      }
      if (glyphs) this.drawGlyphs(p, glyphs, t.face.font, x, baseline + t.rise, t.size, t.color ?? BLACK);
      if (t.underline) p.drawLine({ start: { x, y: baseline - 1.5 }, end: { x: x + w, y: baseline - 1.5 }, thickness: 0.5, color: t.color ?? BLACK });
      if (t.link && /^(https?:\/\/|mailto:)/i.test(t.link)) this.linkAnnot(p, x, baseline - 2, w, t.size, t.link);
      x += w;
      i = j;
    }
  }


  /** A word's (or a space's) glyphs as the PDF writes them; the font keeps them in its subset. */
  glyphsOf(face: Face, text: string): string {
    let hex = face.glyphs.get(text);
    if (hex === undefined) {
      hex = face.font.encodeText(text.replace(/\t|\u0085|\u2028|\u2029/g, "    ").replace(/[\b\v]/g, "")).toString().slice(1, -1);
      face.glyphs.set(text, hex);
    }
    return hex;
  }

  private fontKeys = new WeakMap<PDFPage, Map<PDFFont, PDFName>>();


  /**
   * Draws glyphs in a font at a baseline. The font is named once on each page: the PDF library's
   * own text drawing names it afresh on every call, and the page's font table grows with each run.
   */
  drawGlyphs(p: PDFPage, hex: string, font: PDFFont, x: number, y: number, size: number, color: RGB) {
    // The measuring pass draws on no page.
    if (typeof (p as { node?: unknown }).node !== "object") return;
    let keys = this.fontKeys.get(p);
    if (!keys) this.fontKeys.set(p, (keys = new Map()));
    let key = keys.get(font);
    if (!key) keys.set(font, (key = p.node.newFontDictionary(font.name, font.ref)));
    // Straight onto the page's content stream: these operators are made here, so the check
    // pushOperators makes of each one is left out, and their numbers are written as they are.
    const stream = (p as unknown as { getContentStream(): { push(...ops: PDFOperator[]): void } }).getContentStream();
    if (color.type !== ColorTypes.RGB) {
      stream.push(...drawLinesOfText([PDFHexString.of(hex)], { color, font: key, size, lineHeight: size, rotate: NO_TURN, xSkew: NO_TURN, ySkew: NO_TURN, x, y }));
      return;
    }
    stream.push(
      PDFOperator.of(Ops.PushGraphicsState),
      PDFOperator.of(Ops.BeginText),
      PDFOperator.of(Ops.NonStrokingColorRgb, [num(color.red), num(color.green), num(color.blue)]),
      PDFOperator.of(Ops.SetFontAndSize, [key, num(size)]),
      PDFOperator.of(Ops.SetTextMatrix, ["1", "0", "0", "1", num(x), num(y)]),
      PDFOperator.of(Ops.ShowText, [`<${hex}>`]),
      PDFOperator.of(Ops.EndText),
      PDFOperator.of(Ops.PopGraphicsState),
    );
  }

  /** A line of text in one face (headers, page numbers, labels), named on the page as the body's text is. */
  drawTextIn(p: PDFPage, face: Face, text: string, at: { x: number; y: number; size: number; color?: RGB }) {
    if (this.dry || !text) return;
    let hex = "";
    for (const part of text.split(/(\s+)/)) if (part) hex += this.glyphsOf(face, /^\s+$/.test(part) ? " " : part);
    this.drawGlyphs(p, hex, face.font, at.x, at.y, at.size, at.color ?? BLACK);
  }

  linkAnnot(p: PDFPage, x: number, y: number, w: number, h: number, uri: string) {
    if (this.dry) return;
    const annot = this.pdf.context.obj({
      Type: "Annot",
      Subtype: "Link",
      Rect: [x, y, x + w, y + h],
      Border: [0, 0, 0],
      A: { Type: "Action", S: "URI", URI: PDFString.of(uri) },
    });
    const ref = this.pdf.context.register(annot);
    const annots = p.node.lookup(PDFName.of("Annots"));
    if (annots && "push" in annots) (annots as unknown as { push(r: unknown): void }).push(ref);
    else p.node.set(PDFName.of("Annots"), this.pdf.context.obj([ref]));
  }


  /** The line height of text at a size: the book's leading at its own size. */
  leadingOf(size: number): number {
    return size === this.size ? this.leading : size * 1.25 * Math.max(1, this.model.style.lineSpacing * 0.85);
  }


  /** A picture embedded once; null when it cannot be drawn. */
  async embedPicture(p: Picture): Promise<PDFImage | null> {
    let img = this.images.get(p);
    if (img === undefined) {
      try {
        img = p.ext === "png" ? await this.pdf.embedPng(p.data) : p.ext === "jpg" ? await this.pdf.embedJpg(p.data) : null;
      } catch {
        img = null;
      }
      this.images.set(p, img);
    }
    return img;
  }
}
