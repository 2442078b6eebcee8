// Scene documents in and out of the editor: which stored scenes can be opened, one scene or a
// whole chapter as one document (joined with automatic scene breaks), and a chapter split back
// into its scenes. Everything here works on the stored JSON so it can be tested without a view.
import type { MarkType, Node as PMNode, NodeType, Schema } from "@tiptap/pm/model";
import type { DocNode, SceneContent } from "../bridge/commands";
import { newUuid } from "../shared/ids";
import { readAttr } from "./attrValues";

export const NEWER_VERSION = "It was saved by a newer version of Vernaco.";
export const NO_DOCUMENT = "There is no document in it.";
export const BAD_ARRANGEMENT = "Parts of it are arranged in a way this version can't hold.";

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export const emptyParagraph = (): DocNode => ({ type: "paragraph" });

/** The attributes a node or mark type declares, with their defaults (the library's own table). */
function declaredAttrs(type: NodeType | MarkType | undefined): Record<string, unknown> {
  return type?.spec.attrs ?? {};
}

/** Types of the schema that carry a scene id. */
function sceneTagged(schema: Schema): Set<string> {
  const out = new Set<string>();
  for (const [name, type] of Object.entries(schema.nodes)) if ("sceneId" in declaredAttrs(type)) out.add(name);
  return out;
}

/**
 * The attributes a type declares, each read by its rule (what the document holds outside a
 * rule is its default), with any others left for the schema's own check.
 */
function readDeclared(typeName: string, type: NodeType | MarkType | undefined, attrs: unknown): Record<string, unknown> | undefined {
  if (!isObject(attrs)) return undefined;
  const out: Record<string, unknown> = { ...attrs };
  for (const name of Object.keys(declaredAttrs(type))) if (name in attrs) out[name] = readAttr(typeName, name, attrs[name]);
  return out;
}

/**
 * Brings a stored document into the shape the editor holds, without changing what it says:
 * every attribute is read by its rule, nested column sets are unwrapped and (non-fiction) every
 * sub-heading gets its own section id.
 */
export function normalizeDoc(doc: DocNode, schema: Schema): DocNode {
  const nonfiction = !!schema.nodes.chapterTitle;
  const seen = new Set<string>();
  const walk = (node: DocNode, inColumns: boolean): DocNode[] => {
    if (!isObject(node)) return [node];
    let out: DocNode = node;
    const attrs = readDeclared(node.type, schema.nodes[node.type], node.attrs);
    if (attrs) out = { ...out, attrs };
    if (Array.isArray(node.marks))
      out = { ...out, marks: node.marks.map((m) => (isObject(m) && typeof m.type === "string" ? { ...m, ...(isObject(m.attrs) ? { attrs: readDeclared(m.type, schema.marks[m.type], m.attrs) } : {}) } : m)) };
    if (Array.isArray(node.content)) {
      const inner = inColumns || node.type === "columns";
      const kids = node.content.flatMap((c) => walk(c, inner));
      out = { ...out, content: kids };
    }
    if (node.type === "columns" && inColumns) return out.content ?? [];
    if (nonfiction && node.type === "heading") {
      const read = isObject(out.attrs) ? out.attrs : {};
      const level = typeof read.level === "number" ? read.level : 1;
      const id = read.sectionId;
      if (level >= 2 && (typeof id !== "string" || id === "" || seen.has(id))) {
        out = { ...out, attrs: { ...read, sectionId: newUuid() } };
      }
      const final = (out.attrs as Record<string, unknown> | undefined)?.sectionId;
      if (typeof final === "string") seen.add(final);
    }
    return [out];
  };
  return walk(doc, false)[0] ?? doc;
}

/** A stored document as the editor opens it: read by normalizeDoc, then made the schema's node (which may throw). */
export function readStoredDoc(doc: DocNode, schema: Schema): PMNode {
  return schema.nodeFromJSON(normalizeDoc(doc, schema));
}

/** Why a stored scene can't be opened with this schema, or null when it can. */
export function sceneProblem(file: unknown, schema: Schema): string | null {
  if (!isObject(file)) return NO_DOCUMENT;
  if (typeof file.schemaVersion === "number" && file.schemaVersion > 1) return NEWER_VERSION;
  const doc = file.doc;
  if (!isObject(doc)) return NO_DOCUMENT;
  return docProblem(doc as unknown as DocNode, schema);
}

/** Whether a document fits the schema: the schema's own error text, or a general one. */
export function docProblem(doc: DocNode, schema: Schema): string | null {
  if (doc.content !== undefined && !Array.isArray(doc.content)) return BAD_ARRANGEMENT;
  if (!doc.content || doc.content.length === 0) return doc.type === undefined || doc.type === "doc" ? null : BAD_ARRANGEMENT; // empty is readable
  if (doc.type !== "doc") return BAD_ARRANGEMENT;
  let node;
  try {
    node = readStoredDoc(doc, schema);
  } catch (e) {
    return e instanceof Error && e.message ? e.message : BAD_ARRANGEMENT;
  }
  if (hasUnknownAttrs(doc, schema)) return BAD_ARRANGEMENT;
  try {
    node.check();
  } catch {
    return BAD_ARRANGEMENT;
  }
  return null;
}

/**
 * An attribute with a value that this schema has no place for would be dropped on load and lost
 * on the next save, so such a document is refused instead (a null says nothing and is let go).
 */
function hasUnknownAttrs(node: DocNode, schema: Schema): boolean {
  if (!isObject(node)) return false;
  const known = (declared: Record<string, unknown>, attrs: unknown) =>
    !isObject(attrs) || Object.entries(attrs).every(([k, v]) => v === null || v === undefined || k in declared);
  const type = schema.nodes[node.type];
  if (type && !known(declaredAttrs(type), node.attrs)) return true;
  for (const m of Array.isArray(node.marks) ? node.marks : []) {
    const mt = isObject(m) ? schema.marks[m.type] : undefined;
    if (mt && !known(declaredAttrs(mt), m.attrs)) return true;
  }
  return Array.isArray(node.content) && node.content.some((c) => hasUnknownAttrs(c, schema));
}

/** The blocks of a stored document (empty or missing content gives none). */
export function blocksOf(doc: unknown): DocNode[] {
  if (!isObject(doc) || !Array.isArray(doc.content)) return [];
  return doc.content as DocNode[];
}

function withSceneId(block: DocNode, sceneId: string | null, tagged: Set<string>): DocNode {
  if (!tagged.has(block.type)) return block;
  const attrs = { ...(isObject(block.attrs) ? block.attrs : {}) };
  if (sceneId === null) delete attrs.sceneId;
  else attrs.sceneId = sceneId;
  const out: DocNode = { ...block, attrs };
  if (Object.keys(attrs).length === 0) delete out.attrs;
  return out;
}

/** A title node that strayed into a scene keeps its words as an ordinary paragraph. */
function straySceneTitle(block: DocNode): DocNode {
  return block.type === "chapterTitle" ? { type: "paragraph", ...(block.content ? { content: block.content } : {}) } : block;
}

export interface SceneInput {
  id: string;
  doc: unknown;
}

/**
 * The editor's document for a selection: every top-level block tagged with its scene's id,
 * an automatic scene break before every scene but the first, and in non-fiction the chapter
 * title first. An empty result is one empty paragraph.
 */
export function joinScenes(scenes: SceneInput[], schema: Schema, chapterTitle?: string | null): DocNode {
  const tagged = sceneTagged(schema);
  const content: DocNode[] = [];
  scenes.forEach((scene, i) => {
    if (i > 0) content.push({ type: "sceneBreak", attrs: { sceneId: scene.id, auto: true } });
    for (const block of blocksOf(normalizeDoc(scene.doc as DocNode, schema))) content.push(withSceneId(straySceneTitle(block), scene.id, tagged));
  });
  if (content.length === 0) content.push(withSceneId(emptyParagraph(), scenes[0]?.id ?? null, tagged));
  if (schema.nodes.chapterTitle && chapterTitle !== undefined && chapterTitle !== null) {
    content.unshift({ type: "chapterTitle", ...(chapterTitle ? { content: [{ type: "text", text: chapterTitle }] } : {}) });
  }
  return { type: "doc", content };
}

/** A leading chapter title taken off a document: its text and the rest. */
export function takeChapterTitle(doc: DocNode): { title: string | null; rest: DocNode[] } {
  const blocks = blocksOf(doc);
  if (blocks[0]?.type !== "chapterTitle") return { title: null, rest: blocks };
  const title = (blocks[0].content ?? []).map((t) => t.text ?? "").join("");
  return { title, rest: blocks.slice(1) };
}

/**
 * The scenes' documents from an edited chapter. Walking the top-level blocks: an automatic scene
 * break of one of the selection's scenes makes that scene the current one (and is not stored);
 * a block tagged with one of the selection's scenes goes to it; any other block — untagged, or
 * tagged with a scene outside the selection (moved or pasted in) — goes to the current scene.
 * Every scene gets its blocks, or one empty paragraph, and every block is tagged with the scene
 * it is written into.
 */
export function splitChapter(blocks: DocNode[], sceneIds: string[], schema: Schema): Map<string, DocNode> {
  const tagged = sceneTagged(schema);
  const ids = new Set(sceneIds);
  const parts = new Map<string, DocNode[]>(sceneIds.map((id) => [id, []]));
  let current = sceneIds[0];
  for (const block of blocks) {
    const attrs = isObject(block.attrs) ? block.attrs : {};
    const own = typeof attrs.sceneId === "string" ? attrs.sceneId : null;
    if (block.type === "sceneBreak" && attrs.auto === true) {
      // A generated break carries no words: it only marks where its scene starts.
      if (own !== null && ids.has(own)) current = own;
      continue;
    }
    const target = own !== null && ids.has(own) ? own : current;
    parts.get(target)?.push(withSceneId(block, target, tagged));
  }
  const out = new Map<string, DocNode>();
  for (const id of sceneIds) {
    const list = parts.get(id) ?? [];
    out.set(id, { type: "doc", content: list.length ? list : [withSceneId(emptyParagraph(), id, tagged)] });
  }
  return out;
}

/** The scene's document of a single-scene editor: its blocks (never empty), tagged with the scene. */
export function sceneDocFrom(blocks: DocNode[], sceneId: string, schema: Schema): DocNode {
  const tagged = sceneTagged(schema);
  const list = blocks.length ? blocks : [emptyParagraph()];
  return { type: "doc", content: list.map((b) => withSceneId(b, sceneId, tagged)) };
}

const simple = (x: unknown) => typeof x === "string" || typeof x === "boolean" || (typeof x === "number" && Number.isFinite(x));
/** Equal as JSON text; two strings, flags or numbers are compared as they are, without writing them out. */
const sameValue = (a: unknown, b: unknown) => (simple(a) && simple(b) ? a === b : JSON.stringify(a) === JSON.stringify(b));

/** The attributes whose value differs from the declared default. */
function withoutDefaults(attrs: Record<string, unknown>, declared: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(attrs)) {
    const d = declared[k];
    if (isObject(d) && "default" in d && sameValue(d.default, v)) continue;
    out[k] = v;
  }
  return out;
}

/** Attributes at their default are left out; an empty attribute set goes too. */
export function cleanDoc(node: DocNode, schema: Schema): DocNode {
  const out: DocNode = { type: node.type };
  const type = schema.nodes[node.type];
  if (node.attrs && type) {
    const attrs = withoutDefaults(node.attrs, declaredAttrs(type));
    if (Object.keys(attrs).length) out.attrs = attrs;
  }
  if (node.content) out.content = node.content.map((c) => cleanDoc(c, schema));
  if (node.marks && node.marks.length) {
    out.marks = node.marks.map((m) => {
      const attrs = withoutDefaults(m.attrs ?? {}, declaredAttrs(schema.marks[m.type]));
      return Object.keys(attrs).length ? { type: m.type, attrs } : { type: m.type };
    });
  }
  if (node.text !== undefined) out.text = node.text;
  return out;
}

const cleanedBlocks = new WeakMap<Schema, WeakMap<PMNode, DocNode>>();

function frozen<T>(v: T): T {
  if (v && typeof v === "object" && !Object.isFrozen(v)) {
    for (const k of Object.keys(v)) frozen((v as Record<string, unknown>)[k]);
    Object.freeze(v);
  }
  return v;
}

/**
 * cleanDoc of an editor document. Editor nodes never change in place, so a top-level block
 * unchanged since the last save gives the same cleaned form, kept frozen: saving a long chapter
 * after one typed word converts one block instead of the whole chapter. (A copy is kept: the
 * cleaned form shares attribute values with the editor's node.)
 */
export function cleanEditorDoc(doc: PMNode, schema: Schema): DocNode {
  let cache = cleanedBlocks.get(schema);
  if (!cache) cleanedBlocks.set(schema, (cache = new WeakMap()));
  const shell: DocNode = { type: doc.type.name };
  if (Object.keys(doc.attrs).length) shell.attrs = { ...doc.attrs };
  const out = cleanDoc(shell, schema);
  if (doc.childCount) {
    const content: DocNode[] = [];
    doc.forEach((child) => {
      let c = cache.get(child);
      if (!c) cache.set(child, (c = frozen(structuredClone(cleanDoc(child.toJSON() as DocNode, schema)))));
      content.push(c);
    });
    out.content = content;
  }
  return out;
}

/** Pasted blocks belong to the scene they are put in, so they carry no scene id of their own. */
export function stripSceneIds<T extends { type: string; attrs?: Record<string, unknown>; content?: T[] }>(node: T): T {
  let out = node;
  if (out.attrs && "sceneId" in out.attrs && out.attrs.sceneId !== null) out = { ...out, attrs: { ...out.attrs, sceneId: null } };
  if (out.type === "sceneBreak" && out.attrs?.auto === true) out = { ...out, attrs: { ...out.attrs, auto: false } };
  if (out.content) out = { ...out, content: out.content.map(stripSceneIds) };
  return out;
}

/** The readable words of a stored document, one line per block, for the refusal view. */
export function plainText(doc: unknown): string {
  const lines: string[] = [];
  const walk = (n: unknown, line: string[]): void => {
    if (!isObject(n)) return;
    if (typeof n.text === "string") {
      line.push(n.text);
      return;
    }
    const kids = Array.isArray(n.content) ? n.content : [];
    const hasText = kids.some((k) => isObject(k) && typeof k.text === "string");
    if (hasText) {
      const own: string[] = [];
      for (const k of kids) walk(k, own);
      lines.push(own.join(""));
    } else for (const k of kids) walk(k, line);
  };
  walk(doc, []);
  return lines.filter((l) => l.trim() !== "").join("\n");
}

/** A scene as it is written: schema version 1 and its count (the back end stamps the time). */
export function sceneFile(id: string, doc: DocNode, wordCount: number): SceneContent {
  return { schemaVersion: 1, id, wordCount, doc };
}
