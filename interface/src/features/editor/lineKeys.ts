// Home (with Shift too) moves to the start of the line on screen. The web view's own handling
// misses it on a scaled (zoomed) page, so the editor finds the line start from its own
// coordinates, which follow the scale. End is left to the web view, which gets it right and
// keeps the caret on the line it ends (a position at a soft wrap belongs to both lines).
import { Extension } from "@tiptap/core";
import { TextSelection } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";

/** The position at the start (dir -1) or end (dir 1) of the visual line holding the cursor. */
export function lineEnd(view: EditorView, dir: -1 | 1): number | null {
  const { head } = view.state.selection;
  const $head = view.state.doc.resolve(head);
  if (!$head.parent.isTextblock) return null;
  let here;
  try {
    here = view.coordsAtPos(head, dir === -1 ? 1 : -1);
  } catch {
    return null;
  }
  const half = Math.max(1, (here.bottom - here.top) / 2);
  if (dir === -1) {
    // Hit-test the left edge of the block at the cursor's height: the web view knows exactly
    // where a wrapped line starts (a position at a soft wrap reads as the line above).
    const dom = view.nodeDOM($head.before());
    if (dom instanceof HTMLElement) {
      const box = dom.getBoundingClientRect();
      const hit = view.posAtCoords({ left: box.left + 1, top: (here.top + here.bottom) / 2 });
      if (hit && hit.pos >= $head.start() && hit.pos <= head) return hit.pos;
    }
  }
  const sameLine = (p: number) => {
    try {
      return Math.abs(view.coordsAtPos(p, dir === -1 ? 1 : -1).top - here.top) < half;
    } catch {
      return false;
    }
  };
  // Lines follow positions in order, so a binary search finds the line's first or last position.
  let lo = dir === -1 ? $head.start() : head;
  let hi = dir === -1 ? head : $head.end();
  if (dir === -1) {
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (sameLine(mid)) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  }
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (sameLine(mid)) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

function move(view: EditorView, dir: -1 | 1, extend: boolean): boolean {
  const sel = view.state.selection;
  if (!(sel instanceof TextSelection)) return false;
  const to = lineEnd(view, dir);
  if (to === null) return false;
  const next = TextSelection.create(view.state.doc, extend ? sel.anchor : to, to);
  view.dispatch(view.state.tr.setSelection(next).scrollIntoView());
  return true;
}

export const LineKeys = Extension.create({
  name: "vnLineKeys",
  addKeyboardShortcuts() {
    return {
      Home: () => move(this.editor.view, -1, false),
      "Shift-Home": () => move(this.editor.view, -1, true),
    };
  },
});
