// Which rows of the manuscript tree are drawn: those in view and a margin round them, plus the
// few that must exist wherever they are (the keyboard's item, the one being renamed or dragged).
// The rest are stood in for by gaps of their height, so a long book costs what its window shows.

export interface TreeRows {
  /** Every row's id in reading order: `c:<chapter>` followed by its `s:<scene>` rows. */
  ids: string[];
  index: Map<string, number>;
  /** The row of each chapter. */
  chapterRows: number[];
  /** Scenes per chapter. */
  sceneCounts: number[];
}

export interface RowSizes {
  chapter: number;
  scene: number;
}

/** One chapter drawn: the gap above it and its scene rows, with gaps for those not drawn. */
export interface ChapterPlan {
  chapter: number;
  before: number;
  scenes: ({ gap: number } | { scene: number })[];
}

export interface TreePlan {
  chapters: ChapterPlan[];
  after: number;
}

export function treeRows(chapters: readonly { id: string; scenes: readonly { id: string }[] }[]): TreeRows {
  const ids: string[] = [];
  const chapterRows: number[] = [];
  const sceneCounts: number[] = [];
  for (const c of chapters) {
    chapterRows.push(ids.length);
    sceneCounts.push(c.scenes.length);
    ids.push(`c:${c.id}`);
    for (const s of c.scenes) ids.push(`s:${s.id}`);
  }
  return { ids, index: new Map(ids.map((id, i) => [id, i])), chapterRows, sceneCounts };
}

/** The chapter a row belongs to (the last chapter row at or above it). */
export function chapterOfRow(rows: TreeRows, row: number): number {
  let lo = 0;
  let hi = rows.chapterRows.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (rows.chapterRows[mid] <= row) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/** The distance from the top of the list to a row's top (`rows.ids.length` gives the list's height). */
export function rowTop(rows: TreeRows, sizes: RowSizes, row: number): number {
  if (row <= 0 || rows.chapterRows.length === 0) return 0;
  const chaptersAbove = row >= rows.ids.length ? rows.chapterRows.length : chapterOfRow(rows, row - 1) + 1;
  return chaptersAbove * sizes.chapter + (row - chaptersAbove) * sizes.scene;
}

/** The row at a distance from the top of the list, clamped to the list. */
export function rowAt(rows: TreeRows, sizes: RowSizes, y: number): number {
  let lo = 0;
  let hi = rows.ids.length - 1;
  if (hi < 0) return 0;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (rowTop(rows, sizes, mid) <= y) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/** The chapters and scenes to draw for rows `from`..`to` (inclusive) and the `kept` rows. */
export function treePlan(rows: TreeRows, sizes: RowSizes, from: number, to: number, kept: readonly number[]): TreePlan {
  const total = rows.ids.length;
  const shown = new Set<number>();
  for (let r = Math.max(0, from); r <= Math.min(to, total - 1); r++) shown.add(r);
  for (const r of kept) if (r >= 0 && r < total) shown.add(r);
  const sorted = [...shown].sort((a, b) => a - b);
  const top = (r: number) => rowTop(rows, sizes, r);
  const chapters: ChapterPlan[] = [];
  let bottom = 0;
  let i = 0;
  while (i < sorted.length) {
    const ci = chapterOfRow(rows, sorted[i]);
    const first = rows.chapterRows[ci];
    const end = first + 1 + rows.sceneCounts[ci];
    const scenes: ChapterPlan["scenes"] = [];
    let at = top(first + 1);
    for (; i < sorted.length && sorted[i] < end; i++) {
      const r = sorted[i];
      if (r === first) continue;
      const gap = top(r) - at;
      if (gap > 0) scenes.push({ gap });
      scenes.push({ scene: r - first - 1 });
      at = top(r + 1);
    }
    const rest = top(end) - at;
    if (rest > 0) scenes.push({ gap: rest });
    chapters.push({ chapter: ci, before: top(first) - bottom, scenes });
    bottom = top(end);
  }
  return { chapters, after: top(total) - bottom };
}
