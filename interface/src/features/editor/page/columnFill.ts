// Runs of columns that are not to end even fill each column as tall as the page's text before
// the next, as a printed page does, and stand no taller than their words reach. A run longer
// than its columns hold on one page is shown even instead: the page on screen has no foot to
// carry the rest over.
import { Plugin, PluginKey, type Transaction } from "@tiptap/pm/state";
import type { Node as PMNode } from "@tiptap/pm/model";
import { textOnly } from "../textOnly";
import type { EditorView, NodeView } from "@tiptap/pm/view";
import { schemaDrawnView } from "./schemaView";

/** The columns drawn as the schema draws them; the page's own fill mark and height on them are no edit. */
const columnsView = (node: PMNode): NodeView => schemaDrawnView(node, (attr) => attr === "data-fill" || attr === "style");

function settle(view: EditorView) {
  for (const el of view.dom.querySelectorAll<HTMLElement>(':scope > .vn-columns[data-balance="false"]')) {
    // A page's height of columns filled one after another (column-fill wants a height).
    el.style.removeProperty("height");
    el.dataset.fill = "page";
    // Columns that run out past the last one: the run needs more than a page; shown even.
    if (el.scrollWidth > el.clientWidth + 1) {
      el.dataset.fill = "even";
      continue;
    }
    // No taller than its words reach: a short run stands in its first column without a page of space under it.
    // Measured by its lines of text (a block's own box inside columns is not where it shows),
    // in the page's own pixels however far the page is zoomed.
    const box = el.getBoundingClientRect();
    const scale = el.offsetHeight > 0 ? box.height / el.offsetHeight : 1;
    const lines = () => {
      const range = document.createRange();
      const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      const out: DOMRect[] = [];
      for (let t = walk.nextNode(); t; t = walk.nextNode()) {
        range.selectNodeContents(t);
        out.push(...range.getClientRects());
      }
      return out;
    };
    // Whether every line stands in the first column.
    const edge = box.left + box.width / (el.dataset.count === "3" ? 3 : 2);
    const firstOnly = (rs: DOMRect[]) => rs.every((r) => r.left < edge || r.width === 0);
    const before = lines();
    if (!before.length || !firstOnly(before)) continue;
    // A text line's box is tighter than its line: half a line's leading more, and a little.
    const lead = Number.parseFloat(getComputedStyle(el).lineHeight) || 0;
    const foot = Math.max(...before.map((r) => (r.bottom - box.top) / scale)) + lead / 2 + 2;
    if (foot >= el.clientHeight) continue;
    el.style.height = `${Math.ceil(foot)}px`;
    // Should a line still have moved on, the page's height stands.
    if (!firstOnly(lines())) el.style.removeProperty("height");
  }
}

const unbalanced = (n: PMNode) => n.type.name === "columns" && n.attrs.balance === false;

/** Whether a typed change falls inside a top-level run of columns. */
function typedInRun(tr: Transaction): boolean {
  return tr.steps.some((step, i) => {
    const from = (step as unknown as { from?: number }).from;
    if (typeof from !== "number") return true;
    const top = tr.docs[i].resolve(from).node(1);
    return !!top && unbalanced(top);
  });
}

interface FillState {
  /** The chapter holds a run of columns that does not end even. */
  runs: boolean;
  /** The last change may have moved the words of such a run: the page measures them again. */
  again: boolean;
}

const fillKey = new PluginKey<FillState>("vnColumnFill");

export function columnFillPlugin(): Plugin<FillState> {
  return new Plugin<FillState>({
    key: fillKey,
    state: {
      init: (_c, state) => ({ runs: hasRuns(state.doc), again: true }),
      // A key typed outside every such run moves none of them: the page is not measured for it.
      apply: (tr, old) => {
        if (!tr.docChanged) return old.again ? { ...old, again: false } : old;
        if (textOnly(tr)) return { runs: old.runs, again: old.runs && typedInRun(tr) };
        const runs = hasRuns(tr.doc);
        return { runs, again: runs };
      },
    },
    props: { nodeViews: { columns: columnsView } },
    view: (view) => {
      settle(view);
      return { update: (v, prev) => void (v.state.doc !== prev.doc && fillKey.getState(v.state)?.again && settle(v)) };
    },
  });
}

function hasRuns(doc: PMNode): boolean {
  let found = false;
  doc.forEach((n) => void (found ||= unbalanced(n)));
  return found;
}
