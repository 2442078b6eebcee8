// "Analyze Document" in the editor: colours the matches of the prose analysis, recomputed 400 ms
// after the last change (marks move with the edits in between). A new editor (another scene or
// chapter) starts with it off.
import { Extension } from "@tiptap/core";
import { Plugin, PluginKey, type EditorState } from "@tiptap/pm/state";
import { Decoration, DecorationSet, type EditorView } from "@tiptap/pm/view";
import type { BookType } from "../../bridge/commands";
import { analyseDoc, kindsFor, legend, type LegendRow } from "../../document/proseAnalysis";

export const ANALYSIS_DELAY_MS = 400;

interface AnalysisState {
  on: boolean;
  decos: DecorationSet;
  rows: LegendRow[];
}

export const analysisKey = new PluginKey<AnalysisState>("vn-analysis");

const OFF: AnalysisState = { on: false, decos: DecorationSet.empty, rows: [] };

/** The analysis of a state's document, as decorations and legend rows. */
export function computeAnalysis(state: EditorState, bookType: BookType | undefined): AnalysisState {
  const kinds = kindsFor(bookType);
  const a = analyseDoc(state.doc, kinds);
  const decos = DecorationSet.create(
    state.doc,
    a.matches.map((m) => Decoration.inline(m.start, m.end, { class: `vn-issue vn-issue-${m.kind}` })),
  );
  return { on: true, decos, rows: legend(a, kinds) };
}

export const analysisOf = (state: EditorState): AnalysisState => analysisKey.getState(state) ?? OFF;

/** Switches the analysis on (computed at once) or off (marks removed). */
export function setAnalysis(view: EditorView, on: boolean, bookType: BookType | undefined): void {
  view.dispatch(view.state.tr.setMeta(analysisKey, on ? computeAnalysis(view.state, bookType) : OFF).setMeta("addToHistory", false));
}

export const ProseAnalysis = Extension.create<{ bookType: BookType | undefined }>({
  name: "vnProseAnalysis",
  addOptions: () => ({ bookType: undefined }),
  addProseMirrorPlugins() {
    const bookType = this.options.bookType;
    return [
      new Plugin<AnalysisState>({
        key: analysisKey,
        state: {
          init: () => OFF,
          apply(tr, value) {
            const set = tr.getMeta(analysisKey) as AnalysisState | undefined;
            if (set) return set;
            if (!value.on || !tr.docChanged) return value;
            return { ...value, decos: value.decos.map(tr.mapping, tr.doc) };
          },
        },
        props: {
          decorations: (state) => analysisOf(state).decos,
        },
        view() {
          let timer: ReturnType<typeof setTimeout> | null = null;
          return {
            update(view, prev) {
              if (!analysisOf(view.state).on || view.state.doc === prev.doc) return;
              if (timer !== null) clearTimeout(timer);
              timer = setTimeout(() => {
                timer = null;
                if (analysisOf(view.state).on) view.dispatch(view.state.tr.setMeta(analysisKey, computeAnalysis(view.state, bookType)).setMeta("addToHistory", false));
              }, ANALYSIS_DELAY_MS);
            },
            destroy() {
              if (timer !== null) clearTimeout(timer);
            },
          };
        },
      }),
    ];
  },
});
