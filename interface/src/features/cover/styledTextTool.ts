// The manuscript's "Styled text" tool (non-fiction): opens its dialog, which loads on first use.
import type { Editor } from "@tiptap/core";
import { NodeSelection } from "@tiptap/pm/state";

interface Ctx {
  editor: Editor | null;
  readOnly: boolean;
}

/** The styled-text picture under the selection, to edit again. */
function selectedArt(ed: Editor): { pos: number; art: unknown } | null {
  const sel = ed.state.selection;
  if (sel instanceof NodeSelection && sel.node.type.name === "manuscriptImage" && sel.node.attrs.art) return { pos: sel.from, art: sel.node.attrs.art };
  return null;
}

export const STYLED_TEXT_TOOLS = [
  {
    id: "styledText",
    label: "Styled text",
    hint: "Decorated words – outline, glow, 3D, curves – placed as a picture",
    keywords: ["word art", "fancy", "title", "effect", "decorated"],
    tab: "insert" as const,
    icon: "Ꞩ",
    only: "nonfiction" as const,
    edits: true,
    can: (ctx: Ctx) => !!ctx.editor?.schema.nodes.manuscriptImage,
    run: (ctx: Ctx) => {
      const ed = ctx.editor;
      if (!ed) return;
      const existing = selectedArt(ed);
      const words = existing ? "" : ed.state.doc.textBetween(ed.state.selection.from, ed.state.selection.to, " ");
      void import("./StyledTextDialog").then((m) => m.openStyledText(ed, existing, words));
    },
  },
];
