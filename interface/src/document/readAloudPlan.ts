// What "Read aloud" says, in order: the editor's text between the selection's ends (or the whole
// document) cut into sentences packed into short speech segments, with pauses after each block
// and a longer one at a scene break.
import type { Node as PMNode } from "@tiptap/pm/model";

export type PlanItem = { kind: "speech"; text: string } | { kind: "silence"; ms: number };

export const SCENE_BREAK_MS = 1300;
export const HEADING_PAUSE_MS = 800;
export const BLOCK_PAUSE_MS = 450;
export const CHUNK_CHARS = 130;

const ENDS = new Set([".", "!", "?", "\u2026"]);
const CLOSERS = new Set(['"', "'", "\u201d", "\u2019", ")", "]", "}", "\u00bb"]);

/** Sentences: text up to a run of end marks and closing quotes or brackets followed by white space. */
export function sentences(text: string): string[] {
  const out: string[] = [];
  const chars = Array.from(text);
  let start = 0;
  let i = 0;
  while (i < chars.length) {
    if (!ENDS.has(chars[i])) {
      i++;
      continue;
    }
    let j = i;
    while (j < chars.length && ENDS.has(chars[j])) j++;
    while (j < chars.length && CLOSERS.has(chars[j])) j++;
    if (j === chars.length || /\s/u.test(chars[j])) {
      out.push(chars.slice(start, j).join(""));
      start = j;
    }
    i = j;
  }
  out.push(chars.slice(start).join(""));
  return out.map((s) => s.trim()).filter((s) => s.length > 0);
}

/** Sentences packed greedily into chunks of at most `limit` characters; a longer sentence stays whole. */
export function chunks(list: string[], limit = CHUNK_CHARS): string[] {
  const out: string[] = [];
  let current = "";
  for (const s of list) {
    if (!current) current = s;
    else if (current.length + 1 + s.length > limit) {
      out.push(current);
      current = s;
    } else current += " " + s;
  }
  if (current) out.push(current);
  return out;
}

/** The block's text inside [from, to), without words marked as suggested deletions. */
function blockText(block: PMNode, pos: number, from: number, to: number): string {
  let text = "";
  block.descendants((child, offset) => {
    if (!child.isText) return true;
    if (child.marks.some((m) => m.type.name === "suggestionDelete")) return false;
    const start = pos + 1 + offset;
    const a = Math.max(from, start) - start;
    const b = Math.min(to, start + child.nodeSize) - start;
    if (b > a) text += child.text!.slice(a, b);
    return false;
  });
  return text.replace(/\s+/gu, " ").trim();
}

/** The plan for [from, to) of the document; an empty range reads everything. */
export function readAloudPlan(doc: PMNode, from: number, to: number): PlanItem[] {
  if (from >= to) {
    from = 0;
    to = doc.content.size;
  }
  const plan: PlanItem[] = [];
  doc.nodesBetween(from, to, (node, pos) => {
    if (node.type.name === "sceneBreak") {
      plan.push({ kind: "silence", ms: SCENE_BREAK_MS });
      return false;
    }
    if (!node.isTextblock) return true;
    if (node.type.name === "codeBlock") return false;
    const text = blockText(node, pos, from, to);
    if (text) {
      for (const c of chunks(sentences(text))) plan.push({ kind: "speech", text: c });
      plan.push({ kind: "silence", ms: node.type.name === "heading" ? HEADING_PAUSE_MS : BLOCK_PAUSE_MS });
    }
    return false;
  });
  return plan;
}

export const speechCount = (plan: PlanItem[]): number => plan.filter((p) => p.kind === "speech").length;
