// The Insert tools of drawn figures and formulas, and "Adjust picture".
import type { Tool, ToolContext } from "../toolTypes";
import { isFigureType, type FigureType } from "../../../document/figures";
import { newChart } from "../../../document/figures/chart";
import { newFlowchart } from "../../../document/figures/flowchart";
import { insertedShapeLayout, newShape, readShape } from "../../../document/figures/shape";
import { openEquationEditor, openFigureEditor } from "./openEditor";
import { editFigureAt, pickedNode } from "./FigureViews";
import { DESIGN_ATTR } from "../../../document/figures/designAttr";

const NEW: Record<FigureType, () => unknown> = { chart: newChart, flowchart: newFlowchart, shape: () => newShape("rectangle") };

/** Not inside code, a title or a box's title, where blocks cannot go. */
function blockPlace(ctx: ToolContext): boolean {
  const ed = ctx.editor;
  if (!ed) return false;
  const $from = ed.state.selection.$from;
  for (let d = $from.depth; d > 0; d--) if (["codeBlock", "chapterTitle", "calloutTitle"].includes($from.node(d).type.name)) return false;
  return true;
}

async function insertFigure(ctx: ToolContext, type: FigureType) {
  const ed = ctx.editor;
  if (!ed) return;
  const picked = pickedNode(ed, [type]);
  if (picked) return void editFigureAt(ed.view, picked.pos);
  const design = await openFigureEditor(type, NEW[type](), true);
  if (design === null || ed.isDestroyed) return;
  const topLevel = ed.state.selection.$from.depth <= 1;
  const layout = type === "shape" ? insertedShapeLayout(readShape(design).kind, topLevel) : { align: "center" };
  ed.chain().focus().insertContent({ type, attrs: { [DESIGN_ATTR]: design, ...layout } }).run();
}

async function insertEquation(ctx: ToolContext, display: boolean) {
  const ed = ctx.editor;
  if (!ed) return;
  const tex = await openEquationEditor("", true, display);
  if (tex === null || ed.isDestroyed) return;
  ed.chain().focus().insertContent({ type: display ? "equation" : "inlineEquation", attrs: { tex } }).run();
}

const figureTool = (type: FigureType, label: string, icon: string, hint: string, keywords: string[]): Tool => ({
  id: type,
  label,
  hint,
  tab: "insert",
  icon,
  only: "nonfiction",
  edits: true,
  keywords,
  can: blockPlace,
  run: (ctx) => void insertFigure(ctx, type),
});

export const FIGURE_TOOLS: Tool[] = [
  figureTool("chart", "Chart", "📊", "A bar, line or pie chart from a small table of figures", ["graph", "bar", "pie", "line", "figures"]),
  figureTool("flowchart", "Flowchart", "⧉", "Boxes joined by arrows", ["diagram", "boxes", "arrows", "process"]),
  figureTool("shape", "Shape", "⬠", "A box, oval, star, speech bubble, line or arrow", ["rectangle", "oval", "star", "bubble", "arrow", "line"]),
  {
    id: "equation",
    label: "Equation",
    hint: "A formula on a line of its own",
    tab: "insert",
    icon: "∑",
    only: "nonfiction",
    edits: true,
    keywords: ["math", "formula", "tex"],
    can: blockPlace,
    run: (ctx) => void insertEquation(ctx, true),
  },
  {
    id: "inlineEquation",
    label: "Equation in the line",
    hint: "A formula within the words",
    tab: "insert",
    icon: "x²⁄",
    only: "nonfiction",
    edits: true,
    keywords: ["math", "formula", "tex", "inline"],
    can: (ctx) => blockPlace(ctx) && !!ctx.editor?.can().insertContent({ type: "inlineEquation", attrs: { tex: "x" } }),
    run: (ctx) => void insertEquation(ctx, false),
  },
  {
    id: "adjustPicture",
    label: "Adjust picture",
    hint: "Trim, turn, tilt, border, round the corners or add a shadow (or double-click it)",
    tab: "insert",
    icon: "⟳",
    only: "nonfiction",
    edits: true,
    keywords: ["crop", "trim", "rotate", "turn", "mirror", "border", "shadow"],
    can: (ctx) => {
      const p = ctx.editor ? pickedNode(ctx.editor, ["manuscriptImage"]) : null;
      return !!p && !!p.node.attrs.path && !p.node.attrs.art;
    },
    run: (ctx) => {
      const ed = ctx.editor;
      const p = ed ? pickedNode(ed, ["manuscriptImage"]) : null;
      if (ed && p) void import("./adjust/openAdjust").then((m) => m.adjustPictureAt(ed, p.pos));
    },
  },
];

export { isFigureType };
