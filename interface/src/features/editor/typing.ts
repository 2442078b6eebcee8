// Typing behaviour of the manuscript editor: curly quotes, suggesting mode (typed text proposed
// for insertion, deleted text kept as a proposed deletion), pasted blocks without a scene id, and
// non-fiction section ids.
import { Extension } from "@tiptap/core";
import { Fragment, Slice, type Node as PMNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, type EditorState, type Transaction } from "@tiptap/pm/state";
import { isHistoryTransaction } from "@tiptap/pm/history";
import { newUuid } from "../../shared/ids";
import { cutSuggested, deleteSuggested, markInserted, pasteSuggested, typeSuggested, type Suggester } from "../../document/suggestions";
import { textOnly } from "./textOnly";

const OPENERS = new Set(["(", "[", "{", "-", "\u2013", "\u2014", "\u201c", "\u2018"]);

/** The curly form of a typed straight quote, from the character before it (null: start of block). */
export function curlyQuote(before: string | null, quote: '"' | "'"): string {
  const opening = before === null || before === "" || /\s/u.test(before) || OPENERS.has(before);
  if (quote === '"') return opening ? "\u201c" : "\u201d";
  return opening ? "\u2018" : "\u2019";
}

export type { Suggester };

export interface TypingOptions {
  /** The author while suggesting mode is on (and not paused), else null. */
  suggesting: () => Suggester | null;
}

const inCode = (state: EditorState, pos: number) => {
  const $pos = state.doc.resolve(pos);
  if ($pos.parent.type.whitespace === "pre") return true; // a code block: preformatted
  const code = state.schema.marks.code;
  return !!code && (state.storedMarks ?? $pos.marks()).some((m) => m.type === code);
};

/** Pasted or dropped content never brings a scene id: it belongs where it is put. */
export function stripSlice(slice: Slice): Slice {
  const strip = (frag: Fragment): Fragment => {
    const nodes: PMNode[] = [];
    frag.forEach((n) => {
      if (n.isText) {
        nodes.push(n);
        return;
      }
      let attrs = n.attrs;
      if ("sceneId" in attrs && attrs.sceneId !== null) attrs = { ...attrs, sceneId: null };
      if (n.type.name === "sceneBreak" && attrs.auto === true) attrs = { ...attrs, auto: false };
      if ("sectionId" in attrs && attrs.sectionId !== null) attrs = { ...attrs, sectionId: null };
      nodes.push(n.type.create(attrs, strip(n.content), n.marks));
    });
    return Fragment.fromArray(nodes);
  };
  return new Slice(strip(slice.content), slice.openStart, slice.openEnd);
}

export const typingKey = new PluginKey("vn-typing");

export const Typing = Extension.create<TypingOptions>({
  name: "vnTyping",
  addOptions: () => ({ suggesting: () => null }),
  addProseMirrorPlugins() {
    const opts = this.options;
    return [
      new Plugin({
        key: typingKey,
        props: {
          handleTextInput(view, from, to, text) {
            let out = text;
            if ((text === '"' || text === "'") && !inCode(view.state, from)) {
              const $from = view.state.doc.resolve(from);
              const before = $from.parentOffset === 0 ? null : $from.parent.textBetween($from.parentOffset - 1, $from.parentOffset, undefined, "\ufffc");
              out = curlyQuote(before, text);
            }
            const who = opts.suggesting();
            if (who && view.state.schema.marks.suggestionInsert) {
              view.dispatch(typeSuggested(view.state, from, to, out, who));
              return true;
            }
            if (out === text) return false;
            view.dispatch(view.state.tr.insertText(out, from, to).scrollIntoView());
            return true;
          },
          handleKeyDown(view, event) {
            const who = opts.suggesting();
            if (!who || event.shiftKey || (event.key !== "Backspace" && event.key !== "Delete")) return false;
            const tr = deleteSuggested(view.state, event.key === "Delete", event.ctrlKey || event.metaKey || event.altKey, who);
            if (!tr) return false;
            view.dispatch(tr);
            return true;
          },
          handlePaste(view, _event, slice) {
            const who = opts.suggesting();
            if (!who) return false;
            view.dispatch(pasteSuggested(view.state, slice, who));
            return true;
          },
          // Moving text by dragging it is refused: it would move words no one proposed to move.
          handleDrop(_view, _event, _slice, moved) {
            return moved && opts.suggesting() !== null;
          },
          handleDOMEvents: {
            cut(view, event) {
              const who = opts.suggesting();
              if (!who) return false;
              const cut = cutSuggested(view.state, who);
              event.preventDefault();
              if (!cut) return true;
              event.clipboardData?.setData("text/plain", cut.text);
              view.dispatch(cut.tr);
              return true;
            },
          },
          transformPasted(slice) {
            return stripSlice(slice);
          },
        },
        // Text put in any other way (paste, drop, commands) is proposed as one new insertion.
        appendTransaction(trs, _old, state) {
          const who = opts.suggesting();
          if (!who || trs.some((t) => isHistoryTransaction(t))) return null;
          return markInserted(trs, state, who);
        },
      }),
    ];
  },
});

/** Non-fiction: every sub-heading carries a section id of its own. */
export const SectionIds = Extension.create({
  name: "vnSectionIds",
  addProseMirrorPlugins() {
    return [
      new Plugin({
        appendTransaction(trs, _old, state) {
          // Typing in a paragraph adds no heading and changes none: no walk over the chapter.
          if (!trs.some((t) => t.docChanged && !textOnly(t))) return null;
          const seen = new Set<string>();
          let tr: Transaction | null = null;
          state.doc.descendants((node, pos) => {
            if (node.type.name === "heading") {
              const id = node.attrs.sectionId;
              if (node.attrs.level >= 2 && (typeof id !== "string" || id === "" || seen.has(id))) {
                tr ??= state.tr;
                const fresh = newUuid();
                tr.setNodeMarkup(pos, undefined, { ...node.attrs, sectionId: fresh });
                seen.add(fresh);
              } else if (typeof id === "string") seen.add(id);
              return false;
            }
            return !node.isTextblock;
          });
          return tr;
        },
      }),
    ];
  },
});
