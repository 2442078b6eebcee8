// A comment's or note's mark over words and the inline things among them: found, taken away and
// put back as one.
import { expect, test } from "vitest";
import { EditorState } from "@tiptap/pm/state";
import type { Node as PMNode } from "@tiptap/pm/model";
import { schemaFor } from "../src/document/schema";
import { markRanges, removePin, restorePin } from "../src/document/reviewMarks";

test("deleting a pin takes its mark off a formula and a citation among its words too, and undo puts it back", () => {
  const schema = schemaFor("nonfiction");
  const c = [{ type: "comment", attrs: { commentId: "t1" } }];
  const doc = schema.nodeFromJSON({
    type: "doc",
    content: [{ type: "paragraph", content: [{ type: "text", text: "So " }, { type: "text", text: "it ", marks: c }, { type: "inlineEquation", attrs: { tex: "a^2" }, marks: c }, { type: "citation", attrs: {}, marks: c }, { type: "text", text: " holds", marks: c }, { type: "text", text: "." }] }],
  });
  const marked = (d: PMNode) => {
    const out: string[] = [];
    d.descendants((n) => {
      if (n.isInline && n.marks.some((m) => m.type.name === "comment")) out.push(n.isText ? n.text! : n.type.name);
    });
    return out;
  };
  expect(markRanges(doc, "comment", "t1")).toEqual([{ from: 4, to: 15 }]);
  const state = EditorState.create({ schema, doc });
  const gone = state.apply(removePin(state, "comment", "t1")!);
  expect(marked(gone.doc)).toEqual([]);
  const back = gone.apply(restorePin(gone, "comment", "t1", markRanges(doc, "comment", "t1")));
  expect(marked(back.doc)).toEqual(["it ", "inlineEquation", "citation", " holds"]);
});
