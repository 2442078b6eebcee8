// Typing behaviour of the manuscript editor: curly quotes, suggesting mode (typed text proposed
// for insertion, deleted text kept as a proposed deletion), pasted blocks without a scene id, and
// non-fiction section ids.
import { Extension } from "@tiptap/core";
import { Fragment, Slice, type Mark, type MarkType, type Node as PMNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";
import { newUuid } from "../../stores/prefs";

const OPENERS = new Set(["(", "[", "{", "-", "\u2013", "\u2014", "\u201c", "\u2018"]);

/** The curly form of a typed straight quote, from the character before it (null: start of block). */
export function curlyQuote(before: string | null, quote: '"' | "'"): string {
  const opening = before === null || before === "" || /\s/u.test(before) || OPENERS.has(before);
  if (quote === '"') return opening ? "\u201c" : "\u201d";
  return opening ? "\u2018" : "\u2019";
}

/** Who proposes a change in suggesting mode. */
export interface Suggester {
  id: string;
  name: string;
}

export interface TypingOptions {
  suggesting: () => Suggester | null;
}

const inCode = (state: EditorState, pos: number) => {
  const $pos = state.doc.resolve(pos);
  if ($pos.parent.type.spec.code) return true;
  const code = state.schema.marks.code;
  return !!code && (state.storedMarks ?? $pos.marks()).some((m) => m.type === code);
};

function suggestionMark(type: MarkType, who: Suggester): Mark {
  return type.create({ suggestionId: newUuid(), revaroId: who.id, revaroName: who.name, createdAt: new Date().toISOString() });
}

/** The own proposed insertion right before pos, so a run of typing stays one proposal. */
function adjacentSuggestion(state: EditorState, pos: number, who: Suggester): Mark | undefined {
  const ins = state.schema.marks.suggestionInsert;
  const before = state.doc.resolve(pos).nodeBefore;
  return before?.marks.find((x) => x.type === ins && x.attrs.revaroId === who.id);
}

/**
 * Proposes deleting from..to: own proposed insertions simply go, everything else gets a
 * deletion mark. Returns the transaction.
 */
function proposeDeletion(tr: Transaction, from: number, to: number, who: Suggester): Transaction {
  const schema = tr.doc.type.schema;
  const ins = schema.marks.suggestionInsert;
  const del = schema.marks.suggestionDelete;
  const ownInserted: [number, number][] = [];
  tr.doc.nodesBetween(from, to, (node, pos) => {
    if (!node.isText) return true;
    const s = Math.max(from, pos);
    const e = Math.min(to, pos + node.nodeSize);
    if (node.marks.some((m) => m.type === ins && m.attrs.revaroId === who.id)) ownInserted.push([s, e]);
    return false;
  });
  // Deleting next to one's own proposed deletion extends it.
  const own = (n: PMNode | null | undefined) => n?.marks.find((m) => m.type === del && m.attrs.revaroId === who.id);
  const mark = own(tr.doc.resolve(to).nodeAfter) ?? own(tr.doc.resolve(from).nodeBefore) ?? suggestionMark(del, who);
  tr.doc.nodesBetween(from, to, (node, pos) => {
    if (!node.isText) return true;
    if (node.marks.some((m) => m.type === del)) return false;
    const s = Math.max(from, pos);
    const e = Math.min(to, pos + node.nodeSize);
    if (!node.marks.some((m) => m.type === ins && m.attrs.revaroId === who.id)) tr.addMark(s, e, mark);
    return false;
  });
  for (const [s, e] of ownInserted.reverse()) tr.delete(tr.mapping.map(s), tr.mapping.map(e));
  return tr;
}

function suggestText(view: EditorView, from: number, to: number, text: string, who: Suggester): boolean {
  const { state } = view;
  const schema = state.schema;
  let tr = state.tr;
  if (to > from) tr = proposeDeletion(tr, from, to, who);
  const at = tr.mapping.map(to);
  const run = to === from ? adjacentSuggestion(state, from, who) : undefined;
  const marks = (state.storedMarks ?? state.doc.resolve(from).marks()).filter(
    (m) => m.type !== schema.marks.suggestionDelete && m.type !== schema.marks.suggestionInsert,
  );
  tr.insert(at, schema.text(text, [...marks, run ?? suggestionMark(schema.marks.suggestionInsert, who)]));
  tr.setSelection(TextSelection.create(tr.doc, at + text.length));
  view.dispatch(tr.scrollIntoView());
  return true;
}

function suggestDelete(view: EditorView, forward: boolean, who: Suggester): boolean {
  const { state } = view;
  const sel = state.selection;
  let from = sel.from;
  let to = sel.to;
  if (sel.empty) {
    const $pos = sel.$from;
    if (forward) {
      if ($pos.parentOffset >= $pos.parent.content.size) return false; // joining blocks is left as is
      to = from + 1;
    } else {
      if ($pos.parentOffset === 0) return false;
      from = to - 1;
    }
  }
  const tr = proposeDeletion(state.tr, from, to, who);
  const cursor = forward ? tr.mapping.map(to) : tr.mapping.map(from, -1);
  tr.setSelection(TextSelection.create(tr.doc, cursor));
  view.dispatch(tr.scrollIntoView());
  return true;
}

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

function markSlice(slice: Slice, mark: Mark): Slice {
  const walk = (frag: Fragment): Fragment => {
    const nodes: PMNode[] = [];
    frag.forEach((n) => {
      if (n.isText) nodes.push(n.mark(mark.addToSet(n.marks)));
      else nodes.push(n.copy(walk(n.content)));
    });
    return Fragment.fromArray(nodes);
  };
  return new Slice(walk(slice.content), slice.openStart, slice.openEnd);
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
            if (who && view.state.schema.marks.suggestionInsert) return suggestText(view, from, to, out, who);
            if (out === text) return false;
            view.dispatch(view.state.tr.insertText(out, from, to).scrollIntoView());
            return true;
          },
          handleKeyDown(view, event) {
            const who = opts.suggesting();
            if (!who || event.ctrlKey || event.metaKey || event.altKey) return false;
            if (event.key === "Backspace") return suggestDelete(view, false, who);
            if (event.key === "Delete") return suggestDelete(view, true, who);
            return false;
          },
          transformPasted(slice) {
            const stripped = stripSlice(slice);
            const who = opts.suggesting();
            const ins = who ? stripped.content.firstChild?.type.schema.marks.suggestionInsert : undefined;
            return who && ins ? markSlice(stripped, suggestionMark(ins, who)) : stripped;
          },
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
          if (!trs.some((t) => t.docChanged)) return null;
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
