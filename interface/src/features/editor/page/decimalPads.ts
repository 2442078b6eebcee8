// Decimal cells on the writing page padded as the exports pad them, so the decimal points of a
// column line up. Only the tables a change touched are looked at again; every other table keeps
// its decorations, mapped. A long chapter of tables then costs nothing per key typed outside them.
import { Plugin, PluginKey, type Transaction } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";
import type { Node as PMNode } from "@tiptap/pm/model";
import { tablePads } from "../../../document/page/table";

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

function tableDecorations(table: PMNode, at: number, out: Decoration[]): void {
  for (const { offset: o, pad } of padsOf(table)) {
    const cell = table.nodeAt(o);
    if (cell) out.push(Decoration.node(at + 1 + o, at + 1 + o + cell.nodeSize, { style: `padding-right: ${(0.4 + pad).toFixed(2)}em` }));
  }
}

/** The tables of a stretch of the document (the whole of it by default), through the blocks that hold them. */
function tablesIn(doc: PMNode, from: number, to: number, each: (table: PMNode, pos: number) => void): void {
  doc.nodesBetween(from, to, (node, pos) => {
    if (node.type.name === "table") {
      each(node, pos);
      return false;
    }
    return HOLDERS.has(node.type.name);
  });
}

function decorations(doc: PMNode): DecorationSet {
  const decos: Decoration[] = [];
  tablesIn(doc, 0, doc.content.size, (t, pos) => tableDecorations(t, pos, decos));
  return DecorationSet.create(doc, decos);
}

/**
 * Where a transaction changed its document, as ranges of the new document. Steps that replace
 * say so in their maps; steps that only set attributes or marks have empty maps and are read
 * from their own positions.
 */
export function touchedRanges(tr: Transaction): [number, number][] {
  const out: [number, number][] = [];
  tr.steps.forEach((step, i) => {
    const rest = tr.mapping.slice(i + 1);
    let replaced = false;
    step.getMap().forEach((_oldFrom, _oldTo, from, to) => {
      replaced = true;
      out.push([rest.map(from, -1), rest.map(to, 1)]);
    });
    if (replaced) return;
    const at = step as unknown as { pos?: unknown; from?: unknown; to?: unknown };
    if (typeof at.pos === "number") {
      const pos = rest.map(at.pos, 1);
      out.push([pos, pos + 1]);
    } else if (typeof at.from === "number" && typeof at.to === "number") out.push([rest.map(at.from, 1), rest.map(at.to, -1)]);
  });
  return out;
}

function changed(tr: Transaction, old: DecorationSet): DecorationSet {
  const doc = tr.doc;
  let set = old.map(tr.mapping, doc);
  const seen = new Set<number>();
  for (const [a, b] of touchedRanges(tr)) {
    const from = Math.max(0, Math.min(a, b, doc.content.size));
    const to = Math.min(doc.content.size, Math.max(a, b, from));
    tablesIn(doc, from, to, (table, pos) => {
      if (seen.has(pos)) return;
      seen.add(pos);
      const fresh: Decoration[] = [];
      tableDecorations(table, pos, fresh);
      set = set.remove(set.find(pos, pos + table.nodeSize)).add(doc, fresh);
    });
  }
  return set;
}

export const decimalPadsKey = new PluginKey<DecorationSet>("vnDecimalPads");

export function decimalPadsPlugin(): Plugin<DecorationSet> {
  return new Plugin<DecorationSet>({
    key: decimalPadsKey,
    state: {
      init: (_, state) => decorations(state.doc),
      apply: (tr, old) => (tr.docChanged ? changed(tr, old) : old),
    },
    props: { decorations: (state) => decimalPadsKey.getState(state) },
  });
}
