// Runs of columns among a chapter's blocks, as the paged exports lay them out: the blocks
// between a columns start and its end form one run; everything else is set across the page.
import type { Block } from "./blocks";

import { columnGapEm } from "../../document/page/bookColumns";

export { columnGapEm };

export interface BlockRun {
  /** Set in columns: how many, whether the run ends with columns of even height, and a line between them. */
  columns?: { count: number; balance: boolean; rule: boolean };
  blocks: Block[];
}

/**
 * The blocks in runs, in order. A start inside an open run and an end without one are
 * dropped; a run left open ends with the blocks.
 */
export function columnRuns(list: Block[]): BlockRun[] {
  const out: BlockRun[] = [];
  let cur: BlockRun | null = null;
  for (const b of list) {
    if (b.kind === "columnsStart") {
      if (cur?.columns) continue;
      cur = { columns: { count: b.count === 3 ? 3 : 2, balance: b.balance !== false, rule: b.rule === true }, blocks: [] };
      out.push(cur);
    } else if (b.kind === "columnsEnd") {
      if (cur?.columns) cur = null;
    } else {
      if (!cur) {
        cur = { blocks: [] };
        out.push(cur);
      }
      cur.blocks.push(b);
    }
  }
  return out;
}
