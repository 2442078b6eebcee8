// Shows a find result in the editor: selects the matched words and scrolls to them.
import type { Node as PMNode } from "@tiptap/pm/model";
import type { Editor } from "@tiptap/core";
import { CAPTIONED, type FindMatch } from "./findReplace";

function hasText(n: PMNode): boolean {
  let yes = false;
  n.forEach((c) => {
    if (c.isText) yes = true;
  });
  return yes;
}

/**
 * The editor position of a match, walking the blocks in the order the search walks the
 * stored document (captions count but have no text to select: null).
 */
export function matchRange(doc: PMNode, sceneId: string, m: FindMatch): { from: number; to: number } | null {
  let unit = -1;
  let found: { from: number; to: number } | null = null;
  let done = false;
  const walk = (node: PMNode, pos: number) => {
    // A chapter's title on the page belongs to no scene's stored text.
    if (done || node.type.name === "chapterTitle") return;
    if (CAPTIONED.has(node.type.name) && typeof node.attrs.caption === "string" && node.attrs.caption) {
      if (++unit === m.unit) {
        done = true;
        return;
      }
    }
    if (node.isTextblock && hasText(node)) {
      if (++unit === m.unit) {
        found = { from: pos + 1 + m.start, to: pos + 1 + m.end };
        done = true;
      }
      return;
    }
    let at = pos + 1;
    node.forEach((child) => {
      walk(child, at);
      at += child.nodeSize;
    });
  };
  doc.forEach((block, offset) => {
    // In a chapter every top-level block carries its scene's id.
    const owner = block.attrs.sceneId;
    if (owner === undefined || owner === null || owner === sceneId) walk(block, offset);
  });
  return found;
}

const plain = (s: string) => s.toLowerCase().replace(/[\u201C\u201D]/g, '"').replace(/[\u2018\u2019]/g, "'");

/** Selects the match when the editor shows the same words there; false when it does not. */
export function revealMatch(editor: Editor, sceneId: string, m: FindMatch): boolean {
  const range = matchRange(editor.state.doc, sceneId, m);
  if (!range || range.to > editor.state.doc.content.size) return false;
  if (plain(editor.state.doc.textBetween(range.from, range.to, "\n", "\uFFFC")) !== plain(m.text)) return false;
  editor.chain().focus().setTextSelection(range).scrollIntoView().run();
  return true;
}
