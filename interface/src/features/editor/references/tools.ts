// The References tab: footnotes, links, citations, cross-references, index entries and captions.
import type { Editor } from "@tiptap/core";
import { NodeSelection } from "@tiptap/pm/state";
import type { Node as PMNode } from "@tiptap/pm/model";
import type { Tool, ToolContext } from "../toolTypes";
import { openReferenceDialog } from "./dialogState";
import { NUMBERED_TYPES } from "../../../shared/nodeKinds";

// The caption tool gives captions that number: a picture book's pages have their own.
const CAPTIONED = NUMBERED_TYPES;

/** Whether the cursor is somewhere words can go (not code, not a title). */
function inText(ed: Editor): boolean {
  const { $from } = ed.state.selection;
  for (let d = $from.depth; d > 0; d--) {
    const n = $from.node(d).type.name;
    if (n === "codeBlock" || n === "chapterTitle" || n === "calloutTitle") return false;
  }
  return $from.parent.inlineContent;
}

/** The captioned block the selection is on or in (a selected picture or figure, the table around the cursor). */
export function captionTarget(ed: Editor): { pos: number; node: PMNode } | null {
  const sel = ed.state.selection;
  if (sel instanceof NodeSelection && CAPTIONED.has(sel.node.type.name)) return { pos: sel.from, node: sel.node };
  const $from = sel.$from;
  for (let d = $from.depth; d > 0; d--) {
    const n = $from.node(d);
    if (CAPTIONED.has(n.type.name)) return { pos: $from.before(d), node: n };
  }
  return null;
}

/** Puts an empty footnote at the cursor and opens it for writing. The dialog takes the focus: the
 * editor is not focused here, as its focusing lands a frame later and would take it back. */
export function insertFootnote(ed: Editor): boolean {
  const at = ed.state.selection.to;
  const ok = ed.chain().setTextSelection(at).insertContent({ type: "footnote", attrs: { text: "" } }).run();
  if (ok) openReferenceDialog("footnote", at, { fresh: true });
  return ok;
}

const nodeOk = (ctx: ToolContext, type: string) => !!ctx.editor?.schema.nodes[type] && inText(ctx.editor);

export const REFERENCE_TOOLS: Tool[] = [
  {
    id: "footnote",
    label: "Footnote",
    hint: "A numbered note at the foot of the page",
    tab: "references",
    icon: "x¹",
    only: "nonfiction",
    edits: true,
    keywords: ["note", "endnote", "reference"],
    can: (ctx) => nodeOk(ctx, "footnote"),
    run: (ctx) => void insertFootnote(ctx.editor!),
  },
  {
    id: "link",
    label: "Link",
    hint: "Make the words a web or mail address",
    tab: "references",
    icon: "@link",
    only: "nonfiction",
    edits: true,
    keywords: ["url", "address", "web", "hyperlink", "mail"],
    can: (ctx) => !!ctx.editor?.schema.marks.link && inText(ctx.editor),
    active: (ctx) => !!ctx.editor?.isActive("link"),
    run: () => openReferenceDialog("link"),
  },
  {
    id: "citation",
    label: "Citation",
    hint: "Cite a source from Research",
    tab: "references",
    icon: "“”",
    only: "nonfiction",
    edits: true,
    keywords: ["cite", "source", "research", "bibliography", "reference list", "apa", "mla", "chicago"],
    can: (ctx) => nodeOk(ctx, "citation"),
    run: () => openReferenceDialog("citation"),
  },
  {
    id: "crossRef",
    label: "Cross-reference",
    hint: "Point to a chapter, section, figure or table",
    tab: "references",
    icon: "@cross-ref",
    only: "nonfiction",
    edits: true,
    keywords: ["refer", "see", "figure", "table", "section", "chapter"],
    can: (ctx) => nodeOk(ctx, "crossRef"),
    run: () => openReferenceDialog("crossRef"),
  },
  {
    id: "indexEntry",
    label: "Index entry",
    hint: "List the selected words in the index",
    tab: "references",
    icon: "Ix",
    only: "nonfiction",
    edits: true,
    keywords: ["index", "term", "back of the book"],
    can: (ctx) => !!ctx.editor?.schema.marks.indexEntry && !ctx.editor.state.selection.empty && inText(ctx.editor),
    active: (ctx) => !!ctx.editor?.isActive("indexEntry"),
    run: () => openReferenceDialog("indexEntry"),
  },
  {
    id: "caption",
    label: "Caption",
    hint: "Name and number this picture, table or figure",
    tab: "references",
    icon: "Fig",
    only: "nonfiction",
    edits: true,
    keywords: ["figure", "table", "picture", "number", "title"],
    can: (ctx) => !!ctx.editor && !!captionTarget(ctx.editor),
    run: (ctx) => {
      const t = captionTarget(ctx.editor!);
      if (t) openReferenceDialog("caption", t.pos);
    },
  },
];
