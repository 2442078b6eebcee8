// Non-fiction: every occurrence of a glossary term in the text's paragraphs is underlined, with its
// expansion and meaning as the tooltip. Terms are tried longest first as whole words with an
// optional plural; text a longer term has claimed is not claimed again. Only paragraphs whose text
// changed are looked at again.
import { Extension } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, type Transaction } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";

export interface GlossaryTerm {
  term: string;
  expansion: string;
  definition: string;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const str = (v: unknown) => (typeof v === "string" ? v : "");

/** The glossary of a manifest's `document` record. */
export function glossaryTerms(document: unknown): GlossaryTerm[] {
  const d = isRecord(document) ? document : {};
  return (Array.isArray(d.glossary) ? d.glossary : [])
    .filter(isRecord)
    .map((g) => ({ term: str(g.term).trim(), expansion: str(g.expansion).trim(), definition: str(g.definition).trim() }))
    .filter((g) => g.term);
}

interface Matcher {
  re: RegExp;
  title: string;
}

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** One pattern per term, longest term first. */
export function matchers(terms: GlossaryTerm[]): Matcher[] {
  return [...terms]
    .sort((a, b) => b.term.length - a.term.length)
    .map((t) => {
      // Written in capitals, digits and "&./-": an acronym, matched as written, plural "s".
      const exact = /^[A-Z0-9&./-]+$/.test(t.term) && /[A-Z]/.test(t.term);
      const body = escape(t.term).replace(/\s+/g, "\\s+");
      const re = new RegExp(`(?<![\\p{L}\\p{N}])${body}${exact ? "s?" : "(?:es|s)?"}(?![\\p{L}\\p{N}])`, exact ? "gu" : "giu");
      return { re, title: [t.term + (t.expansion ? ` (${t.expansion})` : ""), t.definition].filter(Boolean).join(": ") };
    });
}

/** The stretches of a text the terms claim: [from, to, title], longest term first, no overlaps. */
export function termSpans(text: string, list: Matcher[]): [number, number, string][] {
  const out: [number, number, string][] = [];
  for (const m of list) {
    m.re.lastIndex = 0;
    for (const hit of text.matchAll(m.re)) {
      const from = hit.index ?? 0;
      const to = from + hit[0].length;
      if (out.some(([a, b]) => from < b && to > a)) continue;
      out.push([from, to, m.title]);
    }
  }
  return out.sort((a, b) => a[0] - b[0]);
}

const key = new PluginKey<DecorationSet>("vnGlossary");
const REFRESH = "vnGlossaryRefresh";

function blockDecorations(node: PMNode, pos: number, list: Matcher[]): Decoration[] {
  if (node.type.name !== "paragraph" || !list.length) return [];
  // Leaves count one character each, so text offsets are document offsets.
  const text = node.textBetween(0, node.content.size, undefined, "\ufffc");
  const out: Decoration[] = [];
  for (const [a, b, title] of termSpans(text, list)) {
    // Inline code is not underlined.
    let code = false;
    node.nodesBetween(a, b, (c) => {
      if (c.isText && c.marks.some((m) => m.type.name === "code")) code = true;
    });
    if (!code) out.push(Decoration.inline(pos + 1 + a, pos + 1 + b, { class: "vn-glossary-term", title }));
  }
  return out;
}

function allDecorations(doc: PMNode, list: Matcher[]): DecorationSet {
  const decos: Decoration[] = [];
  doc.descendants((node, pos) => {
    if (node.type.name === "codeBlock") return false;
    if (node.isTextblock) {
      decos.push(...blockDecorations(node, pos, list));
      return false;
    }
    return true;
  });
  return DecorationSet.create(doc, decos);
}

/** The decorations after a change: those of untouched paragraphs mapped, changed ones worked out again. */
function changed(tr: Transaction, old: DecorationSet, list: Matcher[]): DecorationSet {
  let set = old.map(tr.mapping, tr.doc);
  const ranges: [number, number][] = [];
  tr.mapping.maps.forEach((map, i) => {
    const rest = tr.mapping.slice(i + 1);
    map.forEach((_os, _oe, ns, ne) => ranges.push([rest.map(ns, -1), rest.map(ne, 1)]));
  });
  const seen = new Set<number>();
  for (const [from, to] of ranges) {
    const a = Math.max(0, Math.min(from, tr.doc.content.size));
    const b = Math.max(a, Math.min(to, tr.doc.content.size));
    tr.doc.nodesBetween(a, b, (node, pos) => {
      if (node.type.name === "codeBlock") return false;
      if (!node.isTextblock) return true;
      if (seen.has(pos)) return false;
      seen.add(pos);
      set = set.remove(set.find(pos, pos + node.nodeSize));
      set = set.add(tr.doc, blockDecorations(node, pos, list));
      return false;
    });
  }
  return set;
}

/** Underlines glossary terms; `terms` is read again when `refreshGlossary` is dispatched. */
export const GlossaryUnderline = Extension.create<{ terms: () => GlossaryTerm[] }>({
  name: "vnGlossaryUnderline",
  addOptions: () => ({ terms: () => [] }),
  addProseMirrorPlugins() {
    const read = this.options.terms;
    let list = matchers(read());
    let sig = JSON.stringify(read());
    return [
      new Plugin<DecorationSet>({
        key,
        state: {
          init: (_, state) => allDecorations(state.doc, list),
          apply: (tr, old, _prev, state) => {
            if (tr.getMeta(REFRESH)) {
              const now = read();
              const s = JSON.stringify(now);
              if (s !== sig) {
                sig = s;
                list = matchers(now);
                return allDecorations(state.doc, list);
              }
            }
            return tr.docChanged ? changed(tr, old, list) : old;
          },
        },
        props: { decorations: (state) => key.getState(state) },
      }),
    ];
  },
});

/** Looks at the glossary again (after the book's glossary changed). */
export const refreshGlossary = (tr: Transaction) => tr.setMeta(REFRESH, true);
