// Tracked changes: the editing rules of suggesting mode as transactions on an editor state, the
// list of suggestions in a document, and accepting or rejecting them.
import { Fragment, type Mark, type MarkType, type Node as PMNode, type Slice } from "@tiptap/pm/model";
import { TextSelection, type EditorState, type Transaction } from "@tiptap/pm/state";
import { newUuid } from "../shared/ids";

/** Who proposes a change in suggesting mode. */
export interface Suggester {
  id: string;
  name: string;
}

/** Set on transactions that already follow the rules (typed, deleted, accepted): nothing more is marked. */
export const TRACKED_META = "vnTracked";

const insType = (s: { schema: EditorState["schema"] }) => s.schema.marks.suggestionInsert;
const delType = (s: { schema: EditorState["schema"] }) => s.schema.marks.suggestionDelete;

export function newSuggestionMark(type: MarkType, who: Suggester, now: Date = new Date()): Mark {
  return type.create({ suggestionId: newUuid(), revaroId: who.id, revaroName: who.name, createdAt: now.toISOString() });
}

const ownMark = (node: PMNode | null | undefined, type: MarkType | undefined, who: Suggester) =>
  node?.isText && type ? node.marks.find((m) => m.type === type && m.attrs.revaroId === who.id) : undefined;

/**
 * Marks from..to deleted: the author's own proposed insertions go outright, text already marked
 * deleted stays as it is, any other text gets the deletion mark (a new one unless `mark` is given).
 */
export function markDeleted(tr: Transaction, from: number, to: number, who: Suggester, mark?: Mark): Transaction {
  const ins = insType(tr.doc.type);
  const del = delType(tr.doc.type);
  const m = mark ?? newSuggestionMark(del, who);
  const own: [number, number][] = [];
  tr.doc.nodesBetween(from, to, (node, pos) => {
    if (!node.isText) return true;
    const s = Math.max(from, pos);
    const e = Math.min(to, pos + node.nodeSize);
    if (ownMark(node, ins, who)) own.push([s, e]);
    else if (!node.marks.some((x) => x.type === del)) tr.addMark(s, e, m);
    return false;
  });
  for (const [s, e] of own.reverse()) tr.delete(tr.mapping.map(s), tr.mapping.map(e));
  return tr;
}

/** Typing: a selection is marked deleted first, the text goes in after it as a proposed insertion. */
export function typeSuggested(state: EditorState, from: number, to: number, text: string, who: Suggester, now: Date = new Date()): Transaction {
  const schema = state.schema;
  const tr = state.tr;
  if (to > from) markDeleted(tr, from, to, who, newSuggestionMark(delType(state), who, now));
  const at = tr.mapping.map(to);
  // Right after one's own insertion the run goes on as the same suggestion.
  const run = to === from ? ownMark(state.doc.resolve(from).nodeBefore, insType(state), who) : undefined;
  const keep = (state.storedMarks ?? state.doc.resolve(from).marks()).filter(
    (m) => m.type !== schema.marks.suggestionDelete && m.type !== schema.marks.suggestionInsert && m.type !== schema.marks.note,
  );
  tr.insert(at, schema.text(text, [...keep, run ?? newSuggestionMark(insType(state), who, now)]));
  tr.setSelection(TextSelection.create(tr.doc, at + text.length));
  return tr.setMeta(TRACKED_META, true).scrollIntoView();
}

const isDeleted = (n: PMNode | null | undefined, del: MarkType) => !!n?.isText && n.marks.some((m) => m.type === del);

/**
 * Backspace (forward false) or Delete with the cursor at `pos`: skips text already marked deleted,
 * then marks one character (or, with `word`, one word) deleted. Null: the key acts as usual.
 */
export function deleteSuggested(state: EditorState, forward: boolean, word: boolean, who: Suggester, now: Date = new Date()): Transaction | null {
  const sel = state.selection;
  const del = delType(state);
  if (!sel.empty) {
    const tr = markDeleted(state.tr, sel.from, sel.to, who, newSuggestionMark(del, who, now));
    const cursor = forward ? tr.mapping.map(sel.to) : tr.mapping.map(sel.from, -1);
    return tr.setSelection(TextSelection.create(tr.doc, cursor)).setMeta(TRACKED_META, true).scrollIntoView();
  }
  const start = sel.$from.start();
  const end = sel.$from.end();
  let pos = sel.from;
  // Already deleted text in that direction is stepped over.
  for (;;) {
    const $p = state.doc.resolve(pos);
    const n = forward ? $p.nodeAfter : $p.nodeBefore;
    if (!isDeleted(n, del)) break;
    pos += forward ? n!.nodeSize : -n!.nodeSize;
  }
  const skipped = pos !== sel.from;
  const moveOnly = () => (skipped ? state.tr.setSelection(TextSelection.create(state.doc, pos)).scrollIntoView() : null);
  const $p = state.doc.resolve(pos);
  const next = forward ? $p.nodeAfter : $p.nodeBefore;
  if ((forward ? pos >= end : pos <= start) || !next?.isText) return moveOnly();
  const block = state.doc.textBetween(start, end, undefined, "\ufffc");
  const offset = pos - start;
  let len: number;
  if (word) {
    const m = forward ? /^(\s+|\S+\s*)/u.exec(block.slice(offset)) : /\S*\s*$/u.exec(block.slice(0, offset));
    len = m ? m[0].length : 1;
  } else {
    const text = next.text ?? "";
    const c = forward ? text.charCodeAt(0) : text.charCodeAt(text.length - 1);
    const pair = forward ? c >= 0xd800 && c <= 0xdbff && text.length > 1 : c >= 0xdc00 && c <= 0xdfff && text.length > 1;
    len = pair ? 2 : 1;
  }
  len = Math.max(1, len);
  const from = forward ? pos : pos - len;
  const to = forward ? pos + len : pos;
  // Right next to one's own deletion the deletion grows.
  const $from = state.doc.resolve(from);
  const $to = state.doc.resolve(to);
  const join = ownMark(forward ? $from.nodeBefore : $to.nodeAfter, del, who) ?? ownMark(forward ? $to.nodeAfter : $from.nodeBefore, del, who);
  const tr = markDeleted(state.tr, from, to, who, join ?? newSuggestionMark(del, who, now));
  const cursor = forward ? tr.mapping.map(to) : tr.mapping.map(from, -1);
  return tr.setSelection(TextSelection.create(tr.doc, cursor)).setMeta(TRACKED_META, true).scrollIntoView();
}

/** Pasting: the selection is marked deleted, the content goes in after it (marked by `markInserted`). */
export function pasteSuggested(state: EditorState, slice: Slice, who: Suggester, now: Date = new Date()): Transaction {
  const { from, to } = state.selection;
  const tr = state.tr;
  if (to > from) markDeleted(tr, from, to, who, newSuggestionMark(delType(state), who, now));
  const at = tr.mapping.map(to);
  const size = tr.doc.content.size;
  tr.replace(at, at, slice);
  const endAt = Math.min(tr.doc.content.size, at + (tr.doc.content.size - size));
  tr.setSelection(TextSelection.near(tr.doc.resolve(endAt), -1));
  return tr.scrollIntoView();
}

/** Cut: the selection's plain text (blocks apart by a blank line) and the transaction marking it deleted. */
export function cutSuggested(state: EditorState, who: Suggester, now: Date = new Date()): { text: string; tr: Transaction } | null {
  const { from, to } = state.selection;
  if (from === to) return null;
  const text = state.doc.textBetween(from, to, "\n\n", "");
  const tr = markDeleted(state.tr, from, to, who, newSuggestionMark(delType(state), who, now));
  tr.setSelection(TextSelection.create(tr.doc, tr.mapping.map(to)));
  return { text, tr: tr.setMeta(TRACKED_META, true) };
}

/**
 * A change made some other way (paste, drop, a command such as a spelling or thesaurus choice)
 * follows the rules afterwards: text it removed comes back proposed for deletion (one's own
 * proposed insertions stay gone), and its new text becomes one new insertion, dropping suggestion
 * marks it brought along. Null when nothing needs doing.
 */
export function markInserted(trs: readonly Transaction[], state: EditorState, who: Suggester, now: Date = new Date()): Transaction | null {
  const ins = insType(state);
  const del = delType(state);
  if (!ins || !del) return null;
  const ranges: [number, number][] = [];
  const removed: { pos: number; nodes: PMNode[] }[] = [];
  for (const t of trs) {
    if (!t.docChanged) continue;
    // What was collected follows every later change.
    for (const r of ranges) {
      r[0] = t.mapping.map(r[0], 1);
      r[1] = t.mapping.map(r[1], -1);
    }
    for (const r of removed) r.pos = t.mapping.map(r.pos, -1);
    if (t.getMeta(TRACKED_META)) continue;
    t.mapping.maps.forEach((map, i) => {
      const rest = t.mapping.slice(i + 1);
      const before = t.docs[i];
      map.forEach((os, oe, ns, ne) => {
        if (ne > ns) ranges.push([rest.map(ns, 1), rest.map(ne, -1)]);
        if (oe <= os || !before) return;
        // Only words taken out of one text block come back; joined or split blocks stay as they are.
        const $a = before.resolve(os);
        const $b = before.resolve(oe);
        if ($a.parent !== $b.parent || !$a.parent.inlineContent) return;
        const nodes: PMNode[] = [];
        $a.parent.content.cut($a.parentOffset, $b.parentOffset).forEach((n) => {
          if (n.isText && !ownMark(n, ins, who)) nodes.push(n);
        });
        if (nodes.length) removed.push({ pos: rest.map(ns, -1), nodes });
      });
    });
  }
  if (!ranges.length && !removed.length) return null;
  const tr = state.tr;
  if (removed.length) {
    const mark = newSuggestionMark(del, who, now);
    for (const r of [...removed].sort((x, y) => y.pos - x.pos)) {
      tr.insert(r.pos, Fragment.fromArray(r.nodes.map((n) => (n.marks.some((m) => m.type === del) ? n : n.mark(mark.addToSet(n.marks))))));
    }
    for (const r of ranges) {
      r[0] = tr.mapping.map(r[0], 1);
      r[1] = tr.mapping.map(r[1], -1);
    }
  }
  let mark: Mark | null = null;
  for (const [from, to] of ranges) {
    if (to <= from) continue;
    tr.doc.nodesBetween(from, to, (node, pos) => {
      if (!node.isText) return true;
      const s = Math.max(from, pos);
      const e = Math.min(to, pos + node.nodeSize);
      if (e <= s) return false;
      mark ??= newSuggestionMark(ins, who, now);
      tr.removeMark(s, e, del);
      tr.addMark(s, e, mark);
      return false;
    });
  }
  return tr.docChanged ? tr.setMeta(TRACKED_META, true) : null;
}

/**
 * A displayed formula proposed in place of an equation's own: a block carries no marks, so the
 * proposal and its author live in the node's `suggested` attribute.
 */
export interface FormulaSuggestion {
  tex: string;
  suggestionId: string;
  revaroId: string;
  revaroName: string;
  createdAt: string;
}

export function newFormulaSuggestion(tex: string, who: Suggester, now: Date = new Date()): FormulaSuggestion {
  return { tex, suggestionId: newUuid(), revaroId: who.id, revaroName: who.name, createdAt: now.toISOString() };
}

/** The formula proposed in place of this equation's, or null. */
export function formulaSuggestion(node: PMNode): FormulaSuggestion | null {
  const s: unknown = node.type.name === "equation" ? node.attrs.suggested : null;
  if (!s || typeof s !== "object") return null;
  const r = s as Record<string, unknown>;
  if (typeof r.tex !== "string" || typeof r.suggestionId !== "string" || !r.suggestionId) return null;
  const text = (v: unknown) => (typeof v === "string" ? v : "");
  return { tex: r.tex, suggestionId: r.suggestionId, revaroId: text(r.revaroId), revaroName: text(r.revaroName), createdAt: text(r.createdAt) };
}

export interface SuggestionPiece {
  from: number;
  to: number;
  kind: "insert" | "delete";
  mark: Mark;
}

export interface SuggestionView {
  id: string;
  revaroId: string;
  revaroName: string;
  createdAt: string;
  inserted: string;
  deleted: string;
  from: number;
  to: number;
  pieces: SuggestionPiece[];
  /** A whole block's (a displayed formula's): `from`..`to` is the block, there are no pieces. */
  block?: boolean;
}

/** Every suggestion of the document, by position. */
export function suggestionsOf(doc: PMNode): SuggestionView[] {
  const byId = new Map<string, SuggestionView>();
  const schema = doc.type.schema;
  const ins = schema.marks.suggestionInsert;
  const del = schema.marks.suggestionDelete;
  doc.descendants((node, pos) => {
    const f = formulaSuggestion(node);
    if (f) {
      const tex = String(node.attrs.tex ?? "");
      byId.set(f.suggestionId, { id: f.suggestionId, revaroId: f.revaroId, revaroName: f.revaroName, createdAt: f.createdAt, inserted: f.tex, deleted: tex, from: pos, to: pos + node.nodeSize, pieces: [], block: true });
      return false;
    }
    if (!node.isInline) return true;
    for (const mark of node.marks) {
      const kind = mark.type === ins ? "insert" : mark.type === del ? "delete" : null;
      if (!kind) continue;
      const id = String(mark.attrs.suggestionId ?? "");
      let v = byId.get(id);
      if (!v) {
        v = {
          id,
          revaroId: String(mark.attrs.revaroId ?? ""),
          revaroName: String(mark.attrs.revaroName ?? ""),
          createdAt: String(mark.attrs.createdAt ?? ""),
          inserted: "",
          deleted: "",
          from: pos,
          to: pos + node.nodeSize,
          pieces: [],
        };
        byId.set(id, v);
      }
      const last = v.pieces[v.pieces.length - 1];
      if (last && last.kind === kind && last.to === pos) last.to = pos + node.nodeSize;
      else v.pieces.push({ from: pos, to: pos + node.nodeSize, kind, mark });
      // A formula in the line reads as its TeX, as a displayed one does.
      const shown = node.isText ? (node.text ?? "") : node.type.name === "inlineEquation" ? String(node.attrs.tex ?? "") : "";
      if (kind === "insert") v.inserted += shown;
      else v.deleted += shown;
      v.to = pos + node.nodeSize;
    }
    return false;
  });
  return [...byId.values()].sort((a, b) => a.from - b.from);
}

/**
 * Accepts (keeps insertions, drops deleted text) or rejects (drops insertions, keeps deleted text)
 * the chosen suggestions, or all with null; from the end backwards, and not itself tracked. A
 * proposed displayed formula accepted takes the equation's place; rejected, it goes. Each text block holding one of them is rebuilt once, so a thousand suggestions stay quick.
 */
export function resolveSuggestions(state: EditorState, ids: readonly string[] | null, accept: boolean): Transaction {
  const ins = insType(state);
  const del = delType(state);
  const idSet = ids ? new Set(ids) : null;
  const isWanted = (m: Mark) => (m.type === ins || m.type === del) && (!idSet || idSet.has(String(m.attrs.suggestionId)));
  const blocks: { pos: number; node: PMNode }[] = [];
  const formulas: { pos: number; tex: string }[] = [];
  state.doc.descendants((node, pos) => {
    const f = formulaSuggestion(node);
    if (f && (!idSet || idSet.has(f.suggestionId))) formulas.push({ pos, tex: f.tex });
    if (!node.inlineContent) return true;
    let hit = false;
    node.forEach((c) => {
      if (!hit && c.isInline && c.marks.some(isWanted)) hit = true;
    });
    if (hit) blocks.push({ pos, node });
    return false;
  });
  const tr = state.tr;
  // Attribute steps move nothing, so the text blocks' places below still hold.
  for (const { pos, tex } of formulas) {
    if (accept) tr.setNodeAttribute(pos, "tex", tex);
    tr.setNodeAttribute(pos, "suggested", null);
  }
  const cursor = state.selection.from;
  let cursorAt: { block: number; offset: number } | null = null;
  for (let b = blocks.length - 1; b >= 0; b--) {
    const { pos, node } = blocks[b];
    const start = pos + 1;
    const inBlock = cursor >= start && cursor <= start + node.content.size;
    let removedBefore = 0;
    const out: PMNode[] = [];
    let at = start;
    node.forEach((c) => {
      const end = at + c.nodeSize;
      if (!c.isInline || !c.marks.some(isWanted)) out.push(c);
      else {
        const drop = c.marks.some((m) => isWanted(m) && m.type === (accept ? del : ins));
        if (drop) {
          if (inBlock && at < cursor) removedBefore += Math.min(end, cursor) - at;
        } else out.push(c.mark(c.marks.filter((m) => !(isWanted(m) && m.type === (accept ? ins : del)))));
      }
      at = end;
    });
    // A block whose every piece goes (a paragraph proposed for deletion whole, or one proposed
    // whole and rejected) goes with them, where its parent can do without it.
    const $block = tr.doc.resolve(pos);
    if (!out.length && node.childCount > 0 && $block.parent.canReplace($block.index(), $block.index() + 1)) {
      tr.delete(pos, pos + node.nodeSize);
      if (inBlock) cursorAt = { block: pos, offset: 0 };
      continue;
    }
    tr.replaceWith(start, start + node.content.size, Fragment.fromArray(out));
    if (inBlock) cursorAt = { block: start, offset: cursor - start - removedBefore };
  }
  if (cursorAt) {
    // The cursor keeps its place among the words that stay.
    const p = tr.mapping.map(cursorAt.block, -1) + cursorAt.offset;
    tr.setSelection(TextSelection.near(tr.doc.resolve(Math.min(Math.max(0, p), tr.doc.content.size))));
  }
  return tr.setMeta(TRACKED_META, true);
}
