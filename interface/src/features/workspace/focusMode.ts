// Focus mode inside the editor: the block holding the cursor stays clear while the
// others dim (a decoration, so the editor's own rendering is never fought), and the
// cursor's line is held at half the height of the writing area.
import { useEffect, useRef, type RefObject } from "react";
import { Plugin, PluginKey } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";
import type { EditorHandle } from "../editor/types";

const key = new PluginKey("vernaco-focus-mode");

function scrollParent(el: HTMLElement | null): HTMLElement | null {
  for (let p = el?.parentElement ?? null; p; p = p.parentElement) {
    const o = getComputedStyle(p).overflowY;
    if ((o === "auto" || o === "scroll") && p.scrollHeight > p.clientHeight) return p;
  }
  return null;
}

export function focusPlugin(): Plugin {
  return new Plugin({
    key,
    props: {
      decorations(state) {
        const $pos = state.selection.$head;
        if ($pos.depth < 1) return DecorationSet.empty;
        const start = $pos.before(1);
        const node = state.doc.nodeAt(start);
        if (!node) return DecorationSet.empty;
        return DecorationSet.create(state.doc, [Decoration.node(start, start + node.nodeSize, { class: "ws-focus-block" })]);
      },
    },
    view() {
      return {
        update(view, prev) {
          if (prev && prev.doc.eq(view.state.doc) && prev.selection.eq(view.state.selection)) return;
          const box = scrollParent(view.dom as HTMLElement);
          if (!box) return;
          try {
            const at = view.coordsAtPos(view.state.selection.head);
            const rect = box.getBoundingClientRect();
            box.scrollTop += at.top - rect.top - box.clientHeight / 2;
          } catch {
            // No layout yet (hidden view): nothing to scroll.
          }
        },
      };
    },
  });
}

/** Adds the focus plugin to the mounted editor while focus mode is on. */
export function useFocusMode(on: boolean, handle: RefObject<EditorHandle | null>) {
  // Going in or out, the caret goes back where it was (the button pressed took it from the page):
  // at once, so the next key typed lands in the text.
  const changed = useRef(false);
  useEffect(() => {
    if (!changed.current) {
      changed.current = true;
      return;
    }
    const editor = handle.current?.editor();
    if (editor && !editor.isDestroyed && !editor.view.hasFocus()) editor.view.focus();
  }, [on, handle]);
  useEffect(() => {
    if (!on) return;
    let editor = handle.current?.editor() ?? null;
    let added = false;
    const attach = () => {
      editor = handle.current?.editor() ?? null;
      if (!editor || editor.isDestroyed || added) return;
      editor.registerPlugin(focusPlugin());
      added = true;
    };
    attach();
    // The editor may mount (or be replaced) while focus mode is on.
    const t = setInterval(() => {
      const now = handle.current?.editor() ?? null;
      if (now !== editor) added = false;
      attach();
    }, 500);
    return () => {
      clearInterval(t);
      if (editor && !editor.isDestroyed && added) editor.unregisterPlugin(key);
    };
  }, [on, handle]);
}
