// The page's numbers and references: chapter labels, section numbers, captions with their
// figure and table numbers, footnote calls, cross-references and citations, all worked out by
// the same functions exports use. It also keeps every caption's `refId` its own: a missing or
// repeated one gets a new id, and a pasted copy of a captioned block never keeps its original's.
import { Extension } from "@tiptap/core";
import { Fragment, Slice, type Node as PMNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, type EditorState, type Transaction } from "@tiptap/pm/state";
import { Decoration, DecorationSet, type EditorView, type NodeView } from "@tiptap/pm/view";
import { NUMBERED_CAPTION } from "./numberedCaption";
import { textOnly } from "../textOnly";
import { decorationValue } from "../decorationData";
import { REF_ID_TYPES, numberedAs } from "../../../shared/nodeKinds";
import { citedIds, crossRefText, formatCitation } from "../../../shared/numbering";
import { newUuid } from "../../../shared/ids";
import type { LiveNumbers, ReferenceBook } from "./book";
import { openReferenceDialog } from "./dialogState";

interface RefState {
  numbers: LiveNumbers | null;
  decorations: DecorationSet;
  /** The numbers were carried over a change that may have moved them; a recount follows the paint. */
  stale: boolean;
}

/**
 * Above this many blocks a change that moves numbered things (a new paragraph, a footnote, a
 * caption) is shown at once with the numbers carried over, and the chapter is counted again just
 * after the page has painted: the key press never waits for a walk over a long chapter.
 */
export const RECOUNT_LATER_ABOVE = 400;

export const referencesKey = new PluginKey<RefState>("vnReferences");
const REFRESH = "vnReferencesRefresh";

/** Counts the page's numbers again now (after the book's settings or stored scenes changed, or a carried-over change). */
export function recountReferences(view: EditorView): void {
  if (!view.isDestroyed) view.dispatch(view.state.tr.setMeta(REFRESH, true).setMeta("addToHistory", false));
}

/** What an inline reference shows now. */
export function shownText(node: PMNode, numbers: LiveNumbers | null): string {
  if (node.type.name === "footnote") return "*";
  if (!numbers) return node.type.name === "citation" ? "[cite]" : "…";
  if (node.type.name === "crossRef") return crossRefText(numbers.targets.get(String(node.attrs.target ?? "")), String(node.attrs.show || "number"));
  const ids = citedIds(node.attrs.sources);
  return formatCitation(ids.map((id) => numbers.sources.get(id)), numbers.settings.citationStyle, node.attrs.narrative === true);
}

function build(doc: PMNode, numbers: LiveNumbers | null): DecorationSet {
  if (!numbers) return DecorationSet.empty;
  const decos: Decoration[] = [];
  const first = doc.firstChild;
  if (first?.type.name === "chapterTitle" && numbers.titlePrefix) {
    decos.push(Decoration.widget(1, () => label("span", "vn-chapter-label", numbers.titlePrefix), { side: -1, key: "title:" + numbers.titlePrefix, ignoreSelection: true }));
  }
  // The outline's own walk (outlineOf): every heading, caption and footnote takes the next number.
  let i = 0;
  const next = (counting: boolean) => (counting ? (numbers.items[i++] ?? "") : "");
  const visit = (n: PMNode, pos: number, counting: boolean) => {
    if (n.isText) return;
    const type = n.type.name;
    if (type === "footnote") {
      decos.push(Decoration.node(pos, pos + n.nodeSize, {}, { shown: next(counting) }));
      return;
    }
    if (type === "crossRef" || type === "citation") {
      decos.push(Decoration.node(pos, pos + n.nodeSize, {}, { shown: shownText(n, numbers) }));
      return;
    }
    if (type === "heading") {
      const number = next(counting);
      if (number) decos.push(Decoration.widget(pos + 1, () => label("span", "vn-section-number", number + " "), { side: -1, key: "h:" + number, ignoreSelection: true }));
    } else if (type === "paragraph" && typeof n.attrs.guidance === "string" && n.attrs.guidance) {
      counting = false;
    } else if (numberedAs(type)) {
      const caption = String(n.attrs.caption ?? "").trim();
      const kind = numberedAs(type)!;
      const place = () => {
        const text = `${kind} ${next(counting)}. ${caption}`;
        decos.push(Decoration.widget(pos + n.nodeSize, (view, getPos) => captionLine(text, view, getPos), { side: -1, key: "cap:" + text, ignoreSelection: true, stopEvent: () => true }));
        if (kind !== "Table") decos.push(Decoration.node(pos, pos + n.nodeSize, {}, { [NUMBERED_CAPTION]: true }));
      };
      // A table's caption counts after its cells.
      if (kind === "Table") {
        n.forEach((c, off) => visit(c, pos + 1 + off, counting));
        if (caption) place();
        return;
      }
      if (caption) place();
    }
    n.forEach((c, off) => visit(c, pos + 1 + off, counting));
  };
  doc.forEach((c, off) => visit(c, off, true));
  return DecorationSet.create(doc, decos);
}

function label(tag: string, cls: string, text: string): HTMLElement {
  const el = document.createElement(tag);
  el.className = cls;
  el.contentEditable = "false";
  el.textContent = text;
  return el;
}

/** A caption under its block; a click on it opens the caption for editing. */
function captionLine(text: string, view: EditorView, getPos: () => number | undefined): HTMLElement {
  const el = label("div", "vn-caption", text);
  el.dataset.testid = "caption-line";
  el.title = "Change the caption";
  el.addEventListener("mousedown", (e) => {
    const at = getPos();
    const before = at === undefined ? null : view.state.doc.resolve(at).nodeBefore;
    if (!before || at === undefined || !view.editable) return;
    e.preventDefault();
    openReferenceDialog("caption", at - before.nodeSize);
  });
  return el;
}

/** An inline reference drawn with what it shows; the text itself is never editable. */
class InlineRef implements NodeView {
  dom: HTMLElement;
  constructor(
    private node: PMNode,
    decorations: readonly Decoration[],
  ) {
    const tag = node.type.name === "footnote" ? "sup" : "span";
    this.dom = document.createElement(tag);
    this.dom.className = node.type.name === "footnote" ? "vn-footnote" : node.type.name === "crossRef" ? "vn-cross-ref" : "vn-citation";
    this.dom.dataset.type = node.type.name;
    this.dom.contentEditable = "false";
    this.draw(decorations);
  }
  private shown: string | null = null;
  private attrs: unknown = null;
  private draw(decorations: readonly Decoration[]) {
    const given = decorations.map((d) => decorationValue(d, "shown")).find((v): v is string => typeof v === "string");
    const shown = given ?? shownText(this.node, null);
    // A chapter renumbers hundreds of notes at once: only what changed is touched.
    if (shown !== this.shown) {
      this.shown = shown;
      this.dom.textContent = this.node.type.name === "footnote" ? shown || "*" : shown;
      this.dom.classList.toggle("vn-missing", shown === "[missing reference]" || shown === "[missing source]");
    }
    if (this.node.attrs === this.attrs) return;
    this.attrs = this.node.attrs;
    if (this.node.type.name === "footnote") this.dom.title = String(this.node.attrs.text ?? "") || "An empty footnote: click to write it";
    else if (this.node.type.name === "citation") this.dom.dataset.sources = citedIds(this.node.attrs.sources).join(" ");
    else this.dom.dataset.target = String(this.node.attrs.target ?? "");
  }
  update(node: PMNode, decorations: readonly Decoration[]): boolean {
    if (node.type !== this.node.type) return false;
    this.node = node;
    this.draw(decorations);
    return true;
  }
  ignoreMutation() {
    return true;
  }
}

/** New ids for captioned blocks of a pasted slice whose ids the book already uses. */
export function freshPastedIds(slice: Slice, taken: Set<string>): Slice {
  const map = (frag: Fragment): Fragment => {
    const out: PMNode[] = [];
    frag.forEach((n) => {
      let node = n.content.size ? n.copy(map(n.content)) : n;
      if (REF_ID_TYPES.has(n.type.name) && typeof n.attrs.refId === "string" && n.attrs.refId && taken.has(n.attrs.refId)) {
        node = node.type.create({ ...node.attrs, refId: newUuid() }, node.content, node.marks);
      }
      out.push(node);
    });
    return Fragment.fromArray(out);
  };
  return new Slice(map(slice.content), slice.openStart, slice.openEnd);
}

/** The ids captioned blocks of a document hold. */
export function refIdsOf(doc: PMNode): Set<string> {
  const out = new Set<string>();
  doc.descendants((n) => {
    if (REF_ID_TYPES.has(n.type.name) && typeof n.attrs.refId === "string" && n.attrs.refId) out.add(n.attrs.refId);
    return !n.isTextblock;
  });
  return out;
}

/** A transaction giving a new id to every captioned block whose id is missing or repeated, or null. */
export function mendRefIds(state: EditorState, elsewhere: Set<string> = new Set()): Transaction | null {
  const seen = new Set<string>();
  let tr: Transaction | null = null;
  state.doc.descendants((n, pos) => {
    if (!REF_ID_TYPES.has(n.type.name)) return !n.isTextblock;
    const id = typeof n.attrs.refId === "string" ? n.attrs.refId : "";
    const captioned = String(n.attrs.caption ?? "").trim() !== "";
    if ((captioned && !id) || (id && (seen.has(id) || elsewhere.has(id)))) {
      tr ??= state.tr;
      tr.setNodeMarkup(pos, undefined, { ...n.attrs, refId: newUuid() });
    } else if (id) seen.add(id);
    return true;
  });
  return tr;
}


export interface ReferencesOptions {
  book: ReferenceBook | null;
}

export const References = Extension.create<ReferencesOptions>({
  name: "vnReferences",
  addOptions: () => ({ book: null }),
  addProseMirrorPlugins() {
    const book = this.options.book;
    const editor = this.editor;
    if (!book) return [];
    const compute = (doc: PMNode): LiveNumbers | null => (book.loaded ? book.live(doc) : null);
    return [
      new Plugin<RefState>({
        key: referencesKey,
        state: {
          init: (_c, state) => {
            const numbers = compute(state.doc);
            return { numbers, decorations: build(state.doc, numbers), stale: false };
          },
          apply: (tr, old, _o, state) => {
            const refresh = !!tr.getMeta(REFRESH);
            if (!tr.docChanged && !refresh) return old;
            const carried = (stale: boolean) => ({ numbers: old.numbers, decorations: old.decorations.map(tr.mapping, tr.doc), stale });
            if (!refresh && textOnly(tr)) return carried(old.stale);
            if (!refresh && state.doc.childCount > RECOUNT_LATER_ABOVE) return carried(true);
            const numbers = compute(state.doc);
            return { numbers, decorations: build(state.doc, numbers), stale: false };
          },
        },
        view: (view: EditorView) => {
          // The stored book arrives after the page opens; so does any change of the book's settings.
          const off = book.onChange(() => recountReferences(view));
          if (!book.loaded) void book.load();
          // A captioned block stored without an id (an older or imported text) gets one once the page is up.
          queueMicrotask(() => {
            if (view.isDestroyed || !view.editable) return;
            const tr = mendRefIds(view.state);
            if (tr) view.dispatch(tr.setMeta("addToHistory", false));
          });
          let later = false;
          const afterPaint = (fn: () => void) => (typeof requestAnimationFrame === "function" ? requestAnimationFrame(() => setTimeout(fn, 0)) : setTimeout(fn, 0));
          return {
            update: (v) => {
              if (later || !referencesKey.getState(v.state)?.stale) return;
              later = true;
              afterPaint(() => {
                later = false;
                if (!view.isDestroyed && referencesKey.getState(view.state)?.stale) recountReferences(view);
              });
            },
            destroy: off,
          };
        },
        appendTransaction: (trs, _old, state) => {
          if (!trs.some((t) => t.docChanged && !textOnly(t))) return null;
          const tr = mendRefIds(state);
          return tr ? tr.setMeta("addToHistory", true) : null;
        },
        props: {
          decorations: (state) => referencesKey.getState(state)?.decorations ?? DecorationSet.empty,
          nodeViews: {
            footnote: (node, _v, _p, decorations) => new InlineRef(node, decorations),
            crossRef: (node, _v, _p, decorations) => new InlineRef(node, decorations),
            citation: (node, _v, _p, decorations) => new InlineRef(node, decorations),
          },
          // A block dragged to another place is moved, not copied: it keeps its id and what points at it.
          transformPasted: (slice, view) => (view.dragging?.move ? slice : freshPastedIds(slice, new Set([...refIdsOf(view.state.doc), ...book.storedRefIds()]))),
          handleClickOn: (_view, _pos, node, nodePos) => {
            const name = node.type.name;
            if (name !== "footnote" && name !== "crossRef" && name !== "citation") return false;
            if (!editor.isEditable) return false;
            openReferenceDialog(name, nodePos);
            return true;
          },
        },
      }),
    ];
  },
});
