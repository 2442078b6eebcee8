// Underlines misspelt words. The check runs 400 ms after a change, over the changed blocks and
// the text in view; the rest of a long chapter is checked in small slices while the writer
// pauses, so typing never waits for the whole book.
import { Extension } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, type Transaction } from "@tiptap/pm/state";
import { Decoration, DecorationSet, type EditorView } from "@tiptap/pm/view";
import { useSettings } from "../../stores/settings";
import { spellChecker, type SpellChecker } from "./spellChecker";
import { wordsIn } from "./spellCore";

export const SPELL_DELAY_MS = 400;
const SLICE_BLOCKS = 150;

interface SpellState {
  decos: DecorationSet;
  dirty: [number, number][];
}

type SpellMeta = { ranges: [number, number][]; decos: Decoration[]; clear: boolean };

export const spellKey = new PluginKey<SpellState>("vn-spelling");

function changedRanges(tr: Transaction): [number, number][] {
  const out: [number, number][] = [];
  const maps = tr.mapping.maps;
  maps.forEach((map, i) => {
    map.forEach((_os, _oe, ns, ne) => {
      let from = ns;
      let to = ne;
      for (let j = i + 1; j < maps.length; j++) {
        from = maps[j].map(from, -1);
        to = maps[j].map(to, 1);
      }
      out.push([from, to]);
    });
  });
  return out;
}

/** The textblocks that touch the ranges, as [from, to] of their content. */
function blocksIn(doc: PMNode, ranges: [number, number][]): [number, number, PMNode][] {
  const seen = new Map<number, [number, number, PMNode]>();
  for (const [a, b] of ranges) {
    const from = Math.max(0, Math.min(a, doc.content.size));
    const to = Math.max(from, Math.min(b, doc.content.size));
    doc.nodesBetween(from, to, (node, pos) => {
      if (node.isTextblock) {
        if (!node.type.spec.code) seen.set(pos, [pos + 1, pos + 1 + node.content.size, node]);
        return false;
      }
      return true;
    });
  }
  return [...seen.values()];
}

function checkBlocks(blocks: [number, number, PMNode][], checker: SpellChecker): Decoration[] {
  const decos: Decoration[] = [];
  for (const [start, , node] of blocks) {
    const text = node.textBetween(0, node.content.size, undefined, "\ufffc");
    for (const w of wordsIn(text)) {
      if (checker.misspelt(w.word)) decos.push(Decoration.inline(start + w.from, start + w.to, { class: "vn-misspelt", "data-word": w.word }));
    }
  }
  return decos;
}

function visibleRange(view: EditorView): [number, number] | null {
  try {
    const r = view.dom.getBoundingClientRect();
    const top = Math.max(r.top, 0) + 2;
    const bottom = Math.min(r.bottom, window.innerHeight) - 2;
    if (bottom <= top) return null;
    const a = view.posAtCoords({ left: r.left + 4, top });
    const b = view.posAtCoords({ left: r.right - 4, top: bottom });
    return [a?.pos ?? 0, b?.pos ?? view.state.doc.content.size];
  } catch {
    return null;
  }
}

class SpellView {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private slice: ReturnType<typeof setTimeout> | null = null;
  private nextBlock = 0;
  private again = false;
  private readonly unsubscribe: () => void;

  constructor(
    private readonly view: EditorView,
    private readonly checker: SpellChecker,
  ) {
    // New answers or words: check the whole document again, in slices.
    this.unsubscribe = checker.subscribe(() => this.sweepAll());
    this.sweepAll();
  }

  update() {
    const st = spellKey.getState(this.view.state);
    if (st && st.dirty.length) this.schedule();
  }

  private schedule() {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      const st = spellKey.getState(this.view.state);
      const ranges = [...(st?.dirty ?? [])];
      const vis = visibleRange(this.view);
      if (vis) ranges.push(vis);
      this.run(ranges, true);
    }, SPELL_DELAY_MS);
  }

  private run(ranges: [number, number][], clear = false) {
    if (this.view.isDestroyed) return;
    const blocks = blocksIn(this.view.state.doc, ranges);
    const decos = checkBlocks(blocks, this.checker);
    const meta: SpellMeta = { ranges: blocks.map(([a, b]) => [a, b]), decos, clear };
    this.view.dispatch(this.view.state.tr.setMeta(spellKey, meta).setMeta("addToHistory", false));
  }

  // Answers keep arriving while a sweep runs: finish it, then one more pass picks them all up.
  private sweepAll() {
    if (this.slice !== null) {
      this.again = true;
      return;
    }
    this.nextBlock = 0;
    this.slice = setTimeout(() => this.sweepStep(), 0);
  }

  private sweepStep() {
    this.slice = null;
    if (this.view.isDestroyed) return;
    const doc = this.view.state.doc;
    if (this.nextBlock >= doc.childCount) {
      if (this.again) {
        this.again = false;
        this.nextBlock = 0;
        this.slice = setTimeout(() => this.sweepStep(), 16);
      }
      return;
    }
    let pos = 0;
    for (let i = 0; i < this.nextBlock; i++) pos += doc.child(i).nodeSize;
    const from = pos;
    const end = Math.min(doc.childCount, this.nextBlock + SLICE_BLOCKS);
    for (let i = this.nextBlock; i < end; i++) pos += doc.child(i).nodeSize;
    this.nextBlock = end;
    this.run([[from, pos]]);
    this.slice = setTimeout(() => this.sweepStep(), 16);
  }

  destroy() {
    this.unsubscribe();
    if (this.timer !== null) clearTimeout(this.timer);
    if (this.slice !== null) clearTimeout(this.slice);
  }
}

export const Spelling = Extension.create({
  name: "vnSpelling",
  addProseMirrorPlugins() {
    const checker = spellChecker();
    void checker.load(useSettings.getState().spellLocale);
    return [
      new Plugin<SpellState>({
        key: spellKey,
        state: {
          init: () => ({ decos: DecorationSet.empty, dirty: [] }),
          apply(tr, value) {
            const meta = tr.getMeta(spellKey) as SpellMeta | undefined;
            let decos = value.decos.map(tr.mapping, tr.doc);
            let dirty = value.dirty.map(([a, b]) => [tr.mapping.map(a, -1), tr.mapping.map(b, 1)] as [number, number]);
            if (tr.docChanged) dirty = dirty.concat(changedRanges(tr));
            if (meta) {
              for (const [a, b] of meta.ranges) decos = decos.remove(decos.find(a, b));
              decos = decos.add(tr.doc, meta.decos);
              if (meta.clear) dirty = [];
            }
            return { decos, dirty };
          },
        },
        props: {
          decorations: (state) => spellKey.getState(state)?.decos,
        },
        view: (view) => new SpellView(view, checker),
      }),
    ];
  },
});
