// Find and replace across a book's scenes, on the stored documents themselves:
// the editor is flushed before and reloaded after, so nothing here needs a view.
import type { DocNode } from "../../bridge/commands";
import { CAPTIONED_TYPES } from "../../shared/nodeKinds";

export interface FindOptions {
  caseSensitive: boolean;
  wholeWord: boolean;
}

const DOUBLE_QUOTES = "\"\u201C\u201D";
const SINGLE_QUOTES = "'\u2018\u2019";

function escapeChar(ch: string): string {
  if (DOUBLE_QUOTES.includes(ch)) return `["\u201C\u201D]`;
  if (SINGLE_QUOTES.includes(ch)) return `['\u2018\u2019]`;
  // Only the pattern's own syntax characters: any other escaped character (a hyphen, say) is an
  // error in a Unicode pattern, and searching a hyphenated word must not fail.
  return ch.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");
}

/**
 * The pattern for a query: trimmed, literal, every quotation mark standing for its
 * whole family (straight, left, right). Null for an empty query.
 */
export function buildMatcher(query: string, opts: FindOptions): RegExp | null {
  const q = query.trim();
  if (!q) return null;
  let body = Array.from(q).map(escapeChar).join("");
  // Word boundaries that know letters beyond ASCII.
  if (opts.wholeWord) body = `(?<![\\p{L}\\p{N}_])${body}(?![\\p{L}\\p{N}_])`;
  return new RegExp(body, opts.caseSensitive ? "gu" : "giu");
}

/** A searchable run of text in a document: a text block's text, or a caption. */
interface Unit {
  text: string;
  /** Where it lives: the path of child indexes from the document to the block. */
  path: number[];
  caption: boolean;
}

export const CAPTIONED = CAPTIONED_TYPES;

function isTextBlock(n: DocNode): boolean {
  return Array.isArray(n.content) && n.content.some((c) => c.type === "text");
}

/** Text of a block's consecutive text children; other inline nodes break the text. */
function blockText(n: DocNode): string {
  return (n.content ?? []).map((c) => (c.type === "text" ? (c.text ?? "") : "\uFFFC")).join("");
}

function collectUnits(node: DocNode, path: number[], out: Unit[]) {
  if (typeof node.attrs?.caption === "string" && CAPTIONED.has(node.type) && node.attrs.caption) {
    out.push({ text: node.attrs.caption, path, caption: true });
  }
  if (isTextBlock(node)) {
    out.push({ text: blockText(node), path, caption: false });
    return;
  }
  (node.content ?? []).forEach((child, i) => {
    if (child && typeof child === "object") collectUnits(child, [...path, i], out);
  });
}

export function unitsOf(doc: unknown): Unit[] {
  const out: Unit[] = [];
  if (doc && typeof doc === "object" && !Array.isArray(doc)) collectUnits(doc as DocNode, [], out);
  return out;
}

export interface FindMatch {
  sceneId: string;
  /** Index of the text unit in the scene (document order). */
  unit: number;
  start: number;
  end: number;
  before: string;
  text: string;
  after: string;
}

export const SNIPPET = 40;

function snippet(text: string, start: number, end: number): Pick<FindMatch, "before" | "text" | "after"> {
  const from = Math.max(0, start - SNIPPET);
  const to = Math.min(text.length, end + SNIPPET);
  const clean = (s: string) => s.replace(/\uFFFC/g, " ");
  return {
    before: (from > 0 ? "…" : "") + clean(text.slice(from, start)),
    text: clean(text.slice(start, end)),
    after: clean(text.slice(end, to)) + (to < text.length ? "…" : ""),
  };
}

export function findInDoc(sceneId: string, doc: unknown, re: RegExp): FindMatch[] {
  const out: FindMatch[] = [];
  unitsOf(doc).forEach((u, unit) => {
    re.lastIndex = 0;
    for (let m = re.exec(u.text); m; m = re.exec(u.text)) {
      if (m[0].length === 0) {
        re.lastIndex++;
        continue;
      }
      out.push({ sceneId, unit, start: m.index, end: m.index + m[0].length, ...snippet(u.text, m.index, m.index + m[0].length) });
    }
  });
  return out;
}

function sameMarks(a: DocNode, b: DocNode): boolean {
  return JSON.stringify(a.marks ?? []) === JSON.stringify(b.marks ?? []);
}

/** Replaces [start, end) of a block's text; the new text takes the marks where the match began. */
function replaceInBlock(block: DocNode, ranges: { start: number; end: number }[], replacement: string): DocNode {
  const content = block.content ?? [];
  const out: DocNode[] = [];
  let at = 0;
  for (const child of content) {
    if (child.type !== "text") {
      out.push(child);
      at += 1;
      continue;
    }
    const text = child.text ?? "";
    const from = at;
    const to = at + text.length;
    let part = "";
    let pos = from;
    for (const { start, end } of ranges) {
      if (start >= to || end <= from) continue;
      if (start >= from) {
        // The replacement goes where the match begins, with that node's marks.
        part += text.slice(pos - from, start - from) + replacement;
      }
      pos = Math.max(pos, Math.min(end, to));
    }
    part += text.slice(pos - from);
    if (part) {
      const node: DocNode = { ...child, text: part };
      const prev = out[out.length - 1];
      if (prev && prev.type === "text" && sameMarks(prev, node)) out[out.length - 1] = { ...prev, text: (prev.text ?? "") + part };
      else out.push(node);
    }
    at = to;
  }
  const next: DocNode = { ...block };
  if (out.length) next.content = out;
  else delete next.content;
  return next;
}

function replaceAtPath(node: DocNode, path: number[], fn: (n: DocNode) => DocNode): DocNode {
  if (!path.length) return fn(node);
  const [i, ...rest] = path;
  const content = [...(node.content ?? [])];
  content[i] = replaceAtPath(content[i], rest, fn);
  return { ...node, content };
}

/**
 * The document with the given matches replaced. Matches of other scenes are ignored;
 * overlapping ones keep the first.
 */
export function replaceInDoc(doc: DocNode, matches: readonly FindMatch[], replacement: string): DocNode {
  const units = unitsOf(doc);
  const byUnit = new Map<number, { start: number; end: number }[]>();
  for (const m of matches) {
    const list = byUnit.get(m.unit) ?? [];
    list.push({ start: m.start, end: m.end });
    byUnit.set(m.unit, list);
  }
  let out = doc;
  for (const [unit, list] of byUnit) {
    const u = units[unit];
    if (!u) continue;
    const sorted = [...list].sort((a, b) => a.start - b.start);
    const apart: typeof sorted = [];
    for (const x of sorted) if (!apart.length || x.start >= apart[apart.length - 1].end) apart.push(x);
    if (u.caption) {
      out = replaceAtPath(out, u.path, (n) => {
        let text = String(n.attrs?.caption ?? "");
        for (const x of [...apart].reverse()) text = text.slice(0, x.start) + replacement + text.slice(x.end);
        return { ...n, attrs: { ...n.attrs, caption: text } };
      });
    } else {
      out = replaceAtPath(out, u.path, (n) => replaceInBlock(n, apart, replacement));
    }
  }
  return out;
}

/** Structural equality of two JSON values, whatever the order of their keys. */
export function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== typeof b || a === null || b === null || typeof a !== "object") return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const bb = b as unknown[];
    return a.length === bb.length && a.every((x, i) => sameJson(x, bb[i]));
  }
  const ka = Object.keys(a as object);
  const kb = Object.keys(b as object);
  if (ka.length !== kb.length) return false;
  return ka.every((k) => Object.prototype.hasOwnProperty.call(b, k) && sameJson((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]));
}

export interface UndoPlan<S> {
  /** Scenes to write back to their earlier files. */
  restore: S[];
  /** Scenes whose text changed after the replacement: left as they are. */
  kept: string[];
}

/**
 * Which scenes an undo of "replace all" may write back: only those whose document is
 * still the one the replacement wrote.
 */
export function planUndo<S extends { id: string; doc: unknown }>(
  previous: readonly S[],
  written: ReadonlyMap<string, unknown>,
  current: ReadonlyMap<string, unknown>,
): UndoPlan<S> {
  const restore: S[] = [];
  const kept: string[] = [];
  for (const p of previous) {
    const now = current.get(p.id);
    if (now !== undefined && sameJson(now, written.get(p.id))) restore.push(p);
    else kept.push(p.id);
  }
  return { restore, kept };
}

export function replacedTitle(count: number, query: string, replacement: string): string {
  return `Replaced ${count} ${count === 1 ? "match" : "matches"} of "${query.trim()}" with "${replacement}"`;
}
