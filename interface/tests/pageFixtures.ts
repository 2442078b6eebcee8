// A non-fiction book that uses every page tool: the book's styles, paragraph shape, two columns,
// a picture page, placed pictures, a striped shaded table with decimal cells and widths, every
// kind of box with the book's own colours, and words in each offered font.
import type { BookManifest, DocNode } from "../src/bridge/commands";
import { readBookMatter } from "../src/document/bookMatter";
import type { ExportInput } from "../src/features/export/bookBuilder";
import { CALLOUTS } from "../src/document/page/callout";
import { HOSTILE, png } from "./exportFixtures";

const text = (t: string, marks?: { type: string; attrs?: Record<string, unknown> }[]): DocNode => ({ type: "text", text: t, ...(marks ? { marks } : {}) });
const para = (content: DocNode[], attrs?: Record<string, unknown>): DocNode => ({ type: "paragraph", ...(attrs ? { attrs } : {}), content });
const cell = (type: "tableCell" | "tableHeader", t: string, attrs: Record<string, unknown> = {}): DocNode => ({ type, attrs, content: [para([text(t)])] });

export const PAGE_STYLES = {
  title: { font: "helvetica", size: 28, bold: true, color: "#1d5fbf", align: "left", after: 24 },
  h2: { font: "courier", size: 17, italic: true, color: "#a82f2f", before: 18, after: 6 },
  h3: { size: 14, bold: false },
  // Ordinary text has no font of its own: the book's is kept.
  text: { line: 1.5, after: 6, color: "#222222", font: "caveat" },
  quote: { italic: true, align: "center", color: "#55606e", font: "caveat" },
};

export function pageBook(): ExportInput {
  const manifest: BookManifest = {
    id: "pb",
    title: "Page Tools",
    revaro: "Ines Marr",
    bookType: "nonfiction",
    document: { numbering: "decimal", styles: PAGE_STYLES },
    structure: [
      { id: "c1", title: "Shapes", scenes: [{ id: "s1", title: "" }] },
      { id: "c2", title: "Numbers", scenes: [{ id: "s2", title: "" }] },
    ],
  };
  const boxes: DocNode[] = CALLOUTS.map((c) => ({
    type: "callout",
    attrs: { type: c.kind, ...(c.kind === "example" ? { fill: "#fafafa", edge: "#336699" } : {}) },
    content: [...(c.kind === "tip" ? [{ type: "calloutTitle", content: [text("Own title")] }] : []), para([text(`Inside the ${c.label} box`)])],
  }));
  const scenes = new Map<string, unknown>([
    [
      "s1",
      {
        type: "doc",
        content: [
          { type: "heading", attrs: { level: 2, sectionId: "sec-1" }, content: [text("Spacing the page")] },
          para([text("A paragraph of the book's text style.")]),
          para([text("A double-spaced paragraph with a hanging first line and room above.")], { lineSpacing: 2, spaceBefore: 24, firstLine: "hanging", textAlign: "justify" }),
          para([text("Indented two steps, the first line in.")], { indent: 2, firstLine: "first", lineSpacing: 9 }),
          { type: "heading", attrs: { level: 3, sectionId: "sec-2" }, content: [text("Fonts")] },
          para([
            text("Times ", [{ type: "textFont", attrs: { font: "times" } }]),
            text("Arial ", [{ type: "textFont", attrs: { font: "helvetica" } }]),
            text("Courier ", [{ type: "textFont", attrs: { font: "courier" } }]),
            text("Hostile", [{ type: "textFont", attrs: { font: HOSTILE } }]),
          ]),
          { type: "blockquote", content: [para([text("A quotation in its own style.")])] },
          {
            type: "columns",
            attrs: { count: 2 },
            content: [para([text("Left column words.")]), { type: "columnBreak" }, para([text("Right column words.")])],
          },
          { type: "manuscriptImage", attrs: { path: "manuscript/lamp.png", caption: "A lamp that flows", refId: "fig-a", wrap: true, align: "right", share: 0.4 } },
          para([text("Words beside the lamp.")]),
          { type: "manuscriptImage", attrs: { path: "manuscript/lamp.png", caption: "A lamp placed by hand", refId: "fig-b", free: true, fx: 0.6, fy: 12, share: 0.3 } },
          ...boxes,
        ],
      },
    ],
    [
      "s2",
      {
        type: "doc",
        content: [
          { type: "imagePage", attrs: { path: "manuscript/lamp.png", caption: "The lamp on its own page" } },
          {
            type: "table",
            attrs: { tableStyle: "shaded", striped: true, caption: "Tide heights", refId: "tab-a", align: "center", share: 0.8 },
            content: [
              { type: "tableRow", content: [cell("tableHeader", "Port", { colwidth: [200] }), cell("tableHeader", "Height"), cell("tableHeader", "Share")] },
              { type: "tableRow", content: [cell("tableCell", "Aberdeen"), cell("tableCell", "4.25", { decimal: true }), cell("tableCell", "12%", { decimal: true })] },
              { type: "tableRow", content: [cell("tableCell", "Brest", { backgroundColor: "#fde" }), cell("tableCell", "10.5", { decimal: true }), cell("tableCell", "(3)", { decimal: true })] },
              { type: "tableRow", content: [cell("tableCell", "Cádiz"), cell("tableCell", "3", { decimal: true }), cell("tableCell", "1,25", { decimal: true })] },
            ],
          },
          ...(["standard", "grid", "minimal"] as const).map((style) => ({
            type: "table",
            attrs: { tableStyle: style },
            content: [
              { type: "tableRow", content: [cell("tableHeader", `${style} A`), cell("tableHeader", `${style} B`)] },
              { type: "tableRow", content: [cell("tableCell", "1"), cell("tableCell", "2")] },
            ],
          })),
          { type: "heading", attrs: { level: 2, sectionId: "sec-3" }, content: [text("Last words")] },
          para([text("The end.")]),
        ],
      },
    ],
  ]);
  return {
    manifest,
    scenes,
    matter: readBookMatter(JSON.stringify({ bookPage: true, advanced: { presetId: "textbook", calloutColors: { warning: "#cc3300" } } })),
    purpose: "publish",
    pictures: new Map([["manuscript/lamp.png", png()]]),
    year: 2026,
  };
}
