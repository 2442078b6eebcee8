// Runs of columns on the PDF's pages: equal columns across the text, the blocks flowing down
// each and on into the next; a balanced run is tried out first to find where its columns end even.
import type { Block } from "./blocks";
import { columnGapEm } from "./columnRuns";
import type { Columns, PageFlow, Snapshot } from "./pdfPageFlow";
import type { PdfType } from "./pdfType";

/** Where a block of a run began: the run's pages then, the flow, and whether a drop cap was still to come. */
export interface Mark {
  pages: number;
  at: Snapshot;
  first: boolean;
}

/** Sets blocks one after another across a width; returns whether the first paragraph is still to come. */
export type FlowBlocks = (list: Block[], x: number, width: number, first: boolean, marks?: Mark[]) => Promise<boolean>;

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

export class ColumnSetter {
  constructor(
    private readonly type: PdfType,
    private readonly flow: PageFlow,
    private readonly flowBlocks: FlowBlocks,
  ) {}

  /**
   * A run of columns of equal width across the text: the blocks flow down each column and on
   * into the next, a column break moves on, and after the last column a new page begins. What
   * follows the run goes on below its lowest column.
   */
  async columns(list: Block[], opts: { count: number; balance: boolean; rule?: boolean }, first: boolean): Promise<boolean> {
    const flow = this.flow;
    flow.clearFloat();
    if (!flow.page) flow.newPage();
    const gap = this.type.size * columnGapEm(opts.count);
    const shape = { count: opts.count, gap, width: (flow.textWidth - gap * (opts.count - 1)) / opts.count };
    const cap = opts.balance && list.length ? await this.evenFoot(list, shape, first) : undefined;
    flow.beginColumns(shape, cap, opts.rule === true);
    first = await this.flowBlocks(list, 0, flow.width, first);
    flow.endColumns();
    return first;
  }

  /**
   * Where a balanced run's columns stop on its last page: the lowest height that still takes
   * the rest of the run there. The run is laid out on no page, then its last page again (from
   * the block under way when that page began) with the columns held lower and lower.
   */
  private evenFoot(list: Block[], shape: Pick<Columns, "count" | "gap" | "width">, first: boolean): Promise<Columns["cap"]> {
    const flow = this.flow;
    return flow.dryRun(async () => {
      flow.beginColumns(shape);
      const marks: Mark[] = [];
      await this.flowBlocks(list, 0, flow.width, first, marks);
      flow.clearFloat();
      const c = flow.cols!;
      const last = c.pages;
      const room = c.top - flow.textBottom;
      const used = c.filled + (c.top - flow.y);
      const from = marks.reduce((r, m, i) => (m.pages < last ? i : r), 0);
      const height = await lowestFit(used / shape.count, room, this.type.leading / 2, async (h) => {
        flow.restore(marks[from].at);
        flow.cols!.cap = { page: last, height: h };
        await this.flowBlocks(list.slice(from), 0, flow.width, marks[from].first);
        return flow.cols!.pages === last;
      });
      return height < room ? { page: last, height } : undefined;
    });
  }
}
