// The two manuscript schemas (fiction and non-fiction) as Tiptap extensions. Every attribute
// round-trips through a data-attribute, so copy and paste inside the app keeps it; attributes at
// their default are left out when a document is written (see cleanDoc).
import { getSchema, Mark, mergeAttributes, Node, type AnyExtension, type Attributes } from "@tiptap/core";
import type { Schema } from "@tiptap/pm/model";
import Bold from "@tiptap/extension-bold";
import Italic from "@tiptap/extension-italic";
import Underline from "@tiptap/extension-underline";
import Strike from "@tiptap/extension-strike";
import Code from "@tiptap/extension-code";
import Link from "@tiptap/extension-link";
import Heading from "@tiptap/extension-heading";
import Paragraph from "@tiptap/extension-paragraph";
import Blockquote from "@tiptap/extension-blockquote";
import CodeBlock from "@tiptap/extension-code-block";
import HorizontalRule from "@tiptap/extension-horizontal-rule";
import Text from "@tiptap/extension-text";
import { BulletList, ListItem, OrderedList } from "@tiptap/extension-list";
import { Table, TableCell, TableHeader, TableRow } from "@tiptap/extension-table";
import type { BookType } from "../bridge/commands";
import { SHAPE_CSS, LAYOUT_CSS, CELL_CSS, CALLOUT_CSS } from "./page/attrCss";
import { DESIGN_ATTR } from "./figures/designAttr";
import { readAttr, readAttrs } from "./attrValues";
import { htmlListNumbering, numberingAttrs } from "./listNumbering";

export type SchemaKind = "fiction" | "nonfiction";

/** Fiction and picture-book manuscripts share the fiction schema. */
export const schemaKindFor = (bookType: BookType | undefined): SchemaKind => (bookType === "nonfiction" ? "nonfiction" : "fiction");

type AttrKind = "string" | "number" | "boolean" | "json";
type AttrDef = [unknown, AttrKind];

const kebab = (s: string) => s.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);

// Undefined leaves the value to the parse rule or the default.
function parseData(raw: string | null, kind: AttrKind, def: unknown): unknown {
  if (raw === null) return undefined;
  switch (kind) {
    case "string":
      return raw;
    case "number": {
      const n = Number(raw);
      return raw.trim() !== "" && Number.isFinite(n) ? n : def;
    }
    case "boolean":
      return raw === "true";
    case "json":
      try {
        return JSON.parse(raw);
      } catch {
        return def;
      }
  }
}

const sameValue = (a: unknown, b: unknown) => a === b || JSON.stringify(a) === JSON.stringify(b);

/** How an attribute shows on the page, as style text (checked values only), or null. */
type AttrCss = Record<string, (value: unknown) => string | null>;

/**
 * Tiptap attributes from a table of name → [default, kind], stored as data-<kebab-name> (a
 * `type` attribute as data-kind: data-type names the node itself).
 */
export function dataAttrs(type: string, defs: Record<string, AttrDef>, css: AttrCss = {}): Attributes {
  const out: Attributes = {};
  for (const [name, [def, kind]] of Object.entries(defs)) {
    const key = name === "type" ? "data-kind" : `data-${kebab(name)}`;
    // What reaches the page is the value as its rule reads it, whatever the document holds.
    const read = (v: unknown) => readAttr(type, name, v);
    out[name] = {
      default: def,
      // A split heading is a new section; everything else (the scene above all) carries over.
      keepOnSplit: name !== "sectionId",
      parseHTML: (el: HTMLElement) => {
        const v = parseData(el.getAttribute(key), kind, def);
        return v === undefined ? undefined : read(v);
      },
      renderHTML: (attrs: Record<string, unknown>) => {
        const v = read(attrs[name]);
        if (v === undefined || sameValue(v, def)) return {};
        const style = css[name]?.(v);
        return { [key]: kind === "string" ? String(v) : JSON.stringify(v), ...(style ? { style } : {}) };
      },
    };
  }
  return out;
}

/**
 * How an ordered list counts, from the page's own attributes, else (HTML pasted from elsewhere)
 * from HTML's `type` attribute or the class the Word reading gives it.
 */
function orderedListAttrs(): Attributes {
  const own = dataAttrs("orderedList", { type: [null, "string"], delimiter: [null, "string"], continued: [false, "boolean"] });
  const counts = (el: HTMLElement) => numberingAttrs(htmlListNumbering(el));
  return {
    ...own,
    type: { ...own.type, parseHTML: (el: HTMLElement) => (el.hasAttribute("data-kind") ? own.type.parseHTML!(el) : readAttr("orderedList", "type", counts(el).type)) },
    delimiter: { ...own.delimiter, parseHTML: (el: HTMLElement) => (el.hasAttribute("data-delimiter") ? own.delimiter.parseHTML!(el) : readAttr("orderedList", "delimiter", counts(el).delimiter)) },
  };
}

const alignStyle = (type: string): Attributes => ({
  textAlign: {
    default: null,
    parseHTML: (el: HTMLElement) => readAttr(type, "textAlign", el.getAttribute("data-text-align")),
    renderHTML: (attrs: Record<string, unknown>) => {
      const v = readAttr(type, "textAlign", attrs.textAlign);
      return typeof v === "string" ? { "data-text-align": v, style: `text-align: ${v}` } : {};
    },
  },
});

const LINE_ATTRS: Record<string, AttrDef> = {
  sender: [null, "string"],
  photo: [null, "string"],
  inset: [null, "number"],
  section: [null, "string"],
};

const SHAPE_ATTRS: Record<string, AttrDef> = {
  lineSpacing: [null, "number"],
  spaceBefore: [null, "number"],
  spaceAfter: [null, "number"],
  indent: [null, "number"],
  firstLine: [null, "string"],
};

const LAYOUT_ATTRS: Record<string, AttrDef> = {
  align: ["left", "string"],
  wrap: [false, "boolean"],
  share: [null, "number"],
  free: [false, "boolean"],
  fx: [0, "number"],
  fy: [0, "number"],
  over: [false, "boolean"],
  span: [false, "boolean"],
};

const SCENE_ID: Record<string, AttrDef> = { sceneId: [null, "string"] };

/** A block or inline node of our own with its attributes and a tagged element. */
function simpleNode(
  name: string,
  shape: {
    group: string;
    content?: string;
    atom?: boolean;
    inline?: boolean;
    tag?: string;
    attrs?: Record<string, AttrDef>;
    css?: AttrCss;
    marks?: string;
    defining?: boolean;
    isolating?: boolean;
    label?: (attrs: Record<string, unknown>) => string;
  },
) {
  const tag = shape.tag ?? (shape.inline ? "span" : "div");
  return Node.create({
    name,
    group: shape.group,
    content: shape.content,
    atom: shape.atom ?? false,
    inline: shape.inline ?? false,
    selectable: shape.atom ?? false,
    draggable: shape.atom ?? false,
    marks: shape.marks,
    defining: shape.defining ?? false,
    isolating: shape.isolating ?? false,
    addAttributes: () => dataAttrs(name, shape.attrs ?? {}, shape.css),
    parseHTML: () => [{ tag: `${tag}[data-type="${name}"]` }],
    renderHTML: ({ HTMLAttributes, node }) => {
      const attrs = mergeAttributes(HTMLAttributes, { "data-type": name, class: `vn-${kebab(name)}` });
      if (shape.content) return [tag, attrs, 0];
      const label = shape.label?.(node.attrs) ?? "";
      return [tag, { ...attrs, contenteditable: "false" }, label];
    },
  });
}

function simpleMark(
  name: string,
  attrs: Record<string, AttrDef>,
  extra: { excludes?: string; inclusive?: boolean; style?: (attrs: Record<string, unknown>) => string | null } = {},
) {
  return Mark.create({
    name,
    excludes: extra.excludes,
    inclusive: extra.inclusive ?? true,
    addAttributes: () => dataAttrs(name, attrs),
    parseHTML: () => [{ tag: `span[data-mark="${name}"]` }],
    renderHTML: ({ HTMLAttributes, mark }) => {
      const style = extra.style?.(readAttrs(name, mark.attrs));
      return ["span", mergeAttributes(HTMLAttributes, { "data-mark": name, class: `vn-${kebab(name)}` }, style ? { style } : {}), 0];
    },
  });
}


const SUGGESTION_ATTRS: Record<string, AttrDef> = {
  suggestionId: ["", "string"],
  revaroId: ["", "string"],
  revaroName: ["", "string"],
  createdAt: ["", "string"],
};

function sharedMarks(): AnyExtension[] {
  return [
    Bold,
    Italic,
    simpleMark("suggestionInsert", SUGGESTION_ATTRS, { inclusive: false }),
    simpleMark("suggestionDelete", SUGGESTION_ATTRS, { inclusive: false }),
    simpleMark("comment", { commentId: [null, "string"] }, { inclusive: false }),
    simpleMark("note", { noteId: [null, "string"] }, { inclusive: false }),
    simpleMark("characterLink", { characterId: [null, "string"] }, { inclusive: false }),
  ];
}

function sharedBlocks(): AnyExtension[] {
  return [
    Text,
    simpleNode("sceneBreak", {
      group: "block",
      atom: true,
      attrs: { ...SCENE_ID, auto: [false, "boolean"] },
      label: () => "* * *",
    }),
    simpleNode("passage", {
      group: "block",
      content: "paragraph+",
      defining: true,
      attrs: { kind: ["letter", "string"], place: ["centre", "string"], ...SCENE_ID },
    }),
    simpleNode("verse", {
      group: "block",
      content: "paragraph+",
      defining: true,
      attrs: {
        kind: ["poem", "string"],
        place: ["indent", "string"],
        italic: [false, "boolean"],
        title: ["", "string"],
        revaro: ["", "string"],
        ...SCENE_ID,
      },
    }),
    simpleNode("imagePage", {
      group: "block",
      atom: true,
      attrs: { path: [null, "string"], caption: ["", "string"] },
      label: (a) => (typeof a.caption === "string" && a.caption ? a.caption : "Image page"),
    }),
  ];
}

function fictionExtensions(): AnyExtension[] {
  return [
    Node.create({ name: "doc", topNode: true, content: "block+" }),
    Paragraph.extend({
      addAttributes: () => ({ ...dataAttrs("paragraph", { ...SCENE_ID, ...LINE_ATTRS, indent: [null, "number"] }), ...alignStyle("paragraph") }),
    }),
    Heading.extend({
      addAttributes: () => dataAttrs("heading", { level: [1, "number"], ...SCENE_ID, sectionId: [null, "string"] }),
    }).configure({ levels: [1] }),
    ...sharedBlocks(),
    ...sharedMarks(),
  ];
}

const TRACK_MARKS = "comment note suggestionInsert suggestionDelete";

function nonfictionExtensions(): AnyExtension[] {
  const layoutNode = (name: string, attrs: Record<string, AttrDef>, label: (a: Record<string, unknown>) => string) =>
    simpleNode(name, { group: "block columnBlock", atom: true, attrs, label });
  const caption = (a: Record<string, unknown>, fallback: string) => (typeof a.caption === "string" && a.caption ? a.caption : fallback);
  const blocks = sharedBlocks().map((e) =>
    e.name === "text" ? e : (e as Node).extend({ group: "block columnBlock" }),
  );
  return [
    Node.create({ name: "doc", topNode: true, content: "chapterTitle? block+" }),
    Paragraph.extend({
      group: "block columnBlock",
      addAttributes: () => ({
        ...dataAttrs("paragraph", { ...SCENE_ID, ...LINE_ATTRS, ...SHAPE_ATTRS, guidance: [null, "string"] }, SHAPE_CSS),
        ...alignStyle("paragraph"),
      }),
    }),
    Heading.extend({
      group: "block columnBlock",
      addAttributes: () => ({
        ...dataAttrs("heading", { level: [1, "number"], ...SCENE_ID, sectionId: [null, "string"], ...SHAPE_ATTRS, span: [false, "boolean"] }, SHAPE_CSS),
        ...alignStyle("heading"),
      }),
    }).configure({ levels: [1, 2, 3, 4, 5, 6] }),
    Node.create({
      name: "chapterTitle",
      content: "text*",
      marks: "bold italic underline strike superscript subscript textColor highlight textFont textSize",
      defining: true,
      addAttributes: () => ({ ...dataAttrs("chapterTitle", { alone: [false, "boolean"], ...SHAPE_ATTRS }, SHAPE_CSS), ...alignStyle("chapterTitle") }),
      parseHTML: () => [{ tag: 'h1[data-type="chapterTitle"]' }],
      renderHTML: ({ HTMLAttributes }) => ["h1", mergeAttributes(HTMLAttributes, { "data-type": "chapterTitle", class: "vn-chapter-title" }), 0],
    }),
    ...blocks,
    Blockquote.extend({ group: "block columnBlock" }),
    BulletList.extend({ group: "block columnBlock list" }),
    OrderedList.extend({
      group: "block columnBlock list",
      addAttributes: () => ({
        // `type` and `delimiter`: how it counts (listNumbering.ts); the page draws them from its style sheet.
        ...orderedListAttrs(),
        start: {
          default: 1,
          parseHTML: (el: HTMLElement) => (el.hasAttribute("start") ? readAttr("orderedList", "start", Number.parseInt(el.getAttribute("start") ?? "", 10)) : undefined),
          renderHTML: (attrs: Record<string, unknown>) => {
            const start = readAttr("orderedList", "start", attrs.start);
            return start === 1 ? {} : { start };
          },
        },
      }),
    }),
    ListItem,
    CodeBlock.extend({ group: "block columnBlock", marks: TRACK_MARKS, addAttributes: () => ({}) }),
    simpleNode("callout", {
      group: "block columnBlock",
      content: "calloutTitle? paragraph+",
      defining: true,
      attrs: { type: ["note", "string"], fill: [null, "string"], edge: [null, "string"], ...LAYOUT_ATTRS },
      css: { ...CALLOUT_CSS, ...LAYOUT_CSS },
    }),
    simpleNode("calloutTitle", { group: "calloutPart", content: "text*", marks: TRACK_MARKS }),
    simpleNode("columns", {
      group: "block",
      content: "columnBlock+",
      isolating: true,
      attrs: { count: [2, "number"], rule: [false, "boolean"], balance: [true, "boolean"] },
    }),
    simpleNode("columnBreak", { group: "block columnBlock", atom: true, label: () => "Column break" }),
    simpleNode("pageBreak", { group: "block columnBlock", atom: true, label: () => "Page break" }),
    HorizontalRule.extend({ group: "block columnBlock" }),
    Table.extend({
      group: "block columnBlock",
      addAttributes: () =>
        dataAttrs("table", {
          tableStyle: ["standard", "string"],
          striped: [false, "boolean"],
          caption: ["", "string"],
          refId: ["", "string"],
          ...LAYOUT_ATTRS,
        }, LAYOUT_CSS),
      // Dragging a column's edge stores its width (`colwidth`).
    }).configure({ resizable: true }),
    TableRow,
    TableCell.extend({ content: "block+", addAttributes: () => dataAttrs("tableCell", CELL_ATTRS, CELL_CSS) }),
    TableHeader.extend({ content: "block+", addAttributes: () => dataAttrs("tableHeader", CELL_ATTRS, CELL_CSS) }),
    layoutNode(
      "manuscriptImage",
      {
        path: [null, "string"],
        width: [null, "number"],
        alt: ["", "string"],
        art: [null, "json"],
        edit: [null, "json"],
        caption: ["", "string"],
        refId: ["", "string"],
        ...LAYOUT_ATTRS,
      },
      (a) => caption(a, "Picture"),
    ),
    layoutNode("chart", { [DESIGN_ATTR]: [null, "json"], caption: ["", "string"], refId: ["", "string"], ...LAYOUT_ATTRS }, (a) => caption(a, "Chart")),
    layoutNode("flowchart", { [DESIGN_ATTR]: [null, "json"], caption: ["", "string"], refId: ["", "string"], ...LAYOUT_ATTRS }, (a) =>
      caption(a, "Flowchart"),
    ),
    layoutNode("shape", { [DESIGN_ATTR]: [null, "json"], caption: ["", "string"], ...LAYOUT_ATTRS }, (a) => caption(a, "Shape")),
    // `suggested`: another formula proposed in its place, waiting to be accepted or rejected.
    layoutNode("equation", { tex: ["", "string"], suggested: [null, "json"] }, (a) => (typeof a.tex === "string" && a.tex ? a.tex : "Equation")),
    simpleNode("footnote", { group: "inline", inline: true, atom: true, attrs: { text: ["", "string"] }, label: () => "*" }),
    simpleNode("crossRef", {
      group: "inline",
      inline: true,
      atom: true,
      attrs: { target: ["", "string"], show: ["number", "string"] },
      label: () => "#",
    }),
    simpleNode("citation", {
      group: "inline",
      inline: true,
      atom: true,
      attrs: { sources: [[], "json"], narrative: [false, "boolean"] },
      label: () => "[cite]",
    }),
    simpleNode("inlineEquation", { group: "inline", inline: true, atom: true, attrs: { tex: ["", "string"] }, label: (a) => String(a.tex ?? "") }),
    ...sharedMarks(),
    Underline,
    Strike,
    simpleMark("superscript", {}, { excludes: "subscript superscript" }),
    simpleMark("subscript", {}, { excludes: "superscript subscript" }),
    simpleMark("textColor", { color: [null, "string"] }, { style: (a) => (a.color ? `color: ${a.color}` : null) }),
    simpleMark("highlight", { color: [null, "string"] }, { style: (a) => (a.color ? `background-color: ${a.color}` : null) }),
    simpleMark("textFont", { font: [null, "string"] }, { style: (a) => (a.font ? `font-family: "vernaco-page-${a.font}"` : null) }),
    simpleMark("textSize", { size: [null, "number"] }, { style: (a) => (a.size ? `font-size: ${a.size}pt` : null) }),
    Code.extend({ excludes: "code bold italic" }),
    Link.extend({
      addAttributes: () => ({
        // A refused target stays in the stored document but never reaches the page as an address.
        href: { default: "", parseHTML: (el: HTMLElement) => el.getAttribute("href") ?? "", renderHTML: (a: Record<string, unknown>) => ({ href: readAttr("link", "href", a.href) || undefined }) },
      }),
    }).configure({ openOnClick: false, autolink: false, linkOnPaste: false }),
    simpleMark("indexEntry", { term: ["", "string"], sub: ["", "string"] }, { inclusive: false }),
  ];
}

const CELL_ATTRS: Record<string, AttrDef> = {
  colspan: [1, "number"],
  rowspan: [1, "number"],
  colwidth: [null, "json"],
  backgroundColor: [null, "string"],
  decimal: [false, "boolean"],
};

/** The document extensions of one schema (no editing behaviour such as undo). */
export function schemaExtensions(kind: SchemaKind): AnyExtension[] {
  return kind === "nonfiction" ? nonfictionExtensions() : fictionExtensions();
}

const schemas = new Map<SchemaKind, Schema>();

/** The ProseMirror schema of a kind, built once. */
export function schemaFor(kind: SchemaKind): Schema {
  let s = schemas.get(kind);
  if (!s) {
    s = getSchema(schemaExtensions(kind));
    schemas.set(kind, s);
  }
  return s;
}
