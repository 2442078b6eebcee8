// Word count of a scene document: the text of every text node not marked as a proposed deletion,
// each followed by a space, scene breaks skipped, split on runs of white space.
import type { Node as PMNode } from "@tiptap/pm/model";
import type { DocNode } from "../bridge/commands";

/** Non-empty white-space separated pieces of one text. */
export function countPieces(text: string): number {
  let n = 0;
  const re = /\S+/gu;
  while (re.exec(text) !== null) n++;
  return n;
}

const deleted = (marks: { type: string }[] | undefined) => !!marks?.some((m) => m.type === "suggestionDelete");

/** The count of a stored document (JSON). */
export function countWords(doc: DocNode | null | undefined): number {
  if (!doc || typeof doc !== "object") return 0;
  if (doc.type === "sceneBreak") return 0;
  if (doc.type === "text") return typeof doc.text === "string" && !deleted(doc.marks) ? countPieces(doc.text) : 0;
  let n = 0;
  if (Array.isArray(doc.content)) for (const c of doc.content) n += countWords(c);
  return n;
}

// Nodes are immutable, so a block's count is kept with the node: after a keystroke only the
// changed block (and its parents) are counted again.
const cache = new WeakMap<PMNode, number>();

/** The count of an editor document, the same rule as countWords. */
export function countWordsNode(node: PMNode): number {
  if (node.isText) return node.marks.some((m) => m.type.name === "suggestionDelete") ? 0 : countPieces(node.text ?? "");
  if (node.type.name === "sceneBreak") return 0;
  const hit = cache.get(node);
  if (hit !== undefined) return hit;
  let n = 0;
  node.forEach((child) => {
    n += countWordsNode(child);
  });
  cache.set(node, n);
  return n;
}
