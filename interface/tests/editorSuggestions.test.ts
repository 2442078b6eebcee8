// Suggesting mode on real editor states: typing, deleting, pasting and cutting as proposals, and
// accepting or rejecting them.
import { describe, expect, it } from "vitest";
import { EditorState, TextSelection } from "@tiptap/pm/state";
import { Slice, type Node as PMNode } from "@tiptap/pm/model";
import { schemaFor } from "../src/document/schema";
import {
  cutSuggested,
  deleteSuggested,
  markInserted,
  pasteSuggested,
  resolveSuggestions,
  suggestionsOf,
  typeSuggested,
  type Suggester,
} from "../src/document/suggestions";
import { countWordsNode } from "../src/shared/wordCount";

const schema = schemaFor("fiction");
const ADA: Suggester = { id: "ada", name: "Ada" };
const BEA: Suggester = { id: "bea", name: "Bea" };

type Piece = string | [string, "ins" | "del", Suggester, string?];
/** A one-paragraph document: plain text, or [text, kind, author, suggestion id]. */
function para(...pieces: Piece[]): PMNode {
  const nodes = pieces.map((p) => {
    if (typeof p === "string") return schema.text(p);
    const [t, kind, who, id] = p;
    const type = kind === "ins" ? schema.marks.suggestionInsert : schema.marks.suggestionDelete;
    return schema.text(t, [type.create({ suggestionId: id ?? `${who.id}-${kind}`, revaroId: who.id, revaroName: who.name, createdAt: "t0" })]);
  });
  return schema.node("doc", null, [schema.node("paragraph", null, nodes)]);
}
/** The state with the cursor (or selection) at offsets into the paragraph's text. */
const at = (doc: PMNode, from: number, to = from) => EditorState.create({ doc, selection: TextSelection.create(doc, from + 1, to + 1) });

/** The paragraph as readable pieces: plain, [+text author id] and [-text author id]. */
function shape(doc: PMNode): string {
  let out = "";
  doc.firstChild!.forEach((n) => {
    const m = n.marks.find((x) => x.type.name.startsWith("suggestion"));
    if (!m) out += n.text;
    else out += `[${m.type.name === "suggestionInsert" ? "+" : "-"}${n.text} ${m.attrs.revaroId} ${m.attrs.suggestionId === "" ? "?" : m.attrs.suggestionId.length > 20 ? "new" : m.attrs.suggestionId}]`;
  });
  return out;
}

/** Types each character as the keyboard would, one transaction each. */
function typeChars(state: EditorState, chars: string, who: Suggester): EditorState {
  let s = state;
  for (const c of chars) s = s.apply(typeSuggested(s, s.selection.from, s.selection.to, c, who));
  return s;
}

describe("typing while suggesting", () => {
  it.each([
    ["after one's own insertion the run goes on", para("The ", ["big", "ins", ADA, "s1"]), 7, ADA, "The [+bigger ada s1]"],
    ["after someone else's insertion a new one starts", para("The ", ["big", "ins", BEA, "s1"]), 7, ADA, "The [+big bea s1][+ger ada new]"],
    ["in plain text a new one starts", para("The dog"), 4, ADA, "The [+ger ada new]dog"],
  ])("%s", (_name, doc, cursor, who, want) => {
    const s = typeChars(at(doc, cursor), "ger", who);
    expect(shape(s.doc)).toBe(want);
    // The three characters are one suggestion, whoever began it.
    const mine = suggestionsOf(s.doc).filter((x) => x.revaroId === who.id);
    expect(mine).toHaveLength(1);
    expect(mine[0].inserted).toMatch(/ger$/);
  });

  it("typing over a selection proposes deleting it and puts the new word after it", () => {
    const s = typeChars(at(para("The old dog"), 4, 7), "new", ADA);
    expect(shape(s.doc)).toBe("The [-old ada new][+new ada new] dog");
    const [one, two] = suggestionsOf(s.doc);
    expect([one.deleted, two.inserted]).toEqual(["old", "new"]);
    expect(one.id).not.toBe(two.id);
  });

  it("the marks at the cursor carry over, but not a note's", () => {
    const doc = schema.node("doc", null, [schema.node("paragraph", null, [schema.text("ab", [schema.marks.bold.create(), schema.marks.note.create({ noteId: "n" })])])]);
    const s = typeChars(at(doc, 1), "x", ADA);
    expect(s.doc.firstChild!.child(1).marks.map((m) => m.type.name).sort()).toEqual(["bold", "suggestionInsert"]);
  });
});

describe("deleting while suggesting", () => {
  const back = (s: EditorState, who = ADA, word = false) => s.apply(deleteSuggested(s, false, word, who)!);
  const fwd = (s: EditorState, who = ADA, word = false) => s.apply(deleteSuggested(s, true, word, who)!);

  it.each([
    ["Backspace over one's own insertion removes the characters", para("The ", ["big", "ins", ADA, "s1"]), 7, 3, ADA, "The ", 5],
    ["Backspace in plain text keeps the letters, marked deleted as one run", para("The dog"), 7, 3, ADA, "The [-dog ada new]", 5],
    ["already deleted text is stepped over", para("The ", ["dog", "del", BEA, "d1"]), 7, 1, ADA, "The[-  ada new][-dog bea d1]", 4],
  ])("%s", (_name, doc, cursor, times, who, want, cursorAfter) => {
    let s = at(doc, cursor);
    for (let i = 0; i < times; i++) s = back(s, who);
    expect(shape(s.doc)).toBe(want);
    expect(s.selection.from).toBe(cursorAfter);
  });

  it("Backspace over someone else's insertion marks it deleted too", () => {
    const s = back(at(para("The ", ["big", "ins", BEA, "s1"]), 7));
    const g = s.doc.firstChild!.child(2);
    expect(g.text).toBe("g");
    expect(g.marks.map((m) => `${m.type.name} ${m.attrs.revaroId}`).sort()).toEqual(["suggestionDelete ada", "suggestionInsert bea"]);
    expect(s.selection.from).toBe(7);
  });

  it("Ctrl+Backspace marks the word and its following spaces; Ctrl+Delete the word after", () => {
    const s = back(at(para("one two  three"), 9), ADA, true);
    expect(shape(s.doc)).toBe("one [-two   ada new]three");
    const d = fwd(at(para("one two three"), 4), ADA, true);
    expect(shape(d.doc)).toBe("one [-two  ada new]three");
  });

  it("a surrogate pair is one character", () => {
    const s = back(at(para("a😀"), 3));
    expect(shape(s.doc)).toBe("a[-😀 ada new]");
  });

  it("at the start of a block with nothing skipped the key acts as usual", () => {
    const s = at(para("abc"), 0);
    expect(deleteSuggested(s, false, false, ADA)).toBeNull();
  });

  it("a deleted text that is not counted and a split word counts once", () => {
    const s = back(back(at(para("wordy"), 5)));
    expect(countWordsNode(s.doc)).toBe(1); // "wor" + marked "dy" → one word "wor"
  });
});

describe("pasting, cutting and other insertions", () => {
  it("pasting over a selection marks it deleted, and the pasted text becomes one new insertion", () => {
    const s0 = at(para("The old dog"), 4, 7);
    const slice = new Slice(schema.node("paragraph", null, [schema.text("young")]).content, 0, 0);
    const tr = pasteSuggested(s0, slice, ADA);
    const { state } = s0.applyTransaction(tr);
    const extra = markInserted([tr], state, ADA)!;
    const s = state.apply(extra);
    const list = suggestionsOf(s.doc);
    expect(list.map((x) => [x.deleted, x.inserted])).toEqual([
      ["old", ""],
      ["", "young"],
    ]);
  });

  it.each([
    ["a command replacing a word (a spelling or thesaurus choice)", para("The dog slept"), 4, 7, "hound", "The [-dog ada new][+hound ada new] slept"],
    ["a command removing someone else's insertion", para("The ", ["big", "ins", BEA, "i1"], " dog"), 4, 7, "", "The [+big bea i1] dog"],
    ["a command removing one's own insertion", para("The ", ["big", "ins", ADA, "i1"], " dog"), 4, 7, "", "The  dog"],
  ])("%s follows the rules afterwards", (_name, doc, from, to, text, want) => {
    const s0 = at(doc, 0);
    const tr = text ? s0.tr.insertText(text, from + 1, to + 1) : s0.tr.delete(from + 1, to + 1);
    const { state } = s0.applyTransaction(tr);
    const fix = markInserted([tr], state, ADA);
    const after = fix ? state.apply(fix) : state;
    expect(shape(after.doc)).toBe(want);
  });

  it("cut copies the plain text and marks it deleted instead of removing it", () => {
    const doc = schema.node("doc", null, [schema.node("paragraph", null, [schema.text("one")]), schema.node("paragraph", null, [schema.text("two")])]);
    const s = EditorState.create({ doc, selection: TextSelection.create(doc, 1, 9) });
    const cut = cutSuggested(s, ADA)!;
    expect(cut.text).toBe("one\n\ntwo");
    const after = s.apply(cut.tr);
    expect(after.doc.textContent).toBe("onetwo");
    expect(suggestionsOf(after.doc).map((x) => x.deleted)).toEqual(["onetwo"]);
  });
});

describe("accepting and rejecting", () => {
  const mixed = () => at(para("The ", ["old", "del", BEA, "d1"], " ", ["young", "ins", BEA, "i1"], " dog"), 0);

  it.each([
    ["accept all removes the deleted word and keeps the inserted one unmarked", true, "The  young dog"],
    ["reject all removes the inserted word and unmarks the deleted one", false, "The old  dog"],
  ])("%s", (_name, accept, text) => {
    const s = mixed();
    const after = s.apply(resolveSuggestions(s, null, accept));
    expect(after.doc.textContent).toBe(text);
    expect(suggestionsOf(after.doc)).toEqual([]);
    expect(shape(after.doc)).toBe(text);
  });

  it("only the chosen suggestions are resolved", () => {
    const s = mixed();
    const after = s.apply(resolveSuggestions(s, ["i1"], true));
    expect(shape(after.doc)).toBe("The [-old bea d1] young dog");
  });

  it("text both inserted by one and deleted by another resolves cleanly", () => {
    let s = at(para("a ", ["bc", "ins", BEA, "i1"], " d"), 4);
    s = s.apply(deleteSuggested(s, false, false, ADA)!);
    s = s.apply(deleteSuggested(s, false, false, ADA)!);
    const accepted = s.apply(resolveSuggestions(s, null, true));
    expect(accepted.doc.textContent).toBe("a  d");
    const rejected = s.apply(resolveSuggestions(s, null, false));
    expect(rejected.doc.textContent).toBe("a  d");
  });
});
