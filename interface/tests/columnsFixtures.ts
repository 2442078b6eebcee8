// A non-fiction book set partly in columns: words of numbered tags before, inside and after
// each run, so a reader of the laid-out pages can tell which column each word landed in.
import type { BookManifest, DocNode } from "../src/bridge/commands";
import { readBookMatter } from "../src/document/bookMatter";
import type { ExportInput } from "../src/features/export/bookBuilder";
import { picture, words } from "./pageFlowFixtures";

const text = (t: string): DocNode => ({ type: "text", text: t });
const para = (t: string): DocNode => ({ type: "paragraph", content: [text(t)] });
const columns = (count: number, content: DocNode[], attrs: Record<string, unknown> = {}): DocNode => ({ type: "columns", attrs: { count, ...attrs }, content });

/** The tags of the words, by the place they are set in. */
export const TAGS = {
  /** Across the page, before the first run. */
  open: "openword",
  /** A short first column, a column break, and the second column. */
  broken: ["leftword", "rightword"],
  /** Across the page again after that run. */
  after: "afterword",
  /** One paragraph in a balanced run, then one in a run that is not balanced (next page). */
  even: "evenword",
  uneven: "unevenword",
  /** Three columns holding text, a table and a box (next page). */
  three: ["threeword", "cellword", "boxword"],
  /** Two columns, a picture at the side of the first and the text beside it. */
  beside: "besideword",
  /** A run over several pages (its own chapter). */
  long: "longword",
} as const;

export function columnsBook(): ExportInput {
  const manifest: BookManifest = {
    id: "cols",
    title: "Set in Columns",
    revaro: "Ines Marr",
    bookType: "nonfiction",
    document: { numbering: "decimal" },
    structure: [
      { id: "c1", title: "Runs", scenes: [{ id: "s1", title: "" }] },
      { id: "c2", title: "Long run", scenes: [{ id: "s2", title: "" }] },
    ],
  };
  const [three, cell, box] = TAGS.three;
  const s1: DocNode[] = [
    para(words(TAGS.open, 40)),
    columns(2, [para(words(TAGS.broken[0], 12)), { type: "columnBreak" }, para(words(TAGS.broken[1], 24))]),
    para(words(TAGS.after, 40)),
    { type: "pageBreak" },
    columns(2, [para(words(TAGS.even, 40))]),
    para("Between the runs."),
    columns(2, [para(words(TAGS.uneven, 40))], { balance: false }),
    { type: "pageBreak" },
    columns(3, [
      para(words(three, 30)),
      { type: "table", attrs: { tableStyle: "grid" }, content: [0, 1].map((r) => ({ type: "tableRow", content: [0, 1].map((c) => ({ type: "tableCell", content: [para(`${cell}${r * 2 + c + 1}`)] })) })) },
      { type: "callout", attrs: { type: "note" }, content: [para(words(box, 12))] },
    ]),
    columns(2, [{ type: "manuscriptImage", attrs: { path: "manuscript/tall.png", wrap: true, align: "left", share: 0.4 } }, para(words(TAGS.beside, 60))]),
    para("Closing words."),
  ];
  const s2: DocNode[] = [columns(2, [para(words(TAGS.long, 1500))]), para("The end.")];
  return {
    manifest,
    scenes: new Map<string, unknown>([
      ["s1", { type: "doc", content: s1 }],
      ["s2", { type: "doc", content: s2 }],
    ]),
    matter: readBookMatter(JSON.stringify({ bookPage: true, advanced: { presetId: "textbook" } })),
    purpose: "publish",
    pictures: new Map([["manuscript/tall.png", picture(300, 420)]]),
    year: 2026,
  };
}

/** A book with a run of columns that asks for a line between them, over more than a page. */
export function ruledColumnsBook(): ExportInput {
  const book = columnsBook();
  return {
    ...book,
    manifest: { ...book.manifest, structure: [{ id: "c1", title: "Ruled", scenes: [{ id: "s1", title: "" }] }] },
    scenes: new Map<string, unknown>([["s1", { type: "doc", content: [para("Above the run."), columns(2, [para(words(TAGS.long, 700))], { rule: true }), para("Below the run.")] }]]),
  };
}
