// Words of a stored scene document, counted the way the editor counts them:
// every text node not proposed for deletion, scene breaks skipped.
import type { DocNode } from "../../bridge/commands";

function collect(node: DocNode, out: string[]) {
  if (node.type === "sceneBreak") return;
  if (node.type === "text") {
    if (!(node.marks ?? []).some((m) => m.type === "suggestionDelete")) out.push(node.text ?? "", " ");
    return;
  }
  for (const c of node.content ?? []) if (c && typeof c === "object") collect(c, out);
}

export function countDocWords(doc: unknown): number {
  if (!doc || typeof doc !== "object" || Array.isArray(doc)) return 0;
  const out: string[] = [];
  collect(doc as DocNode, out);
  const text = out.join("").trim();
  return text ? text.split(/\s+/).filter(Boolean).length : 0;
}
