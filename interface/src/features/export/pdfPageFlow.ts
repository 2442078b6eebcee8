// The PDF's pages and where the text stands on them: each page begun and finished with its
// notes, page number and running head; lines placed down it, in the columns of a run, beside a
// block set to one side; where the pages are only tried out, nothing is drawn.
import type { PDFDocument, PDFPage } from "pdf-lib";
import type { ExportModel } from "./model";
import { appendPage, settlePage } from "./pdfAppend";
import { PdfInk } from "./pdfInk";
import type { Beside, Line } from "./pdfLineBreak";
import type { Piece, PdfType } from "./pdfType";
import { GREY } from "./pdfColours";

/** A page that draws nothing: runs of columns are tried out on it to find where they end. */
export const NOWHERE = new Proxy({}, { get: () => () => undefined }) as unknown as PDFPage;

/** The gap between a block set to one side and the text beside it, and the narrowest text kept. */
const FLOAT_GAP = 12;
const FLOAT_MIN_TEXT = 72;

/** A footnote's lines, set across the page's text. */
export interface Note {
  lines: Line[];
}

/** Where a line's note numbers get their notes' lines. */
export interface NoteSource {
  note(n: number): Promise<Note>;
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

/** A block set to one side of a page or column, the text running beside it down to its foot. */
interface Float {
  frame: number;
  bottom: number;
  from: number;
  to: number;
  side: "left" | "right";
}

/** Where the flow stands, to lay text out again from there. */
export interface Snapshot {
  page: PDFPage | null;
  pageNo: number;
  y: number;
  frame: number;
  float: Float | null;
  carried: Note[];
  pageNotes: Note[];
  notesHeight: number;
  headSuppressed: boolean;
  cols: Columns | null;
}

export class PageFlow {
  readonly ink: PdfInk;
  page: PDFPage | null = null;
  pageNo = 0;
  /** Where the next line's top goes on the page. */
  y = 0;
  /** Notes waiting for room, carried to the next page. */
  private carried: Note[] = [];
  private pageNotes: Note[] = [];
  private notesHeight = 0;
  /** Page numbers of the anchors met (chapters, headings, figures, index marks). */
  readonly anchorPages = new Map<string, number>();
  /** The running heads cut into their faces' pieces; none on a book without them. */
  headPieces: { left: Piece[]; right: Piece[] } | null = null;
  /** This page shows its number (and running head); no running head on this page. */
  numbered = false;
  headSuppressed = false;
  private float: Float | null = null;
  /** Counts the places text is set in, each page and each column of a page: a block at the side keeps to its own. */
  frame = 0;
  /** The run of columns being laid out; null while text runs across the page. */
  cols: Columns | null = null;
  /** While a run of columns is tried out: pages are counted and nothing is drawn. */
  dry = false;

  constructor(
    private readonly pdf: PDFDocument,
    private readonly model: ExportModel,
    private readonly type: PdfType,
    private readonly notes: NoteSource,
  ) {
    this.ink = new PdfInk(pdf, type, this);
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

  /** Notes still waiting for a page. */
  get notesWaiting() {
    return this.carried.length > 0;
  }

  found(anchor: string) {
    if (!this.dry) this.anchorPages.set(anchor, this.pageNo);
  }

  finishPage() {
    if (!this.page) return;
    const p = this.page;
    const ink = this.ink;
    // Footnotes at the foot, above the bottom margin, under a short rule.
    if (this.pageNotes.length) {
      let y = this.textBottom + this.notesHeight;
      p.drawLine({ start: { x: this.pageLeft, y: y + 2 }, end: { x: this.pageLeft + this.textWidth * 0.3, y: y + 2 }, thickness: 0.5, color: GREY });
      for (const n of this.pageNotes)
        for (const l of n.lines) {
          y -= l.height;
          ink.drawLine(p, l, this.pageLeft, y + l.height * 0.25, this.textWidth);
        }
    }
    if (this.numbered) {
      const f = this.type.bodyFace;
      const label = String(this.pageNo);
      const size = this.type.size - 1;
      const head = this.headPieces;
      if (this.model.purpose === "submission") {
        const text = [...(head?.left ?? []), { face: f, text: ` / ${label}` }];
        ink.drawPieces(p, text, this.st.widthPt - this.st.outsidePt - this.type.piecesWidth(text, size), this.textTop + 24, size);
      } else {
        ink.drawTextIn(p, f, label, { x: this.pageLeft + (this.textWidth - this.type.measure(f, label, size)) / 2, y: this.textBottom - 28, size });
        if (head && !this.headSuppressed) {
          const t = this.pageNo % 2 === 0 ? head.left : head.right;
          ink.drawPieces(p, t, this.pageLeft + (this.textWidth - this.type.piecesWidth(t, size - 1)) / 2, this.textTop + 18, size - 1, GREY);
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

  private notesLimit() {
    return this.textHeight * 0.4;
  }

  /** Carried notes on a fresh page; the first always goes, so a note taller than the share cannot loop. */
  private reserveNotes(n: Note, carry: boolean): boolean {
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

  /** A run of columns begins here, across the text's width. */
  beginColumns(shape: Pick<Columns, "count" | "gap" | "width">, cap?: Columns["cap"], rule = false) {
    this.cols = { ...shape, index: 0, top: this.y, low: this.y, filled: 0, pages: 0, cap, rule };
  }

  /** The run of columns ends: its rules drawn, and what follows goes on below its lowest column. */
  endColumns() {
    this.clearFloat();
    this.ruleColumns();
    if (this.cols) this.y = Math.min(this.y, this.cols.low);
    this.cols = null;
    this.frame++;
  }

  /** The lines between the columns of a run that asks for them, down to its lowest text on this page. */
  private ruleColumns() {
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
    this.page = s.page;
    this.pageNo = s.pageNo;
    this.y = s.y;
    this.frame = s.frame;
    this.float = s.float;
    this.notesHeight = s.notesHeight;
    this.headSuppressed = s.headSuppressed;
    this.carried = [...s.carried];
    this.pageNotes = [...s.pageNotes];
    this.cols = s.cols && { ...s.cols };
  }

  /**
   * Runs `tryOut` on no page from where the flow stands, drawing nothing, and puts the flow back
   * where it was after.
   */
  async dryRun<T>(tryOut: () => Promise<T>): Promise<T> {
    const start = this.snapshot();
    const wasDry = this.dry;
    this.dry = true;
    this.page = NOWHERE;
    try {
      return await tryOut();
    } finally {
      this.dry = wasDry;
      this.restore(start);
    }
  }

  /** How tall something drawn from the top of a fresh column would be, drawn nowhere. */
  heightOf(draw: () => Promise<void>): Promise<number> {
    return this.dryRun(async () => {
      this.float = null;
      const top = this.cols ? this.cols.top : this.textTop;
      this.y = top;
      const frame = this.frame;
      await draw();
      return this.frame === frame ? top - this.y : top - this.floor;
    });
  }

  /** Places laid-out lines, breaking pages and reserving footnotes as calls appear. */
  async place(lines: Line[], x0 = 0, width = this.width, decorate?: (p: PDFPage, x: number, top: number, h: number) => void) {
    for (const l of lines) {
      const notes: Note[] = [];
      for (const n of l.notes) notes.push(await this.notes.note(n));
      this.ensure(l.height);
      // The line's notes go on its page when they fit beside it (and under the columns already filled); otherwise they move on.
      const lowest = Math.min(this.y - l.height, this.cols?.low ?? Infinity);
      for (const nb of notes) {
        const h = nb.lines.reduce((s, x) => s + x.height, 0) + (this.pageNotes.length ? 0 : 8);
        const fits = this.notesHeight + h <= this.notesLimit() && lowest - h >= this.textBottom + this.notesHeight;
        if (fits) {
          this.pageNotes.push(nb);
          this.notesHeight += h;
        } else this.carried.push(nb);
      }
      const p = this.page!;
      if (decorate) decorate(p, this.left + x0, this.y, l.height);
      this.ink.drawLine(p, l, this.left + x0, this.y - l.base, width);
      this.y -= l.height;
    }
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
   * The text that follows runs beside a block just drawn on one side from `top` down to here
   * (bx and w its place in the column); the flow goes back up to its top.
   */
  besideFrom(top: number, side: "left" | "right", bx: number, w: number) {
    const bottom = this.y;
    const from = this.left + bx - (side === "right" ? FLOAT_GAP : 0);
    const to = this.left + bx + w + (side === "left" ? FLOAT_GAP : 0);
    this.y = top;
    this.float = { frame: this.frame, bottom, from, to, side };
  }
}
