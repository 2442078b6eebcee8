// A paragraph of runs set in lines and handed to the page flow: its size, weight, alignment,
// indent and spacing, beside a block at the side where one stands.
import type { PDFPage, RGB } from "pdf-lib";
import type { Run } from "./blocks";
import type { Line, LineBreaker } from "./pdfLineBreak";
import type { PageFlow } from "./pdfPageFlow";
import type { PdfTokens } from "./pdfTokens";
import type { Family, PdfType } from "./pdfType";

export interface ParagraphOptions {
  indent?: number;
  align?: Line["align"];
  size?: number;
  bold?: boolean;
  italic?: boolean;
  before?: number;
  after?: number;
  /** From the left edge of the text being set, and the width from there. */
  x?: number;
  width?: number;
  caps?: boolean;
  color?: RGB;
  family?: Family;
  /** Line spacing as a multiple of single spacing at the paragraph's size. */
  line?: number;
  /** Drawn under each line as it is placed (a box's ground, a mark of the page it is on). */
  decorate?: (p: PDFPage, x: number, top: number, h: number) => void;
}

export class TextSetter {
  constructor(
    private readonly type: PdfType,
    private readonly tokens: PdfTokens,
    private readonly breaker: LineBreaker,
    private readonly flow: PageFlow,
  ) {}

  async paragraph(runs: Run[], opts: ParagraphOptions = {}) {
    const flow = this.flow;
    const size = opts.size ?? this.type.size;
    const toks = await this.tokens.tokens(runs, { size, bold: opts.bold, italic: opts.italic, caps: opts.caps, color: opts.color, family: opts.family });
    const width = opts.width ?? flow.width;
    const lineH = opts.line !== undefined ? size * 1.15 * opts.line : this.type.leadingOf(size);
    if (opts.before && flow.page && flow.y < flow.frameTop) flow.y -= Math.min(opts.before, flow.y - flow.textBottom);
    const lines = this.breaker.lines(toks, width, opts.indent ?? 0, opts.align ?? "left", lineH, undefined, flow.besideFloat(opts.x ?? 0, width, lineH));
    if (!lines.length) lines.push(this.breaker.blank(lineH));
    await flow.place(lines, opts.x ?? 0, width, opts.decorate);
    if (opts.after) flow.y -= opts.after;
  }
}
