// Prose analysis on real editor documents, the legend, and the picture books' reading level.
import { describe, expect, it } from "vitest";
import { EditorState } from "@tiptap/pm/state";
import { schemaFor } from "../src/document/schema";
import { analyseDoc, kindsFor, legend, type IssueKind } from "../src/document/proseAnalysis";
import { computeAnalysis } from "../src/features/editor/analysisPlugin";
import { readingLevel, sentencesIn, syllables } from "../src/shared/readingLevel";

const fiction = schemaFor("fiction");
const nonfiction = schemaFor("nonfiction");
const docOf = (schema = fiction, ...paras: string[]) => schema.node("doc", null, paras.map((p) => schema.node("paragraph", null, p ? [schema.text(p)] : [])));

/** Each kind's count and the matched words, for one paragraph. */
function run(text: string, bookType: "fiction" | "nonfiction" = "fiction") {
  const schema = bookType === "fiction" ? fiction : nonfiction;
  const doc = docOf(schema, text);
  const a = analyseDoc(doc, kindsFor(bookType));
  const found: Partial<Record<IssueKind, string[]>> = {};
  for (const m of a.matches) (found[m.kind] ??= []).push(doc.textBetween(m.start, m.end));
  return { counts: Object.fromEntries(a.counts), found, words: a.words };
}

describe("what the analysis finds", () => {
  it.each<[string, string, Partial<Record<IssueKind, number>>]>([
    ["a form of be with a participle: 2 passive words, and be is vague", "The dog was walked.", { purple: 2, blue: 1 }],
    ["And then: one conjunction, one crutch word", "And then we left.", { gray: 1, green: 1 }],
    ["a conjunction after a sentence end and a closing quote", "“Stop.” But she ran.", { gray: 1 }],
    ["a conjunction inside a sentence is not marked", "Bread and butter.", {}],
    ["quickly is an adverb", "She ran quickly.", { pink: 1 }],
    ["family and early are never adverbs", "The family rose early.", {}],
    ["longest phrase first: one filter match of four words", "The thought crossed his mind.", { red: 4 }],
    ["a cliché counts its words", "It was a dark and stormy night.", { blue: 1, indigo: 4 }],
    ["abstract words, the plural of lot too", "Lots of stuff.", { yellow: 2 }],
    ["a web address never matches", "See https://example.com/was-walked/really-quickly and www.just-so.com now.", {}],
    ["an e-mail address never matches", "Write to really.quickly@example.com today.", {}],
  ])("%s", (_name, text, want) => {
    expect(run(text).counts).toEqual(want);
  });

  it("marks only the conjunction, not the sentence end before it", () => {
    expect(run("Go. Yet stay.").found.gray).toEqual(["Yet"]);
  });

  it("kinds follow the book type", () => {
    expect(run("Perhaps he saw it in order to know.", "fiction").counts).toEqual({ red: 1 });
    expect(run("Perhaps he saw it in order to know.", "nonfiction").counts).toEqual({ teal: 1, brown: 3 });
    expect(kindsFor("fiction").map((k) => k.label)).toEqual(["Filter", "Passive", "Vague", "Crutch", "POV", "Adverb", "Abstract", "Cliché", "Conjunction"]);
  });

  it("code and linked addresses are blanked, keeping positions", () => {
    const s = nonfiction;
    const doc = s.node("doc", null, [
      s.node("paragraph", null, [s.text("was "), s.text("really", [s.marks.code.create()]), s.text(" still "), s.text("example.com/just", [s.marks.link.create({ href: "https://example.com" })])]),
    ]);
    const a = analyseDoc(doc, kindsFor("nonfiction"));
    expect(a.matches.map((m) => [m.kind, doc.textBetween(m.start, m.end)])).toEqual([
      ["blue", "was"],
      ["green", "still"],
    ]);
  });
});

describe("the legend", () => {
  it("shows each share with one decimal against its aim, marking those above", () => {
    const state = EditorState.create({ doc: docOf(fiction, "She was walked home quickly.", "", "The end came.") });
    const rows = computeAnalysis(state, "fiction").rows;
    const by = Object.fromEntries(rows.map((r) => [r.kind.label, r]));
    // 8 words: 2 passive = 25 %.
    expect(by.Passive.text).toBe("Passive 25.0% < 3%");
    expect(by.Passive.over).toBe(true);
    expect(by.Filter.text).toBe("Filter 0.0% < 4%");
    expect(by.Filter.over).toBe(false);
  });

  it("a document without words shares by one", () => {
    expect(legend({ counts: new Map(), words: 0 }, kindsFor("fiction"))[0].share).toBe(0);
  });
});

describe("reading level", () => {
  it.each([
    ["", 0],
    ["cat", 1],
    ["table", 2],
    ["walked", 1],
    ["makes", 1],
    ["yellow", 2],
    ["garden", 2],
    ["Elephant!", 3],
  ])("%s has %i syllables", (w, n) => {
    expect(syllables(w)).toBe(n);
  });

  it.each([
    ["One. Two! Three?", 3],
    ["No ending here", 1],
    ["Well… then... go", 2],
    ["", 0],
    ["a.b stays one", 1],
  ])("%s has %i sentences", (line, n) => {
    expect(sentencesIn(line)).toBe(n);
  });

  it("gives the grade, the age and the busiest page", () => {
    const r = readingLevel(["The cat sat.", "The dog ran to the big red barn.\nIt was fun."]);
    expect(r.busiestPage).toBe(1);
    expect(r.age).toBe("about 5 and under");
    const hard = readingLevel(["Extraordinarily complicated institutional considerations necessitate comprehensive evaluation of multidimensional organisational responsibilities"]);
    expect(hard.age).toMatch(/^about \d+$/);
    expect(hard.grade).toBeGreaterThan(15);
  });
});
