// The page tools of the Text, Home and Insert tabs: fonts, the book's styles, spacing, pictures,
// picture pages, tables and boxes. Each opens its own small panel (see PagePanels) or acts at once.
import type { Editor } from "@tiptap/core";
import type { PagePanel, Tool, ToolContext } from "../toolTypes";
import { newTable } from "../../../document/page/table";
import { CALLOUTS, type CalloutKind } from "../../../document/page/callout";


/** The tab that holds each panel's tool. */
export const PANEL_TAB: Record<PagePanel, "text" | "home" | "insert"> = {
  font: "text",
  bookFont: "text",
  styles: "text",
  spacing: "home",
  picture: "insert",
  imagePage: "insert",
  box: "insert",
};

const inside = (ed: Editor | null, names: string[]) => {
  if (!ed) return false;
  const $from = ed.state.selection.$from;
  for (let d = $from.depth; d > 0; d--) if (names.includes($from.node(d).type.name)) return true;
  return false;
};

const open = (panel: PagePanel) => (ctx: ToolContext) => ctx.openPage?.(panel);

/** Blocks that a picture, table or box cannot go inside. */
const NOT_HERE = ["codeBlock", "chapterTitle", "calloutTitle"];

export const PAGE_TOOLS: Record<"font" | "bookFont" | "styles" | "spacing" | "imagePage" | "picture" | "table" | "box", Tool> = {
  font: {
    id: "font",
    label: "Font",
    tab: "text",
    icon: "F",
    only: "nonfiction",
    edits: true,
    keywords: ["typeface", "family"],
    can: (ctx) => !!ctx.editor?.schema.marks.textFont && !!ctx.openPage && !inside(ctx.editor, ["codeBlock", "calloutTitle"]),
    active: (ctx) => !!ctx.editor?.isActive("textFont"),
    run: open("font"),
  },
  bookFont: {
    id: "bookFont",
    label: "Whole book font and size",
    hint: "The typeface and size of all the book's text",
    tab: "text",
    icon: "Aa",
    only: "nonfiction",
    edits: true,
    keywords: ["font", "size", "typeface", "book"],
    can: (ctx) => !!ctx.openPage,
    run: open("bookFont"),
  },
  styles: {
    id: "styles",
    label: "Styles",
    hint: "How headings, text and quotes look through the book",
    tab: "text",
    icon: "¶",
    only: "nonfiction",
    edits: true,
    keywords: ["heading style", "look", "format", "chapter title"],
    can: (ctx) => !!ctx.openPage,
    run: open("styles"),
  },
  spacing: {
    id: "spacing",
    label: "Spacing and first line",
    tab: "home",
    icon: "↕",
    only: "nonfiction",
    edits: true,
    keywords: ["line spacing", "space before", "space after", "indent", "hanging", "paragraph"],
    can: (ctx) => !!ctx.openPage && !inside(ctx.editor, ["codeBlock"]),
    run: open("spacing"),
  },
  imagePage: {
    id: "imagePage",
    label: "Image page",
    hint: "A picture on a page of its own",
    tab: "insert",
    icon: "▣",
    edits: true,
    keywords: ["picture page", "illustration", "full page", "photo"],
    can: (ctx) => !!ctx.editor?.schema.nodes.imagePage && !!ctx.openPage && !inside(ctx.editor, [...NOT_HERE, "table", "callout", "passage", "verse"]),
    run: open("imagePage"),
  },
  picture: {
    id: "picture",
    label: "Picture",
    hint: "A picture among the text",
    tab: "insert",
    icon: "🖼",
    only: "nonfiction",
    edits: true,
    keywords: ["image", "photo", "figure", "illustration"],
    can: (ctx) => !!ctx.editor?.schema.nodes.manuscriptImage && !!ctx.openPage && !inside(ctx.editor, [...NOT_HERE, "passage", "verse"]),
    run: open("picture"),
  },
  table: {
    id: "table",
    label: "Table",
    hint: "Rows and columns, with a header row",
    tab: "insert",
    icon: "▦",
    only: "nonfiction",
    edits: true,
    keywords: ["grid", "rows", "columns", "data"],
    can: (ctx) => !!ctx.editor?.schema.nodes.table && !inside(ctx.editor, [...NOT_HERE, "table", "passage", "verse"]),
    run: (ctx) => {
      const ed = ctx.editor!;
      ed.chain().focus().insertContent(newTable(ed, 3, 3)).run();
    },
  },
  box: {
    id: "box",
    label: "Box",
    hint: "A note, tip, warning, example, text box or pull quote",
    tab: "insert",
    icon: "▢",
    only: "nonfiction",
    edits: true,
    keywords: ["callout", ...CALLOUTS.map((c) => c.label.toLowerCase()), "sidebar", "aside"],
    can: (ctx) => !!ctx.editor?.schema.nodes.callout && !!ctx.openPage && !inside(ctx.editor, [...NOT_HERE, "callout", "passage", "verse"]),
    run: open("box"),
  },
};

/**
 * Puts the selected paragraphs in a box of a kind, or an empty box after the cursor's block;
 * inside a box, changes its kind.
 */
export function insertBox(ed: Editor, kind: CalloutKind): boolean {
  const $from = ed.state.selection.$from;
  for (let d = $from.depth; d > 0; d--) {
    const n = $from.node(d);
    if (n.type.name === "callout") {
      ed.view.dispatch(ed.state.tr.setNodeMarkup($from.before(d), undefined, { ...n.attrs, type: kind }));
      return true;
    }
  }
  if (ed.chain().focus().wrapIn("callout", { type: kind }).run()) return true;
  const end = $from.depth >= 1 ? $from.after(1) : ed.state.doc.content.size;
  return ed
    .chain()
    .focus()
    .insertContentAt(end, { type: "callout", attrs: { type: kind }, content: [{ type: "paragraph" }] })
    .setTextSelection(end + 2)
    .run();
}

/** Puts a stored picture at the cursor (a picture among the text, or a picture page). */
export function insertPicture(ed: Editor, node: "manuscriptImage" | "imagePage", path: string, widthPx: number | null): boolean {
  const attrs: Record<string, unknown> = { path };
  if (node === "manuscriptImage" && widthPx) attrs.width = widthPx;
  const $from = ed.state.selection.$from;
  // A picture page stands between blocks at the top; a picture may sit in a column or a cell.
  if (node === "imagePage" && $from.depth >= 1) return ed.chain().focus().insertContentAt($from.after(1), { type: node, attrs }).run();
  return ed.chain().focus().insertContent({ type: node, attrs }).run();
}
