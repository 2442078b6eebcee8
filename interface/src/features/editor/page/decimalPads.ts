// Decimal cells on the writing page padded as the exports pad them, so the decimal points of a
// column line up. Only tables are looked at; a table left unchanged keeps its decorations.
import { Plugin, PluginKey } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";
import type { Node as PMNode } from "@tiptap/pm/model";
import { tablePads } from "./table";

/** Blocks that may hold a table somewhere inside them. */
const HOLDERS = new Set(["columns", "callout", "blockquote", "tableCell", "tableHeader", "listItem", "bulletList", "orderedList"]);

const cache = new WeakMap<PMNode, { offset: number; pad: number }[]>();

function padsOf(table: PMNode) {
  let pads = cache.get(table);
  if (!pads) {
    pads = [...tablePads(table)].map(([offset, pad]) => ({ offset, pad }));
    cache.set(table, pads);
  }
  return pads;
}

function decorations(doc: PMNode): DecorationSet {
  const decos: Decoration[] = [];
  const visit = (node: PMNode, pos: number) => {
    node.forEach((child, offset) => {
      const at = pos + offset;
      if (child.type.name === "table") {
        for (const { offset: o, pad } of padsOf(child)) {
          const cell = child.nodeAt(o);
          if (cell) decos.push(Decoration.node(at + 1 + o, at + 1 + o + cell.nodeSize, { style: `padding-right: ${(0.4 + pad).toFixed(2)}em` }));
        }
      } else if (HOLDERS.has(child.type.name)) visit(child, at + 1);
    });
  };
  visit(doc, 0);
  return DecorationSet.create(doc, decos);
}

export const decimalPadsKey = new PluginKey<DecorationSet>("vnDecimalPads");

export function decimalPadsPlugin(): Plugin<DecorationSet> {
  return new Plugin<DecorationSet>({
    key: decimalPadsKey,
    state: {
      init: (_, state) => decorations(state.doc),
      apply: (tr, old) => (tr.docChanged ? decorations(tr.doc) : old),
    },
    props: { decorations: (state) => decimalPadsKey.getState(state) },
  });
}
