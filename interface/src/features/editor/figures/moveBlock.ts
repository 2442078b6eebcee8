// Moving a figure by its handle. A free block follows the pointer and keeps where it is let go:
// its left edge as a share of the text width and its distance below the block it then stands
// before. Any other block moves before the block under the pointer.
import { NodeSelection, type EditorState, type Transaction } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";
import { dragTo, readPlacement } from "../../../document/page/placement";

/** On screen one pixel counts 0.75 point. */
const PT_PER_PX = 0.75;

/**
 * The node at `pos` moved to `target` (a position between blocks, in the document before the
 * move) with `attrs` merged in, and picked; null when it cannot stand there.
 */
export function moveNode(state: EditorState, pos: number, target: number, attrs: Record<string, unknown> = {}): Transaction | null {
  const node = state.doc.nodeAt(pos);
  if (!node) return null;
  const moved = node.type.create({ ...node.attrs, ...attrs }, node.content, node.marks);
  const tr = state.tr;
  try {
    if (target === pos || target === pos + node.nodeSize) {
      tr.setNodeMarkup(pos, undefined, moved.attrs);
      tr.setSelection(NodeSelection.create(tr.doc, pos));
      return tr;
    }
    tr.delete(pos, pos + node.nodeSize);
    const at = tr.mapping.map(target);
    const $at = tr.doc.resolve(at);
    if (!$at.parent.canReplaceWith($at.index(), $at.index(), node.type)) return null;
    tr.insert(at, moved);
    tr.setSelection(NodeSelection.create(tr.doc, at));
    return tr;
  } catch {
    return null;
  }
}

/** The place before the block under a document position where a node of this type may stand. */
export function blockBefore(state: EditorState, at: number, typeName: string): number | null {
  const type = state.schema.nodes[typeName];
  if (!type) return null;
  const $p = state.doc.resolve(at);
  for (let d = $p.depth; d >= 1; d--) {
    const parent = $p.node(d - 1);
    const i = $p.index(d - 1);
    if (parent.canReplaceWith(i, i, type)) return $p.before(d);
  }
  return $p.parent.canReplaceWith($p.index(), $p.index(), type) ? at : null;
}

/** The box text lies in, inside an element's padding. */
function textBox(el: HTMLElement): { left: number; width: number } {
  const r = el.getBoundingClientRect();
  const cs = getComputedStyle(el);
  const pl = parseFloat(cs.paddingLeft) || 0;
  const pr = parseFloat(cs.paddingRight) || 0;
  return { left: r.left + pl, width: Math.max(1, r.width - pl - pr) };
}

/** Starts a drag from the handle's pointer press; the move happens when the pointer is let go. */
export function startMove(view: EditorView, getPos: () => number | undefined, dom: HTMLElement, down: PointerEvent): void {
  down.preventDefault();
  down.stopPropagation();
  const start = dom.getBoundingClientRect();
  const sx = down.clientX;
  const sy = down.clientY;
  dom.classList.add("moving");
  // The block lets the pointer through, so what lies under it can be found.
  dom.style.pointerEvents = "none";
  const follow = (e: PointerEvent) => {
    dom.style.translate = `${e.clientX - sx}px ${e.clientY - sy}px`;
  };
  const end = (e: PointerEvent, drop: boolean) => {
    window.removeEventListener("pointermove", follow);
    window.removeEventListener("pointerup", up);
    window.removeEventListener("pointercancel", cancel);
    const found = drop && !view.isDestroyed ? view.posAtCoords({ left: e.clientX, top: e.clientY }) : null;
    const dx = e.clientX - sx;
    const dy = e.clientY - sy;
    dom.style.translate = "";
    dom.style.pointerEvents = "";
    dom.classList.remove("moving");
    const pos = getPos();
    if (!found || pos === undefined || view.isDestroyed || (Math.abs(dx) < 3 && Math.abs(dy) < 3)) return;
    const node = view.state.doc.nodeAt(pos);
    if (!node) return;
    const target = blockBefore(view.state, found.pos, node.type.name);
    if (target === null) return;
    const place = readPlacement(node.attrs);
    let attrs: Record<string, unknown> = {};
    if (place.free) {
      const box = dom.parentElement ? textBox(dom.parentElement) : { left: 0, width: 1 };
      const fx = (start.left + dx - box.left) / box.width;
      const next = target === pos ? view.nodeDOM(pos + node.nodeSize) : view.nodeDOM(target);
      const nextTop = next instanceof HTMLElement ? next.getBoundingClientRect().top : start.top;
      attrs = dragTo(place, fx, (start.top + dy - nextTop) * PT_PER_PX);
    }
    const tr = moveNode(view.state, pos, target, attrs);
    if (tr) view.dispatch(tr);
  };
  const up = (e: PointerEvent) => end(e, true);
  const cancel = (e: PointerEvent) => end(e, false);
  window.addEventListener("pointermove", follow);
  window.addEventListener("pointerup", up);
  window.addEventListener("pointercancel", cancel);
}
