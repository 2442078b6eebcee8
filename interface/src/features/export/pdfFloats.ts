// Blocks set apart from the run of the text: to one side with the text beside them, placed by
// hand where the page shows them, or over the text.
import type { FreePlace } from "./blocks";
import { drawOnTop } from "./pdfAppend";
import { NOWHERE, type PageFlow } from "./pdfPageFlow";

/** Draws a block at x (from the text's left edge) at a width, from where the flow stands. */
export type DrawBlock = (x: number, width: number) => Promise<void>;

export class FloatSetter {
  constructor(private readonly flow: PageFlow) {}

  /**
   * Draws a block of width w on one side of the text column (x, width) and lets the text that
   * follows run beside it. A block that ran over a page or column is simply followed by the text.
   */
  async floatBlock(side: "left" | "right", w: number, x: number, width: number, needs: number, draw: DrawBlock, at?: { left: number; down: number }) {
    const flow = this.flow;
    flow.clearFloat();
    flow.ensure(needs + (at?.down ?? 0));
    const frame = flow.frame;
    const top = flow.y;
    // A block placed by hand stands where it was put; the text beside it keeps clear from the top on.
    const bx = at ? x + at.left : side === "left" ? x : x + width - w;
    if (at) flow.y -= at.down;
    await draw(bx, w);
    if (flow.frame !== frame) return;
    flow.besideFrom(top, side, bx, w);
  }

  /**
   * A block placed by hand over the text: drawn with its top `down` below here (kept on the
   * page) and its left edge `left` into the column; the text goes on from here as if it were not there.
   */
  async overBlock(left: number, down: number, x: number, w: number, draw: DrawBlock) {
    const flow = this.flow;
    flow.clearFloat();
    if (!flow.page) flow.newPage();
    const h = await flow.heightOf(() => draw(x + left, w));
    const top = flow.y;
    const frame = flow.frame;
    let boxTop = top - down;
    if (boxTop - h < flow.floor) boxTop = Math.min(top, flow.floor + h);
    flow.y = boxTop;
    // Over the text: the text drawn later on this page goes under it.
    const page = flow.page;
    if (flow.dry || !page || page === NOWHERE) await draw(x + left, w);
    else await drawOnTop(page, () => draw(x + left, w));
    if (flow.frame === frame) flow.y = top;
  }

  /**
   * A block placed by hand where the page shows it: its left edge at its share of the column
   * across, its top its distance below here; over the text, or with the text beside it on its
   * side, or (too wide for that) alone.
   */
  async freeBlock(free: FreePlace, side: "left" | "right" | undefined, w: number, x: number, width: number, needs: number, draw: DrawBlock) {
    const bw = Math.min(w, width);
    const left = Math.max(0, Math.min(free.fx * width, width - bw));
    if (free.over) return this.overBlock(left, free.fy, x, bw, draw);
    if (side && bw < width) return this.floatBlock(side, bw, x, width, needs, draw, { left, down: free.fy });
    const flow = this.flow;
    flow.clearFloat();
    flow.ensure(needs + free.fy);
    flow.y -= free.fy;
    await draw(x + left, bw);
  }
}
