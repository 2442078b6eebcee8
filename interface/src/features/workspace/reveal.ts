// Shows a find result in the editor: selects the matched words and scrolls to them.
import type { Node as PMNode } from "@tiptap/pm/model";
import { NodeSelection } from "@tiptap/pm/state";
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

const FORMULAS = new Set(["equation", "inlineEquation"]);

/** The editor position of a scene's formula by its place among the scene's formulas, or null. */
export function formulaPos(doc: PMNode, sceneId: string, index: number): number | null {
  let seen = -1;
  let found: number | null = null;
  // In a chapter a scene's blocks follow the one carrying its id.
  let current: string | null = null;
  doc.forEach((block, offset) => {
    if (typeof block.attrs.sceneId === "string" && block.attrs.sceneId) current = block.attrs.sceneId;
    if (found !== null || (current !== null && current !== sceneId)) return;
    const visit = (node: PMNode, pos: number) => {
      if (found !== null || node.type.name === "codeBlock") return false;
      if (FORMULAS.has(node.type.name) && ++seen === index) found = pos;
      return found === null;
    };
    if (visit(block, offset)) block.descendants((n, p) => visit(n, offset + 1 + p));
  });
  return found;
}

/** Selects a scene's formula and scrolls to it; false when the editor doesn't show it (yet). */
export function revealFormula(editor: Editor, sceneId: string, index: number): boolean {
  const pos = formulaPos(editor.state.doc, sceneId, index);
  if (pos === null) return false;
  editor.view.dispatch(editor.state.tr.setSelection(NodeSelection.create(editor.state.doc, pos)).scrollIntoView());
  editor.commands.focus();
  return true;
}
