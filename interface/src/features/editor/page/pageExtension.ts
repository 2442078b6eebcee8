// The writing page's own views of pictures and picture pages, and the alignment keys.
import { Extension, type Editor } from "@tiptap/core";
import { NodeSelection, Plugin } from "@tiptap/pm/state";
import type { Node as PMNode } from "@tiptap/pm/model";
import type { Decoration, EditorView, NodeView } from "@tiptap/pm/view";
import { captionNumbered } from "../references/numberedCaption";
import { dropAt, flowOf, readPlacement } from "../../../document/page/placement";
import { decimalPadsPlugin } from "./decimalPads";
import { placedBlocksPlugin } from "./placedBlocks";
import { columnFillPlugin } from "./columnFill";

export type PictureUrl = (path: string, ready: () => void) => string | null;

function pictureView(node: PMNode, view: EditorView, getPos: () => number | undefined, pictureUrl: PictureUrl, decorations: readonly Decoration[]): NodeView {
  const dom = document.createElement("figure");
  dom.className = "vn-picture";
  dom.setAttribute("data-type", "manuscriptImage");
  dom.contentEditable = "false";
  let current = node;
  let numbered = captionNumbered(decorations);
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
    if (a.span === true) dom.dataset.span = "true";
    else delete dom.dataset.span;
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
    // Shown numbered under the picture, the caption is not repeated in it.
    if (typeof a.caption === "string" && a.caption && !numbered) {
      const cap = document.createElement("figcaption");
      cap.textContent = a.caption;
      dom.appendChild(cap);
    }
  };
  draw();
  // A free picture follows the mouse and is stored where it is let go.
  const onDown = (e: MouseEvent) => {
    const pos = getPos();
    if (e.button !== 0 || !view.editable || pos === undefined || !readPlacement(current.attrs).free) return;
    e.preventDefault();
    const start = { x: e.clientX, y: e.clientY, rect: dom.getBoundingClientRect() };
    let moved = false;
    const move = (ev: MouseEvent) => {
      const dx = ev.clientX - start.x;
      const dy = ev.clientY - start.y;
      if (Math.abs(dx) + Math.abs(dy) > 3) moved = true;
      if (moved) dom.style.transform = `translate(${dx}px, ${dy}px)`;
    };
    const up = (ev: MouseEvent) => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
      dom.style.transform = "";
      if (view.isDestroyed) return;
      const at = getPos();
      if (at === undefined) return;
      if (!moved) {
        view.dispatch(view.state.tr.setSelection(NodeSelection.create(view.state.doc, at)));
        return;
      }
      dropPicture(view, at, current, dom, { left: start.rect.left + ev.clientX - start.x, top: start.rect.top + ev.clientY - start.y }, { x: ev.clientX, y: ev.clientY });
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
  };
  dom.addEventListener("mousedown", onDown);
  return {
    dom,
    update(n, decos) {
      if (n.type !== current.type) return false;
      current = n;
      numbered = captionNumbered(decos);
      draw();
      return true;
    },
    selectNode: () => dom.classList.add("ProseMirror-selectednode"),
    deselectNode: () => dom.classList.remove("ProseMirror-selectednode"),
    // The editor leaves a free picture's mouse presses to its drag.
    stopEvent: (e) => e.type.startsWith("mouse") && readPlacement(current.attrs).free,
    ignoreMutation: () => true,
    destroy: () => dom.removeEventListener("mousedown", onDown),
  };
}

/**
 * Stores a dragged free picture: its left edge over the text width, and its place before the
 * block under the pointer (in the same container) with its top below that block's top. One
 * step, so one undo puts it back.
 */
export function dropPicture(view: EditorView, pos: number, node: PMNode, dom: HTMLElement, box: { left: number; top: number }, pointer: { x: number; y: number }): void {
  const { state } = view;
  const $pic = state.doc.resolve(pos);
  const container = dom.parentElement;
  let textLeft = 0;
  let textWidth = 0;
  if (container) {
    const r = container.getBoundingClientRect();
    const cs = getComputedStyle(container);
    const padL = parseFloat(cs.paddingLeft) || 0;
    const padR = parseFloat(cs.paddingRight) || 0;
    textLeft = r.left + padL;
    textWidth = r.width - padL - padR;
  }
  // The block under the pointer among the picture's neighbours; else the picture stays where it is.
  let target = pos + node.nodeSize;
  // The picture itself may still cover the spot (text flows beside it): look past it.
  const was = dom.style.pointerEvents;
  dom.style.pointerEvents = "none";
  const hit = view.posAtCoords({ left: pointer.x, top: pointer.y });
  dom.style.pointerEvents = was;
  if (hit) {
    const d = $pic.depth;
    const $hit = state.doc.resolve(hit.pos);
    const $inside = hit.inside >= 0 ? state.doc.resolve(hit.inside) : null;
    const before = $hit.depth > d && $hit.node(d) === $pic.parent ? $hit.before(d + 1) : $inside && $inside.depth === d && $inside.parent === $pic.parent ? hit.inside : null;
    if (before !== null && before !== pos) target = before;
  }
  const next = target < $pic.end() ? view.nodeDOM(target) : null;
  const blockTop = next instanceof HTMLElement ? next.getBoundingClientRect().top : null;
  const attrs = { ...node.attrs, ...dropAt(readPlacement(node.attrs), box.left - textLeft, textWidth, box.top, blockTop) };
  const tr = state.tr;
  let at = pos;
  if (target === pos + node.nodeSize) tr.setNodeMarkup(pos, undefined, attrs);
  else {
    tr.delete(pos, pos + node.nodeSize);
    at = tr.mapping.map(target);
    tr.insert(at, node.type.create(attrs, null, node.marks));
  }
  tr.setSelection(NodeSelection.create(tr.doc, at));
  view.dispatch(tr);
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
            manuscriptImage: (node, view, getPos, decorations) => pictureView(node, view, getPos, pictureUrl, decorations),
            imagePage: (node, view) => picturePageView(node, view, pictureUrl),
          },
        },
      }),
      decimalPadsPlugin(),
      placedBlocksPlugin(),
      columnFillPlugin(),
    ];
  },
});
