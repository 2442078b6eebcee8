// The book's styles and a block's own shape as exports apply them: one merge for every writer.
import { shapeOf, INDENT_STEP_PT } from "./shape";
import type { BookStyle } from "./styles";

/** A block's shape in points, the block's own values over its style's. */
export interface BlockShape {
  line?: number;
  before?: number;
  after?: number;
  indentPt?: number;
  firstLine?: "first" | "hanging";
}

export function blockShape(attrs: Record<string, unknown> | undefined, style: BookStyle | undefined): BlockShape | undefined {
  const own = shapeOf(attrs);
  const s: BlockShape = {};
  const line = own.line ?? style?.line;
  const before = own.before ?? style?.before;
  const after = own.after ?? style?.after;
  if (line !== undefined) s.line = line;
  if (before !== undefined) s.before = before;
  if (after !== undefined) s.after = after;
  if (own.indent) s.indentPt = own.indent * INDENT_STEP_PT;
  if (own.firstLine) s.firstLine = own.firstLine;
  return Object.keys(s).length ? s : undefined;
}

/** What a style gives every run of its block (a run's own marks win). */
export function styleRunBase(style: BookStyle | undefined, grey: (c: string) => string = (c) => c): { font?: string; size?: number; bold?: boolean; italic?: boolean; color?: string } {
  if (!style) return {};
  const base: { font?: string; size?: number; bold?: boolean; italic?: boolean; color?: string } = {};
  if (style.font) base.font = style.font;
  if (style.size !== undefined) base.size = style.size;
  if (style.bold !== undefined) base.bold = style.bold;
  if (style.italic !== undefined) base.italic = style.italic;
  if (style.color) base.color = grey(style.color);
  return base;
}

/** CSS of a block shape for web pages and EPUB pages. */
export function blockShapeCss(s: BlockShape | undefined): string[] {
  if (!s) return [];
  const out: string[] = [];
  if (s.line !== undefined) out.push(`line-height:${s.line}`);
  if (s.before !== undefined) out.push(`margin-top:${s.before}pt`);
  if (s.after !== undefined) out.push(`margin-bottom:${s.after}pt`);
  if (s.indentPt) out.push(`margin-left:${s.indentPt}pt`);
  if (s.firstLine === "first") out.push(`text-indent:${INDENT_STEP_PT}pt`);
  if (s.firstLine === "hanging") out.push(`text-indent:-${INDENT_STEP_PT}pt`, `padding-left:${INDENT_STEP_PT}pt`);
  return out;
}
