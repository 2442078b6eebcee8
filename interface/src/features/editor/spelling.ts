// Underlines misspelt words. The check runs 400 ms after a change, over the changed blocks and
// the text in view; the rest of a long chapter is checked in small slices while the writer
// pauses, so typing never waits for the whole book. A block holding a word the checker has not
// answered yet is remembered, and only those blocks are checked again when answers arrive:
// every new word typed is such a word, and checking the whole chapter again for each one cost
// more than the typing itself. Every change to the underlines lays the whole page out again,
// which in a long chapter with pictures costs far more than the checking: a sweep's slices keep
// what they found aside and the page takes it when the sweep ends (or once some dozens of blocks
// changed), and underlines that come out as they were leave the page alone.
import { Extension } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, type Transaction } from "@tiptap/pm/state";
import { Decoration, DecorationSet, type EditorView } from "@tiptap/pm/view";
import { useSettings } from "../../stores/settings";
import { spellChecker, type SpellChecker } from "./spellChecker";
import { wordsIn } from "./spellCore";
import { decorationValue } from "./decorationData";

export const SPELL_DELAY_MS = 400;
/**
 * A sweep's slice: its first size in blocks, its bounds, and the time one may hold the page; and
 * how many blocks whose underlines came out otherwise the sweep keeps aside before the page takes them.
 */
export const SWEEP_SLICE = { first: 20, least: 4, most: 150, budgetMs: 12, showAfter: 40 };

interface SpellState {
  decos: DecorationSet;
  dirty: [number, number][];
  /** Blocks checked while some of their words had no answer yet. */
  waiting: [number, number][];
  /** What the running sweep found so far, not shown yet: its blocks, their underlines, how many differ from the page's. */
  held: { ranges: [number, number][]; decos: DecorationSet; changed: number } | null;
}

/** A check's result; `hold` keeps it aside for the sweep's end, `show` puts what was kept on the page. */
type SpellMeta = { ranges: [number, number][]; decos: Decoration[]; waiting: [number, number][]; clear: boolean; hold?: boolean; show?: boolean };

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
        // Preformatted (code) blocks are not prose.
        if (node.type.whitespace !== "pre") seen.set(pos, [pos + 1, pos + 1 + node.content.size, node]);
        return false;
      }
      return true;
    });
  }
  return [...seen.values()];
}

function checkBlocks(blocks: [number, number, PMNode][], checker: SpellChecker): { decos: Decoration[]; waiting: [number, number][] } {
  const decos: Decoration[] = [];
  const waiting: [number, number][] = [];
  for (const [start, end, node] of blocks) {
    const text = node.textBetween(0, node.content.size, undefined, "\ufffc");
    let asked = false;
    for (const w of wordsIn(text)) {
      if (!asked && checker.unknown(w.word)) asked = true;
      if (checker.misspelt(w.word)) decos.push(Decoration.inline(start + w.from, start + w.to, { class: "vn-misspelt", "data-word": w.word }, { word: w.word }));
    }
    if (asked) waiting.push([start, end]);
  }
  return { decos, waiting };
}

const overlaps = (a: [number, number], b: [number, number]) => a[0] <= b[1] && b[0] <= a[1];

const sameDecos = (a: Decoration[], b: Decoration[]) => {
  if (a.length !== b.length) return false;
  const keys = (l: Decoration[]) => l.map((d) => `${d.from}:${d.to}:${decorationValue(d, "word")}`).sort();
  const x = keys(a);
  return keys(b).every((k, i) => k === x[i]);
};

/** How many of the ranges have other underlines than the set shows. */
function changedBlocks(set: DecorationSet, ranges: [number, number][], decos: Decoration[]): number {
  return ranges.filter(([a, b]) => !sameDecos(set.find(a, b), decos.filter((d) => d.from >= a && d.to <= b))).length;
}

/** The underlines with those of the ranges replaced; the same set when they come out as they were. */
function replaceIn(set: DecorationSet, doc: PMNode, ranges: [number, number][], decos: Decoration[]): DecorationSet {
  const old = new Set<Decoration>();
  for (const [a, b] of ranges) for (const d of set.find(a, b)) old.add(d);
  if (sameDecos([...old], decos)) return set;
  return set.remove([...old]).add(doc, [...decos]);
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

/** What a sweep kept, less the blocks touching the ranges. */
function without(held: NonNullable<SpellState["held"]>, ranges: [number, number][]): NonNullable<SpellState["held"]> {
  const gone = held.ranges.filter((r) => ranges.some((m) => overlaps(r, m)));
  if (!gone.length) return held;
  const drop = gone.flatMap(([a, b]) => held.decos.find(a, b));
  return { ranges: held.ranges.filter((r) => !gone.includes(r)), decos: held.decos.remove(drop), changed: held.changed };
}

class SpellView {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private slice: ReturnType<typeof setTimeout> | null = null;
  private nextBlock = 0;
  private sliceBlocks = SWEEP_SLICE.first;
  private again = false;
  private readonly unsubscribe: () => void;

  constructor(
    private readonly view: EditorView,
    private readonly checker: SpellChecker,
  ) {
    // Answers: check again the blocks that asked. A new dictionary or word of the user's own:
    // the whole document, in slices.
    this.unsubscribe = checker.subscribe((answered) => (answered ? this.recheckWaiting() : this.sweepAll()));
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

  private recheckWaiting() {
    const st = spellKey.getState(this.view.state);
    if (st && st.waiting.length) this.run(st.waiting);
  }

  private run(ranges: [number, number][], clear = false, hold = false) {
    if (this.view.isDestroyed) return;
    const blocks = blocksIn(this.view.state.doc, ranges);
    const { decos, waiting } = checkBlocks(blocks, this.checker);
    const meta: SpellMeta = { ranges: blocks.map(([a, b]) => [a, b]), decos, waiting, clear, hold };
    this.view.dispatch(this.view.state.tr.setMeta(spellKey, meta).setMeta("addToHistory", false));
  }

  private showHeld() {
    if (this.view.isDestroyed || !spellKey.getState(this.view.state)?.held) return;
    const meta: SpellMeta = { ranges: [], decos: [], waiting: [], clear: false, show: true };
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
      } else this.showHeld();
      return;
    }
    let pos = 0;
    for (let i = 0; i < this.nextBlock; i++) pos += doc.child(i).nodeSize;
    const from = pos;
    const end = Math.min(doc.childCount, this.nextBlock + this.sliceBlocks);
    for (let i = this.nextBlock; i < end; i++) pos += doc.child(i).nodeSize;
    const count = end - this.nextBlock;
    this.nextBlock = end;
    // Checking and drawing a slice costs what its blocks hold (pictures, tables, long
    // paragraphs), so the next slice is sized from how long this one held the page.
    const t0 = performance.now();
    this.run([[from, pos]], false, true);
    const took = performance.now() - t0;
    // Many underlines changed (a new dictionary): the page takes them in parts, each laid out in a moment.
    if ((spellKey.getState(this.view.state)?.held?.changed ?? 0) >= SWEEP_SLICE.showAfter) this.showHeld();
    const fit = took > 0 ? Math.floor((count * SWEEP_SLICE.budgetMs) / took) : SWEEP_SLICE.most;
    this.sliceBlocks = Math.max(SWEEP_SLICE.least, Math.min(SWEEP_SLICE.most, fit, this.sliceBlocks * 2));
    this.slice = setTimeout(() => this.sweepStep(), 16);
  }

  destroy() {
    this.unsubscribe();
    if (this.timer !== null) clearTimeout(this.timer);
    if (this.slice !== null) clearTimeout(this.slice);
  }
}

export const Spelling = Extension.create<{ checker: (() => SpellChecker) | null }>({
  name: "vnSpelling",
  addOptions: () => ({ checker: null }),
  addProseMirrorPlugins() {
    const checker = (this.options.checker ?? spellChecker)();
    void checker.load(useSettings.getState().spellLocale);
    return [
      new Plugin<SpellState>({
        key: spellKey,
        state: {
          init: () => ({ decos: DecorationSet.empty, dirty: [], waiting: [], held: null }),
          apply(tr, value) {
            const meta = tr.getMeta(spellKey) as SpellMeta | undefined;
            let decos = value.decos.map(tr.mapping, tr.doc);
            const mapped = (r: [number, number][]) => r.map(([a, b]) => [tr.mapping.map(a, -1), tr.mapping.map(b, 1)] as [number, number]);
            let dirty = mapped(value.dirty);
            let waiting = tr.docChanged ? mapped(value.waiting) : value.waiting;
            let held = value.held;
            if (tr.docChanged) {
              const changed = changedRanges(tr);
              dirty = dirty.concat(changed);
              // A block changed since the sweep checked it is checked again as it now reads.
              if (held) held = without({ ...held, ranges: mapped(held.ranges), decos: held.decos.map(tr.mapping, tr.doc) }, changed);
            }
            if (meta?.show) {
              if (held) decos = replaceIn(decos, tr.doc, held.ranges, held.decos.find());
              return { decos, dirty, waiting, held: null };
            }
            if (meta) {
              if (meta.hold) {
                const kept = held ? without(held, meta.ranges) : { ranges: [], decos: DecorationSet.empty, changed: 0 };
                const changed = kept.changed + changedBlocks(decos, meta.ranges, meta.decos);
                // Adding takes the decorations out of the array it is given: the meta stays whole.
                held = { ranges: kept.ranges.concat(meta.ranges), decos: kept.decos.add(tr.doc, [...meta.decos]), changed };
              } else {
                decos = replaceIn(decos, tr.doc, meta.ranges, meta.decos);
                // What was just checked is newer than what the sweep kept of the same blocks.
                if (held) held = without(held, meta.ranges);
              }
              if (meta.clear) dirty = [];
              // The blocks just checked say afresh whether they still wait for answers.
              waiting = waiting.filter((r) => !meta.ranges.some((m) => overlaps(r, m))).concat(meta.waiting);
            }
            return { decos, dirty, waiting, held };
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
