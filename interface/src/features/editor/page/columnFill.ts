// Runs of columns that are not to end even fill each column as tall as the page's text before
// the next, as a printed page does. A run longer than its columns hold on one page is shown
// even instead: the page on screen has no foot to carry the rest over.
import { Plugin } from "@tiptap/pm/state";
import { DOMSerializer, type Node as PMNode } from "@tiptap/pm/model";
import type { EditorView, NodeView } from "@tiptap/pm/view";

/** The columns drawn as the schema draws them; the page's own fill mark on them is no edit. */
function columnsView(node: PMNode): NodeView {
  const drawn = DOMSerializer.fromSchema(node.type.schema).nodes[node.type.name](node);
  const { dom, contentDOM } = DOMSerializer.renderSpec(document, drawn);
  let current = node;
  return {
    dom,
    contentDOM,
    update: (n) => {
      if (n.type !== current.type || !n.sameMarkup(current)) return false;
      current = n;
      return true;
    },
    ignoreMutation: (m) => m.type === "attributes" && m.target === dom && m.attributeName === "data-fill",
  };
}

function settle(view: EditorView) {
  for (const el of view.dom.querySelectorAll<HTMLElement>(':scope > .vn-columns[data-balance="false"]')) {
    if (el.dataset.fill === "even") {
      // Shown even: back to filling once the run's even height fits within a page's text.
      const limit = Number.parseFloat(getComputedStyle(el).getPropertyValue("--vn-page-text-h")) / 0.75 || 864;
      if (el.offsetHeight <= limit * 0.95) delete el.dataset.fill;
      else continue;
    }
    // Filling: columns that run out past the last one mean the run needs more than one page.
    if (el.scrollWidth > el.clientWidth + 1) el.dataset.fill = "even";
  }
}

export function columnFillPlugin(): Plugin {
  return new Plugin({
    props: { nodeViews: { columns: columnsView } },
    view: (view) => {
      settle(view);
      return { update: (v, prev) => void (v.state.doc !== prev.doc && settle(v)) };
    },
  });
}
