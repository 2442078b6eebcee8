// How drawn figures and formulas show in the page: the SVG in a block sized by its share, a
// small toolbar when picked, and a double-click to change it.
import { Extension, type Editor } from "@tiptap/core";
import { Plugin, PluginKey, NodeSelection } from "@tiptap/pm/state";
import type { Node as PMNode } from "@tiptap/pm/model";
import type { Decoration, EditorView, NodeView } from "@tiptap/pm/view";
import { captionNumbered } from "../references/numberedCaption";
import { drawFigure, isFigureType, type FigureType } from "../../../document/figures";
import { figureShare, stepShare } from "./layout";
import { flowOf, readPlacement } from "../../../document/page/placement";
import { startMove } from "./moveBlock";
import { openEquationEditor, openFigureEditor } from "./openEditor";
import "./figures.css";
import { cachedTypeset, typeset, type TypesetResult } from "../../../document/equations/typeset";
import { forget, paint, paintSoon, whenNear, type Placing } from "../equations/showQueue";
import { DESIGN_ATTR } from "../../../document/figures/designAttr";
import { formulaSuggestion } from "../../../document/suggestions";

const LABEL: Record<FigureType, string> = { chart: "chart", flowchart: "flowchart", shape: "shape" };

function button(label: string, title: string, testid: string, onClick: () => void): HTMLButtonElement {
  const b = document.createElement("button");
  b.type = "button";
  b.textContent = label;
  b.title = title;
  b.dataset.testid = testid;
  b.addEventListener("mousedown", (e) => e.preventDefault());
  b.addEventListener("click", (e) => {
    e.preventDefault();
    e.stopPropagation();
    onClick();
  });
  return b;
}

/** Changes the attributes of the node a view shows, when it is still there. */
function setAttrs(view: EditorView, getPos: () => number | undefined, attrs: Record<string, unknown>) {
  const pos = getPos();
  if (pos === undefined) return;
  const node = view.state.doc.nodeAt(pos);
  if (!node) return;
  view.dispatch(view.state.tr.setNodeMarkup(pos, undefined, { ...node.attrs, ...attrs }));
}

export async function editFigureAt(view: EditorView, pos: number): Promise<void> {
  const node = view.state.doc.nodeAt(pos);
  if (!node || !isFigureType(node.type.name) || !view.editable) return;
  const next = await openFigureEditor(node.type.name, node.attrs[DESIGN_ATTR], false);
  if (next === null || view.isDestroyed) return;
  const now = view.state.doc.nodeAt(pos);
  if (now?.type !== node.type) return;
  view.dispatch(view.state.tr.setNodeMarkup(pos, undefined, { ...now.attrs, [DESIGN_ATTR]: next }));
}

class FigureView implements NodeView {
  dom: HTMLElement;
  private drawing: HTMLElement;
  private bar: HTMLElement;
  private share: HTMLElement;
  private caption: HTMLElement;
  private node: PMNode;

  /** Whether the caption is shown numbered under the figure (then not in it). */
  private numbered: boolean;

  constructor(node: PMNode, private view: EditorView, private getPos: () => number | undefined, decorations: readonly Decoration[]) {
    this.node = node;
    this.numbered = captionNumbered(decorations);
    this.dom = document.createElement("div");
    this.dom.className = "vn-figure";
    this.dom.contentEditable = "false";
    this.dom.dataset.type = node.type.name;
    this.dom.dataset.testid = "figure";
    this.dom.title = "Double-click to change it";
    this.drawing = document.createElement("div");
    this.drawing.className = "vn-figure-drawing";
    this.drawing.dataset.testid = "figure-drawing";
    this.bar = document.createElement("div");
    this.bar.className = "vn-figure-bar";
    this.bar.dataset.testid = "figure-bar";
    this.share = document.createElement("span");
    this.share.className = "vn-figure-share";
    this.caption = document.createElement("div");
    this.caption.className = "vn-figure-caption";
    const set = (a: Record<string, unknown>) => setAttrs(this.view, this.getPos, a);
    // Side, wrapping, free placement, "Across all" and the caption are on the block bar above
    // the page, shared with pictures and boxes; here the handle, Edit and the width steps.
    const move = button("⠿ Move", "Drag to move it, or to place it anywhere when it is free", "figure-move", () => undefined);
    move.addEventListener("pointerdown", (e) => {
      if (e.button === 0 && this.view.editable) startMove(this.view, this.getPos, this.dom, e);
    });
    this.bar.append(
      move,
      button("Edit", `Change the ${LABEL[node.type.name as FigureType]}`, "figure-edit", () => this.edit()),
      button("−", "Narrower", "figure-narrower", () => set({ share: stepShare(this.currentShare(), -1) })),
      this.share,
      button("+", "Wider", "figure-wider", () => set({ share: stepShare(this.currentShare(), 1) })),
      button("🗑", "Delete", "figure-delete", () => {
        const pos = this.getPos();
        if (pos !== undefined) this.view.dispatch(this.view.state.tr.delete(pos, pos + this.node.nodeSize));
      }),
    );
    this.dom.append(this.bar, this.drawing, this.caption);
    this.dom.addEventListener("dblclick", (e) => {
      e.preventDefault();
      this.edit();
    });
    this.render();
  }

  private width = 640;

  private currentShare(): number {
    return figureShare(this.node.attrs, this.width);
  }

  private edit() {
    const pos = this.getPos();
    if (pos !== undefined) void editFigureAt(this.view, pos);
  }

  private render() {
    const type = this.node.type.name as FigureType;
    const d = drawFigure(type, this.node.attrs[DESIGN_ATTR]);
    this.width = d?.width ?? 640;
    // The SVG is built from escaped text only.
    if (d) this.drawing.innerHTML = d.svg;
    else this.drawing.textContent = "[Picture missing]";
    const share = this.currentShare();
    const place = readPlacement(this.node.attrs);
    const flow = flowOf(place);
    this.dom.style.setProperty("--vn-share", String(share));
    this.dom.style.setProperty("--vn-fx", String(place.fx));
    this.dom.style.setProperty("--vn-fy", String(place.fy));
    if (flow.beside) this.dom.dataset.beside = flow.side;
    else delete this.dom.dataset.beside;
    this.dom.toggleAttribute("data-free", place.free);
    this.dom.toggleAttribute("data-over", place.over);
    this.dom.toggleAttribute("data-span", this.node.attrs.span === true);
    const svg = this.drawing.querySelector("svg");
    if (svg) {
      svg.setAttribute("width", "100%");
      svg.removeAttribute("height");
      svg.style.display = "block";
      svg.style.height = "auto";
    }
    this.dom.dataset.align = place.align;
    this.dom.dataset.design = JSON.stringify(this.node.attrs[DESIGN_ATTR] ?? null);
    this.share.textContent = `${Math.round(share * 100)}%`;
    this.caption.textContent = typeof this.node.attrs.caption === "string" ? this.node.attrs.caption : "";
    this.caption.hidden = !this.caption.textContent || this.numbered;
  }

  update(node: PMNode, decorations: readonly Decoration[]): boolean {
    if (node.type !== this.node.type) return false;
    this.node = node;
    this.numbered = captionNumbered(decorations);
    this.render();
    return true;
  }

  selectNode() {
    this.dom.classList.add("picked");
  }

  deselectNode() {
    this.dom.classList.remove("picked");
  }

  stopEvent(e: Event) {
    return e.target instanceof Node && this.bar.contains(e.target);
  }

  ignoreMutation() {
    return true;
  }
}

const EDIT_HINT = "Double-click to change it";

/** One formula typeset into an element, drawn again only when its TeX changes. */
class Formula {
  private shown = "";

  constructor(
    readonly el: HTMLElement,
    private readonly display: boolean,
    private readonly hint: string,
  ) {
    el.title = hint;
  }

  set(tex: string) {
    if (tex === this.shown) return;
    this.shown = tex;
    const hit = cachedTypeset(tex, this.display);
    // A formula already typeset is drawn in the next frame with the others: drawn while the page
    // is built, its picture's layout would lengthen the one long task that builds the page.
    if (hit) paint(() => this.show(tex, hit));
    else {
      this.el.dataset.state = "typesetting";
      this.el.textContent = tex || " ";
      const display = this.display;
      whenNear(this.el, (near) => typeset(tex, display).then((r) => (near ? paint : paintSoon)(() => this.show(tex, r))));
    }
  }

  private show(tex: string, r: TypesetResult): Placing | void {
    if (this.shown !== tex) return;
    this.el.dataset.tex = tex;
    if ("error" in r) {
      this.el.dataset.state = "error";
      this.el.textContent = r.error;
      this.el.title = r.error;
      return;
    }
    this.el.dataset.state = "ready";
    this.el.title = this.hint;
    // The typesetter's own SVG, sized in em so it follows the text around it (set in one go: the
    // page is told of one change).
    return {
      el: this.el,
      markup: r.svg.replace(
        /^<svg([^>]*)>/,
        (_, attrs: string) => `<svg${attrs.replace(/\s(width|height|style)="[^"]*"/g, "")} style="width:${r.widthEm}em;height:${r.heightEm}em;vertical-align:${-r.depthEm}em">`,
      ),
    };
  }

  destroy() {
    forget(this.el);
  }
}

/**
 * A formula in the page; a displayed one with another proposed in its place shows both, the
 * book's struck through above the proposed one, until the change is accepted or rejected.
 */
class EquationView implements NodeView {
  dom: HTMLElement;
  private node: PMNode;
  private own: Formula;
  private proposed: Formula | null = null;

  constructor(node: PMNode, private view: EditorView, private getPos: () => number | undefined) {
    this.node = node;
    const display = node.type.name === "equation";
    const face = document.createElement(display ? "div" : "span");
    face.className = display ? "vn-equation" : "vn-inline-equation";
    face.dataset.testid = display ? "equation" : "inline-equation";
    const suggestion = formulaSuggestion(node);
    if (suggestion) {
      this.dom = document.createElement("div");
      this.dom.className = "vn-equation-change";
      this.dom.dataset.testid = "equation-change";
      face.classList.add("vn-formula-old");
      const next = document.createElement("div");
      next.className = "vn-equation vn-formula-new";
      next.dataset.testid = "equation-proposed";
      this.dom.append(face, next);
      this.proposed = new Formula(next, true, `Proposed by ${suggestion.revaroName || "someone"}: accept or reject it in Review`);
    } else this.dom = face;
    this.dom.contentEditable = "false";
    this.dom.dataset.type = node.type.name;
    this.own = new Formula(face, display, EDIT_HINT);
    this.dom.addEventListener("dblclick", (e) => {
      e.preventDefault();
      void this.edit();
    });
    this.render();
  }

  private get display() {
    return this.node.type.name === "equation";
  }

  private async edit() {
    if (!this.view.editable) return;
    const tex = await openEquationEditor(String(this.node.attrs.tex ?? ""), false, this.display);
    if (tex === null || this.view.isDestroyed) return;
    setAttrs(this.view, this.getPos, { tex });
  }

  private render() {
    this.own.set(String(this.node.attrs.tex ?? ""));
    const suggestion = formulaSuggestion(this.node);
    if (suggestion) this.proposed?.set(suggestion.tex);
  }

  destroy() {
    this.own.destroy();
    this.proposed?.destroy();
  }

  update(node: PMNode): boolean {
    // A proposal coming or going builds the view anew.
    if (node.type !== this.node.type || !formulaSuggestion(node) !== !this.proposed) return false;
    this.node = node;
    this.render();
    return true;
  }

  selectNode() {
    this.dom.classList.add("picked");
  }

  deselectNode() {
    this.dom.classList.remove("picked");
  }

  ignoreMutation() {
    return true;
  }
}

export const FigureViews = Extension.create<{ folderName: string }, { folderName: string }>({
  name: "vnFigureViews",
  addOptions: () => ({ folderName: "" }),
  addStorage() {
    return { folderName: this.options.folderName };
  },
  addProseMirrorPlugins() {
    const figure = (node: PMNode, view: EditorView, getPos: () => number | undefined, decorations: readonly Decoration[]) => new FigureView(node, view, getPos, decorations);
    const equation = (node: PMNode, view: EditorView, getPos: () => number | undefined) => new EquationView(node, view, getPos);
    const editor = this.editor;
    return [
      new Plugin({
        key: new PluginKey("vnFigureViews"),
        props: {
          nodeViews: { chart: figure, flowchart: figure, shape: figure, equation, inlineEquation: equation },
          // A double-click on a picture (not styled text) opens "Adjust picture".
          handleDoubleClickOn: (view, _pos, node, nodePos) => {
            if (node.type.name !== "manuscriptImage" || !node.attrs.path || node.attrs.art || !view.editable) return false;
            void import("./adjust/openAdjust").then((m) => m.adjustPictureAt(editor, nodePos));
            return true;
          },
        },
      }),
    ];
  },
});

/** The figure or formula node picked in the editor, with its place. */
export function pickedNode(ed: Editor, names: string[]): { node: PMNode; pos: number } | null {
  const sel = ed.state.selection;
  if (sel instanceof NodeSelection && names.includes(sel.node.type.name)) return { node: sel.node, pos: sel.from };
  return null;
}
