// PDF: the export model laid out on pages of the chosen trim with pdf-lib, fonts embedded.
// Footnotes sit at the foot of the page that calls them (at most 40 % of the text height;
// notes that do not fit move on to the next page); contents are laid out twice when they
// carry page numbers so the numbers are right. Runs of columns are set in equal columns
// filled one after the other, a balanced run ending with its columns even.
import fontkit from "@pdf-lib/fontkit";
import { PDFDocument, PDFName, PDFString, rgb, type PDFFont, type PDFImage, type PDFPage, type RGB } from "pdf-lib";
import { emojiNames, emojiShapes, fillChannels, splitEmoji, type EmojiShape } from "./emoji";
import { headingStyleOf } from "./matter";
import { headingNumberRuns, roundedWordCount, runsText, submissionRunningHead, type Block, type ExportModel, type LeadPage, type MatterPage, type Picture, type Run } from "./model";
import { splitInitial } from "./htmlBlocks";
import type { ChapterLook } from "./themes";
import { fontFileFor, type ExportFontStyle } from "./userFonts";
import { woffToSfnt } from "./woff";
import { drawOpener, drawSetApart } from "./setApartPdf";
import { appendPage, settlePage } from "./pdfAppend";
import { columnGapEm, columnRuns } from "./columnRuns";
import { pdfFamilyOf } from "../../document/page/fonts";
import type { BlockShape } from "../../document/page/exportLook";

import type { FaceFamily, FaceStyle, PdfFontFiles } from "./pdfFaces";

export type { FaceFamily, FaceStyle, PdfFontFiles } from "./pdfFaces";
export { FACE_FILES, STYLE_FILES } from "./pdfFaces";

/** Where a block shape puts the text: its left edge and its first line's indent. */
function shapeOffsets(s: BlockShape | undefined): { left: number; firstIndent?: number } {
  if (!s) return { left: 0 };
  const left = (s.indentPt ?? 0) + (s.firstLine === "hanging" ? 36 : 0);
  return { left, firstIndent: s.firstLine === "first" ? 36 : s.firstLine === "hanging" ? -36 : undefined };
}

/** The standard faces, the user's own font the book is set in, or a handwriting or message face. */
type Family = FaceFamily | "user" | `script:${string}`;

interface Face {
  font: PDFFont;
  chars: Set<number>;
  widths: Map<string, number>;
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

interface Line {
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
interface Beside {
  lines: number;
  shift: number;
  cut: number;
}

/** A run of columns on the pages: equal columns side by side, filled one after the other. */
interface Columns {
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
interface Snapshot {
  page: PDFPage | null;
  pageNo: number;
  y: number;
  frame: number;
  float: Layout["float"];
  carried: Layout["carried"];
  pageNotes: Layout["pageNotes"];
  notesHeight: number;
  headSuppressed: boolean;
  cols: Columns | null;
}

/** A page that draws nothing: runs of columns are tried out on it to find where they end. */
const NOWHERE = new Proxy({}, { get: () => () => undefined }) as unknown as PDFPage;

/**
 * The lowest height from about `lo` up to `hi` (taken to fit) for which `fits` holds, to a
 * point: tried upwards in growing steps, then halved between the last miss and the first fit.
 */
async function lowestFit(lo: number, hi: number, step: number, fits: (height: number) => Promise<boolean>): Promise<number> {
  let miss = Math.max(0, lo - 1);
  let fit = hi;
  while (miss + step < fit) {
    const h = miss + step;
    if (await fits(h)) {
      fit = h;
      break;
    }
    miss = h;
    step *= 2;
  }
  while (fit - miss > 1) {
    const h = (miss + fit) / 2;
    if (await fits(h)) fit = h;
    else miss = h;
  }
  return fit;
}

/** Blocks that run beside a block set to one side; anything else goes on below it. */
const FLOWING = new Set<Block["kind"]>(["paragraph", "heading", "list", "quote", "notes"]);
/** The gap between a block set to one side and the text beside it, and the narrowest text kept. */
const FLOAT_GAP = 12;
const FLOAT_MIN_TEXT = 72;

const parseHex = (c: string | undefined): RGB | undefined => {
  if (!c) return undefined;
  const m = /^#([0-9a-f]{6})$/i.exec(c);
  if (!m) return undefined;
  const n = parseInt(m[1], 16);
  return rgb(((n >> 16) & 255) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255);
};

const BLACK = rgb(0, 0, 0);
const GREY = rgb(0.45, 0.45, 0.45);
const DARK = rgb(0.2, 0.2, 0.2);

class Layout {
  pdf!: PDFDocument;
  faces = new Map<string, Face>();
  private byFile = new Map<Uint8Array, Face>();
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
    const delivered = model.scriptFonts.some((f) => f.id === model.style.fontId);
    this.family = submission ? "serif" : own ? "user" : delivered ? `script:${model.style.fontId}` : model.style.fontId === "helvetica" ? "sans" : model.style.fontId === "courier" ? "mono" : "serif";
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

  async face(family: Family, style: FaceStyle): Promise<Face> {
    const key = family + style;
    let f = this.faces.get(key);
    if (!f) {
      const script = family.startsWith("script:") ? this.model.scriptFonts.find((f) => "script:" + f.id === family) : undefined;
      // A script face the export has no files for falls back to the book's own type.
      if (family.startsWith("script:") && !script) return this.face(this.family, style);
      const bytes = script ? fontFileFor(script, style as ExportFontStyle).data : family === "user" ? fontFileFor(this.model.userFont!, style as ExportFontStyle).data : this.files[family as FaceFamily][style];
      // A style the user's font lacks uses its regular file: embedded once.
      const same = this.byFile.get(bytes);
      if (same) {
        this.faces.set(key, same);
        return same;
      }
      let font: PDFFont;
      try {
        font = await this.pdf.embedFont(woffToSfnt(bytes), { subset: true });
      } catch (e) {
        // A user's font that cannot be read fails the export with a plain reason.
        if (family === "user") throw `The font “${this.model.userFont!.label}” couldn't be used: ${e instanceof Error ? e.message : String(e)}`;
        throw e;
      }
      f = { font, chars: new Set(font.getCharacterSet()), widths: new Map() };
      this.faces.set(key, f);
      this.byFile.set(bytes, f);
    }
    return f;
  }

  /** Text the face can draw: characters it lacks become a question mark, tabs spaces. */
  clean(face: Face, text: string): string {
    let out = "";
    for (const ch of text) {
      const cp = ch.codePointAt(0)!;
      if (cp === 9) out += " ";
      else if (cp < 32 || (cp >= 0xfe00 && cp <= 0xfe0f) || cp === 0x200d) continue;
      else out += face.chars.has(cp) ? ch : "?";
    }
    return out;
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
      const usable = ownFamily && (!ownFamily.startsWith("script:") || this.model.scriptFonts.some((f) => "script:" + f.id === ownFamily)) ? (ownFamily as Family) : null;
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
        let text = piece.text === "\n" ? "\n" : this.clean(face, piece.text);
        if (base.caps) text = text.toUpperCase();
        for (const part of text.split(/(\s+)/)) {
          if (!part) continue;
          if (part.includes("\n")) {
            out.push({ text: "\n", space: true, face, size, rise: 0, width: 0 });
            continue;
          }
          const space = /^\s+$/.test(part);
          out.push({ text: space ? " " : part, space, face, size, rise, color, width: this.measure(face, space ? " " : part, size), link: r.link, underline: r.underline, ...(r.anchor && !space && !anchored ? { anchor: r.anchor } : {}) });
          if (!space) anchored = true;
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

  // ---- pages ----------------------------------------------------------------

  finishPage() {
    if (!this.page) return;
    const p = this.page;
    // Footnotes at the foot, above the bottom margin, under a short rule.
    if (this.pageNotes.length) {
      let y = this.textBottom + this.notesHeight;
      p.drawLine({ start: { x: this.pageLeft, y: y + 2 }, end: { x: this.pageLeft + this.textWidth * 0.3, y: y + 2 }, thickness: 0.5, color: GREY });
      for (const n of this.pageNotes)
        for (const l of n.lines) {
          y -= l.height;
          this.drawLine(p, l, this.pageLeft, y + l.height * 0.25, this.textWidth);
        }
    }
    if (this.numbered) {
      const f = this.faces.get(this.family + "regular")!;
      const label = String(this.pageNo);
      const size = this.size - 1;
      if (this.model.purpose === "submission") {
        const text = this.clean(f, `${submissionRunningHead(this.model.revaro, this.model.title)} / ${label}`);
        p.drawText(text, { x: this.st.widthPt - this.st.outsidePt - this.measure(f, text, size), y: this.textTop + 24, size, font: f.font });
      } else {
        p.drawText(label, { x: this.pageLeft + (this.textWidth - this.measure(f, label, size)) / 2, y: this.textBottom - 28, size, font: f.font });
        if (this.head && !this.headSuppressed) {
          const t = this.clean(f, (this.pageNo % 2 === 0 ? this.head.left : this.head.right).toUpperCase());
          p.drawText(t, { x: this.pageLeft + (this.textWidth - this.measure(f, t, size - 1)) / 2, y: this.textTop + 18, size: size - 1, font: f.font, color: GREY });
        }
      }
    }
    if (!this.dry) settlePage(p);
    this.page = null;
    this.pageNotes = [];
    this.notesHeight = 0;
  }

  newPage() {
    this.ruleColumns();
    if (this.dry) {
      this.page = NOWHERE;
      this.pageNotes = [];
      this.notesHeight = 0;
    } else {
      this.finishPage();
      this.page = appendPage(this.pdf, [this.st.widthPt, this.st.heightPt]);
    }
    this.frame++;
    this.float = null;
    this.pageNo++;
    this.y = this.textTop;
    this.headSuppressed = false;
    const c = this.cols;
    if (c) Object.assign(c, { index: 0, top: this.y, low: this.y, filled: 0, pages: c.pages + 1 });
    // Notes carried from the page before come first.
    const carried = this.carried;
    this.carried = [];
    for (const n of carried) this.reserveNotes(n, true);
  }

  /** A new page, and a blank one first when it must be a right-hand page. */
  newSheet(recto: boolean) {
    this.newPage();
    if (recto && this.pageNo % 2 === 0) {
      this.headSuppressed = true;
      this.newPage();
    }
  }

  notesLimit() {
    return this.textHeight * 0.4;
  }

  /** Carried notes on a fresh page; the first always goes, so a note taller than the share cannot loop. */
  reserveNotes(n: { key: string; lines: Line[] }, carry: boolean): boolean {
    const h = n.lines.reduce((s, l) => s + l.height, 0) + (this.pageNotes.length ? 0 : 8);
    if (!this.pageNotes.length || this.notesHeight + h <= this.notesLimit()) {
      this.pageNotes.push(n);
      this.notesHeight += h;
      return true;
    }
    if (carry) this.carried.push(n);
    return false;
  }

  /** Room for h below: else the next column of a run, else a new page. */
  ensure(h: number) {
    if (this.page && this.y - h >= this.floor - 0.01) return;
    const c = this.cols;
    if (c && this.page) {
      const empty = this.y >= c.top - 0.01;
      // An empty column as tall as a page's gains nothing by moving on: the block runs over its foot.
      if (empty && c.top >= this.textTop - 0.01 && !this.capped) return;
      if (!empty && c.index < c.count - 1) return this.nextColumn();
    }
    this.newPage();
  }

  /** The lines between the columns of a run that asks for them, down to its lowest text on this page. */
  ruleColumns() {
    const c = this.cols;
    if (!c?.rule || this.dry || !this.page || c.index === 0) return;
    const bottom = Math.min(c.low, this.y);
    if (bottom >= c.top) return;
    for (let i = 1; i <= c.index; i++) {
      const x = this.pageLeft + i * (c.width + c.gap) - c.gap / 2;
      this.page.drawLine({ start: { x, y: c.top }, end: { x, y: bottom }, thickness: 0.5, color: GREY });
    }
  }

  /** On to the top of the run's next column, or of a new page after the last. */
  nextColumn() {
    const c = this.cols;
    if (!c) return;
    this.clearFloat();
    if (c.index === c.count - 1) return this.newPage();
    c.low = Math.min(c.low, this.y);
    c.filled += c.top - this.y;
    c.index++;
    this.y = c.top;
    this.frame++;
    this.float = null;
  }

  snapshot(): Snapshot {
    const { page, pageNo, y, frame, float, notesHeight, headSuppressed } = this;
    return { page, pageNo, y, frame, float, notesHeight, headSuppressed, carried: [...this.carried], pageNotes: [...this.pageNotes], cols: this.cols && { ...this.cols } };
  }

  restore(s: Snapshot) {
    Object.assign(this, { ...s, carried: [...s.carried], pageNotes: [...s.pageNotes], cols: s.cols && { ...s.cols } });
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
      let text = t.text;
      let w = t.width;
      let j = i + 1;
      while (!l.stretch && j < l.tokens.length && !l.tokens[j].shapes && !l.tokens[j].formula && !l.tokens[j].anchor && l.tokens[j].face === t.face && l.tokens[j].size === t.size && l.tokens[j].rise === t.rise && l.tokens[j].color === t.color && l.tokens[j].link === t.link && !l.tokens[j].notes && !t.notes) {
        text += l.tokens[j].text;
        w += l.tokens[j].width + (l.tokens[j].space ? l.stretch : 0);
        j++;
      }
      if (text.trim()) p.drawText(text, { x, y: baseline + t.rise, size: t.size, font: t.face.font, color: t.color ?? BLACK });
      if (t.underline) p.drawLine({ start: { x, y: baseline - 1.5 }, end: { x: x + w, y: baseline - 1.5 }, thickness: 0.5, color: t.color ?? BLACK });
      if (t.link && /^(https?:\/\/|mailto:)/i.test(t.link)) this.linkAnnot(p, x, baseline - 2, w, t.size, t.link);
      x += w;
      i = j;
    }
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

  /** Places laid-out lines, breaking pages and reserving footnotes as calls appear. */
  async place(lines: Line[], x0 = 0, width = this.width, decorate?: (p: PDFPage, x: number, top: number, h: number) => void) {
    for (const l of lines) {
      const noteBlocks: { key: string; lines: Line[] }[] = [];
      for (const n of l.notes) {
        const runs = this.notesOfChapter.get(n) ?? [];
        const toks = await this.tokens([{ text: `${n}. ` }, ...runs], { size: this.noteSize });
        noteBlocks.push({ key: `${this.chapterKey}-${n}`, lines: this.lines(toks, this.textWidth, 0, "left", this.noteSize * 1.25) });
      }
      this.ensure(l.height);
      // The line's notes go on its page when they fit beside it (and under the columns already filled); otherwise they move on.
      const lowest = Math.min(this.y - l.height, this.cols?.low ?? Infinity);
      for (const nb of noteBlocks) {
        const h = nb.lines.reduce((s, x) => s + x.height, 0) + (this.pageNotes.length ? 0 : 8);
        const fits = this.notesHeight + h <= this.notesLimit() && lowest - h >= this.textBottom + this.notesHeight;
        if (fits) {
          this.pageNotes.push(nb);
          this.notesHeight += h;
        } else this.carried.push(nb);
      }
      const p = this.page!;
      if (decorate) decorate(p, this.left + x0, this.y, l.height);
      this.drawLine(p, l, this.left + x0, this.y - (l.base ?? l.height * 0.8), width);
      this.y -= l.height;
    }
  }

  /** The line height of text at a size: the book's leading at its own size. */
  leadingOf(size: number): number {
    return size === this.size ? this.leading : size * 1.25 * Math.max(1, this.model.style.lineSpacing * 0.85);
  }

  async paragraph(runs: Run[], opts: { indent?: number; align?: Line["align"]; size?: number; bold?: boolean; italic?: boolean; before?: number; after?: number; x?: number; width?: number; caps?: boolean; color?: RGB; family?: Family; line?: number; decorate?: (p: PDFPage, x: number, top: number, h: number) => void } = {}) {
    const size = opts.size ?? this.size;
    const toks = await this.tokens(runs, { size, bold: opts.bold, italic: opts.italic, caps: opts.caps, color: opts.color, family: opts.family });
    const width = opts.width ?? this.width;
    const lineH = opts.line !== undefined ? size * 1.15 * opts.line : this.leadingOf(size);
    if (opts.before && this.page && this.y < this.frameTop) this.y -= Math.min(opts.before, this.y - this.textBottom);
    const lines = this.lines(toks, width, opts.indent ?? 0, opts.align ?? "left", lineH, undefined, this.besideFloat(opts.x ?? 0, width, lineH));
    if (!lines.length) lines.push({ tokens: [], width: 0, height: lineH, stretch: 0, indent: 0, align: "left", notes: [] });
    await this.place(lines, opts.x ?? 0, width, opts.decorate);
    if (opts.after) this.y -= opts.after;
  }

  /**
   * The room a block at the side leaves a paragraph at x (from the text's left edge) and width
   * that starts here: the lines down to the block's foot; none once past it or on another page.
   */
  besideFloat(x: number, width: number, lineH: number): Beside | undefined {
    const f = this.float;
    if (!f || f.frame !== this.frame) return undefined;
    // The first line goes to the next column or page: nothing beside it there.
    if (this.y - lineH < this.floor - 0.01) return undefined;
    const lines = Math.ceil((this.y - f.bottom) / lineH - 0.01);
    if (lines <= 0) {
      this.float = null;
      return undefined;
    }
    const left = this.left + x;
    const shift = f.side === "left" ? Math.max(0, f.to - left) : 0;
    const cut = f.side === "right" ? Math.max(0, left + width - f.from) : 0;
    if (width - shift - cut < FLOAT_MIN_TEXT) {
      this.clearFloat();
      return undefined;
    }
    return shift || cut ? { lines, shift, cut } : undefined;
  }

  /** What follows goes on below the block at the side. */
  clearFloat() {
    if (this.float && this.float.frame === this.frame) this.y = Math.min(this.y, this.float.bottom);
    this.float = null;
  }

  /**
   * Draws a block of width w on one side of the text column (x, width) and lets the text that
   * follows run beside it. A block that ran over a page or column is simply followed by the text.
   */
  async floatBlock(side: "left" | "right", w: number, x: number, width: number, needs: number, draw: (x: number, width: number) => Promise<void>) {
    this.clearFloat();
    this.ensure(needs);
    const frame = this.frame;
    const top = this.y;
    const bx = side === "left" ? x : x + width - w;
    await draw(bx, w);
    if (this.frame !== frame) return;
    const bottom = this.y;
    const from = this.left + bx - (side === "right" ? FLOAT_GAP : 0);
    const to = this.left + bx + w + (side === "left" ? FLOAT_GAP : 0);
    this.y = top;
    this.float = { frame, bottom, from, to, side };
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

  async picture(p: Picture | null, maxW: number, maxH: number, align: "left" | "center" | "right" = "center", border?: { pt: number; color: RGB }, x0 = 0, width = this.width) {
    const img = p ? await this.embedPicture(p) : null;
    if (!img) {
      await this.paragraph([{ text: "[Picture missing]", italic: true }], { align: "center", x: x0, width });
      return;
    }
    const scale = Math.min(maxW / img.width, maxH / img.height, 1.5);
    const w = img.width * scale;
    const h = img.height * scale;
    this.ensure(h);
    // Inside a quotation, a box or a column the picture keeps to that block's width.
    const x = this.left + x0 + (align === "center" ? (width - w) / 2 : align === "right" ? width - w : 0);
    this.page!.drawImage(img, { x, y: this.y - h, width: w, height: h });
    if (border && border.pt > 0) this.page!.drawRectangle({ x, y: this.y - h, width: w, height: h, borderWidth: border.pt, borderColor: border.color });
    this.y -= h + 6;
  }

  // ---- blocks -----------------------------------------------------------------

  async blocks(list: Block[], x = 0, width = this.width) {
    let first = true;
    for (const run of columnRuns(list)) first = run.columns ? await this.columns(run.blocks, run.columns, first) : await this.flow(run.blocks, x, width, first);
  }

  /**
   * Blocks one after another; returns whether the first paragraph (which may take a drop cap)
   * is still to come. `marks` gathers where each block began.
   */
  async flow(list: Block[], x: number, width: number, first: boolean, marks?: { pages: number; at: Snapshot; first: boolean }[]): Promise<boolean> {
    for (const b of list) {
      marks?.push({ pages: this.cols?.pages ?? 0, at: this.snapshot(), first });
      await this.block(b, x, width, first);
      if (b.kind === "paragraph" || b.kind === "sceneBreak") first = false;
    }
    return first;
  }

  /**
   * A run of columns of equal width across the text: the blocks flow down each column and on
   * into the next, a column break moves on, and after the last column a new page begins. What
   * follows the run goes on below its lowest column.
   */
  async columns(list: Block[], opts: { count: number; balance: boolean; rule?: boolean }, first: boolean): Promise<boolean> {
    this.clearFloat();
    if (!this.page) this.newPage();
    const gap = this.size * columnGapEm(opts.count);
    const shape = { count: opts.count, gap, width: (this.textWidth - gap * (opts.count - 1)) / opts.count };
    const cap = opts.balance && list.length ? await this.evenFoot(list, shape, first) : undefined;
    this.cols = { ...shape, index: 0, top: this.y, low: this.y, filled: 0, pages: 0, cap, rule: opts.rule === true };
    first = await this.flow(list, 0, this.width, first);
    this.clearFloat();
    this.ruleColumns();
    this.y = Math.min(this.y, this.cols.low);
    this.cols = null;
    this.frame++;
    return first;
  }

  /**
   * Where a balanced run's columns stop on its last page: the lowest height that still takes
   * the rest of the run there. The run is laid out on no page, then its last page again (from
   * the block under way when that page began) with the columns held lower and lower.
   */
  async evenFoot(list: Block[], shape: Pick<Columns, "count" | "gap" | "width">, first: boolean): Promise<Columns["cap"]> {
    const start = this.snapshot();
    this.dry = true;
    this.page = NOWHERE;
    try {
      this.cols = { ...shape, index: 0, top: this.y, low: this.y, filled: 0, pages: 0 };
      const marks: { pages: number; at: Snapshot; first: boolean }[] = [];
      await this.flow(list, 0, this.width, first, marks);
      this.clearFloat();
      const c = this.cols;
      const last = c.pages;
      const room = c.top - this.textBottom;
      const used = c.filled + (c.top - this.y);
      const from = marks.reduce((r, m, i) => (m.pages < last ? i : r), 0);
      const height = await lowestFit(used / shape.count, room, this.leading / 2, async (h) => {
        this.restore(marks[from].at);
        this.cols!.cap = { page: last, height: h };
        await this.flow(list.slice(from), 0, this.width, marks[from].first);
        return this.cols!.pages === last;
      });
      return height < room ? { page: last, height } : undefined;
    } finally {
      this.dry = false;
      this.restore(start);
    }
  }

  async block(b: Block, x: number, width: number, first: boolean): Promise<void> {
    if (!FLOWING.has(b.kind)) this.clearFloat();
    const st = this.model.style;
    const submission = this.model.purpose === "submission";
    switch (b.kind) {
      case "paragraph": {
        const indent = (submission ? !b.align && !b.style : b.indent && st.indent) ? this.size * (submission ? 3 : 1.5) : 0;
        const align = b.align ?? (this.model.nonFiction || submission ? "left" : "justify");
        const verse = b.style === "verse" || b.style === "letter";
        const initial = first && this.look.dropCap && !submission ? splitInitial(b.runs) : null;
        if (initial && this.look.dropCapStyle === "raised") {
          // A raised initial: the first letter set large on the first line.
          const accent = parseHex(this.look.accent);
          const font = this.look.dropCapFont && pdfFamilyOf(this.look.dropCapFont) ? { font: this.look.dropCapFont } : {};
          await this.paragraph([...initial[0].map((r) => ({ ...r, size: this.size * 2.4, ...font, ...(accent ? { color: this.look.accent } : {}) })), ...initial[1]], { align, x, width });
          return;
        }
        if (initial) {
          this.clearFloat();
          await this.dropCap(initial[0], initial[1], align, x, width);
          return;
        }
        const shaped = shapeOffsets(b.shape);
        await this.paragraph(b.runs, {
          indent: shaped.firstIndent ?? indent,
          align,
          x: x + (verse ? 24 : 0) + shaped.left,
          width: width - (verse ? 24 : 0) - shaped.left,
          line: b.shape?.line,
          before: b.shape?.before,
          after: b.shape?.after ?? (this.model.nonFiction ? this.size * 0.5 : 0),
        });
        return;
      }
      case "heading": {
        // A style's own size and weight come on the runs; the heading keeps its scale otherwise.
        const size = Math.max(this.size, this.size * (1.6 - 0.15 * (b.level - 2)));
        const shaped = shapeOffsets(b.shape);
        // The page of the heading's first line, for the contents.
        const anchor = b.anchor;
        let found = false;
        const mark = () => {
          if (found || this.dry || !anchor) return;
          this.anchorPages.set(anchor, this.pageNo);
          found = true;
        };
        await this.paragraph([...headingNumberRuns(b), ...b.runs], {
          decorate: mark,
          size,
          bold: b.runs.some((r) => r.bold === false) ? undefined : true,
          before: b.shape?.before ?? size * 0.8,
          after: b.shape?.after ?? size * 0.3,
          line: b.shape?.line,
          align: b.align,
          indent: shaped.firstIndent,
          x: x + shaped.left,
          width: width - shaped.left,
        });
        return;
      }
      case "sceneBreak":
        await this.ornament(submission ? { id: "hash", label: "#", text: "#" } : this.look.ornament, x, width);
        return;
      case "image":
      case "imageMissing": {
        if (b.fullPage) this.newPage();
        const maxH = (b.fullPage ? this.textHeight : this.textHeight * 0.6) - (b.caption ? 30 : 0);
        const share = b.kind === "image" ? (b.share ?? (b.fullPage ? 1 : Math.min(1, (b.picture.width ?? 624) / 624))) : 1;
        const caption = async (cx: number, cw: number) => {
          // The page the picture stands on, for the list of figures.
          if (b.anchor && !this.dry) this.anchorPages.set(b.anchor, this.pageNo);
          if (b.caption) await this.paragraph([...(b.number ? [{ text: `Figure ${b.number}. `, bold: true }] : []), { text: b.caption, italic: true }], { align: "center", size: this.noteSize, after: 6, x: cx, width: cw });
        };
        const img = b.kind === "image" && b.flow && !b.fullPage ? await this.embedPicture(b.picture) : null;
        if (img && b.kind === "image" && b.flow) {
          // The picture and its caption on their side, the text running beside them.
          const w = width * share;
          const h = img.height * Math.min(w / img.width, maxH / img.height, 1.5) + (b.caption ? this.noteSize * 2.6 + 6 : 0);
          await this.floatBlock(b.flow, w, x, width, h, async (bx, bw) => {
            await this.picture(b.picture, bw, maxH, "left", undefined, bx, bw);
            await caption(bx, bw);
          });
          return;
        }
        await this.picture(b.kind === "image" ? b.picture : null, width * share, maxH, b.kind === "image" ? b.align : "center", undefined, x, width);
        await caption(x, width);
        return;
      }
      case "notes":
        return;
      case "list": {
        let n = b.start;
        for (const item of b.items) {
          const label = b.ordered ? `${n++}.` : "•";
          const [head, ...rest] = item;
          if (head?.kind === "paragraph") await this.paragraph([{ text: label + " " }, ...head.runs], { x: x + 12, width: width - 12 });
          else await this.paragraph([{ text: label }], { x: x + 12, width: width - 12 });
          for (const r of rest) await this.block(r, x + 24, width - 24, false);
        }
        return;
      }
      case "quote":
        for (const inner of b.blocks) await this.block(inner, x + 24, width - 48, false);
        return;
      case "code":
        for (const line of b.text.split("\n")) await this.paragraph([{ text: line || " ", code: true }], { size: this.size - 1, x, width });
        return;
      case "callout":
      case "table":
        await this.placed(b, x, width);
        return;
      case "equation":
        if (b.art?.picture) {
          this.y -= 4;
          await this.picture(b.art.picture, b.art.widthEm * this.size, b.art.heightEm * this.size, "center");
          return;
        }
        await this.paragraph([{ text: b.tex, italic: true }], { align: "center", x, width });
        return;
      case "pageBreak":
        this.newPage();
        return;
      case "columnBreak":
        this.nextColumn();
        return;
      case "rule":
        this.ensure(12);
        this.page!.drawLine({ start: { x: this.left + x, y: this.y - 6 }, end: { x: this.left + x + width, y: this.y - 6 }, thickness: 0.5, color: GREY });
        this.y -= 12;
        return;
      case "messages":
      case "letter":
      case "verse":
        await drawSetApart(this, b, x, width);
        return;
      default:
        return;
    }
  }

  /** A scene break: the ornament's shapes drawn centred, else its text; an empty one is space. */
  async ornament(o: ChapterLook["ornament"], x: number, width: number) {
    const gap = this.size * 0.5;
    if (!o.paths?.length) {
      if (o.text) await this.paragraph([{ text: o.text }], { align: "center", before: gap, after: gap });
      else {
        this.ensure(this.leading);
        this.y -= this.leading;
      }
      return;
    }
    const h = this.size * 1.2;
    const scale = h / 24;
    this.ensure(h + 2 * gap);
    if (this.y < this.frameTop) this.y -= gap;
    const left = this.left + x + (width - 120 * scale) / 2;
    for (const d of o.paths) this.page!.drawSvgPath(d, { x: left, y: this.y, scale, color: BLACK, borderWidth: 0 });
    this.y -= h + gap;
  }

  /**
   * A drop cap: the initial sunk into the first three lines, its top at the first line's
   * capitals and its foot on the third line's baseline; those lines are held in by its width.
   */
  async dropCap(initial: Run[], rest: Run[], align: Line["align"], x: number, width: number) {
    const DEPTH = 3;
    const head = initial[0];
    const style: FaceStyle = head.bold && head.italic ? "boldItalic" : head.bold ? "bold" : head.italic ? "italic" : "regular";
    const face = await this.face(this.dropCapFamily(), style);
    const cap = capHeight(face.font);
    const lead = this.leading;
    const size = ((DEPTH - 1) * lead + cap * this.size) / cap;
    const letter = this.clean(face, initial.map((r) => r.text).join(""));
    const letterW = this.measure(face, letter, size) + this.size * 0.25;
    const toks = await this.tokens(rest, {});
    const lines = this.lines(toks, width, 0, align, lead, { lines: DEPTH, indent: letterW });
    // The initial and its lines stay on one page.
    this.ensure(Math.min(DEPTH, Math.max(1, lines.length)) * lead);
    const top = this.y;
    const page = this.page!;
    const frame = this.frame;
    page.drawText(letter, { x: this.left + x, y: top - lead * 0.8 - (DEPTH - 1) * lead - this.look.dropCapNudge, size, font: face.font, color: parseHex(this.look.accent) ?? BLACK });
    await this.place(lines, x, width);
    // A short paragraph still leaves room for the whole initial.
    if (this.frame === frame) this.y = Math.min(this.y, top - DEPTH * lead);
  }

  /** The drop cap's face: its own when the export carries it, else the text's. */
  dropCapFamily(): Family {
    const id = this.look.dropCapFont;
    if (!id) return this.family;
    if (this.model.userFont && id === this.model.userFont.id) return "user";
    return (pdfFamilyOf(id) as Family | null) ?? this.family;
  }

  /** A table or box at its share and side of the column, or set to one side with the text beside it. */
  async placed(b: Extract<Block, { kind: "table" | "callout" }>, x: number, width: number) {
    const draw = (bx: number, bw: number) => (b.kind === "table" ? this.table(b, bx, bw) : this.callout(b, bx, bw));
    const w = width * (b.share ?? 1);
    if (b.flow && w < width) {
      await this.floatBlock(b.flow, w, x, width, this.leading * 3, draw);
      return;
    }
    await draw(x + (b.align === "center" ? (width - w) / 2 : b.align === "right" ? width - w : 0), w);
  }

  async callout(b: Extract<Block, { kind: "callout" }>, x: number, width: number) {
    const edge = parseHex(b.edge) ?? rgb(0.36, 0.55, 0.94);
    const ground = parseHex(b.ground);
    const decorate = (p: PDFPage, lx: number, top: number, h: number) => {
      if (ground) p.drawRectangle({ x: lx - 8, y: top - h, width: width - 4, height: h, color: ground });
      p.drawRectangle({ x: lx - 12, y: top - h, width: 3, height: h, color: edge });
    };
    this.y -= 4;
    if (b.label) await this.paragraph([{ text: b.label, bold: true }], { x: x + 12, width: width - 20, color: parseHex(b.titleColor), decorate });
    for (const inner of b.blocks) {
      if (inner.kind === "paragraph") await this.paragraph(inner.runs, { x: x + 12, width: width - 20, decorate });
      else await this.block(inner, x + 12, width - 20, false);
    }
    this.y -= 6;
  }

  async table(b: Extract<Block, { kind: "table" }>, x: number, width: number) {
    const cols = b.widths.length || 1;
    const colW = b.widths.map((w) => w * width);
    const size = this.size - 1;
    let rowIndex = 0;
    for (const row of b.rows) {
      let col = 0;
      const cells: { x: number; w: number; lines: Line[]; shade?: RGB }[] = [];
      for (const c of row) {
        const w = colW.slice(col, col + c.colspan).reduce((s, v) => s + v, 0) || width / cols;
        const cx = colW.slice(0, col).reduce((s, v) => s + v, 0);
        col += c.colspan;
        const runs = c.blocks.flatMap((blk, i) => (blk.kind === "paragraph" ? [...(i ? [{ text: "\n" }] : []), ...blk.runs] : []));
        const toks = await this.tokens(runs, { size, bold: c.header });
        const pad = (c.decimalPad ?? 0) * size;
        cells.push({ x: cx, w, lines: this.lines(toks, w - 8 - pad, 0, c.decimalPad !== undefined ? "right" : "left", size * 1.3), shade: parseHex(c.shade) });
      }
      const h = Math.max(size * 1.3, ...cells.map((c) => c.lines.reduce((s, l) => s + l.height, 0))) + 6;
      this.ensure(h);
      // The page the table starts on, for the list of tables.
      if (rowIndex === 0 && b.anchor && !this.dry) this.anchorPages.set(b.anchor, this.pageNo);
      const p = this.page!;
      const style = b.style ?? "standard";
      const header = rowIndex < (b.headerRows ?? 0);
      const tableW = colW.reduce((s2, v) => s2 + v, 0) || width;
      if (rowIndex === 0 && style === "standard") p.drawLine({ start: { x: this.left + x, y: this.y }, end: { x: this.left + x + tableW, y: this.y }, thickness: 1.2, color: DARK });
      for (const c of cells) {
        const cx = this.left + x + c.x;
        if (c.shade) p.drawRectangle({ x: cx, y: this.y - h, width: c.w, height: h, color: c.shade });
        if (style === "grid") p.drawRectangle({ x: cx, y: this.y - h, width: c.w, height: h, borderColor: DARK, borderWidth: 0.5 });
        let y = this.y - 3;
        for (const l of c.lines) {
          this.drawLine(p, l, cx + 4, y - l.height * 0.8, c.w - 8);
          y -= l.height;
        }
      }
      // Standard and shaded tables rule every row; a minimal one only under its header and at its foot.
      const last = rowIndex === b.rows.length - 1;
      const rule = (thickness: number, color: RGB) => p.drawLine({ start: { x: this.left + x, y: this.y - h }, end: { x: this.left + x + tableW, y: this.y - h }, thickness, color });
      if (style === "standard") rule(last ? 1.2 : 0.4, last ? DARK : rgb(0.6, 0.6, 0.6));
      else if (style === "shaded") rule(0.4, rgb(0.73, 0.73, 0.73));
      else if (style === "minimal" && (last || (header && rowIndex === (b.headerRows ?? 0) - 1))) rule(0.8, DARK);
      this.y -= h;
      rowIndex++;
    }
    if (b.caption) await this.paragraph([...(b.number ? [{ text: `Table ${b.number}. `, bold: true }] : []), { text: b.caption, italic: true }], { align: "center", size: this.noteSize, before: 4, after: 6 });
  }

  async chapterTitle(title: string) {
    const submission = this.model.purpose === "submission";
    const h = headingStyleOf(this.look.headingStyle);
    const accent = submission ? undefined : parseHex(this.look.accent);
    const before = submission ? this.textHeight / 3 : Math.min(h.before, this.textHeight / 3);
    this.y -= before;
    // The book's own chapter-title style, over the heading style's look.
    const own = submission ? undefined : this.model.styles?.title;
    await this.paragraph([{ text: title, ...(own?.font ? { font: own.font } : {}), ...(own?.italic !== undefined ? { italic: own.italic } : {}) }], {
      size: submission ? 12 : (own?.size ?? h.size),
      bold: !submission && (own?.bold ?? h.bold),
      caps: !submission && h.caps,
      align: own?.align ?? (submission || h.align === "center" ? "center" : "left"),
      color: parseHex(own?.color) ?? accent,
      line: own?.line,
    });
    if (!submission && h.rule !== "none") {
      const w = h.rule === "full" ? this.width : this.width * 0.2;
      const lx = this.left + (h.rule === "full" ? 0 : (this.width - w) / 2);
      this.page!.drawLine({ start: { x: lx, y: this.y - 4 }, end: { x: lx + w, y: this.y - 4 }, thickness: 0.75, color: accent ?? BLACK });
      this.y -= 8;
    }
    this.y -= submission ? this.leading : h.after;
  }

  async matterPage(p: MatterPage) {
    this.newPage();
    this.numbered = false;
    if (p.kind === "titlePage") {
      this.y -= this.textHeight / 4;
      await this.paragraph([{ text: p.title }], { size: this.size * 2.4, bold: true, align: "center", after: 18 });
    } else if (p.showTitle && p.title) {
      this.y -= 36;
      await this.paragraph([{ text: p.title }], { size: this.size * 1.5, align: "center", after: 18 });
    } else if (p.centered) this.y -= this.textHeight / 3;
    if (p.picture !== undefined) await this.picture(p.picture, this.width, this.textHeight * 0.6);
    if (p.kind === "contents") {
      for (const c of this.model.chapters) {
        await this.contentsEntry(c.title, c.anchor, 0, this.size);
        if (this.model.contentsDepth > 1) for (const h of c.headings) await this.contentsEntry(h.text, h.anchor, 12 * (h.level - 1), this.size - 1);
      }
      return;
    }
    if (p.kind === "listOfFigures" || p.kind === "listOfTables") {
      // Each entry with its page, as the contents gives them.
      for (const b of p.blocks) if (b.kind === "paragraph") await this.contentsEntry(runsText(b.runs), b.runs[0]?.link?.slice(1) ?? "", 0, this.size);
      return;
    }
    for (const b of p.blocks) {
      if (b.kind === "paragraph") await this.paragraph(this.located(b.runs), { align: p.centered ? "center" : (b.align ?? "left"), after: this.size * 0.6 });
      else await this.block(b, 0, this.width, false);
    }
  }

  /** The page an anchor was found on in the pass before; none in the first pass. */
  pageOf(anchor: string): number | undefined {
    return this.knownPages?.get(anchor);
  }

  /** A line of the contents: its words, and the page it starts on at the right edge. */
  async contentsEntry(text: string, anchor: string, x: number, size: number) {
    const page = this.st.printedContentsPages ? this.pageOf(anchor) : undefined;
    const label = page === undefined ? "" : String(page);
    const face = await this.face(this.family, "regular");
    const room = label ? this.measure(face, label, size) + size * 1.5 : 0;
    const lineH = this.leadingOf(size);
    const lines = this.lines(await this.tokens([{ text }], { size }), this.width - x - room, 0, "left", lineH);
    await this.place(lines, x, this.width - x - room);
    if (!label || this.dry) return;
    const last = lines[lines.length - 1];
    this.page!.drawText(label, { x: this.left + this.width - this.measure(face, label, size), y: this.y + last.height - (last.base ?? last.height * 0.8), size, font: face.font, color: BLACK });
  }

  /**
   * An index entry's locators as page numbers once the pages are known, one number for
   * references on the same page; before that, as the model gives them.
   */
  located(runs: Run[]): Run[] {
    if (!runs.some((r) => r.locator)) return runs;
    const out: Run[] = [];
    const seen = new Set<string>();
    for (const r of runs) {
      const page = r.locator ? this.pageOf(r.locator.anchor) : undefined;
      if (!r.locator || page === undefined) {
        out.push(r);
        continue;
      }
      const text = r.locator.prefix + page;
      if (seen.has(text)) {
        out.pop(); // its separator
        continue;
      }
      seen.add(text);
      // Page numbers follow one another after commas, as printed indexes set them.
      const sep = out[out.length - 1];
      if (sep && !r.locator.prefix && (sep.text === "; " || sep.text === ", ")) out[out.length - 1] = { ...sep, text: ", " };
      out.push({ ...r, text });
    }
    return out;
  }

  async leadPage(p: LeadPage) {
    this.newPage();
    this.numbered = false;
    if (p.kind === "part") {
      this.y -= this.textHeight / 3;
      await this.paragraph([{ text: p.heading }], { size: this.size * 2, bold: true, align: "center", after: 12 });
      if (p.title.trim()) await this.paragraph([{ text: p.title }], { size: this.size * 1.4, align: "center", after: 18 });
      if (p.epigraph.trim()) await this.paragraph([{ text: p.epigraph, italic: true }], { align: "center" });
      if (p.epigraphSource.trim()) await this.paragraph([{ text: "— " + p.epigraphSource }], { align: "center", after: 12 });
      for (const t of p.contents) await this.paragraph([{ text: t }], { align: "center" });
      return;
    }
    const x = p.insert;
    // A map kept on a left-hand page gets a blank page first when it would fall on the right.
    if (x.left && this.pageNo % 2 === 1) this.newPage();
    if (x.heading.trim()) await this.paragraph([{ text: x.heading }], { size: x.headingSize, align: "center", after: 8 });
    const share = x.fit === "fit" ? x.size / 100 : 1;
    const maxW = x.fit === "custom" ? Math.min(this.width, x.customW * 72) : x.fit === "full" ? this.width : (this.width - 2 * x.margin * 72) * share;
    const maxH = x.fit === "custom" ? Math.min(this.textHeight, x.customH * 72) : (this.textHeight - (x.caption ? 30 : 0) - (x.heading ? 30 : 0)) * (x.fit === "fit" ? share : 1);
    if (x.vAlign !== "top") this.y -= Math.max(0, (this.y - this.textBottom - maxH) / (x.vAlign === "middle" ? 2 : 1) - 20);
    await this.picture(p.picture, maxW, maxH, x.hAlign, { pt: x.borderPt, color: parseHex(x.borderColor) ?? BLACK });
    if (x.caption.trim()) await this.paragraph([{ text: x.caption, italic: true }], { align: "center" });
  }

  async submissionTitle() {
    const m = this.model;
    const s = m.submission;
    this.newPage();
    this.numbered = false;
    const name = s.contactName.trim() || m.revaro;
    const contact = [name, ...s.address.split("\n").map((l) => l.trim()).filter(Boolean), s.phone.trim(), s.email.trim(), s.extraLine.trim()].filter(Boolean);
    const f = await this.face("serif", "regular");
    const words = s.wordCount.trim() || roundedWordCount(m.wordCount);
    const wtext = this.clean(f, words);
    this.page!.drawText(wtext, { x: this.st.widthPt - this.st.outsidePt - this.measure(f, wtext, 12), y: this.textTop - 12, size: 12, font: f.font });
    for (const l of contact) await this.paragraph([{ text: l }], { size: 12, width: this.width * 0.6 });
    this.y = this.textTop - this.textHeight * 0.45;
    await this.paragraph([{ text: m.title.toUpperCase() }], { align: "center" });
    await this.paragraph([{ text: m.nonFiction ? "by" : "A Novel by" }], { align: "center" });
    await this.paragraph([{ text: m.revaro }], { align: "center" });
  }

  async build(): Promise<Uint8Array> {
    await this.init();
    await this.face(this.family, "regular");
    const m = this.model;
    const submission = m.purpose === "submission";
    if (submission) await this.submissionTitle();
    for (const p of m.front) await this.matterPage(p);
    this.head = m.runningHead || submission ? { left: m.revaro || m.title, right: m.title } : null;
    let firstChapter = true;
    for (const c of m.chapters) {
      for (const lp of c.leadPages) await this.leadPage(lp);
      this.newSheet(m.style.chapterStart === "recto" && !submission && !firstChapter);
      firstChapter = false;
      this.anchorPages.set(c.anchor, this.pageNo);
      this.numbered = true;
      this.headSuppressed = true;
      this.chapterKey++;
      this.look = c.look;
      const notes = c.blocks.find((b) => b.kind === "notes");
      this.notesOfChapter = new Map(notes && notes.kind === "notes" ? notes.notes.map((n) => [n.number, n.runs]) : []);
      await this.chapterTitle(c.title);
      await drawOpener(this, c.opener, this.width);
      await this.blocks(c.blocks);
      this.clearFloat();
      // Notes still waiting at the chapter's end get pages of their own.
      while (this.carried.length) {
        this.newPage();
        this.headSuppressed = false;
      }
      for (const tp of c.trailPages) await this.leadPage(tp);
    }
    this.look = m.look;
    for (const p of m.back) {
      await this.matterPage(p);
      this.numbered = true;
    }
    if (!this.page && this.pageNo === 0) this.newPage();
    this.finishPage();
    return this.pdf.save({ useObjectStreams: true });
  }
}

/** A face's capital height as a share of its size (from the font's own tables when it has them). */
function capHeight(font: PDFFont): number {
  const f = (font as unknown as { embedder?: { font?: { capHeight?: number; unitsPerEm?: number } } }).embedder?.font;
  const h = f?.capHeight && f.unitsPerEm ? f.capHeight / f.unitsPerEm : 0;
  return h > 0.3 && h < 1 ? h : 0.66;
}

/** The PDF of an export model; `emoji` holds the archive's pictures (SVG text) by name. */
export async function buildPdf(model: ExportModel, fonts: PdfFontFiles, emoji: Record<string, string> = {}): Promise<Uint8Array> {
  const needsNumbers = (model.style.printedContentsPages && model.front.some((p) => p.kind === "contents" || p.kind === "listOfFigures" || p.kind === "listOfTables")) || model.back.some((p) => p.kind === "index");
  if (!needsNumbers) return new Layout(model, fonts, null, emoji).build();
  // Laid out again while the pages found move: the first pass finds where chapters, headings
  // and index marks land, and a contents grown by its numbers may move them once more.
  let known = new Map<string, number>();
  for (let pass = 0; ; pass++) {
    const layout = new Layout(model, fonts, known, emoji);
    const bytes = await layout.build();
    const same = pass > 0 && layout.anchorPages.size === known.size && [...layout.anchorPages].every(([k, v]) => known.get(k) === v);
    if (same || pass === 3) return bytes;
    known = layout.anchorPages;
  }
}
