// Paragraph shape: line spacing, space before and after, indent steps and the first line. The
// offered steps are few; stored values are honoured within their ranges and ignored outside.
import type { Editor } from "@tiptap/core";

export const LINE_STEPS = [1, 1.15, 1.5, 2, 2.5, 3];
export const SPACE_STEPS = [0, 6, 12, 18, 24, 36];
export const INDENT_STEP_PT = 36;
export const INDENT_STEPS_MAX = 8;
export type FirstLine = "first" | "hanging";

export interface Shape {
  line?: number;
  before?: number;
  after?: number;
  /** Indent steps, 0 to 8. */
  indent?: number;
  firstLine?: FirstLine;
}

const num = (v: unknown, lo: number, hi: number): number | undefined => (typeof v === "number" && Number.isFinite(v) && v >= lo && v <= hi ? v : undefined);

/** The shape of a block's attributes, each value kept only within its range. */
export function shapeOf(attrs: Record<string, unknown> | undefined): Shape {
  const a = attrs ?? {};
  const s: Shape = {};
  const line = num(a.lineSpacing, 0.8, 4);
  const before = num(a.spaceBefore, 0, 720);
  const after = num(a.spaceAfter, 0, 144);
  const indent = num(a.indent, 0, INDENT_STEPS_MAX);
  if (line !== undefined) s.line = line;
  if (before !== undefined) s.before = before;
  if (after !== undefined) s.after = after;
  if (indent !== undefined && Number.isInteger(indent) && indent > 0) s.indent = indent;
  if (a.firstLine === "first" || a.firstLine === "hanging") s.firstLine = a.firstLine;
  return s;
}

/** The CSS of a shape on the page. */
export function shapeCss(s: Shape): string {
  const out: string[] = [];
  if (s.line !== undefined) out.push(`line-height: ${s.line}`);
  if (s.before !== undefined) out.push(`margin-top: ${s.before}pt`);
  if (s.after !== undefined) out.push(`margin-bottom: ${s.after}pt`);
  if (s.indent) out.push(`margin-left: ${s.indent * INDENT_STEP_PT}pt`);
  if (s.firstLine === "first") out.push(`text-indent: ${INDENT_STEP_PT}pt`);
  if (s.firstLine === "hanging") out.push(`text-indent: -${INDENT_STEP_PT}pt`, `padding-left: ${INDENT_STEP_PT}pt`);
  return out.join("; ");
}

export type ShapeChange = Partial<{ lineSpacing: number | null; spaceBefore: number | null; spaceAfter: number | null; indent: number | null; firstLine: FirstLine | null }>;

const SHAPED = ["paragraph", "heading", "chapterTitle"];

/** Sets shape attributes on every paragraph, heading and chapter title the selection touches. */
export function setShape(ed: Editor, change: ShapeChange): boolean {
  const { from, to } = ed.state.selection;
  const tr = ed.state.tr;
  let changed = false;
  ed.state.doc.nodesBetween(from, to, (node, pos) => {
    if (!SHAPED.includes(node.type.name) || !("lineSpacing" in node.attrs)) return true;
    tr.setNodeMarkup(pos, undefined, { ...node.attrs, ...change });
    changed = true;
    return false;
  });
  if (changed) ed.view.dispatch(tr);
  ed.commands.focus();
  return changed;
}

/** The shape at the cursor's block. */
export function shapeAt(ed: Editor): Shape {
  const $from = ed.state.selection.$from;
  for (let d = $from.depth; d > 0; d--) {
    const n = $from.node(d);
    if (SHAPED.includes(n.type.name)) return shapeOf(n.attrs);
  }
  return {};
}

const inList = (ed: Editor) => {
  const $from = ed.state.selection.$from;
  for (let d = $from.depth; d > 0; d--) if ($from.node(d).type.name === "listItem") return true;
  return false;
};

/** The shaped blocks the selection touches, outside lists, with their new indent step. */
function indentTargets(ed: Editor, delta: 1 | -1): { pos: number; attrs: Record<string, unknown>; step: number }[] {
  if (inList(ed)) return [];
  const { from, to } = ed.state.selection;
  const out: { pos: number; attrs: Record<string, unknown>; step: number }[] = [];
  ed.state.doc.nodesBetween(from, to, (node, pos) => {
    if (node.type.name === "listItem") return false;
    if (!SHAPED.includes(node.type.name) || !("indent" in node.attrs) || !("lineSpacing" in node.attrs)) return true;
    const now = shapeOf(node.attrs).indent ?? 0;
    const step = Math.min(INDENT_STEPS_MAX, Math.max(0, now + delta));
    if (step !== now) out.push({ pos, attrs: node.attrs, step });
    return false;
  });
  return out;
}

/** Whether Indent (1) or Outdent (-1) would move a block outside a list by a step. */
export const canStepIndent = (ed: Editor, delta: 1 | -1): boolean => indentTargets(ed, delta).length > 0;

/** Moves the blocks the selection touches by one 36-point step (0 to 8; no step is stored as none). */
export function stepIndent(ed: Editor, delta: 1 | -1): boolean {
  const targets = indentTargets(ed, delta);
  if (!targets.length) return false;
  const tr = ed.state.tr;
  for (const t of targets) tr.setNodeMarkup(t.pos, undefined, { ...t.attrs, indent: t.step || null });
  ed.view.dispatch(tr);
  ed.commands.focus();
  return true;
}
