// Tables: the four styles, striped rows, header rows, cell colours and decimal-aligned cells.
import type { Editor } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";

export type TableStyle = "standard" | "grid" | "minimal" | "shaded";

export const TABLE_STYLES: { id: TableStyle; label: string; hint: string }[] = [
  { id: "standard", label: "Standard", hint: "The usual lines" },
  { id: "grid", label: "Grid", hint: "A line around every cell" },
  { id: "minimal", label: "Minimal", hint: "A line under the header row and at the foot only" },
  { id: "shaded", label: "Shaded header", hint: "The header row on a blue-grey band" },
];

export const tableStyleOf = (v: unknown): TableStyle => (v === "grid" || v === "minimal" || v === "shaded" ? v : "standard");

export const CELL_COLOURS = ["#dbe5f1", "#f1f3f6", "#fff6df", "#edf8f1", "#fdeeee", "#f3effb"];

/**
 * A cell colour as typed or pasted: "#" with six or three hexadecimal digits, or an rgb colour;
 * stored as six lower-case digits. Null when it is none of these.
 */
export function normaliseCellColour(v: unknown): string | null {
  if (typeof v !== "string") return null;
  const t = v.trim().toLowerCase();
  if (/^#[0-9a-f]{6}$/.test(t)) return t;
  if (/^#[0-9a-f]{3}$/.test(t)) return "#" + [...t.slice(1)].map((c) => c + c).join("");
  const m = /^rgba?\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*(?:,\s*[\d.]+\s*)?\)$/.exec(t);
  if (m) {
    const parts = m.slice(1, 4).map(Number);
    if (parts.every((p) => p <= 255)) return "#" + parts.map((p) => p.toString(16).padStart(2, "0")).join("");
  }
  return null;
}

/** A new table of rows × cols, the first row of header cells. */
export function newTable(ed: Editor, rows: number, cols: number, style: TableStyle = "standard"): Record<string, unknown> {
  const cell = (type: string) => ({ type, content: [{ type: "paragraph" }] });
  const content = Array.from({ length: rows }, (_, r) => ({ type: "tableRow", content: Array.from({ length: cols }, () => cell(r === 0 ? "tableHeader" : "tableCell")) }));
  void ed;
  return { type: "table", attrs: { tableStyle: style }, content };
}

/** Sets attributes of the cells the selection touches (every selected cell of a cell selection). */
export function setCellAttrs(ed: Editor, attrs: Record<string, unknown>): boolean {
  const tr = ed.state.tr;
  let changed = false;
  const sel = ed.state.selection as unknown as { forEachCell?: (f: (node: PMNode, pos: number) => void) => void };
  const apply = (node: PMNode, pos: number) => {
    tr.setNodeMarkup(pos, undefined, { ...node.attrs, ...attrs });
    changed = true;
  };
  if (typeof sel.forEachCell === "function") sel.forEachCell(apply);
  else {
    const $from = ed.state.selection.$from;
    for (let d = $from.depth; d > 0; d--) {
      const n = $from.node(d);
      if (n.type.name === "tableCell" || n.type.name === "tableHeader") {
        apply(n, $from.before(d));
        break;
      }
    }
  }
  if (changed) ed.view.dispatch(tr);
  return changed;
}

/** The cell around the cursor. */
export function cellAround(ed: Editor): PMNode | null {
  const $from = ed.state.selection.$from;
  for (let d = $from.depth; d > 0; d--) {
    const n = $from.node(d);
    if (n.type.name === "tableCell" || n.type.name === "tableHeader") return n;
  }
  return null;
}

/** Header rows are the leading rows made only of header cells. */
export function headerRowCount(table: PMNode): number {
  let n = 0;
  for (let i = 0; i < table.childCount; i++) {
    const row = table.child(i);
    let all = row.childCount > 0;
    row.forEach((c) => {
      if (c.type.name !== "tableHeader") all = false;
    });
    if (!all) break;
    n++;
  }
  return n;
}

/**
 * Decimal-point padding measure of a cell's text: the width of what follows the decimal mark (a
 * point and digits, or a comma and one or two digits, at the end apart from trailing non-digits;
 * without either, what follows the last digit), in ems.
 */
export function decimalTail(text: string): number {
  const t = text.trim();
  const m = /\.\d+\D*$/.exec(t) ?? /,\d{1,2}\D*$/.exec(t) ?? /(?<=\d)\D*$/.exec(t);
  const tail = m ? m[0] : "";
  let w = 0;
  for (const ch of tail) {
    if (/[0-9+\-−$€£¥]/.test(ch)) w += 0.5;
    else if (/[.,' ]/.test(ch)) w += 0.25;
    else if (ch === "%") w += 0.83;
    else if (ch === "(" || ch === ")") w += 0.33;
    else w += 0.5;
  }
  return w;
}

/**
 * The column each cell starts in: a cell takes the first column of its row not yet held by a cell
 * spanning down from a row above, and holds as many columns as it spans.
 */
export function cellColumns<C>(rows: C[][], colspan: (c: C) => number, rowspan: (c: C) => number = () => 1): Map<C, number> {
  const out = new Map<C, number>();
  // Per column, the first row no longer held by a cell from above.
  const heldUntil: number[] = [];
  rows.forEach((r, ri) => {
    let col = 0;
    for (const c of r) {
      while ((heldUntil[col] ?? 0) > ri) col++;
      out.set(c, col);
      const across = Math.max(1, colspan(c));
      const down = Math.max(1, rowspan(c));
      for (let k = 0; k < across; k++) heldUntil[col + k] = Math.max(heldUntil[col + k] ?? 0, ri + down);
      col += across;
    }
  });
  return out;
}

/**
 * Each decimal cell's padding (ems) so the decimal points of its column line up: the widest tail
 * in the column less its own. Cells are placed in columns as the table lays them out, spans
 * across and down counted.
 */
export function columnPads<C>(rows: C[][], span: (c: C) => number, tail: (c: C) => number | undefined, rowspan?: (c: C) => number): Map<C, number> {
  const at = cellColumns(rows, span, rowspan);
  const column = new Map<C, number>();
  const widest = new Map<number, number>();
  for (const r of rows)
    for (const c of r) {
      const t = tail(c);
      if (t === undefined) continue;
      const col = at.get(c) ?? 0;
      column.set(c, col);
      widest.set(col, Math.max(widest.get(col) ?? 0, t));
    }
  const pads = new Map<C, number>();
  for (const [c, col] of column) pads.set(c, Math.round(((widest.get(col) ?? 0) - tail(c)!) * 100) / 100);
  return pads;
}

/** The padding of every decimal cell of a table node, by the cell's offset inside the table. */
export function tablePads(table: PMNode): Map<number, number> {
  const rows: { offset: number; node: PMNode }[][] = [];
  table.forEach((row, rowOffset) => {
    const cells: { offset: number; node: PMNode }[] = [];
    row.forEach((cell, cellOffset) => cells.push({ offset: rowOffset + 1 + cellOffset, node: cell }));
    rows.push(cells);
  });
  const pads = columnPads(
    rows,
    (c) => Number(c.node.attrs.colspan) || 1,
    (c) => (c.node.attrs.decimal === true ? decimalTail(c.node.textContent) : undefined),
    (c) => Number(c.node.attrs.rowspan) || 1,
  );
  return new Map([...pads].map(([c, pad]) => [c.offset, pad]));
}
