// The one reader of a stored document's attributes. A book may come from someone else (an
// exchange file, a shared book, a Word file read in), so every attribute the writing page, a
// preview or an export uses is read here first: its value when it keeps to its rule, else its
// default. Nothing read through this table can break out of a style, a class, an address or
// markup, and every export numbers, sizes and places a block as the page does.
import { linkTarget } from "../shared/linkTarget";
import { citedIds } from "../shared/numbering";
import { LIST_TYPE } from "./listNumbering";
import { normaliseCellColour } from "./page/table";

export type AttrReader = (v: unknown) => unknown;

/** The lowest and highest number a list may start at (Word goes no higher; every export agrees). */
export const LIST_START_MIN = 0;
export const LIST_START_MAX = 32767;

const HEX6 = /^#[0-9a-f]{6}$/i;
// A font name can never close a quoted family name, a declaration, a rule or a tag.
const FONT_NAME = /^[^"'\\<>;{}]{1,120}$/;

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** One of the given words, else the default. */
export const word = <T extends string | null>(def: T, ...words: string[]): AttrReader => (v) => (typeof v === "string" && words.includes(v) ? v : def);
/** Any text, else the default. */
export const text = (def: string | null): AttrReader => (v) => (typeof v === "string" ? v : def);
export const bool = (def: boolean): AttrReader => (v) => (typeof v === "boolean" ? v : def);
/** A colour: "#" and six hexadecimal digits, kept in lower case; anything else is none. */
export const colour: AttrReader = (v) => (typeof v === "string" && HEX6.test(v.trim()) ? v.trim().toLowerCase() : null);
export const fontName: AttrReader = (v) => (typeof v === "string" && FONT_NAME.test(v) ? v : null);
/** A number held to its range (whole when asked); anything that is not a number is the default. */
export const within = (def: number | null, lo: number, hi: number, whole = false): AttrReader => (v) =>
  finite(v) ? clamp(whole ? Math.round(v) : v, lo, hi) : def;
/** A number inside its range, else the default (a value far outside means nothing at all). */
export const inside = (def: number | null, lo: number, hi: number, step = 0): AttrReader => (v) =>
  finite(v) && v >= lo && v <= hi && (!step || Number.isInteger(v / step)) ? v : def;
/** A JSON record, read further by its own reader where it is drawn. */
const record: AttrReader = (v) => (v !== null && typeof v === "object" && !Array.isArray(v) ? v : null);
const round3 = (v: number) => Math.round(v * 1000) / 1000;

const sceneId = { sceneId: text(null) };

const ALIGN = word(null, "left", "center", "right", "justify");

const SHAPE = {
  lineSpacing: inside(null, 0.8, 4),
  spaceBefore: inside(null, 0, 720),
  spaceAfter: inside(null, 0, 144),
  indent: within(null, 0, 8, true),
  firstLine: word(null, "first", "hanging"),
};

const LINE = {
  sender: text(null),
  photo: text(null),
  inset: within(null, 0, 8, true),
  section: text(null),
};

/** Where a picture, figure or box sits among the text (read further by the placement's rules). */
export const LAYOUT = {
  align: word("left", "left", "center", "right"),
  wrap: bool(false),
  share: (v: unknown) => (finite(v) ? round3(clamp(v, 0.15, 1)) : null),
  free: bool(false),
  fx: (v: unknown) => (finite(v) ? round3(clamp(v, 0, 1)) : 0),
  fy: within(0, 0, 600, true),
  over: bool(false),
  span: bool(false),
};

const CAPTIONED = { caption: text(""), refId: text("") };

/** A set of columns: the node's, and the book's or a chapter's columns in the book's record. */
export const COLUMNS = { count: (v: unknown) => (v === 3 ? 3 : 2), rule: bool(false), balance: bool(true) };

/** A column's widths in pixels: positive and no wider than any page. */
const colwidth: AttrReader = (v) => (Array.isArray(v) && v.length <= 1000 ? v.map((w) => (finite(w) && w > 0 ? Math.min(w, 10000) : 0)) : null);

// Cited sources: a list of source ids, stored as a list or as its JSON text.
const citedSources: AttrReader = (v) => citedIds(v);

const SUGGESTION = { suggestionId: text(""), revaroId: text(""), revaroName: text(""), createdAt: text("") };

/** Node and mark type → attribute → its reader. */
export const ATTR_VALUES: Record<string, Record<string, AttrReader>> = {
  paragraph: { ...sceneId, ...LINE, ...SHAPE, textAlign: ALIGN, guidance: text(null) },
  heading: { level: within(1, 1, 6, true), ...sceneId, sectionId: text(null), ...SHAPE, textAlign: ALIGN, span: bool(false) },
  chapterTitle: { alone: bool(false), ...SHAPE, textAlign: ALIGN },
  sceneBreak: { ...sceneId, auto: bool(false) },
  passage: { kind: word("letter", "letter", "apart", "texts"), place: word("centre", "centre", "indent"), ...sceneId },
  verse: {
    kind: word("poem", "poem", "song"),
    place: word("indent", "indent", "left", "centre"),
    italic: bool(false),
    title: text(""),
    revaro: text(""),
    ...sceneId,
  },
  imagePage: { path: text(null), caption: text("") },
  orderedList: {
    start: within(1, LIST_START_MIN, LIST_START_MAX, true),
    type: word(null, ...Object.values(LIST_TYPE)),
    delimiter: word(null, ".", ")"),
    continued: bool(false),
  },
  callout: {
    type: word("note", "note", "tip", "warning", "important", "example", "textbox", "pullquote"),
    fill: colour,
    edge: colour,
    ...LAYOUT,
  },
  columns: COLUMNS,
  table: { tableStyle: word("standard", "standard", "grid", "minimal", "shaded"), striped: bool(false), ...CAPTIONED, ...LAYOUT },
  tableCell: { colspan: within(1, 1, 1000, true), rowspan: within(1, 1, 1000, true), colwidth, backgroundColor: normaliseCellColour, decimal: bool(false) },
  manuscriptImage: {
    path: text(null),
    width: (v) => (finite(v) && v > 0 ? Math.min(v, 20000) : null),
    alt: text(""),
    art: record,
    edit: record,
    ...CAPTIONED,
    ...LAYOUT,
  },
  chart: { spec: record, ...CAPTIONED, ...LAYOUT },
  flowchart: { spec: record, ...CAPTIONED, ...LAYOUT },
  shape: { spec: record, caption: text(""), ...LAYOUT },
  equation: { tex: text(""), suggested: record },
  footnote: { text: text("") },
  crossRef: { target: text(""), show: word("number", "number", "title", "full") },
  citation: { sources: citedSources, narrative: bool(false) },
  inlineEquation: { tex: text("") },
  // Marks.
  textColor: { color: colour },
  highlight: { color: colour },
  textFont: { font: fontName },
  textSize: { size: inside(null, 6, 96, 0.5) },
  // A refused address reads as none: it never reaches the page or a file as a link.
  link: { href: (v) => linkTarget(v) ?? "" },
  suggestionInsert: SUGGESTION,
  suggestionDelete: SUGGESTION,
  comment: { commentId: text(null) },
  note: { noteId: text(null) },
  characterLink: { characterId: text(null) },
  indexEntry: { term: text(""), sub: text("") },
};
ATTR_VALUES.tableHeader = ATTR_VALUES.tableCell;

/** One attribute of a node or mark type read by its rule; an attribute the type lacks reads as undefined. */
export function readAttr(type: string, name: string, value: unknown): unknown {
  const read = ATTR_VALUES[type]?.[name];
  return read ? read(value) : undefined;
}

/** Every attribute of a node or mark type read by its rule (attributes the type lacks are left out). */
export function readAttrs(type: string | undefined, attrs: unknown): Record<string, unknown> {
  return readWith((type && ATTR_VALUES[type]) || {}, attrs);
}

/** Every attribute a table of readers names, read by its rule (others are left out). */
export function readWith<T extends Record<string, AttrReader>>(table: T, attrs: unknown): { [K in keyof T]: unknown } {
  const raw = attrs !== null && typeof attrs === "object" && !Array.isArray(attrs) ? (attrs as Record<string, unknown>) : {};
  const out: Record<string, unknown> = {};
  for (const [name, read] of Object.entries(table)) out[name] = read(Object.prototype.hasOwnProperty.call(raw, name) ? raw[name] : undefined);
  return out as { [K in keyof T]: unknown };
}

interface StoredNode {
  type?: unknown;
  attrs?: unknown;
  content?: unknown;
  marks?: unknown;
  text?: unknown;
}

const isNode = (v: unknown): v is StoredNode => v !== null && typeof v === "object" && !Array.isArray(v);

/**
 * A stored document (or any node of one) with every node's and mark's attributes read by their
 * rules, for the code that works on the stored tree rather than the editor's (the exports and
 * their previews). The stored document itself is left as it is.
 */
export function readDocument<T = unknown>(node: unknown): T {
  if (!isNode(node)) return node as T;
  const type = typeof node.type === "string" ? node.type : undefined;
  const out: StoredNode = { ...node };
  if (type && ATTR_VALUES[type]) out.attrs = readAttrs(type, node.attrs);
  else delete out.attrs;
  if (Array.isArray(node.content)) out.content = node.content.filter(isNode).map((c) => readDocument(c));
  if (Array.isArray(node.marks))
    out.marks = node.marks.filter(isNode).map((m) => {
      const t = typeof m.type === "string" ? m.type : undefined;
      return t && ATTR_VALUES[t] ? { type: t, attrs: readAttrs(t, m.attrs) } : { type: m.type };
    });
  return out as T;
}
