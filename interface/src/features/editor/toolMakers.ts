// The editor's tools made alike (marks, alignment, columns, the set-apart wraps) and the helpers
// at the cursor they and the tool table share.
import type { Editor } from "@tiptap/core";
import { NodeRange, type Node as PMNode } from "@tiptap/pm/model";
import { findWrapping } from "@tiptap/pm/transform";
import type { SchemaKind } from "../../document/schema";
import type { Tool, ToolContext } from "./toolTypes";
import { restyleMessages, toMessages, type OrdinaryResult } from "./setApartEdit";
import { alignBlocks } from "./page/pageExtension";
import { notify } from "../../stores/notices";

/** Messages given the look of a letter or set-apart lines, their senders' names kept in the words. */
function restyledMessages(ed: Editor, kind: string): boolean {
  const r = restyleMessages(ed, kind);
  if (!r) return false;
  ed.commands.focus();
  if (r.dropped) offerUndo(ed, r, "Pictures taken out", "Only messages can hold pictures.");
  return true;
}

/** The undo notice of a change that had to drop something, while the text is as it left it. */
export function offerUndo(ed: Editor, r: OrdinaryResult, title: string, body: string): void {
  notify.undo(title, body, () => {
    if (!ed.isDestroyed && ed.state.doc === r.doc) ed.commands.undo();
    else notify.error("Couldn't undo", "The text has changed since.");
  });
}

export const chain = (ctx: ToolContext) => ctx.editor!.chain().focus();

/** The block the cursor is in, from the innermost outwards, by type name. */
export function ancestorOf(ctx: ToolContext, names: string[]): { name: string; attrs: Record<string, unknown> } | null {
  const ed = ctx.editor;
  if (!ed) return null;
  const $from = ed.state.selection.$from;
  for (let d = $from.depth; d > 0; d--) {
    const n = $from.node(d);
    if (names.includes(n.type.name)) return { name: n.type.name, attrs: n.attrs };
  }
  return null;
}

export const inCodeOrTitle = (ctx: ToolContext) => !!ancestorOf(ctx, ["codeBlock", "chapterTitle", "calloutTitle"]);

export const markTool = (id: string, label: string, mark: string, icon: string, shortcut?: string, only?: SchemaKind): Tool => ({
  id,
  label,
  tab: "text",
  icon,
  shortcut,
  only,
  edits: true,
  can: (ctx) => !!ctx.editor?.schema.marks[mark] && ctx.editor.can().toggleMark(mark),
  active: (ctx) => !!ctx.editor?.isActive(mark),
  run: (ctx) => void chain(ctx).toggleMark(mark).run(),
});

export const alignTool = (id: string, label: string, value: string | null, icon: string, only?: SchemaKind): Tool => ({
  id,
  label,
  tab: "home",
  icon,
  only,
  edits: true,
  active: (ctx) => {
    const a = ancestorOf(ctx, ["paragraph", "heading", "chapterTitle"]);
    return !!a && (a.attrs.textAlign ?? null) === value;
  },
  run: (ctx) => {
    alignBlocks(ctx.editor!, (value as "center" | "right" | "justify" | null) ?? "left");
    ctx.editor!.commands.focus();
  },
});

/** The document's top-level blocks the selection touches, with where they start and end. */
function topBlocks(ed: Editor): { from: number; to: number; blocks: PMNode[] } | null {
  const { $from, $to } = ed.state.selection;
  const from = $from.depth >= 1 ? $from.before(1) : $from.pos;
  const to = $to.depth >= 1 ? $to.after(1) : $to.pos;
  if (from >= to) return null;
  const blocks: PMNode[] = [];
  ed.state.doc.forEach((node, offset) => {
    if (offset < to && offset + node.nodeSize > from) blocks.push(node);
  });
  return blocks.length ? { from, to, blocks } : null;
}

// Columns sit at the top level only, never nested, and never across a scene break or the
// chapter's title: in a chapter each scene's blocks must stay its own.
const NOT_IN_COLUMNS = new Set(["chapterTitle", "sceneBreak", "columns"]);

export function columnsAround(ctx: ToolContext): { pos: number; node: PMNode } | null {
  const ed = ctx.editor;
  if (!ed) return null;
  const $from = ed.state.selection.$from;
  for (let d = $from.depth; d > 0; d--) if ($from.node(d).type.name === "columns") return { pos: $from.before(d), node: $from.node(d) };
  return null;
}

/** How the selected top-level blocks go into columns, or null when they cannot. */
function columnsWrapping(ed: Editor, count: number) {
  const r = topBlocks(ed);
  if (!r || r.blocks.some((b) => NOT_IN_COLUMNS.has(b.type.name))) return null;
  const { doc } = ed.state;
  const range = new NodeRange(doc.resolve(r.from), doc.resolve(r.to), 0);
  const wrapping = findWrapping(range, ed.schema.nodes.columns, { count });
  return wrapping ? { range, wrapping } : null;
}

export const columnsTool = (id: string, label: string, count: 2 | 3, icon: string): Tool => ({
  id,
  label,
  tab: "home",
  icon,
  only: "nonfiction",
  edits: true,
  keywords: ["columns", "layout"],
  can: (ctx) => {
    const ed = ctx.editor;
    if (!ed?.schema.nodes.columns) return false;
    const around = columnsAround(ctx);
    if (around) return around.node.attrs.count !== count;
    return columnsWrapping(ed, count) !== null;
  },
  active: (ctx) => columnsAround(ctx)?.node.attrs.count === count,
  run: (ctx) => {
    const ed = ctx.editor!;
    const around = columnsAround(ctx);
    if (around) {
      ed.view.dispatch(ed.state.tr.setNodeMarkup(around.pos, undefined, { ...around.node.attrs, count }));
      return;
    }
    const w = columnsWrapping(ed, count);
    if (!w) return;
    ed.view.dispatch(ed.state.tr.wrap(w.range, w.wrapping));
    ed.commands.focus();
  },
});

export interface WrapKind {
  node: "passage" | "verse";
  kind: string;
}

/** Wraps the selected paragraphs in a letter, messages, set-apart lines, poem or song. */
export function wrapTool(id: string, label: string, w: WrapKind, icon: string, hint?: string): Tool {
  return {
    id,
    label,
    hint,
    tab: "insert",
    icon,
    edits: true,
    can: (ctx) => {
      if (!ctx.editor || inCodeOrTitle(ctx)) return false;
      const at = ancestorOf(ctx, ["passage", "verse"]);
      return !(at && at.name === w.node && at.attrs.kind === w.kind);
    },
    run: (ctx) => {
      const ed = ctx.editor!;
      // Messages take their senders from the lines' names, so they are made rather than wrapped.
      if (w.node === "passage" && w.kind === "texts") {
        toMessages(ed);
        return;
      }
      const at = ancestorOf(ctx, ["passage", "verse"]);
      if (at && at.name === w.node) {
        if (!restyledMessages(ed, w.kind)) chain(ctx).updateAttributes(w.node, { kind: w.kind }).run();
        return;
      }
      const $from = ed.state.selection.$from;
      const top = $from.depth >= 1 ? $from.node(1) : null;
      const sceneId = top && "sceneId" in top.attrs ? top.attrs.sceneId : null;
      const attrs = { kind: w.kind, sceneId };
      let c = chain(ctx);
      if (at) c = c.lift(at.name);
      if (c.wrapIn(w.node, attrs).run()) return;
      // Not wrappable here (a heading, a list): put an empty one after the block to fill in.
      const end = top ? $from.after(1) : ed.state.doc.content.size;
      chain(ctx)
        .insertContentAt(end, { type: w.node, attrs, content: [{ type: "paragraph" }] })
        .setTextSelection(end + 2)
        .run();
    },
  };
}
