// "This book’s page" in the toolbar's guide pop-over: the page size and layout choices and what
// each makes of the book's matter document.
import { describe, expect, it } from "vitest";
import { bookPageChoices, chooseLayout, choosePageSize, MANUSCRIPT_PAGE } from "../src/features/editor/page/BookPageGuide";

const adv = (r: Record<string, unknown>) => r.advanced as Record<string, unknown>;

describe("the book's page choices", () => {
  it.each([
    ["no page of its own", {}, { size: MANUSCRIPT_PAGE, layout: MANUSCRIPT_PAGE, custom: null, extraLayout: null }],
    ["a paperback page", { bookPage: true, advanced: { presetId: "paperback", trimId: "5x8", widthIn: 5, heightIn: 8 } }, { size: "5x8", layout: "paperback", custom: null, extraLayout: null }],
    ["the manuscript preset", { bookPage: true, advanced: { presetId: "manuscript", trimId: "letter" } }, { size: "letter", layout: "manuscript", extraLayout: { id: "manuscript", label: "Manuscript" } }],
    ["its own custom page", { bookPage: true, advanced: { presetId: "custom", trimId: "custom", widthIn: 6.5, heightIn: 9.5 } }, { size: "custom", layout: "custom", custom: { widthIn: 6.5, heightIn: 9.5 }, extraLayout: { id: "custom", label: "Your own" } }],
  ])("show %s", (_name, raw, expected) => {
    expect(bookPageChoices(raw)).toMatchObject(expected);
  });

  it("the standard manuscript page sets no page of the book's own and keeps the rest", () => {
    const raw = { bookPage: true, dedicationText: "For A.", advanced: { presetId: "paperback", calloutColors: { tip: "#00aa00" } } };
    expect(choosePageSize(raw, MANUSCRIPT_PAGE)).toEqual({ ...raw, version: 1, bookPage: false });
    expect(chooseLayout(raw, MANUSCRIPT_PAGE)).toEqual({ ...raw, version: 1, bookPage: false });
  });

  it("a trim sets the book's page to its size, keeping the preset and the other settings", () => {
    const next = choosePageSize({ bookPage: false, advanced: { presetId: "largePrint", sizePt: 15, calloutColors: { tip: "#00aa00" } } }, "5.5x8.5");
    expect(next.bookPage).toBe(true);
    expect(adv(next)).toMatchObject({ presetId: "largePrint", trimId: "5.5x8.5", widthIn: 5.5, heightIn: 8.5, sizePt: 15, calloutColors: { tip: "#00aa00" } });
  });

  it.each([
    ["takes the paperback preset on the new trim", { presetId: "manuscript", trimId: "letter", fontId: "times", sizePt: 12 }, { presetId: "paperback", trimId: "6x9", widthIn: 6, heightIn: 9, sizePt: 11, fontId: "times" }],
    ["keeps a font of its own and reads as its own", { presetId: "manuscript", trimId: "letter", fontId: "helvetica", sizePt: 12 }, { presetId: "custom", trimId: "6x9", fontId: "helvetica", sizePt: 11 }],
    ["keeps a size of its own and reads as its own", { presetId: "manuscript", trimId: "letter", fontId: "times", sizePt: 14 }, { presetId: "custom", trimId: "6x9", fontId: "times", sizePt: 14 }],
  ])("a manuscript-preset book moved to another trim %s", (_name, advanced, expected) => {
    expect(adv(choosePageSize({ bookPage: true, advanced }, "6x9"))).toMatchObject(expected);
  });

  it("a manuscript-preset book stays on it for US Letter", () => {
    expect(adv(choosePageSize({ bookPage: true, advanced: { presetId: "manuscript", trimId: "letter" } }, "letter"))).toMatchObject({ presetId: "manuscript", trimId: "letter" });
  });

  it.each([
    ["on the book's own trim", { bookPage: true, advanced: { presetId: "paperback", trimId: "5x8", widthIn: 5, heightIn: 8 } }, { presetId: "largePrint", trimId: "5x8", widthIn: 5, sizePt: 16, fontId: "helvetica" }],
    ["on the preset's trim for a book without its own page", { bookPage: false, advanced: { presetId: "paperback", trimId: "5x8", widthIn: 5, heightIn: 8 } }, { presetId: "largePrint", trimId: "7x10", widthIn: 7, heightIn: 10 }],
  ])("a layout applies its preset %s", (_name, raw, expected) => {
    const next = chooseLayout(raw, "largePrint");
    expect(next.bookPage).toBe(true);
    expect(adv(next)).toMatchObject(expected);
  });
});
