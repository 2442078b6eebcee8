// The contents' pages of a Word export, worked out quickly for plain chapters: the same pages the
// Word library's own layout of every line gives, with the library handed a small part of the body.
import { describe, expect, it } from "vitest";
import { estimatePageNumbersWith, layoutDocument } from "docx/layout";
import type { IContext, IXmlableObject } from "docx";
import { Document, LineRuleType, Paragraph, TextRun } from "docx";
import { strFromU8, unzipSync } from "fflate";
import { buildDocx, type PageEstimate } from "../src/features/export/docx";
import { lineBreaks, plainParagraph } from "../src/features/export/docxPages";
import { quickPagesWith } from "../src/features/export/docxMeasure";
import { readBookMatter } from "../src/document/bookMatter";
import { buildExportModel } from "../src/features/export/model";
import { liberationFonts, novel } from "./exportFixtures";

type Body = { "w:body"?: unknown[] };

/** The library's estimate, noting the chapters' pages it gave and how many blocks it was handed. */
function watched() {
  const seen = { pages: [] as string[], blocks: 0, count: undefined as number | undefined };
  const estimate: PageEstimate = (options) => {
    const e = estimatePageNumbersWith(options);
    return Object.assign(
      (body: IXmlableObject, context: IContext) => {
        const r = e(body, context);
        seen.blocks = (body as Body)["w:body"]?.length ?? 0;
        seen.count = r.pageCount;
        seen.pages = [...r.bookmarks].filter(([k]) => k.startsWith("bchapter")).map(([k, v]) => `${k}:${v}`);
        return r;
      },
      { listNumbers: e.listNumbers },
    ) as ReturnType<PageEstimate>;
  };
  return { seen, estimate };
}

/** A novel whose first chapter's second scene says `text` in several of its paragraphs. */
function saying(words: number, text: string) {
  const book = novel(words);
  // Three scenes to a chapter: the first chapter's length moves the second's page.
  const doc = book.scenes.get("sc-2") as { content: { content: { text: string }[] }[] };
  for (let i = 0; i < doc.content.length; i += 2) doc.content[i].content[0].text = text.repeat(1 + (i % 5)) + doc.content[i].content[0].text;
  return book;
}
/** A novel whose scenes lose a different number of their last paragraphs each, so its chapters take odd and even numbers of pages. */
function uneven(book: ReturnType<typeof novel>) {
  [...book.scenes.values()].forEach((doc, k) => {
    const d = doc as { content: unknown[] };
    d.content = d.content.slice(0, Math.max(1, d.content.length - ((k * 7) % 13)));
  });
  return book;
}
const DASHES = "She paused—then went on, well-meant and half-said, a long–short look at the sea-wall. ";

describe("the Word export's contents pages", () => {
  it.each([
    ["a paperback novel", novel(9000), { presetId: "paperback" }, 0.25],
    ["sans at 12 points, one and a half lines, chapters on the right", novel(9000), { presetId: "paperback", fontId: "helvetica", sizePt: 12, lineSpacing: 1.5, chapterStart: "recto" }, 0.25],
    // Lines break after dashes inside words, here as in the library's layout.
    ["a chapter with dashes and hyphens", saying(9000, DASHES), { presetId: "paperback" }, 0.25],
    ["a chapter with abbreviations", saying(9000, "Tides, e.g. the spring ones, rise 1,000 mm. "), { presetId: "paperback" }, 0.25],
  ])("%s: the pages of the library's full layout, from a small part of the body", async (_name, book, advanced, share) => {
    const matter = readBookMatter(JSON.stringify({ bookPage: true, runningHead: true, enabled: { titlePage: true, contents: true }, advanced }));
    const model = () => buildExportModel({ ...book, matter, purpose: "publish", pictures: new Map(), year: 2026 });
    const full = watched();
    await buildDocx(model(), full.estimate);
    const quick = watched();
    await buildDocx(model(), quick.estimate, undefined, quickPagesWith(layoutDocument, await liberationFonts()));
    expect(full.seen.pages.length).toBe(model().chapters.length);
    expect(quick.seen.pages).toEqual(full.seen.pages);
    // The last chapter's pages too: the document's page count.
    expect(full.seen.count).toBeGreaterThan(20);
    expect(quick.seen.count).toBe(full.seen.count);
    // The plain chapters reach the library as their headings and page breaks.
    expect(quick.seen.blocks).toBeLessThan(full.seen.blocks * share);
  }, 120_000);
});

/** The page numbers the contents of a Word file give its entries, in order. */
function contentsPages(docx: Uint8Array): string[] {
  const xml = strFromU8(unzipSync(docx, { filter: (f) => f.name === "word/document.xml" })["word/document.xml"]);
  return [...xml.matchAll(/PAGEREF _Toc\d+ \\h<\/w:instrText><w:fldChar w:fldCharType="separate"\/><w:t[^>]*>([^<]*)<\/w:t>/g)].map((m) => m[1]);
}

describe("a long book's contents pages, its plain chapters handed to the layout shortened", () => {
  it.each([
    ["a paperback novel", novel(9000), { presetId: "paperback" }],
    ["sans at 12 points, one and a half lines", novel(9000), { presetId: "paperback", fontId: "helvetica", sizePt: 12, lineSpacing: 1.5 }],
    // Chapters on the right: whether a chapter's pages are odd or even in number decides where the next starts.
    ["chapters of uneven lengths on the right", uneven(novel(30000)), { presetId: "paperback", chapterStart: "recto" }, "print"],
    ["a chapter with dashes and hyphens", saying(9000, DASHES), { presetId: "paperback" }],
  ] as [string, ReturnType<typeof novel>, object, ("publish" | "print")?][])("%s: the contents give the pages of the library's full layout", async (_name, book, advanced, purpose = "publish") => {
    const matter = readBookMatter(JSON.stringify({ bookPage: true, runningHead: true, enabled: { titlePage: true, contents: true }, advanced }));
    const model = () => buildExportModel({ ...book, matter, purpose, pictures: new Map(), year: 2026 });
    const full = watched();
    const written = contentsPages(await buildDocx(model(), full.estimate));
    const quick = watched();
    const shortened = contentsPages(await buildDocx(model(), quick.estimate, undefined, { ...quickPagesWith(layoutDocument, await liberationFonts()), shortenFrom: 0 }));
    expect(written.length).toBe(model().chapters.length);
    expect(written.every((n) => /^\d+$/.test(n))).toBe(true);
    expect(shortened).toEqual(written);
    // The layout was handed fewer pages than the book has.
    expect(quick.seen.count).toBeLessThan(full.seen.count! - 4);
  }, 120_000);
});

describe("the quick line breaking", () => {
  it.each([
    ["italics and punctuation", "the a river stone argument evidence seawall harbour lantern “quoted” (aside) it’s Mr. . ; overmuch", false],
    // Lines break after a dash inside a word, but not before a digit or another hyphen; nor at a slash or an ellipsis.
    ["dashes, hyphens and abbreviations", "the a river stone—then well-meant long–short sea-wall half-said e.g. i.e. U.S. 1,000 3.5 mm. -5 pre--war and/or wait… — – - “—quoted—” (aside—) it’s overmuch", true],
  ])("breaks plain paragraphs where the Word library's layout breaks them: %s", async (_name, words, insideWords) => {
    const W = words.split(" ");
    let seed = 3;
    const rnd = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff;
    const sentence = (n: number) => Array.from({ length: n }, () => W[Math.floor(rnd() * W.length)]).join(" ");
    const measure = quickPagesWith(layoutDocument, await liberationFonts()).measure;
    const o = { layout: estimatePageNumbersWith({ guess: true, measureWidth: measure }), measure, font: "Times New Roman", halfPoints: 22, lineTwips: 312, probe: () => undefined };
    const paragraphs = Array.from({ length: 60 }, () => [sentence(20 + Math.floor(rnd() * 60)), sentence(3), sentence(10 + Math.floor(rnd() * 30))]);
    const xml = (parts: string[]) => ({ "w:p": parts.map((t, i) => ({ "w:r": [...(i === 1 ? [{ "w:rPr": [{ "w:i": {} }] }] : []), { "w:t": [{ _attr: { "xml:space": "preserve" } }, i === 1 ? ` ${t} ` : t] }] })) });
    const width = 324;
    const ours = paragraphs.map((parts) => {
      const p = plainParagraph(xml(parts), o);
      return p && lineBreaks(p, width, o);
    });
    // Most paragraphs are broken here (some lines end too close to their edge to call).
    expect(ours.filter(Boolean).length).toBeGreaterThan(paragraphs.length * 0.8);
    const doc = new Document({
      styles: { default: { document: { run: { font: "Times New Roman", size: 22 }, paragraph: { spacing: { line: 312, lineRule: LineRuleType.AUTO } } } } },
      sections: [{ properties: { page: { size: { width: 8640, height: 200000 }, margin: { top: 720, bottom: 720, left: 1224, right: 936 } } }, children: paragraphs.map((parts) => new Paragraph({ children: parts.map((t, i) => new TextRun({ text: i === 1 ? ` ${t} ` : t, italics: i === 1 })) })) }],
    });
    const pages = layoutDocument(doc, { guess: true }).pages;
    const theirs = paragraphs.map((_, i) => pages.flatMap((pg) => pg.body.filter((b) => b.type === "paragraph" && b.index === i).flatMap((b) => (b.type === "paragraph" ? b.lines.map((l) => l.text.length) : []))));
    let inside = 0;
    ours.forEach((starts, i) => {
      if (!starts) return;
      // The same lines: each as long as the layout's (its text with the spaces it wraps at).
      const text = paragraphs[i].map((t, k) => (k === 1 ? ` ${t} ` : t)).join("");
      expect(starts.map((st, k) => (starts[k + 1] ?? text.length) - st), `paragraph ${i}`).toEqual(theirs[i]);
      inside += starts.filter((st) => st > 0 && text[st - 1] !== " ").length;
    });
    // Lines that end after a dash, with no space, were among them.
    expect(inside > 0).toBe(insideWords);
  });
});
