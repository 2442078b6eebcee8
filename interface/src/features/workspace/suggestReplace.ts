// Find and replace in suggesting mode: each match is proposed for deletion and the replacement
// proposed after it, as typing over the words would, so a shared book's editor stays within
// suggestions.
import { EditorState, TextSelection } from "@tiptap/pm/state";
import type { Node as PMNode, Schema } from "@tiptap/pm/model";
import type { DocNode } from "../../bridge/commands";
import { cleanDoc, normalizeDoc } from "../../document/chapterDoc";
import { typeSuggested, type Suggester } from "../../document/suggestions";
import { replaceInDoc, unitsOf, type FindMatch } from "./findReplace";

/** Where the content of the block at this path of child indexes begins. */
function contentStart(doc: PMNode, path: number[]): number {
  let pos = 0;
  let node = doc;
  for (const i of path) {
    for (let j = 0; j < i; j++) pos += node.child(j).nodeSize;
    node = node.child(i);
    pos += 1;
  }
  return pos;
}

/** The document with the matches replaced as suggestions (captions, which hold no marks, directly). */
export function suggestReplaceInDoc(doc: DocNode, matches: readonly FindMatch[], replacement: string, who: Suggester, schema: Schema): DocNode {
  // Read as the editor opens a scene; its text units stand in the same order as the stored ones'.
  const read = normalizeDoc(doc, schema);
  const units = unitsOf(read);
  const captions = matches.filter((m) => units[m.unit]?.caption);
  const base = captions.length ? replaceInDoc(read, captions, replacement) : read;
  let state = EditorState.create({ doc: schema.nodeFromJSON(base) });
  const inText = matches
    .filter((m) => units[m.unit] && !units[m.unit].caption)
    .map((m) => {
      const at = contentStart(state.doc, units[m.unit].path);
      return { from: at + m.start, to: at + m.end };
    })
    .sort((a, b) => b.from - a.from);
  // From the end backwards, so earlier positions stay where they were; overlaps keep the first.
  let limit = Infinity;
  const now = new Date();
  for (const r of inText) {
    if (r.to > limit) continue;
    limit = r.from;
    state = state.apply(state.tr.setSelection(TextSelection.create(state.doc, r.from, r.to)));
    state = state.apply(typeSuggested(state, r.from, r.to, replacement, who, now));
  }
  return cleanDoc(state.doc.toJSON() as DocNode, schema);
}
