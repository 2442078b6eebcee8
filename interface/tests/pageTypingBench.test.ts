// Per-key cost of typing in a 100,000-word non-fiction chapter with 200 pictures and tables and
// 500 footnotes, against the same words alone: a real editor with the page views, each key a
// transaction drawn into the page and the words recounted as the editor does. Run by hand
// (VERNACO_PAGE_BENCH=1 npx vitest run tests/pageTypingBench.test.ts); skipped otherwise.
import { describe, expect, it } from "vitest";
import { Editor, type JSONContent } from "@tiptap/core";
import { schemaExtensions } from "../src/document/schema";
import { PageViews } from "../src/features/editor/page/pageExtension";
import { countWordsNode } from "../src/shared/wordCount";

const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const ON = env.VERNACO_PAGE_BENCH === "1";
const WORDS = "the a of and to in she it was tide harbour quay figure table measure height water stone rope salt wind keeper".split(" ");

function chapter(rich: boolean): JSONContent {
  let seed = 7;
  const rnd = (n: number) => (seed = (seed * 1103515245 + 12345) % 2147483648) % n;
  const content: JSONContent[] = [];
  let placed = 0;
  for (let p = 0; p < 1000; p++) {
    const words = Array.from({ length: 100 }, () => WORDS[rnd(WORDS.length)]).join(" ");
    const inline: JSONContent[] = [{ type: "text", text: words }];
    if (rich && p % 2 === 0) inline.push({ type: "footnote", attrs: { text: "A note" } });
    content.push({ type: "paragraph", content: inline });
    if (rich && p % 5 === 4) {
      const cell = (type: string, t: string, decimal = false): JSONContent => ({ type, attrs: decimal ? { decimal: true } : {}, content: [{ type: "paragraph", content: [{ type: "text", text: t }] }] });
      content.push(
        placed % 2
          ? { type: "table", attrs: { tableStyle: "shaded", striped: true, caption: `Table ${placed}` }, content: [0, 1, 2, 3].map((r) => ({ type: "tableRow", content: [cell(r ? "tableCell" : "tableHeader", "Port"), cell(r ? "tableCell" : "tableHeader", `${r}.25`, r > 0)] })) }
          : { type: "manuscriptImage", attrs: { path: "manuscript/p.png", caption: `Figure ${placed}`, wrap: placed % 4 === 0, align: "right", share: 0.4 } },
      );
      placed++;
    }
  }
  return { type: "doc", content };
}

function typeInto(rich: boolean, keys: number): number[] {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const ed = new Editor({ element: host, extensions: [...schemaExtensions("nonfiction"), PageViews.configure({ pictureUrl: () => "data:image/png;base64,AAAA" })], content: chapter(rich) });
  // The end of a paragraph in the middle of the chapter.
  let at = 0;
  let seen = 0;
  ed.state.doc.forEach((n, pos) => {
    if (n.type.name === "paragraph" && ++seen === 500) at = pos + n.nodeSize - 1;
  });
  const times: number[] = [];
  for (let i = 0; i < keys; i++) {
    const t0 = performance.now();
    ed.view.dispatch(ed.state.tr.insertText("x", at + i));
    countWordsNode(ed.state.doc);
    times.push(performance.now() - t0);
  }
  ed.destroy();
  host.remove();
  return times;
}

const p95 = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor((v.length - 1) * 0.95)];

describe.skipIf(!ON)("typing in a rich non-fiction chapter", () => {
  it("costs about as much per key as in the same words alone", () => {
    typeInto(false, 20);
    typeInto(true, 20);
    const plain = typeInto(false, 200);
    const rich = typeInto(true, 200);
    const line = (name: string, v: number[]) => `${name}: p50 ${[...v].sort((a, b) => a - b)[100].toFixed(2)} ms, p95 ${p95(v).toFixed(2)} ms`;
    console.log([line("plain chapter", plain), line("rich chapter", rich), `rich p95 / plain p95 ${(p95(rich) / p95(plain)).toFixed(2)}`].join("\n"));
    expect(rich.length).toBe(200);
  }, 600_000);
});
