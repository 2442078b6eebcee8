// Typing timings for the page's references (VERNACO_REFERENCES_BENCH=1): a 100,000-word
// non-fiction chapter holding 200 pictures and tables and 500 footnotes, each key press as the
// editor applies and draws it, with and without the references' numbering; and the full
// recount a footnote or a caption change asks for. Skipped in the ordinary test run.
import { describe, expect, it } from "vitest";
import { Editor } from "@tiptap/core";
import type { BookManifest } from "../src/bridge/commands";
import { schemaExtensions } from "../src/document/schema";
import { References, recountReferences } from "../src/features/editor/references/plugin";
import { ReferenceBook } from "../src/features/editor/references/book";

const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const ON = env.VERNACO_REFERENCES_BENCH === "1";
const KEYS = Number(env.VERNACO_REFERENCES_BENCH_KEYS ?? "300");
const SENTENCE = "The tide tables of the northern harbours were kept by the lamp keepers for a hundred years ";

function chapter(withThings: boolean) {
  const content: unknown[] = [{ type: "chapterTitle", content: [{ type: "text", text: "Harbours" }] }];
  // 2,000 paragraphs of 50 words.
  for (let p = 0; p < 2000; p++) {
    const inline: unknown[] = [{ type: "text", text: (SENTENCE.repeat(3) + "and so on to the end of the page here").trim() }];
    if (withThings && p % 4 === 0) inline.push({ type: "footnote", attrs: { text: `Note ${p}` } });
    content.push({ type: "paragraph", content: inline });
    if (p % 20 === 0) content.push({ type: "heading", attrs: { level: 2, sectionId: `s${p}` }, content: [{ type: "text", text: `Section ${p}` }] });
    if (withThings && p % 10 === 5) {
      content.push(
        p % 20 === 5
          ? { type: "manuscriptImage", attrs: { path: "manuscript/p.png", caption: `Picture ${p}`, refId: `f${p}` } }
          : { type: "table", attrs: { caption: `Table ${p}`, refId: `t${p}` }, content: [{ type: "tableRow", content: [{ type: "tableCell", content: [{ type: "paragraph", content: [{ type: "text", text: "1.5" }] }] }] }] },
      );
    }
  }
  return { type: "doc", content };
}

const manifest: BookManifest = { id: "b", title: "B", bookType: "nonfiction", document: { numbering: "decimal" }, structure: [{ id: "c1", title: "Harbours", scenes: [{ id: "s1", title: "" }] }] };

function open(withThings: boolean, refs: boolean) {
  const book = new ReferenceBook("B", () => manifest, () => ({ kind: "chapter", chapterId: "c1", sceneIds: ["s1"] }));
  book.take([], []);
  const element = document.createElement("div");
  document.body.appendChild(element);
  const editor = new Editor({ element, extensions: [...schemaExtensions("nonfiction"), ...(refs ? [References.configure({ book })] : [])], content: chapter(withThings) as never });
  return { editor, element };
}

function p95(times: number[]) {
  const s = [...times].sort((a, b) => a - b);
  return s[Math.floor(s.length * 0.95)];
}

function typing(editor: Editor): number[] {
  const times: number[] = [];
  const at = editor.state.doc.resolve(0).posAtIndex(1000) + 5;
  for (let i = 0; i < KEYS; i++) {
    const t0 = performance.now();
    editor.view.dispatch(editor.state.tr.insertText("a", at + i));
    times.push(performance.now() - t0);
  }
  return times;
}

describe.skipIf(!ON)("references typing bench", () => {
  it("times key presses with and without the references, and a full recount", () => {
    const plain = open(false, false);
    const base = p95(typing(plain.editor));
    plain.editor.destroy();
    const bare = open(true, false);
    const thingsOnly = p95(typing(bare.editor));
    bare.editor.destroy();
    const full = open(true, true);
    const withRefs = p95(typing(full.editor));
    // A footnote added: everything is counted again and redrawn.
    const shown: number[] = [];
    const recount: number[] = [];
    for (let i = 0; i < 20; i++) {
      const at = full.editor.state.doc.resolve(0).posAtIndex(500 + i) + 3;
      let t0 = performance.now();
      full.editor.view.dispatch(full.editor.state.tr.insert(at, full.editor.schema.nodes.footnote.create({ text: "x" })));
      shown.push(performance.now() - t0);
      // The recount that follows the paint.
      t0 = performance.now();
      recountReferences(full.editor.view);
      recount.push(performance.now() - t0);
    }
    const notes = full.element.querySelectorAll(".vn-footnote").length;
    full.editor.destroy();
    const figures = { baseP95: base, withThingsP95: thingsOnly, withReferencesP95: withRefs, ratio: withRefs / base, footnoteShownP95: p95(shown), recountAfterPaintP95: p95(recount), notes };
    console.log("references bench", JSON.stringify(figures));
    expect(notes).toBe(520);
  }, 600_000);
});
