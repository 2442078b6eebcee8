// Word count of a scene document: white-space separated pieces of the text not marked as a proposed
// deletion, scene breaks skipped. A block's text pieces join as they read, so a word split across
// marks (part of it bold, or under a comment) is one word; blocks and inline objects part words.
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

/** The readable text of a stored node: text pieces joined, any other node a space on each side. */
function textOf(node: DocNode, out: string[]): void {
  if (!node || typeof node !== "object" || node.type === "sceneBreak") return;
  if (node.type === "text") {
    if (typeof node.text === "string" && !deleted(node.marks)) out.push(node.text);
    return;
  }
  out.push(" ");
  if (Array.isArray(node.content)) for (const c of node.content) textOf(c, out);
  out.push(" ");
}

/** The count of a stored document (JSON). */
export function countWords(doc: DocNode | null | undefined): number {
  if (!doc || typeof doc !== "object") return 0;
  const out: string[] = [];
  textOf(doc, out);
  return countPieces(out.join(""));
}

// Nodes are immutable, so a block's count is kept with the node: after a keystroke only the
// changed block (and its parents) are counted again.
const cache = new WeakMap<PMNode, number>();

/** The count of an editor document, the same rule as countWords. */
export function countWordsNode(node: PMNode): number {
  if (node.type.name === "sceneBreak") return 0;
  if (node.isText) return node.marks.some((m) => m.type.name === "suggestionDelete") ? 0 : countPieces(node.text ?? "");
  const hit = cache.get(node);
  if (hit !== undefined) return hit;
  let n = 0;
  if (node.inlineContent) {
    let text = "";
    node.forEach((child) => {
      if (!child.isText) text += " ";
      else if (!child.marks.some((m) => m.type.name === "suggestionDelete")) text += child.text ?? "";
    });
    n = countPieces(text);
  } else {
    node.forEach((child) => {
      n += countWordsNode(child);
    });
  }
  cache.set(node, n);
  return n;
}
