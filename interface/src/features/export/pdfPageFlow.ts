// The PDF's pages: each begun and finished with its notes, page number and running head,
// text placed down it in columns, blocks set to one side with text beside them, and pictures.
import { rgb, type PDFPage, type RGB } from "pdf-lib";
import type { Picture, Run } from "./blocks";
import { appendPage, drawOnTop, settlePage } from "./pdfAppend";
import { LineLayout, type Beside, type Family, type Line, type Snapshot } from "./pdfLines";

/** A page that draws nothing: runs of columns are tried out on it to find where they end. */
export const NOWHERE = new Proxy({}, { get: () => () => undefined }) as unknown as PDFPage;

/** The gap between a block set to one side and the text beside it, and the narrowest text kept. */
const FLOAT_GAP = 12;
const FLOAT_MIN_TEXT = 72;

export const GREY = rgb(0.45, 0.45, 0.45);

/** Pages, their notes and columns, blocks to one side and pictures, over the lines. */
export class PageLayout extends LineLayout {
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
      const head = this.headPieces;
      if (this.model.purpose === "submission") {
        const text = [...(head?.left ?? []), { face: f, text: ` / ${label}` }];
        this.drawPieces(p, text, this.st.widthPt - this.st.outsidePt - this.piecesWidth(text, size), this.textTop + 24, size);
      } else {
        this.drawTextIn(p, f, label, { x: this.pageLeft + (this.textWidth - this.measure(f, label, size)) / 2, y: this.textBottom - 28, size });
        if (head && !this.headSuppressed) {
          const t = this.pageNo % 2 === 0 ? head.left : head.right;
          this.drawPieces(p, t, this.pageLeft + (this.textWidth - this.piecesWidth(t, size - 1)) / 2, this.textTop + 18, size - 1, GREY);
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
  async floatBlock(side: "left" | "right", w: number, x: number, width: number, needs: number, draw: (x: number, width: number) => Promise<void>, at?: { left: number; down: number }) {
    this.clearFloat();
    this.ensure(needs + (at?.down ?? 0));
    const frame = this.frame;
    const top = this.y;
    // A block placed by hand stands where it was put; the text beside it keeps clear from the top on.
    const bx = at ? x + at.left : side === "left" ? x : x + width - w;
    if (at) this.y -= at.down;
    await draw(bx, w);
    if (this.frame !== frame) return;
    const bottom = this.y;
    const from = this.left + bx - (side === "right" ? FLOAT_GAP : 0);
    const to = this.left + bx + w + (side === "left" ? FLOAT_GAP : 0);
    this.y = top;
    this.float = { frame, bottom, from, to, side };
  }


  /**
   * A block placed by hand over the text: drawn with its top `down` below here (kept on the
   * page) and its left edge `left` into the column; the text goes on from here as if it were not there.
   */
  async overBlock(left: number, down: number, x: number, w: number, draw: (x: number, width: number) => Promise<void>) {
    this.clearFloat();
    if (!this.page) this.newPage();
    const h = await this.heightOf(() => draw(x + left, w));
    const top = this.y;
    const frame = this.frame;
    let boxTop = top - down;
    if (boxTop - h < this.floor) boxTop = Math.min(top, this.floor + h);
    this.y = boxTop;
    // Over the text: the text drawn later on this page goes under it.
    const page = this.page;
    if (this.dry || !page || page === NOWHERE) await draw(x + left, w);
    else await drawOnTop(page, () => draw(x + left, w));
    if (this.frame === frame) this.y = top;
  }


  /** How tall something drawn from the top of a fresh column would be, drawn nowhere. */
  async heightOf(draw: () => Promise<void>): Promise<number> {
    const start = this.snapshot();
    const wasDry = this.dry;
    this.dry = true;
    this.page = NOWHERE;
    try {
      this.float = null;
      const top = this.cols ? this.cols.top : this.textTop;
      this.y = top;
      const frame = this.frame;
      await draw();
      return this.frame === frame ? top - this.y : top - this.floor;
    } finally {
      this.dry = wasDry;
      this.restore(start);
    }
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
}
