// The PDF's blocks: each kind of block of the export model set on the pages, runs of columns
// (tried out before they are drawn when they end even), drop caps, ornaments, callouts and tables.
import { rgb, type PDFFont, type PDFPage, type RGB } from "pdf-lib";
import { headingNumberRuns, splitInitial, type Block, type FreePlace, type Run } from "./blocks";
import type { ChapterLook } from "./themes";
import { drawSetApart } from "./setApartPdf";
import { columnGapEm, columnRuns } from "./columnRuns";
import { pdfFamilyOf } from "../../document/page/fonts";
import type { BlockShape } from "../../document/page/exportLook";
import type { FaceStyle } from "./pdfFaces";
import { BLACK, parseHex, type Columns, type Family, type Line, type Snapshot } from "./pdfLines";
import { GREY, NOWHERE, PageLayout } from "./pdfPageFlow";
import { DECIMAL_NUMBERING, listMarker } from "../../document/listNumbering";

/** Where a block shape puts the text: its left edge and its first line's indent. */
function shapeOffsets(s: BlockShape | undefined): { left: number; firstIndent?: number } {
  if (!s) return { left: 0 };
  const left = (s.indentPt ?? 0) + (s.firstLine === "hanging" ? 36 : 0);
  return { left, firstIndent: s.firstLine === "first" ? 36 : s.firstLine === "hanging" ? -36 : undefined };
}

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

const DARK = rgb(0.2, 0.2, 0.2);

/** Every kind of block of the model, over the pages. */
export class BlockLayout extends PageLayout {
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
        const img = b.kind === "image" && (b.flow || b.free) && !b.fullPage ? await this.embedPicture(b.picture) : null;
        const withCaption = async (bx: number, bw: number) => {
          await this.picture(b.kind === "image" ? b.picture : null, bw, maxH, "left", undefined, bx, bw);
          await caption(bx, bw);
        };
        if (img && b.kind === "image" && b.free) {
          const w = width * share;
          const h = img.height * Math.min(w / img.width, maxH / img.height, 1.5) + (b.caption ? this.noteSize * 2.6 + 6 : 0);
          await this.freeBlock(b.free, b.flow, w, x, width, h, withCaption);
          return;
        }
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
          const label = b.ordered ? listMarker(n++, b.numbering ?? DECIMAL_NUMBERING) : "•";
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
    // The initial in the first face that has its letter: a decorative face holds capitals only.
    const letter = await this.pieces(this.dropCapFamily(), style, this.strip(initial.map((r) => r.text).join("")));
    const face = letter[0]?.face ?? (await this.face(this.dropCapFamily(), style));
    const cap = capHeight(face.font);
    const lead = this.leading;
    const size = ((DEPTH - 1) * lead + cap * this.size) / cap;
    const letterW = this.piecesWidth(letter, size) + this.size * 0.25;
    const toks = await this.tokens(rest, {});
    const lines = this.lines(toks, width, 0, align, lead, { lines: DEPTH, indent: letterW });
    // The initial and its lines stay on one page.
    this.ensure(Math.min(DEPTH, Math.max(1, lines.length)) * lead);
    const top = this.y;
    const page = this.page!;
    const frame = this.frame;
    this.drawPieces(page, letter, this.left + x, top - lead * 0.8 - (DEPTH - 1) * lead - this.look.dropCapNudge, size, parseHex(this.look.accent) ?? BLACK);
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
    if (b.free) {
      await this.freeBlock(b.free, b.flow, width * (b.share ?? 0.5), x, width, this.leading * 3, draw);
      return;
    }
    const w = width * (b.share ?? 1);
    if (b.flow && w < width) {
      await this.floatBlock(b.flow, w, x, width, this.leading * 3, draw);
      return;
    }
    await draw(x + (b.align === "center" ? (width - w) / 2 : b.align === "right" ? width - w : 0), w);
  }


  /**
   * A block placed by hand where the page shows it: its left edge at its share of the column
   * across, its top its distance below here; over the text, or with the text beside it on its
   * side, or (too wide for that) alone.
   */
  async freeBlock(free: FreePlace, flow: "left" | "right" | undefined, w: number, x: number, width: number, needs: number, draw: (x: number, width: number) => Promise<void>) {
    const bw = Math.min(w, width);
    const left = Math.max(0, Math.min(free.fx * width, width - bw));
    if (free.over) return this.overBlock(left, free.fy, x, bw, draw);
    if (flow && bw < width) return this.floatBlock(flow, bw, x, width, needs, draw, { left, down: free.fy });
    this.clearFloat();
    this.ensure(needs + free.fy);
    this.y -= free.fy;
    await draw(x + left, bw);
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
}

/** A face's capital height as a share of its size (from the font's own tables when it has them). */
function capHeight(font: PDFFont): number {
  const f = (font as unknown as { embedder?: { font?: { capHeight?: number; unitsPerEm?: number } } }).embedder?.font;
  const h = f?.capHeight && f.unitsPerEm ? f.capHeight / f.unitsPerEm : 0;
  return h > 0.3 && h < 1 ? h : 0.66;
}
