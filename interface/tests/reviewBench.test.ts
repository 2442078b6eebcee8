// Review timings for bench/review.sh (VERNACO_REVIEW_BENCH names the figures file): prose analysis
// of a 20,000-word chapter and accepting 1,000 suggestions in it, as the main thread runs them;
// skipped in the ordinary test run.
import { describe, expect, it } from "vitest";
import { EditorState } from "@tiptap/pm/state";
import { schemaFor } from "../src/document/schema";
import { computeAnalysis } from "../src/features/editor/analysisPlugin";
import { resolveSuggestions, suggestionsOf } from "../src/document/suggestions";
import { countWordsNode } from "../src/shared/wordCount";

const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const OUT = env.VERNACO_REVIEW_BENCH ?? "";
const RUNS = Number(env.VERNACO_REVIEW_BENCH_RUNS ?? "5");
const SENTENCES = [
  "She walked across the room and quickly looked back at the door.",
  "The letter was opened by someone who really seemed to know the house.",
  "And then the rain came, heavy and cold, over the little harbour.",
  "He thought about the things they had said, and nothing felt right.",
  "It was a dark and stormy night, but the lamps were still burning.",
];

/** A chapter of about 20,000 words in 200 paragraphs, with 1,000 suggestions (half insertions, half deletions). */
function chapter() {
  const s = schemaFor("fiction");
  const ins = s.marks.suggestionInsert;
  const del = s.marks.suggestionDelete;
  const paras = [];
  let n = 0;
  for (let p = 0; p < 200; p++) {
    const nodes = [];
    for (let i = 0; i < 8; i++) nodes.push(s.text(SENTENCES[(p + i) % SENTENCES.length] + " "));
    for (let k = 0; k < 5; k++, n++) {
      const type = n % 2 ? del : ins;
      nodes.splice(k * 2 + 1, 0, s.text(`word${n} `, [type.create({ suggestionId: `s${n}`, revaroId: "bea", revaroName: "Bea", createdAt: "t" })]));
    }
    paras.push(s.node("paragraph", null, nodes));
  }
  return EditorState.create({ doc: s.node("doc", null, paras) });
}

describe.skipIf(!OUT)("review timings", () => {
  it("times the analysis of a 20,000-word chapter and accepting 1,000 suggestions", async () => {
    const fs = (await import(/* @vite-ignore */ "node:fs" as string)) as { writeFileSync(p: string, d: string): void };
    const state = chapter();
    const words = countWordsNode(state.doc);
    expect(words).toBeGreaterThan(19_000);
    expect(suggestionsOf(state.doc)).toHaveLength(1000);
    const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const time = (fn: () => void) => {
      fn(); // warm up
      const xs: number[] = [];
      for (let i = 0; i < RUNS; i++) {
        const t0 = performance.now();
        fn();
        xs.push(performance.now() - t0);
      }
      return Math.round(median(xs) * 10) / 10;
    };
    const analysis = time(() => computeAnalysis(state, "fiction"));
    const accept = time(() => state.apply(resolveSuggestions(state, null, true)));
    const after = state.apply(resolveSuggestions(state, null, true));
    expect(suggestionsOf(after.doc)).toHaveLength(0);
    fs.writeFileSync(`${OUT}/figures.json`, JSON.stringify({ words, analysis_ms: analysis, accept_ms: accept, runs: RUNS }));
  });
});
