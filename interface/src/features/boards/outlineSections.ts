// The sections of a non-fiction outline: its level-1 headings.
import type { DocNode } from "../../bridge/commands";
import { plainText } from "../../document/chapterDoc";

export function outlineSections(doc: unknown): string[] {
  const content = doc && typeof doc === "object" && Array.isArray((doc as DocNode).content) ? (doc as DocNode).content! : [];
  return content.filter((n) => n.type === "heading" && (n.attrs?.level ?? 1) === 1).map((n) => plainText({ type: "doc", content: [n] }).trim());
}
