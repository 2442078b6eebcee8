// A non-fiction book for reading its exports as printed: a styled numbered heading, an inline
// formula, a poem with a line set right, a contents and an index whose marks fall on later pages.
import type { BookManifest, DocNode } from "../src/bridge/commands";
import { readBookMatter } from "../src/document/bookMatter";
import type { ExportInput } from "../src/features/export/bookBuilder";

const text = (t: string, marks?: DocNode["marks"]): DocNode => ({ type: "text", text: t, ...(marks ? { marks } : {}) });
const para = (...content: DocNode[]): DocNode => ({ type: "paragraph", content });
const indexed = (t: string, term: string) => text(t, [{ type: "indexEntry", attrs: { term } }]);
/** Plain paragraphs enough to fill about a page each. */
const filler = (pages: number) => Array.from({ length: pages * 9 }, (_, i) => para(text(`Filler paragraph ${i} of plain words that only take up room on the page, line after line, so that what follows lands further on.`)));

const FORMULA = "\\frac{\\Delta h}{2}";

/** Two chapters with a styled numbered heading, an inline formula, a poem with a line set right, and index marks. */
export function printedBook(): ExportInput {
  const manifest: BookManifest = {
    id: "pp",
    title: "Rivers",
    revaro: "Ines Vale",
    bookType: "nonfiction",
    document: { numbering: "decimal", contentsDepth: 2, styles: { h2: { size: 22 } } },
    structure: [
      { id: "c1", title: "The River", scenes: [{ id: "s1", title: "" }] },
      { id: "c2", title: "The Sea", scenes: [{ id: "s2", title: "" }] },
    ],
  };
  const s1 = {
    type: "doc",
    content: [
      { type: "heading", attrs: { level: 2, sectionId: "banks" }, content: [text("Banks")] },
      para(text("The slope measures "), { type: "inlineEquation", attrs: { tex: FORMULA } }, text(" along the bank.")),
      { type: "verse", attrs: { kind: "poem", place: "indent" }, content: [para(text("Lefthand water")), { type: "paragraph", attrs: { textAlign: "right" }, content: [text("Righthand water")] }] },
      ...filler(2),
      { type: "heading", attrs: { level: 2, sectionId: "shallows" }, content: [text("Shallows")] },
      para(text("Where the river meets the sea is its "), indexed("estuary", "river mouth"), text(".")),
    ],
  };
  const s2 = {
    type: "doc",
    content: [...filler(2), para(text("A "), indexed("firth", "river mouth"), text(" and a "), indexed("sound", "river mouth"), text(" on one page."))],
  };
  return {
    manifest,
    scenes: new Map<string, unknown>([
      ["s1", s1],
      ["s2", s2],
    ]),
    matter: readBookMatter(JSON.stringify({ enabled: { contents: true, index: true } })),
    purpose: "publish",
    pictures: new Map(),
    year: 2026,
  };
}
