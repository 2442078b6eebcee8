// Boxes and tables on the writing page at the width and place the file gives them, by the same
// rules as pictures and every export: their share of the text width, their side, text flowing
// beside them, and a free box at its own left edge and depth with a handle to drag it by.
import { Plugin, PluginKey, type EditorState } from "@tiptap/pm/state";
import type { Node as PMNode } from "@tiptap/pm/model";
import { Decoration, DecorationSet, type EditorView, type NodeView } from "@tiptap/pm/view";
import { flowOf, readPlacement } from "../../../document/page/placement";
import { startMove } from "../figures/moveBlock";
import { textOnly } from "../textOnly";
import { schemaDrawnView } from "./schemaView";

const PLACED = new Set(["callout", "table"]);

/** The page's attributes for a box or table: share, side, flow and the free position. */
export function placedAttrs(node: PMNode): Record<string, string> | null {
  const p = readPlacement(node.attrs);
  const flow = flowOf(p);
  if (flow.share === null && !flow.beside && !p.free && p.align === "left") return null;
  const style = [flow.share !== null ? `--vn-share: ${flow.share}` : "", p.free ? `--vn-fx: ${p.fx}; --vn-fy: ${p.fy}` : ""].filter(Boolean).join("; ");
  return {
    class: "vn-placed",
    "data-place-align": p.align,
    ...(flow.share !== null ? { "data-place-sized": "" } : {}),
    ...(flow.beside ? { "data-place-beside": flow.side } : {}),
    ...(p.free ? { "data-place-free": "" } : {}),
    ...(p.over ? { "data-place-over": "" } : {}),
    ...(style ? { style } : {}),
  };
}

function handle(view: EditorView, getPos: () => number | undefined): HTMLElement {
  const el = document.createElement("span");
  el.className = "vn-place-handle";
  el.contentEditable = "false";
  el.title = "Drag to move it";
  el.textContent = "✥";
  el.dataset.testid = "box-move";
  el.addEventListener("pointerdown", (e) => {
    const at = getPos();
    // The widget stands just inside the box: the box starts one position before it.
    const dom = at === undefined ? null : view.nodeDOM(at - 1);
    if (e.button === 0 && view.editable && dom instanceof HTMLElement) startMove(view, () => {
      const p = getPos();
      return p === undefined ? undefined : p - 1;
    }, dom, e);
  });
  return el;
}

function decorate(doc: PMNode): DecorationSet {
  const out: Decoration[] = [];
  doc.descendants((node, pos) => {
    if (node.isTextblock || node.isAtom) return false;
    if (!PLACED.has(node.type.name)) return true;
    const attrs = placedAttrs(node);
    if (attrs) out.push(Decoration.node(pos, pos + node.nodeSize, attrs));
    if (node.type.name === "callout" && readPlacement(node.attrs).free) out.push(Decoration.widget(pos + 1, handle, { side: -1, key: "box-move", ignoreSelection: true }));
    // Tables may hold boxes in their cells; a box holds only text.
    return node.type.name === "table";
  });
  return DecorationSet.create(doc, out);
}

/**
 * A box drawn as the schema draws it. While it is dragged its own element's style changes; the
 * editor must not take those for an edit and draw the box afresh under the pointer.
 */
const boxView = (node: PMNode): NodeView => schemaDrawnView(node, () => true);

const key = new PluginKey<DecorationSet>("vnPlacedBlocks");

export function placedBlocksPlugin(): Plugin<DecorationSet> {
  return new Plugin<DecorationSet>({
    key,
    state: {
      init: (_, state: EditorState) => decorate(state.doc),
      // Typing moves the boxes and tables but changes none: their decorations are only shifted.
      apply: (tr, old) => (!tr.docChanged ? old : textOnly(tr) ? old.map(tr.mapping, tr.doc) : decorate(tr.doc)),
    },
    props: { decorations: (state) => key.getState(state), nodeViews: { callout: boxView } },
  });
}
