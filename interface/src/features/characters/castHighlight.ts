// Marks the cast's names in the manuscript while the characters panel is open: a decoration on
// each occurrence, never a change of the document. After an edit only the changed blocks are
// looked at again, so typing in a long chapter stays quick.
import { Plugin, PluginKey, type EditorState, type Transaction } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";
import type { Node as PMNode } from "@tiptap/pm/model";
import type { CastMatcher } from "./castInText";

export const castHighlightKey = new PluginKey<DecorationSet>("vernaco-cast-names");

function blockDecorations(node: PMNode, pos: number, matcher: CastMatcher, out: Decoration[]): void {
  node.descendants((child, at) => {
    if (!child.isText || !child.text) return true;
    const start = pos + at;
    for (const m of matcher.find(child.text)) {
      out.push(Decoration.inline(start + m.from, start + m.to, { class: "vn-cast-name", "data-character": m.id }));
    }
    return false;
  });
}

function allDecorations(doc: PMNode, matcher: CastMatcher): DecorationSet {
  const out: Decoration[] = [];
  doc.forEach((block, offset) => blockDecorations(block, offset + 1, matcher, out));
  return DecorationSet.create(doc, out);
}

// The top-level blocks a transaction touched, as ranges of the new document.
function touchedBlocks(tr: Transaction): [number, number][] {
  const ranges: [number, number][] = [];
  tr.mapping.maps.forEach((map, i) => {
    map.forEach((_os, _oe, ns, ne) => {
      const rest = tr.mapping.slice(i + 1);
      ranges.push([rest.map(ns, -1), rest.map(ne, 1)]);
    });
  });
  const doc = tr.doc;
  const blocks: [number, number][] = [];
  for (const [from, to] of ranges) {
    const a = Math.max(0, Math.min(from, doc.content.size));
    const b = Math.max(0, Math.min(to, doc.content.size));
    doc.nodesBetween(a, Math.max(a, b), (node, pos) => {
      blocks.push([pos, pos + node.nodeSize]);
      return false;
    });
  }
  return blocks;
}

export function castHighlightPlugin(matcher: CastMatcher): Plugin<DecorationSet> {
  return new Plugin<DecorationSet>({
    key: castHighlightKey,
    state: {
      init: (_c, state: EditorState) => allDecorations(state.doc, matcher),
      apply(tr, set) {
        if (!tr.docChanged) return set;
        let next = set.map(tr.mapping, tr.doc);
        for (const [from, to] of touchedBlocks(tr)) {
          next = next.remove(next.find(from, to));
          const out: Decoration[] = [];
          const node = tr.doc.nodeAt(from);
          if (node) blockDecorations(node, from + 1, matcher, out);
          next = next.add(tr.doc, out);
        }
        return next;
      },
    },
    props: {
      decorations: (state) => castHighlightKey.getState(state),
    },
  });
}
