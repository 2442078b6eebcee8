// Word count of a scene document, the same rule the editor uses: the text of
// every text node not proposed for deletion, scene breaks skipped.
import type { DocNode } from "../../bridge/commands";

function gather(node: DocNode, out: string[]): void {
  if (node.type === "sceneBreak") return;
  if (node.type === "text") {
    if (!(node.marks ?? []).some((m) => m.type === "suggestionDelete")) out.push(node.text ?? "", " ");
    return;
  }
  for (const child of node.content ?? []) gather(child, out);
}

export function countWords(doc: DocNode): number {
  const parts: string[] = [];
  gather(doc, parts);
  const text = parts.join("").trim();
  if (!text) return 0;
  return text.split(/\s+/).filter((w) => w.length > 0).length;
}
