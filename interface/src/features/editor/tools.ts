// The editor's tools: which tab holds them, which schema can hold what they make, whether they can
// be used at the cursor, and what they do.
import type { Editor } from "@tiptap/core";
import { Fragment, NodeRange, type Node as PMNode } from "@tiptap/pm/model";
import { findWrapping } from "@tiptap/pm/transform";
import type { SchemaKind } from "../../document/schema";
import { DECIMAL_NUMBERING, listNumbering, numberingAttrs, type ListNumbering } from "../../document/listNumbering";
import { scoreWords } from "../../shared/palette";
import { actionApplies, runAction, type ActionId } from "../../stores/actions";
import { readAloud } from "./readAloud";
import { manuscriptDictation } from "../dictation/session";
import { toggleManuscriptDictation } from "../dictation/DictationBar";
import { restyleMessages, toMessages, toOrdinary, type OrdinaryResult } from "./setApartEdit";
import { notify } from "../../stores/notices";
import { REFERENCE_TOOLS } from "./references/tools";
import { FIGURE_TOOLS } from "./figures/tools";
import { STYLED_TEXT_TOOLS } from "../cover/styledTextTool";
import { PAGE_TOOLS } from "./page/tools";
import type { TabId, Tool, ToolContext } from "./toolTypes";
import { alignBlocks } from "./page/pageExtension";
import { canStepIndent, stepIndent } from "../../document/page/shape";
import { LIST_START_MAX, LIST_START_MIN } from "../../document/attrValues";

/**
 * "Ordinary text" on the block around the cursor; what it had to drop (pictures, a title and
 * author) is said in a notice that offers undo while the text is as the change left it.
 */
export function ordinaryText(ed: Editor): void {
  const r = toOrdinary(ed);
  ed.commands.focus();
  if (!r?.dropped) return;
  const [title, body] = r.dropped === "pictures" ? ["Pictures taken out", "Ordinary text can’t hold a message’s pictures."] : ["Title and names taken out", "Ordinary text can’t hold them."];
  offerUndo(ed, r, title, body);
}

/** Messages given the look of a letter or set-apart lines, their senders' names kept in the words. */
function restyledMessages(ed: Editor, kind: string): boolean {
  const r = restyleMessages(ed, kind);
  if (!r) return false;
  ed.commands.focus();
  if (r.dropped) offerUndo(ed, r, "Pictures taken out", "Only messages can hold pictures.");
  return true;
}

/** The undo notice of a change that had to drop something, while the text is as it left it. */
function offerUndo(ed: Editor, r: OrdinaryResult, title: string, body: string): void {
  notify.undo(title, body, () => {
    if (!ed.isDestroyed && ed.state.doc === r.doc) ed.commands.undo();
    else notify.error("Couldn't undo", "The text has changed since.");
  });
}


export const TABS: { id: TabId; label: string; tooltip: string }[] = [
  { id: "home", label: "Home", tooltip: "Shape the page: alignment, spacing, headings and lists" },
  { id: "text", label: "Text", tooltip: "Dress the words: font, size, colour, underlining and the book’s styles" },
  { id: "insert", label: "Insert", tooltip: "Place things on the page: pictures, tables, charts, equations and boxes" },
  { id: "references", label: "References", tooltip: "Things that point elsewhere: footnotes, links, citations and the glossary" },
  { id: "review", label: "Review", tooltip: "Check the work: suggestions, comments, notes and checks" },
  { id: "tools", label: "Tools", tooltip: "Help while you write: focus, read aloud, dictation and the timer" },
];

/** Fiction (and picture-book manuscripts) show only Insert, Review and Tools. */
export const tabsFor = (kind: SchemaKind): TabId[] => (kind === "nonfiction" ? TABS.map((t) => t.id) : ["insert", "review", "tools"]);



export const STOP_DICTATING_FIRST = "Stop dictating first";
/** The in-page events on which the toolbar's timer and the reading-voice menu open. */
export const OPEN_TIMER_EVENT = "tamsu:open-timer";
export const OPEN_VOICE_EVENT = "tamsu:open-voice";
export const STOP_READING_FIRST = "Stop reading first";


const chain = (ctx: ToolContext) => ctx.editor!.chain().focus();

/** The block the cursor is in, from the innermost outwards, by type name. */
function ancestorOf(ctx: ToolContext, names: string[]): { name: string; attrs: Record<string, unknown> } | null {
  const ed = ctx.editor;
  if (!ed) return null;
  const $from = ed.state.selection.$from;
  for (let d = $from.depth; d > 0; d--) {
    const n = $from.node(d);
    if (names.includes(n.type.name)) return { name: n.type.name, attrs: n.attrs };
  }
  return null;
}

const inCodeOrTitle = (ctx: ToolContext) => !!ancestorOf(ctx, ["codeBlock", "chapterTitle", "calloutTitle"]);

const markTool = (id: string, label: string, mark: string, icon: string, shortcut?: string, only?: SchemaKind): Tool => ({
  id,
  label,
  tab: "text",
  icon,
  shortcut,
  only,
  edits: true,
  can: (ctx) => !!ctx.editor?.schema.marks[mark] && ctx.editor.can().toggleMark(mark),
  active: (ctx) => !!ctx.editor?.isActive(mark),
  run: (ctx) => void chain(ctx).toggleMark(mark).run(),
});

const alignTool = (id: string, label: string, value: string | null, icon: string, only?: SchemaKind): Tool => ({
  id,
  label,
  tab: "home",
  icon,
  only,
  edits: true,
  active: (ctx) => {
    const a = ancestorOf(ctx, ["paragraph", "heading", "chapterTitle"]);
    return !!a && (a.attrs.textAlign ?? null) === value;
  },
  run: (ctx) => {
    alignBlocks(ctx.editor!, (value as "center" | "right" | "justify" | null) ?? "left");
    ctx.editor!.commands.focus();
  },
});

/** The document's top-level blocks the selection touches, with where they start and end. */
function topBlocks(ed: Editor): { from: number; to: number; blocks: PMNode[] } | null {
  const { $from, $to } = ed.state.selection;
  const from = $from.depth >= 1 ? $from.before(1) : $from.pos;
  const to = $to.depth >= 1 ? $to.after(1) : $to.pos;
  if (from >= to) return null;
  const blocks: PMNode[] = [];
  ed.state.doc.forEach((node, offset) => {
    if (offset < to && offset + node.nodeSize > from) blocks.push(node);
  });
  return blocks.length ? { from, to, blocks } : null;
}

// Columns sit at the top level only, never nested, and never across a scene break or the
// chapter's title: in a chapter each scene's blocks must stay its own.
const NOT_IN_COLUMNS = new Set(["chapterTitle", "sceneBreak", "columns"]);

function columnsAround(ctx: ToolContext): { pos: number; node: PMNode } | null {
  const ed = ctx.editor;
  if (!ed) return null;
  const $from = ed.state.selection.$from;
  for (let d = $from.depth; d > 0; d--) if ($from.node(d).type.name === "columns") return { pos: $from.before(d), node: $from.node(d) };
  return null;
}

/** How the selected top-level blocks go into columns, or null when they cannot. */
function columnsWrapping(ed: Editor, count: number) {
  const r = topBlocks(ed);
  if (!r || r.blocks.some((b) => NOT_IN_COLUMNS.has(b.type.name))) return null;
  const { doc } = ed.state;
  const range = new NodeRange(doc.resolve(r.from), doc.resolve(r.to), 0);
  const wrapping = findWrapping(range, ed.schema.nodes.columns, { count });
  return wrapping ? { range, wrapping } : null;
}

const columnsTool = (id: string, label: string, count: 2 | 3, icon: string): Tool => ({
  id,
  label,
  tab: "home",
  icon,
  only: "nonfiction",
  edits: true,
  keywords: ["columns", "layout"],
  can: (ctx) => {
    const ed = ctx.editor;
    if (!ed?.schema.nodes.columns) return false;
    const around = columnsAround(ctx);
    if (around) return around.node.attrs.count !== count;
    return columnsWrapping(ed, count) !== null;
  },
  active: (ctx) => columnsAround(ctx)?.node.attrs.count === count,
  run: (ctx) => {
    const ed = ctx.editor!;
    const around = columnsAround(ctx);
    if (around) {
      ed.view.dispatch(ed.state.tr.setNodeMarkup(around.pos, undefined, { ...around.node.attrs, count }));
      return;
    }
    const w = columnsWrapping(ed, count);
    if (!w) return;
    ed.view.dispatch(ed.state.tr.wrap(w.range, w.wrapping));
    ed.commands.focus();
  },
});

export interface WrapKind {
  node: "passage" | "verse";
  kind: string;
}

/** Wraps the selected paragraphs in a letter, messages, set-apart lines, poem or song. */
function wrapTool(id: string, label: string, w: WrapKind, icon: string, hint?: string): Tool {
  return {
    id,
    label,
    hint,
    tab: "insert",
    icon,
    edits: true,
    can: (ctx) => {
      if (!ctx.editor || inCodeOrTitle(ctx)) return false;
      const at = ancestorOf(ctx, ["passage", "verse"]);
      return !(at && at.name === w.node && at.attrs.kind === w.kind);
    },
    run: (ctx) => {
      const ed = ctx.editor!;
      // Messages take their senders from the lines' names, so they are made rather than wrapped.
      if (w.node === "passage" && w.kind === "texts") {
        toMessages(ed);
        return;
      }
      const at = ancestorOf(ctx, ["passage", "verse"]);
      if (at && at.name === w.node) {
        if (!restyledMessages(ed, w.kind)) chain(ctx).updateAttributes(w.node, { kind: w.kind }).run();
        return;
      }
      const $from = ed.state.selection.$from;
      const top = $from.depth >= 1 ? $from.node(1) : null;
      const sceneId = top && "sceneId" in top.attrs ? top.attrs.sceneId : null;
      const attrs = { kind: w.kind, sceneId };
      let c = chain(ctx);
      if (at) c = c.lift(at.name);
      if (c.wrapIn(w.node, attrs).run()) return;
      // Not wrappable here (a heading, a list): put an empty one after the block to fill in.
      const end = top ? $from.after(1) : ed.state.doc.content.size;
      chain(ctx)
        .insertContentAt(end, { type: w.node, attrs, content: [{ type: "paragraph" }] })
        .setTextSelection(end + 2)
        .run();
    },
  };
}


/** A numbered list's first number as typed: a whole number from 0 to 99999, else null. */
export function parseListStart(text: string): number | null {
  const t = text.trim();
  if (!/^\d+$/.test(t)) return null;
  const v = Number(t);
  return v >= LIST_START_MIN && v <= LIST_START_MAX ? v : null;
}

/** Sets the first number of the numbered list around the cursor (the innermost one). */
export function setListStart(ed: Editor, start: number): boolean {
  const around = orderedListAround(ed);
  if (!around) return false;
  ed.view.dispatch(ed.state.tr.setNodeMarkup(around.pos, undefined, { ...around.node.attrs, start }));
  ed.commands.focus();
  return true;
}

/** The innermost numbered list around the cursor, with its position. */
function orderedListAround(ed: Editor): { pos: number; node: PMNode } | null {
  const { $from } = ed.state.selection;
  for (let d = $from.depth; d > 0; d--) if ($from.node(d).type.name === "orderedList") return { pos: $from.before(d), node: $from.node(d) };
  return null;
}

/** How the numbered list around the cursor counts ("1." where there is none). */
export function listNumberingAt(ed: Editor): ListNumbering {
  const around = orderedListAround(ed);
  return around ? listNumbering(around.node.attrs) : DECIMAL_NUMBERING;
}

/** Makes the numbered list around the cursor (the innermost one) count as `numbering` says. */
export function setListNumbering(ed: Editor, numbering: ListNumbering): boolean {
  const around = orderedListAround(ed);
  if (!around) return false;
  ed.view.dispatch(ed.state.tr.setNodeMarkup(around.pos, undefined, { ...around.node.attrs, ...numberingAttrs(numbering) }));
  ed.commands.focus();
  return true;
}

export function todayText(now: Date = new Date(), locale?: string): string {
  return now.toLocaleDateString(locale, { day: "numeric", month: "long", year: "numeric" });
}

export const insertDate = (ed: Editor) => ed.chain().focus().insertContent(todayText()).run();

const insertNode = (type: string) => (ctx: ToolContext) => void chain(ctx).insertContent({ type }).run();

export const TOOLS: Tool[] = [
  markTool("bold", "Bold", "bold", "B", "Ctrl+B"),
  markTool("italic", "Italic", "italic", "I", "Ctrl+I"),
  PAGE_TOOLS.font,
  markTool("underline", "Underline", "underline", "U", "Ctrl+U", "nonfiction"),
  markTool("strike", "Strikethrough", "strike", "S", "Ctrl+Shift+X", "nonfiction"),
  markTool("superscript", "Superscript", "superscript", "x²", "Ctrl+.", "nonfiction"),
  markTool("subscript", "Subscript", "subscript", "x₂", "Ctrl+,", "nonfiction"),
  ...(
    [
      ["textColor", "Text colour", "A"],
      ["highlight", "Highlight", "▆"],
    ] as const
  ).map(
    ([mark, label, icon]): Tool => ({
      id: mark,
      label,
      tab: "text",
      icon,
      only: "nonfiction",
      edits: true,
      keywords: ["colour", "color"],
      can: (ctx) => !!ctx.editor?.schema.marks[mark] && !ancestorOf(ctx, ["codeBlock", "calloutTitle"]),
      active: (ctx) => !!ctx.editor?.isActive(mark),
      run: (ctx) => ctx.openPicker(mark),
    }),
  ),
  {
    id: "textSize",
    label: "Text size",
    tab: "text",
    icon: "Aa",
    only: "nonfiction",
    edits: true,
    keywords: ["font size", "points", "bigger", "smaller"],
    can: (ctx) => !!ctx.editor?.schema.marks.textSize && !ancestorOf(ctx, ["codeBlock", "calloutTitle"]),
    active: (ctx) => !!ctx.editor?.isActive("textSize"),
    run: (ctx) => ctx.openPicker("textSize"),
  },
  PAGE_TOOLS.bookFont,
  PAGE_TOOLS.styles,
  alignTool("alignLeft", "Align left", null, "@align-left"),
  alignTool("alignCentre", "Align centre", "center", "@align-centre"),
  alignTool("alignRight", "Align right", "right", "@align-right"),
  alignTool("justify", "Justify", "justify", "☰", "nonfiction"),
  PAGE_TOOLS.spacing,
  {
    id: "normal",
    label: "Normal text",
    tab: "home",
    icon: "¶",
    only: "nonfiction",
    edits: true,
    keywords: ["paragraph", "body"],
    active: (ctx) => !!ctx.editor?.isActive("paragraph"),
    run: (ctx) => void chain(ctx).setNode("paragraph").run(),
  },
  ...[1, 2, 3].map(
    (level): Tool => ({
      id: `heading${level}`,
      label: `Heading ${level}`,
      tab: "home",
      icon: `H${level}`,
      only: "nonfiction",
      edits: true,
      keywords: ["title", "section"],
      can: (ctx) => !inCodeOrTitle(ctx),
      active: (ctx) => !!ctx.editor?.isActive("heading", { level }),
      run: (ctx) => void chain(ctx).toggleNode("heading", "paragraph", { level }).run(),
    }),
  ),
  {
    id: "quote",
    label: "Quote",
    tab: "home",
    icon: "❝",
    only: "nonfiction",
    edits: true,
    keywords: ["blockquote"],
    can: (ctx) => !inCodeOrTitle(ctx),
    active: (ctx) => !!ctx.editor?.isActive("blockquote"),
    run: (ctx) => void chain(ctx).toggleWrap("blockquote").run(),
  },
  {
    id: "bulletList",
    label: "Bulleted list",
    tab: "home",
    icon: "•",
    only: "nonfiction",
    edits: true,
    can: (ctx) => !inCodeOrTitle(ctx),
    active: (ctx) => !!ctx.editor?.isActive("bulletList"),
    run: (ctx) => void chain(ctx).toggleList("bulletList", "listItem").run(),
  },
  {
    id: "orderedList",
    label: "Numbered list",
    tab: "home",
    icon: "1.",
    only: "nonfiction",
    edits: true,
    can: (ctx) => !inCodeOrTitle(ctx),
    active: (ctx) => !!ctx.editor?.isActive("orderedList"),
    run: (ctx) => void chain(ctx).toggleList("orderedList", "listItem").run(),
  },
  columnsTool("twoColumns", "Two columns", 2, "▥"),
  columnsTool("threeColumns", "Three columns", 3, "▦"),
  {
    id: "oneColumn",
    label: "One column",
    hint: "Put the columns back into one",
    tab: "home",
    icon: "▯",
    only: "nonfiction",
    edits: true,
    keywords: ["columns", "layout"],
    can: (ctx) => !!columnsAround(ctx),
    run: (ctx) => {
      const ed = ctx.editor!;
      const around = columnsAround(ctx);
      if (!around) return;
      // The blocks come back as they were; only the column breaks go with the columns.
      const kept: PMNode[] = [];
      around.node.forEach((b) => {
        if (b.type.name !== "columnBreak") kept.push(b);
      });
      const content = kept.length ? Fragment.fromArray(kept) : Fragment.from(ed.schema.nodes.paragraph.create());
      ed.view.dispatch(ed.state.tr.replaceWith(around.pos, around.pos + around.node.nodeSize, content));
      ed.commands.focus();
    },
  },
  {
    id: "columnRule",
    label: "Line between columns",
    hint: "Draw a thin line between these columns",
    tab: "home",
    icon: "┃",
    only: "nonfiction",
    edits: true,
    keywords: ["columns", "rule", "separator", "layout"],
    can: (ctx) => !!columnsAround(ctx),
    active: (ctx) => columnsAround(ctx)?.node.attrs.rule === true,
    run: (ctx) => {
      const ed = ctx.editor!;
      const around = columnsAround(ctx);
      if (around) ed.view.dispatch(ed.state.tr.setNodeMarkup(around.pos, undefined, { ...around.node.attrs, rule: around.node.attrs.rule !== true }));
    },
  },
  {
    id: "columnBalance",
    label: "Even columns",
    hint: "End these columns at an even height; off, each column fills before the next",
    tab: "home",
    icon: "⚌",
    only: "nonfiction",
    edits: true,
    keywords: ["columns", "balance", "even", "fill", "layout"],
    can: (ctx) => !!columnsAround(ctx),
    active: (ctx) => {
      const around = columnsAround(ctx);
      return !!around && around.node.attrs.balance !== false;
    },
    run: (ctx) => {
      const ed = ctx.editor!;
      const around = columnsAround(ctx);
      if (around) ed.view.dispatch(ed.state.tr.setNodeMarkup(around.pos, undefined, { ...around.node.attrs, balance: around.node.attrs.balance === false }));
    },
  },
  {
    id: "headingAcross",
    label: "Heading across all",
    hint: "Set this heading across all the columns",
    tab: "home",
    icon: "⊤",
    only: "nonfiction",
    edits: true,
    keywords: ["columns", "span", "across", "heading", "layout"],
    can: (ctx) => !!ancestorOf(ctx, ["heading"]),
    active: (ctx) => ancestorOf(ctx, ["heading"])?.attrs.span === true,
    run: (ctx) => {
      const ed = ctx.editor!;
      const { $from } = ed.state.selection;
      for (let d = $from.depth; d > 0; d--)
        if ($from.node(d).type.name === "heading") {
          const n = $from.node(d);
          ed.view.dispatch(ed.state.tr.setNodeMarkup($from.before(d), undefined, { ...n.attrs, span: n.attrs.span !== true }));
          return;
        }
    },
  },
  {
    id: "listStart",
    label: "Start the List At",
    hint: "the first number of this numbered list",
    tab: "home",
    icon: "#",
    only: "nonfiction",
    edits: true,
    keywords: ["numbering", "first number", "restart"],
    can: (ctx) => !!ancestorOf(ctx, ["orderedList"]),
    run: (ctx) => ctx.openPicker("listStart"),
  },
  {
    id: "listNumbering",
    label: "List Numbering",
    hint: "count this numbered list as 1. 2. 3., a) b) c), i. ii. iii. …",
    tab: "home",
    icon: "a)",
    only: "nonfiction",
    edits: true,
    keywords: ["numbering", "letters", "roman", "lettered", "style"],
    can: (ctx) => !!ancestorOf(ctx, ["orderedList"]),
    run: (ctx) => ctx.openPicker("listNumbering"),
  },
  {
    id: "indent",
    label: "Indent",
    tab: "home",
    icon: "⇥",
    only: "nonfiction",
    edits: true,
    can: (ctx) => !!ctx.editor?.can().sinkListItem("listItem") || (!!ctx.editor && canStepIndent(ctx.editor, 1)),
    run: (ctx) => void (ctx.editor!.can().sinkListItem("listItem") ? chain(ctx).sinkListItem("listItem").run() : stepIndent(ctx.editor!, 1)),
  },
  {
    id: "outdent",
    label: "Outdent",
    hint: "in a list, move the item up a level",
    tab: "home",
    icon: "⇤",
    only: "nonfiction",
    edits: true,
    can: (ctx) => !!ctx.editor?.can().liftListItem("listItem") || (!!ctx.editor && canStepIndent(ctx.editor, -1)),
    run: (ctx) => void (ctx.editor!.can().liftListItem("listItem") ? chain(ctx).liftListItem("listItem").run() : stepIndent(ctx.editor!, -1)),
  },
  {
    id: "symbols",
    label: "Symbols",
    tab: "insert",
    icon: "Ω",
    edits: true,
    keywords: ["dash", "ellipsis", "copyright", "character"],
    run: (ctx) => ctx.openPicker("symbols"),
  },
  {
    id: "date",
    label: "Date",
    hint: "today's date at the cursor",
    tab: "insert",
    icon: "▦",
    shortcut: "Alt+Shift+D",
    edits: true,
    keywords: ["today"],
    can: (ctx) => !ancestorOf(ctx, ["codeBlock"]),
    run: (ctx) => void insertDate(ctx.editor!),
  },
  {
    id: "emoji",
    label: "Emoji",
    tab: "insert",
    icon: "☺",
    edits: true,
    keywords: ["smiley", "face"],
    run: (ctx) => ctx.openPicker("emoji"),
  },
  wrapTool("letter", "Letter or note", { node: "passage", kind: "letter" }, "✉"),
  wrapTool("texts", "Text messages", { node: "passage", kind: "texts" }, "✆"),
  wrapTool("apart", "Set apart", { node: "passage", kind: "apart" }, "⁞"),
  wrapTool("poem", "Poem", { node: "verse", kind: "poem" }, "♪", "verse"),
  wrapTool("song", "Song", { node: "verse", kind: "song" }, "♫", "lyrics"),
  {
    id: "ordinary",
    label: "Ordinary text",
    hint: "Take the letter, poem or other block away, keeping the words",
    tab: "insert",
    icon: "⌫",
    edits: true,
    can: (ctx) => !!ancestorOf(ctx, ["passage", "verse"]),
    run: (ctx) => ordinaryText(ctx.editor!),
  },
  {
    id: "opener",
    label: "Chapter opener",
    hint: "A line or a quote under this chapter’s title",
    tab: "insert",
    icon: "❦",
    edits: true,
    keywords: ["epigraph", "quote", "quotation"],
    blocked: (ctx) => (ctx.opener?.atStart ? null : "Open the chapter at its start to add this"),
    can: (ctx) => !!ctx.opener?.atStart,
    run: (ctx) => ctx.opener?.open(),
  },
  ...(["fiction", "nonfiction"] as const).map(
    (only): Tool => ({
      id: only === "fiction" ? "sceneBreak" : "newSection",
      label: only === "fiction" ? "Scene break" : "New section",
      hint: "Split here into a new scene",
      tab: "insert",
      icon: "✂",
      only,
      edits: true,
      keywords: ["split", "new scene", "section", "break"],
      can: (ctx) => !!ctx.editor && !ancestorOf(ctx, ["chapterTitle"]),
      run: () => void runAction("ws:split"),
    }),
  ),
  PAGE_TOOLS.imagePage,
  PAGE_TOOLS.picture,
  PAGE_TOOLS.table,
  PAGE_TOOLS.box,
  {
    id: "pageBreak",
    label: "Page break",
    tab: "insert",
    icon: "@page-break",
    only: "nonfiction",
    edits: true,
    can: (ctx) => !inCodeOrTitle(ctx),
    run: insertNode("pageBreak"),
  },
  {
    id: "columnBreak",
    label: "Column break",
    tab: "insert",
    icon: "@column-break",
    only: "nonfiction",
    edits: true,
    keywords: ["columns"],
    can: (ctx) => !!columnsAround(ctx) && !inCodeOrTitle(ctx),
    run: insertNode("columnBreak"),
  },
  {
    id: "divider",
    label: "Divider",
    tab: "insert",
    icon: "―",
    only: "nonfiction",
    edits: true,
    keywords: ["line", "rule"],
    can: (ctx) => !inCodeOrTitle(ctx),
    run: insertNode("horizontalRule"),
  },
  {
    id: "inlineCode",
    label: "Inline code",
    tab: "insert",
    icon: "</>",
    only: "nonfiction",
    edits: true,
    can: (ctx) => !!ctx.editor?.can().toggleMark("code"),
    active: (ctx) => !!ctx.editor?.isActive("code"),
    run: (ctx) => void chain(ctx).toggleMark("code").run(),
  },
  {
    id: "codeBlock",
    label: "Code block",
    tab: "insert",
    icon: "{ }",
    shortcut: "Ctrl+Alt+C",
    only: "nonfiction",
    edits: true,
    can: (ctx) => !ancestorOf(ctx, ["chapterTitle", "calloutTitle"]),
    active: (ctx) => !!ctx.editor?.isActive("codeBlock"),
    run: (ctx) => void chain(ctx).toggleCodeBlock().run(),
  },
  {
    id: "changes",
    label: "Changes",
    hint: "Accept or reject suggestions",
    tab: "review",
    icon: "±",
    edits: false,
    keywords: ["suggestions", "track changes", "accept", "reject", "suggesting"],
    can: (ctx) => !!ctx.openChanges && !!ctx.editor,
    run: (ctx) => ctx.openChanges?.(),
  },
  {
    id: "comment",
    label: "Comment",
    hint: "Pin a comment to the selected words",
    tab: "review",
    icon: "❞",
    shortcut: "Ctrl+Alt+M",
    // A commenter of a shared book adds comments to a text open for viewing.
    edits: false,
    can: (ctx) => !!ctx.addComment && !!ctx.editor?.schema.marks.comment,
    run: (ctx) => ctx.addComment?.(),
  },
  {
    id: "notes",
    label: "Notes",
    hint: "Sticky notes pinned to your text",
    tab: "review",
    icon: "@notes",
    shortcut: "Ctrl+Alt+N",
    edits: false,
    keywords: ["sticky", "book notes"],
    can: (ctx) => !!ctx.toggleNotes,
    active: (ctx) => !!ctx.notesOpen,
    run: (ctx) => ctx.toggleNotes?.(),
  },
  {
    id: "history",
    label: "Version history",
    tab: "review",
    icon: "◷",
    edits: false,
    keywords: ["versions", "restore", "snapshot"],
    run: (ctx) => ctx.openHistory(),
  },
  {
    id: "analyze",
    label: "Analyze Document",
    hint: "Highlight common prose issues",
    tab: "review",
    pinOnly: true,
    icon: "◐",
    edits: false,
    keywords: ["prose", "passive", "adverbs", "filter words", "style", "check"],
    can: (ctx) => !!ctx.toggleAnalysis && !!ctx.editor,
    active: (ctx) => !!ctx.analysisOn,
    run: (ctx) => ctx.toggleAnalysis?.(),
  },
  {
    id: "characters",
    label: "Characters",
    hint: "Show or hide the Characters sidebar",
    tab: "tools",
    only: "fiction",
    icon: "@people",
    edits: false,
    keywords: ["cast", "names", "panel"],
    can: () => actionApplies("ws:characters-panel"),
    run: () => void runAction("ws:characters-panel"),
  },
  {
    id: "focus",
    label: "Focus mode",
    hint: "A quiet screen, one paragraph in view",
    tab: "tools",
    icon: "◎",
    edits: false,
    run: () => void runAction("ws:focus"),
  },
  {
    id: "readAloud",
    label: "Read aloud",
    hint: "Hear the selection, or the whole scene when nothing is selected",
    tab: "tools",
    pinOnly: true,
    icon: "@speaker",
    edits: false,
    keywords: ["speak", "narrate", "listen", "voice"],
    // Reading aloud and dictating exclude each other; a running reading can always be reached to stop it.
    blocked: () => (readAloud.state.phase === "idle" && manuscriptDictation.active ? STOP_DICTATING_FIRST : null),
    can: (ctx) => !!ctx.editor && !(readAloud.state.phase === "idle" && manuscriptDictation.active),
    active: () => readAloud.state.phase !== "idle",
    // The popover holds the voice, start, pause and stop.
    run: (ctx) => ctx.openPicker("readAloud"),
  },
  {
    id: "dictate",
    label: "Dictate",
    hint: "Speak, and the words are typed at the cursor",
    tab: "tools",
    pinOnly: true,
    icon: "@microphone",
    edits: true,
    keywords: ["speech", "voice", "microphone", "talk"],
    blocked: () => (!manuscriptDictation.active && readAloud.state.phase !== "idle" ? STOP_READING_FIRST : null),
    can: (ctx) => !!ctx.editor && (manuscriptDictation.active || readAloud.state.phase === "idle"),
    active: () => manuscriptDictation.active,
    run: (ctx) => {
      if (ctx.editor) toggleManuscriptDictation(ctx.editor);
    },
  },
  {
    id: "timer",
    label: "Timer",
    hint: "Writing sprints and word milestones",
    tab: "tools",
    icon: "◴",
    edits: false,
    keywords: ["sprint"],
    run: () => void window.dispatchEvent(new Event(OPEN_TIMER_EVENT)),
  },
  {
    id: "voice",
    label: "Reading voice",
    hint: "The voice Read aloud uses",
    tab: "tools",
    icon: "@voice",
    edits: false,
    keywords: ["voice", "narrator", "speech", "engine"],
    run: () => void window.dispatchEvent(new Event(OPEN_VOICE_EVENT)),
  },
  ...REFERENCE_TOOLS,
  ...FIGURE_TOOLS,
  ...STYLED_TEXT_TOOLS,
];

/** The tools pinned on every tab, by pin id (the ones this version has). */
/** A pin either runs a workspace action or uses one of the editor's tools (`tool`). */
export const PIN_TOOLS: {
  pin: "find" | "analyze" | "timer" | "focus" | "dictate" | "readAloud" | "notes";
  label: string;
  hint: string;
  icon: string;
  action?: Extract<ActionId, "ws:find" | "ws:timer" | "ws:focus">;
  tool?: string;
}[] = [
  { pin: "find", label: "Find & Replace", hint: "Search the whole book", icon: "⌕", action: "ws:find" },
  { pin: "analyze", label: "Analyze Document", hint: "Highlight common prose issues", icon: "◐", tool: "analyze" },
  { pin: "timer", label: "Timer", hint: "Writing sprints and word milestones", icon: "◴", action: "ws:timer" },
  { pin: "focus", label: "Focus mode", hint: "A quiet screen, one paragraph in view", icon: "◎", action: "ws:focus" },
  { pin: "dictate", label: "Dictate", hint: "Speak your writing", icon: "@microphone", tool: "dictate" },
  { pin: "readAloud", label: "Read aloud", hint: "Hear your writing back", icon: "@speaker", tool: "readAloud" },
  { pin: "notes", label: "Notes", hint: "Sticky notes pinned to your text", icon: "@notes", tool: "notes" },
];

/** The tools a book of this kind offers. */
export const toolsFor = (kind: SchemaKind): Tool[] => TOOLS.filter((t) => !t.only || t.only === kind);

/** Whether the tool can be used now. */
export function usable(t: Tool, ctx: ToolContext): boolean {
  if (t.edits && (ctx.readOnly || !ctx.editor)) return false;
  try {
    return t.can ? t.can(ctx) : true;
  } catch {
    return false;
  }
}

/** Lower is better; null when a word of the query is missing (as the command palette scores). */
export function scoreTool(t: Tool, words: string[]): number | null {
  const tabLabel = TABS.find((x) => x.id === t.tab)?.label ?? "";
  return scoreWords(t.label, [t.hint ?? "", ...(t.keywords ?? []), tabLabel], words);
}

/** The tool search's list: matching tools, best first, the ones unusable at the cursor last. */
export function searchTools(tools: Tool[], query: string, ctx: ToolContext): { tool: Tool; usable: boolean }[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  return tools
    .map((tool, i) => ({ tool, i, s: words.length ? scoreTool(tool, words) : 0, usable: usable(tool, ctx) }))
    .filter((x): x is { tool: Tool; i: number; s: number; usable: boolean } => x.s !== null)
    .sort((a, b) => Number(b.usable) - Number(a.usable) || a.s - b.s || a.i - b.i)
    .map(({ tool, usable: u }) => ({ tool, usable: u }));
}

export const TEXT_COLOURS = ["#1f2328", "#5f6368", "#c0392b", "#d35400", "#9a7d0a", "#1e8449", "#1f618d", "#6c3483"];
export const HIGHLIGHTS = ["#fff59d", "#c8e6c9", "#bbdefb", "#f8bbd0", "#ffe0b2", "#e1bee7"];

/** Colours the selected words (stored lower case), or takes the colour away (null). */
export function setColourMark(ed: Editor, mark: "textColor" | "highlight", color: string | null): boolean {
  const c = ed.chain().focus();
  return color === null ? c.unsetMark(mark).run() : c.setMark(mark, { color: color.toLowerCase() }).run();
}

export const TEXT_SIZES = [8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 30, 36, 48, 72];

/** A text size as typed: 6 to 96 points in steps of 0.5, else null. */
export function parseTextSize(text: string): number | null {
  const t = text.trim().replace(",", ".");
  if (!/^\d+(\.\d+)?$/.test(t)) return null;
  const v = Number(t);
  return v >= 6 && v <= 96 && Number.isInteger(v * 2) ? v : null;
}

export function setTextSize(ed: Editor, size: number | null): boolean {
  const c = ed.chain().focus();
  return size === null ? c.unsetMark("textSize").run() : c.setMark("textSize", { size }).run();
}

export const SYMBOLS = ["—", "–", "…", "•", "·", "©", "®", "™", "§", "¶", "†", "‡", "°", "±", "×", "÷", "≈", "≠", "≤", "≥", "←", "→", "↑", "↓", "½", "¼", "¾", "€", "£", "¥", "′", "″", "«", "»", "„", "‹", "›", "№"];
export const EMOJI = ["😀", "😂", "😊", "😍", "🤔", "😢", "😡", "😱", "👍", "👎", "🙏", "👏", "❤️", "🔥", "⭐", "✨", "🎉", "✅", "❌", "☀️", "🌙", "🌧️", "🌸", "🍀", "🐱", "🐶", "📚", "✍️", "💡", "☕"];
