// Tables and boxes on the PDF's pages: at their share and side of the column, set to one side
// with the text beside them, or placed by hand; a table's rows in its style, a box's blocks over
// its ground beside its edge.
import { rgb, type PDFPage, type RGB } from "pdf-lib";
import type { Block } from "./blocks";
import type { FloatSetter } from "./pdfFloats";
import type { Line, LineBreaker } from "./pdfLineBreak";
import type { PageFlow } from "./pdfPageFlow";
import type { TextSetter } from "./pdfText";
import type { PdfTokens } from "./pdfTokens";
import type { PdfType } from "./pdfType";
import { parseHex } from "./pdfColours";
import { cellColumns } from "../../document/page/table";

const DARK = rgb(0.2, 0.2, 0.2);

type Table = Extract<Block, { kind: "table" }>;
type Callout = Extract<Block, { kind: "callout" }>;

/** Sets a block inside a box, at x (from the text's left edge) and a width. */
export type SetInner = (b: Block, x: number, width: number) => Promise<void>;

export class TableSetter {
  constructor(
    private readonly type: PdfType,
    private readonly tokens: PdfTokens,
    private readonly breaker: LineBreaker,
    private readonly flow: PageFlow,
    private readonly text: TextSetter,
    private readonly floats: FloatSetter,
  ) {}

  /** A table or box at its share and side of the column, or set to one side with the text beside it. */
  async placed(b: Table | Callout, x: number, width: number, inner: SetInner) {
    const draw = (bx: number, bw: number) => (b.kind === "table" ? this.table(b, bx, bw) : this.callout(b, bx, bw, inner));
    const needs = this.type.leading * 3;
    if (b.free) {
      await this.floats.freeBlock(b.free, b.flow, width * (b.share ?? 0.5), x, width, needs, draw);
      return;
    }
    const w = width * (b.share ?? 1);
    if (b.flow && w < width) {
      await this.floats.floatBlock(b.flow, w, x, width, needs, draw);
      return;
    }
    await draw(x + (b.align === "center" ? (width - w) / 2 : b.align === "right" ? width - w : 0), w);
  }

  async callout(b: Callout, x: number, width: number, inner: SetInner) {
    const edge = parseHex(b.edge) ?? rgb(0.36, 0.55, 0.94);
    const ground = parseHex(b.ground);
    const decorate = (p: PDFPage, lx: number, top: number, h: number) => {
      if (ground) p.drawRectangle({ x: lx - 8, y: top - h, width: width - 4, height: h, color: ground });
      p.drawRectangle({ x: lx - 12, y: top - h, width: 3, height: h, color: edge });
    };
    this.flow.y -= 4;
    if (b.label) await this.text.paragraph([{ text: b.label, bold: true }], { x: x + 12, width: width - 20, color: parseHex(b.titleColor), decorate });
    for (const block of b.blocks) {
      if (block.kind === "paragraph") await this.text.paragraph(block.runs, { x: x + 12, width: width - 20, decorate });
      else await inner(block, x + 12, width - 20);
    }
    this.flow.y -= 6;
  }

  async table(b: Table, x: number, width: number) {
    const flow = this.flow;
    const cols = b.widths.length || 1;
    const colW = b.widths.map((w) => w * width);
    const size = this.type.size - 1;
    // A row under a cell spanning down starts its cells after the columns that cell holds.
    const at = cellColumns(b.rows, (c) => c.colspan, (c) => c.rowspan);
    type Cell = { x: number; w: number; lines: Line[]; shade?: RGB; down: number };
    // Every row is measured first: a cell spanning down shares its height among the rows it holds.
    const measured: Cell[][] = [];
    for (const row of b.rows) {
      const cells: Cell[] = [];
      for (const c of row) {
        const col = at.get(c) ?? 0;
        const w = colW.slice(col, col + c.colspan).reduce((s, v) => s + v, 0) || width / cols;
        const cx = colW.slice(0, col).reduce((s, v) => s + v, 0);
        const runs = c.blocks.flatMap((blk, i) => (blk.kind === "paragraph" ? [...(i ? [{ text: "\n" }] : []), ...blk.runs] : []));
        const toks = await this.tokens.tokens(runs, { size, bold: c.header });
        const pad = (c.decimalPad ?? 0) * size;
        const down = Math.max(1, Math.min(c.rowspan || 1, b.rows.length - measured.length));
        cells.push({ x: cx, w, lines: this.breaker.lines(toks, w - 8 - pad, 0, c.decimalPad !== undefined ? "right" : "left", size * 1.3), shade: parseHex(c.shade), down });
      }
      measured.push(cells);
    }
    const textH = (c: Cell) => c.lines.reduce((s, l) => s + l.height, 0);
    const heights = measured.map((cells) => Math.max(size * 1.3, ...cells.filter((c) => c.down === 1).map(textH)) + 6);
    const spanned = measured.flatMap((cells, r) => cells.filter((c) => c.down > 1).map((c) => ({ c, r, end: r + c.down - 1 })));
    // A tall cell's words the rows it holds cannot take lengthen the last of them.
    for (const { c, r, end } of spanned) {
      const held = heights.slice(r, end + 1).reduce((s, v) => s + v, 0);
      if (textH(c) + 6 > held) heights[end] += textH(c) + 6 - held;
    }
    const sum = (from: number, to: number) => heights.slice(from, to + 1).reduce((s, v) => s + v, 0);
    // Rows a tall cell holds stay on one page: the last row of the run chained by overlapping spans.
    const runEnd = (r: number) => {
      let end = r;
      for (let k = r; k <= end; k++) for (const s of spanned) if (s.r === k) end = Math.max(end, s.end);
      return end;
    };
    let held = -1;
    // Where each tall cell's ground and frame were last drawn, to draw them again on a page it runs onto.
    const drawnOn = new Map<Cell, PDFPage>();
    let rowIndex = 0;
    for (const cells of measured) {
      const h = heights[rowIndex];
      if (rowIndex > held) {
        held = runEnd(rowIndex);
        if (held > rowIndex) flow.ensure(sum(rowIndex, held));
      }
      flow.ensure(h);
      // The page the table starts on, for the list of tables.
      if (rowIndex === 0 && b.anchor) flow.found(b.anchor);
      const p = flow.page!;
      const left = flow.left;
      const style = b.style ?? "standard";
      const header = rowIndex < (b.headerRows ?? 0);
      const tableW = colW.reduce((s2, v) => s2 + v, 0) || width;
      if (rowIndex === 0 && style === "standard") p.drawLine({ start: { x: left + x, y: flow.y }, end: { x: left + x + tableW, y: flow.y }, thickness: 1.2, color: DARK });
      // A tall cell covers its rows on this page: down to its last row or the page's foot.
      const cover = (c: Cell, end: number) => {
        let to = rowIndex;
        while (to < end && flow.y - sum(rowIndex, to + 1) >= flow.floor - 0.01) to++;
        const ch = sum(rowIndex, to);
        const cx = left + x + c.x;
        if (c.shade) p.drawRectangle({ x: cx, y: flow.y - ch, width: c.w, height: ch, color: c.shade });
        if (style === "grid") p.drawRectangle({ x: cx, y: flow.y - ch, width: c.w, height: ch, borderColor: DARK, borderWidth: 0.5 });
        drawnOn.set(c, p);
      };
      for (const s of spanned) if (s.r < rowIndex && s.end >= rowIndex && drawnOn.get(s.c) !== p) cover(s.c, s.end);
      for (const c of cells) {
        const cx = left + x + c.x;
        if (c.down > 1) cover(c, rowIndex + c.down - 1);
        else {
          if (c.shade) p.drawRectangle({ x: cx, y: flow.y - h, width: c.w, height: h, color: c.shade });
          if (style === "grid") p.drawRectangle({ x: cx, y: flow.y - h, width: c.w, height: h, borderColor: DARK, borderWidth: 0.5 });
        }
        let y = flow.y - 3;
        for (const l of c.lines) {
          flow.ink.drawLine(p, l, cx + 4, y - l.height * 0.8, c.w - 8);
          y -= l.height;
        }
      }
      // Standard and shaded tables rule every row; a minimal one only under its header and at its foot.
      // A rule stops short of a cell running on into the next row.
      const last = rowIndex === b.rows.length - 1;
      const across = spanned.filter((s) => s.r <= rowIndex && s.end > rowIndex).map((s) => [s.c.x, s.c.x + s.c.w]).sort((a, c) => a[0] - c[0]);
      const rule = (thickness: number, color: RGB) => {
        if (!across.length) return p.drawLine({ start: { x: left + x, y: flow.y - h }, end: { x: left + x + tableW, y: flow.y - h }, thickness, color });
        let from = 0;
        for (const [a, e] of [...across, [tableW, tableW]]) {
          if (a > from + 0.01) p.drawLine({ start: { x: left + x + from, y: flow.y - h }, end: { x: left + x + a, y: flow.y - h }, thickness, color });
          from = Math.max(from, e);
        }
      };
      if (style === "standard") rule(last ? 1.2 : 0.4, last ? DARK : rgb(0.6, 0.6, 0.6));
      else if (style === "shaded") rule(0.4, rgb(0.73, 0.73, 0.73));
      else if (style === "minimal" && (last || (header && rowIndex === (b.headerRows ?? 0) - 1))) rule(0.8, DARK);
      flow.y -= h;
      rowIndex++;
    }
    if (b.caption) await this.text.paragraph([...(b.number ? [{ text: `Table ${b.number}. `, bold: true }] : []), { text: b.caption, italic: true }], { align: "center", size: this.type.noteSize, before: 4, after: 6 });
  }
}
