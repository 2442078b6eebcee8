// The contents' pages of a Word export, worked out quickly for plain chapters: the same pages the
// Word library's own layout of every line gives, with the library handed a small part of the body.
import { describe, expect, it } from "vitest";
import { estimatePageNumbersWith, layoutDocument } from "docx/layout";
import type { IContext, IXmlableObject } from "docx";
import { buildDocx, type PageEstimate } from "../src/features/export/docx";
import { quickPagesWith } from "../src/features/export/docxMeasure";
import { readBookMatter } from "../src/document/bookMatter";
import { buildExportModel } from "../src/features/export/model";
import { liberationFonts, novel } from "./exportFixtures";

type Body = { "w:body"?: unknown[] };

/** The library's estimate, noting the chapters' pages it gave and how many blocks it was handed. */
function watched() {
  const seen = { pages: [] as string[], blocks: 0 };
  const estimate: PageEstimate = (options) => {
    const e = estimatePageNumbersWith(options);
    return Object.assign(
      (body: IXmlableObject, context: IContext) => {
        const r = e(body, context);
        seen.blocks = (body as Body)["w:body"]?.length ?? 0;
        seen.pages = [...r.bookmarks].filter(([k]) => k.startsWith("bchapter")).map(([k, v]) => `${k}:${v}`);
        return r;
      },
      { listNumbers: e.listNumbers },
    ) as ReturnType<PageEstimate>;
  };
  return { seen, estimate };
}

/** A novel whose second chapter says things the quick breaking leaves to the library (dashes). */
function withDashes(words: number) {
  const book = novel(words);
  // The second chapter's first scene (three scenes to a chapter).
  const doc = book.scenes.get("sc-4") as { content: { content: { text: string }[] }[] };
  doc.content[2].content[0].text = "She paused—then went on, well-meant and half-said. ";
  return book;
}

describe("the Word export's contents pages", () => {
  it.each([
    ["a paperback novel", novel(9000), { presetId: "paperback" }, 0.25],
    ["sans at 12 points, one and a half lines, chapters on the right", novel(9000), { presetId: "paperback", fontId: "helvetica", sizePt: 12, lineSpacing: 1.5, chapterStart: "recto" }, 0.25],
    // The chapter with dashes goes to the library whole.
    ["a chapter with dashes", withDashes(9000), { presetId: "paperback" }, 0.75],
  ])("%s: the pages of the library's full layout, from a small part of the body", async (_name, book, advanced, share) => {
    const matter = readBookMatter(JSON.stringify({ bookPage: true, runningHead: true, enabled: { titlePage: true, contents: true }, advanced }));
    const model = () => buildExportModel({ ...book, matter, purpose: "publish", pictures: new Map(), year: 2026 });
    const full = watched();
    await buildDocx(model(), full.estimate);
    const quick = watched();
    await buildDocx(model(), quick.estimate, undefined, quickPagesWith(layoutDocument, await liberationFonts()));
    expect(full.seen.pages.length).toBe(model().chapters.length);
    expect(quick.seen.pages).toEqual(full.seen.pages);
    // The plain chapters reach the library as their headings and page breaks.
    expect(quick.seen.blocks).toBeLessThan(full.seen.blocks * share);
  }, 120_000);
});
