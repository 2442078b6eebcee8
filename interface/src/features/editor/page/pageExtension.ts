// The writing page's own views of pictures and picture pages, and the alignment keys.
import { Extension, type Editor } from "@tiptap/core";
import { NodeSelection, Plugin } from "@tiptap/pm/state";
import type { Node as PMNode } from "@tiptap/pm/model";
import type { EditorView, NodeView } from "@tiptap/pm/view";
import { flowOf, readPlacement } from "./placement";
import { decimalPadsPlugin } from "./decimalPads";

export type PictureUrl = (path: string, ready: () => void) => string | null;

function pictureView(node: PMNode, view: EditorView, getPos: () => number | undefined, pictureUrl: PictureUrl): NodeView {
  const dom = document.createElement("figure");
  dom.className = "vn-picture";
  dom.setAttribute("data-type", "manuscriptImage");
  dom.contentEditable = "false";
  let current = node;
  const draw = () => {
    const a = current.attrs;
    const p = readPlacement(a);
    const flow = flowOf(p);
    dom.dataset.align = p.align;
    dom.toggleAttribute("data-sized", flow.share !== null);
    if (flow.share !== null) dom.style.setProperty("--vn-share", String(flow.share));
    else dom.style.removeProperty("--vn-share");
    if (flow.beside) dom.dataset.beside = flow.side;
    else delete dom.dataset.beside;
    dom.toggleAttribute("data-free", p.free);
    dom.toggleAttribute("data-over", p.over);
    dom.style.setProperty("--vn-fx", String(p.fx));
    dom.style.setProperty("--vn-fy", String(p.fy));
    const path = typeof a.path === "string" ? a.path : "";
    const url = path ? pictureUrl(path, () => {
      if (!view.isDestroyed) draw();
    }) : null;
    dom.replaceChildren();
    if (url) {
      const img = document.createElement("img");
      img.src = url;
      img.alt = typeof a.alt === "string" ? a.alt : "";
      img.draggable = false;
      dom.appendChild(img);
    } else {
      const missing = document.createElement("div");
      missing.className = "vn-picture-missing";
      missing.textContent = path ? "Loading the picture…" : "Picture";
      dom.appendChild(missing);
    }
    if (typeof a.caption === "string" && a.caption) {
      const cap = document.createElement("figcaption");
      cap.textContent = a.caption;
      dom.appendChild(cap);
    }
  };
  draw();
  return {
    dom,
    update(n) {
      if (n.type !== current.type) return false;
      current = n;
      draw();
      return true;
    },
    selectNode: () => dom.classList.add("ProseMirror-selectednode"),
    deselectNode: () => dom.classList.remove("ProseMirror-selectednode"),
    stopEvent: () => false,
    ignoreMutation: () => true,
  };
  void getPos;
}

function picturePageView(node: PMNode, view: EditorView, pictureUrl: PictureUrl): NodeView {
  const dom = document.createElement("div");
  dom.className = "vn-image-page vn-image-page-view";
  dom.setAttribute("data-type", "imagePage");
  dom.contentEditable = "false";
  let current = node;
  const draw = () => {
    const path = typeof current.attrs.path === "string" ? current.attrs.path : "";
    const url = path ? pictureUrl(path, () => !view.isDestroyed && draw()) : null;
    dom.replaceChildren();
    if (url) {
      const img = document.createElement("img");
      img.src = url;
      img.alt = "";
      dom.appendChild(img);
    }
    const cap = document.createElement("div");
    cap.textContent = (typeof current.attrs.caption === "string" && current.attrs.caption) || "Image page";
    dom.appendChild(cap);
  };
  draw();
  return {
    dom,
    update(n) {
      if (n.type !== current.type) return false;
      current = n;
      draw();
      return true;
    },
    selectNode: () => dom.classList.add("ProseMirror-selectednode"),
    deselectNode: () => dom.classList.remove("ProseMirror-selectednode"),
    ignoreMutation: () => true,
  };
}

const ALIGNED = ["paragraph", "heading", "chapterTitle"];

/**
 * Aligns the blocks the selection touches. Left is stored as no alignment, except on a chapter
 * title (its usual alignment is the heading style's, so left must be said).
 */
export function alignBlocks(ed: Editor, value: "left" | "center" | "right" | "justify"): boolean {
  const { from, to } = ed.state.selection;
  const tr = ed.state.tr;
  let changed = false;
  ed.state.doc.nodesBetween(from, to, (node, pos) => {
    if (!ALIGNED.includes(node.type.name) || !("textAlign" in node.attrs)) return true;
    const v = value === "left" ? (node.type.name === "chapterTitle" ? "left" : null) : value;
    if (value === "justify" && !ed.schema.nodes.chapterTitle) return false;
    tr.setNodeMarkup(pos, undefined, { ...node.attrs, textAlign: v });
    changed = true;
    return false;
  });
  if (changed) ed.view.dispatch(tr);
  return changed;
}

/** The picture selected as a whole, with its position. */
export function selectedBlock(ed: Editor, names: string[]): { pos: number; node: PMNode } | null {
  const sel = ed.state.selection;
  if (sel instanceof NodeSelection && names.includes(sel.node.type.name)) return { pos: sel.from, node: sel.node };
  return null;
}

export const PageViews = Extension.create<{ pictureUrl: PictureUrl }>({
  name: "vnPageViews",
  addOptions: () => ({ pictureUrl: () => null }),
  addKeyboardShortcuts() {
    const ed = () => this.editor;
    return {
      "Mod-l": () => alignBlocks(ed(), "left"),
      "Mod-e": () => alignBlocks(ed(), "center"),
      "Mod-r": () => alignBlocks(ed(), "right"),
      "Mod-Shift-j": () => alignBlocks(ed(), "justify"),
    };
  },
  addProseMirrorPlugins() {
    const pictureUrl = this.options.pictureUrl;
    return [
      new Plugin({
        props: {
          nodeViews: {
            manuscriptImage: (node, view, getPos) => pictureView(node, view, getPos, pictureUrl),
            imagePage: (node, view) => picturePageView(node, view, pictureUrl),
          },
        },
      }),
      decimalPadsPlugin(),
    ];
  },
});
