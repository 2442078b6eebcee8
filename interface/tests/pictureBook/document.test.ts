// The page document's rules: loading and normalising, layouts and their remembered looks,
// pictures, the book style, spans, the storyboard, undo and fitting to the margin.
import { describe, expect, it } from "vitest";
import { ensureSections, newDocument, newPage, parseStored, customInches, DAMAGED_FILE, MISSING_PAGES } from "../../src/features/pictureBook/document/normalise";
import { gutterIn, safeFrame } from "../../src/features/pictureBook/document/geometry";
import { addPicture, changeLayout, dropPictures, setBookStyle, setBoxStyle, updateBox } from "../../src/features/pictureBook/document/edits";
import { cleanSpans, moveSpans, styleRange } from "../../src/features/pictureBook/document/spans";
import {
  addPage,
  addScene,
  addSection,
  deletePage,
  deleteScene,
  deleteSection,
  duplicatePage,
  isRefused,
  movePage,
  scopePages,
  LAST_ONE,
  LAST_ONE_WHY,
} from "../../src/features/pictureBook/document/storyboard";
import { History } from "../../src/features/pictureBook/document/history";
import { DELETIONS_KEPT, deletionsOf, restoreDeletion } from "../../src/features/pictureBook/document/deleted";
import { pagePictures } from "../../src/features/pictureBook/render/render";
import { fitToMargin } from "../../src/features/pictureBook/document/fit";
import { pageSentences } from "../../src/features/pictureBook/document/sentences";
import { analyseBook } from "../../src/features/pictureBook/document/analysis";
import type { PictureBookDoc } from "../../src/features/pictureBook/document/types";
import { fixedMeasurer } from "./measure";

const book = (pages: number, sceneId = "s1"): PictureBookDoc => {
  const d = newDocument();
  d.sections = [{ id: "sec", title: "Section 1", scenes: [{ id: sceneId, title: "Scene 1" }] }];
  d.pages = Array.from({ length: pages }, () => newPage("full", sceneId));
  return d;
};
const pic = (w = 1000, h = 1000) => ({ path: "manuscript/p.png", naturalW: w, naturalH: h });

describe("loading", () => {
  it("gives a document without sections 'Section 1'/'Scene 1' with every page in it, to be written back", () => {
    const stored = parseStored({ schemaVersion: 1, format: { presetId: "8x8" }, pages: [{ id: "a", layout: "top" }, { id: "b", sceneId: "gone" }] });
    expect(stored.kind).toBe("doc");
    if (stored.kind !== "doc") return;
    const { doc, changed } = ensureSections(stored.doc);
    expect(changed).toBe(true);
    expect(doc.sections).toHaveLength(1);
    expect(doc.sections[0].title).toBe("Section 1");
    expect(doc.sections[0].scenes.map((s) => s.title)).toEqual(["Scene 1"]);
    expect(doc.pages.map((p) => p.sceneId)).toEqual([doc.sections[0].scenes[0].id, doc.sections[0].scenes[0].id]);
    expect(doc.format).toEqual({ presetId: "8x8", widthIn: 8, heightIn: 8 });
  });

  it("orders pages by their scene and keeps the order within a scene; a sound file is not rewritten", () => {
    const raw = {
      pages: [
        { id: "p1", sceneId: "B" },
        { id: "p2", sceneId: "A" },
        { id: "p3", sceneId: "B" },
      ],
      sections: [{ id: "x", title: "One", scenes: [{ id: "A", title: "a" }, { id: "B", title: "b" }] }],
    };
    const s = parseStored(raw);
    if (s.kind !== "doc") throw new Error("not a doc");
    const { doc, changed } = ensureSections(s.doc);
    expect(doc.pages.map((p) => p.id)).toEqual(["p2", "p1", "p3"]);
    expect(changed).toBe(false);
  });

  it.each([
    ["no pages list", { schemaVersion: 1 }, MISSING_PAGES],
    ["pages not a list", { pages: {} }, MISSING_PAGES],
    ["text that is not JSON", "{ broken", "could not be read"],
  ])("a stored file with %s is broken, never replaced", (_, reply, error) => {
    const s = parseStored(reply);
    expect(s.kind).toBe("broken");
    if (s.kind === "broken") expect(s.error).toContain(error);
  });

  it("says a file that is not JSON is damaged and kept, without the parser's own words", () => {
    expect(parseStored("{ broken")).toEqual({ kind: "broken", error: DAMAGED_FILE });
  });

  it("moves an old fill picture 0.125 inch inside every edge to the safe frame", () => {
    const b = (0.125 / 8.5) * 100;
    const s = parseStored({ pages: [{ id: "p", image: { path: "a.png", fit: "fill", frame: { x: b + 0.02, y: b, w: 100 - 2 * b, h: 100 - 2 * b } } }] });
    if (s.kind !== "doc") throw new Error("not a doc");
    expect(s.doc.pages[0].image!.frame).toEqual(safeFrame(s.doc.format, 1));
    const m = (0.375 / 8.5) * 100;
    expect(s.doc.pages[0].image!.frame.x).toBeCloseTo(m, 6);
  });

  it("keeps fields it does not know and reads nothing outside the pages it knows", () => {
    const s = parseStored({ pages: [], futureField: { a: 1 } });
    if (s.kind !== "doc") throw new Error("not a doc");
    expect(s.doc.futureField).toEqual({ a: 1 });
  });

  it("a new document is one full page on the 8.5 inch square", () => {
    const d = newDocument();
    expect(d.schemaVersion).toBe(1);
    expect(d.format).toEqual({ presetId: "8.5x8.5", widthIn: 8.5, heightIn: 8.5 });
    expect(d.pages.map((p) => p.layout)).toEqual(["full"]);
    const box = d.pages[0].textBoxes[0];
    expect([box.text, box.fontFamily, box.fontSize, box.align, box.valign, box.bold, box.italic]).toEqual(["", "Lora", 20, "center", "middle", false, false]);
  });
});

describe("geometry", () => {
  it.each([
    [32, 0.375],
    [150, 0.375],
    [151, 0.5],
    [300, 0.5],
    [301, 0.625],
    [501, 0.75],
    [701, 0.875],
  ])("a %i-page book has a %f inch gutter", (pages, inches) => expect(gutterIn(pages)).toBe(inches));

  it.each([
    [20, 14],
    [3, 4],
    [8.3, 8.25],
    [8.2, 8.25],
    [Number.NaN, 8.5],
  ])("a custom side typed as %f is stored as %f", (typed, stored) => expect(customInches(typed)).toBe(stored));
});

describe("layouts", () => {
  it("full → text → full restores the picture's frame and the white outlined text", () => {
    let d = addPicture(book(1), 0, pic());
    const before = d.pages[0];
    d = changeLayout(d, 0, "text");
    expect(d.pages[0].image!.frame.w).toBe(0);
    expect(d.pages[0].bgColor).toBe("#fffaf0");
    expect(d.pages[0].textBoxes[0]).toMatchObject({ color: "#1f1f1f", backing: "none", frame: { x: 12, y: 22, w: 76, h: 56 } });
    d = changeLayout(d, 0, "full");
    expect(d.pages[0].image!.frame).toEqual(before.image!.frame);
    expect(d.pages[0].textBoxes[0]).toMatchObject({ color: "#ffffff", backing: "outline", frame: before.textBoxes[0].frame });
    expect(d.pages[0].textBoxes[0].id).toBe(before.textBoxes[0].id);
  });

  it("a remembered look keeps its own style while other boxes are untouched", () => {
    let d = book(1);
    d = updateBox(d, 0, d.pages[0].textBoxes[0].id, { fontSize: 31 });
    d = { ...d, pages: [{ ...d.pages[0], textBoxes: [...d.pages[0].textBoxes, { ...d.pages[0].textBoxes[0], id: "second", text: "x" }] }] };
    d = changeLayout(d, 0, "top");
    d = updateBox(d, 0, d.pages[0].textBoxes[0].id, { fontSize: 12 });
    d = changeLayout(d, 0, "full");
    expect(d.pages[0].textBoxes[0].fontSize).toBe(31);
    d = changeLayout(d, 0, "top");
    expect(d.pages[0].textBoxes[0].fontSize).toBe(12);
    expect(d.pages[0].textBoxes[1]).toMatchObject({ id: "second", fontSize: 31 });
  });

  it("a page without boxes gets a new default box", () => {
    const d = book(1);
    d.pages[0] = { ...d.pages[0], textBoxes: [] };
    expect(changeLayout(d, 0, "left").pages[0].textBoxes[0]).toMatchObject({ text: "", frame: { x: 58, y: 12, w: 34, h: 76 } });
  });
});

describe("pictures", () => {
  it("the first picture fills the whole page on a full page, to run into the bleed; a text-only page becomes full", () => {
    let d = changeLayout(book(2), 1, "text");
    d = addPicture(d, 1, pic());
    expect(d.pages[1].layout).toBe("full");
    expect(d.pages[1].image).toMatchObject({ fit: "fill", frame: { x: 0, y: 0, w: 100, h: 100 } });
    d = addPicture(changeLayout(d, 0, "left"), 0, pic());
    expect(d.pages[0].image!.frame).toEqual({ x: 0, y: 0, w: 55, h: 100 });
  });

  it("further pictures go to the extras in turn, stretched and fitted by their aspect into 40 % boxes", () => {
    let d = addPicture(book(1), 0, pic());
    for (let i = 0; i < 6; i++) d = addPicture(d, 0, pic(2000, 1000));
    const frames = d.pages[0].extraImages!.map((x) => [x.fit, Math.round(x.frame.x), Math.round(x.frame.y), x.frame.w, x.frame.h]);
    expect(frames).toEqual([
      ["stretch", 8, 18, 40, 20],
      ["stretch", 52, 18, 40, 20],
      ["stretch", 8, 60, 40, 20],
      ["stretch", 52, 60, 40, 20],
      ["stretch", 30, 39, 40, 20],
      ["stretch", 8, 18, 40, 20],
    ]);
  });

  it("a picture dropped at a point of a page with pictures is centred there, kept inside the page", () => {
    let d = addPicture(book(1), 0, pic());
    d = addPicture(d, 0, pic(), { x: 95, y: 50 });
    expect(d.pages[0].extraImages![0].frame).toEqual({ x: 60, y: 30, w: 40, h: 40 });
  });

  it("five pictures dropped at page 22 of 24 fill 22 to 24 and add two pages in the last page's scene", () => {
    const d = book(24);
    const scope = scopePages(d, { kind: "all" });
    const out = dropPictures(d, scope, 21, Array.from({ length: 5 }, (_, i) => ({ ...pic(), path: `manuscript/${i}.png` })));
    expect(out.pages).toHaveLength(26);
    expect(out.pages.slice(21).map((p) => p.image?.path)).toEqual([0, 1, 2, 3, 4].map((i) => `manuscript/${i}.png`));
    expect(out.pages.slice(0, 21).every((p) => p.image === null)).toBe(true);
    expect(out.pages[25].sceneId).toBe(out.pages[23].sceneId);
  });
});

describe("book style", () => {
  it("changes every following box and remembered look; a box with its own style keeps it", () => {
    let d = book(3);
    d = changeLayout(d, 1, "top");
    d.pages[2] = { ...d.pages[2], textBoxes: [{ ...d.pages[2].textBoxes[0], ownStyle: true, fontFamily: "Bangers" }] };
    d = setBookStyle(d, true, d.pages[0].textBoxes[0]);
    d = setBoxStyle(d, 0, d.pages[0].textBoxes[0].id, { fontFamily: "Pacifico" });
    expect(d.textStyle!.fontFamily).toBe("Pacifico");
    expect(d.pages.map((p) => p.textBoxes[0].fontFamily)).toEqual(["Pacifico", "Pacifico", "Bangers"]);
    expect(d.pages[1].layoutMemory!.full!.text.fontFamily).toBe("Pacifico");
    d = setBoxStyle(d, 2, d.pages[2].textBoxes[0].id, { fontSize: 40 });
    expect(d.textStyle!.fontSize).toBe(20);
    expect(d.pages[2].textBoxes[0].fontSize).toBe(40);
    d = setBookStyle(d, false);
    expect("textStyle" in d).toBe(false);
  });
});

describe("spans", () => {
  it("are clamped, cleaned and sorted", () => {
    expect(cleanSpans([{ start: 3, end: 99, bold: true }, { start: 0, end: 2, italic: true }, { start: 1, end: 1, bold: true }, { start: 0, end: 4 }], 5)).toEqual([
      { start: 0, end: 2, italic: true },
      { start: 3, end: 5, bold: true },
    ]);
  });

  it("styling a range re-encodes runs of equal style, and an unset value takes it away", () => {
    const box = { ...newPage("full", "s").textBoxes[0], text: "Hello world", spans: [{ start: 0, end: 5, bold: true }] };
    expect(styleRange(box, 3, 8, { bold: true })).toEqual([{ start: 0, end: 8, bold: true }]);
    expect(styleRange(box, 2, 4, { bold: undefined })).toEqual([
      { start: 0, end: 2, bold: true },
      { start: 4, end: 5, bold: true },
    ]);
  });

  it.each([
    ["typing before the span moves it", "Hello world", "Oh, Hello world", [{ start: 10, end: 15, bold: true }]],
    ["typing after keeps it", "Hello world", "Hello world!", [{ start: 6, end: 11, bold: true }]],
    ["a change inside drops the changed part", "Hello world", "Hello wXYd", [{ start: 6, end: 7, bold: true }, { start: 9, end: 10, bold: true }]],
  ])("%s", (_, before, after, spans) => {
    expect(moveSpans([{ start: 6, end: 11, bold: true }], before, after)).toEqual(spans);
  });
});

describe("storyboard", () => {
  const twoScenes = () => {
    const d = book(4, "A");
    d.sections = [{ id: "sec", title: "Section 1", scenes: [{ id: "A", title: "Scene 1" }, { id: "B", title: "Scene 2" }] }];
    d.pages = d.pages.map((p, i) => ({ ...p, sceneId: i < 2 ? "A" : "B" }));
    return d;
  };

  it("adds after the current page in its scene, duplicates with new ids, never deletes the last page", () => {
    const d = twoScenes();
    const added = addPage(d, 1, "left");
    expect(added.index).toBe(2);
    expect(added.doc.pages[2]).toMatchObject({ sceneId: "A", layout: "left" });
    const dup = duplicatePage(addPicture(d, 0, pic()), 0).doc;
    expect(dup.pages[1].id).not.toBe(dup.pages[0].id);
    expect(dup.pages[1].textBoxes[0].id).not.toBe(dup.pages[0].textBoxes[0].id);
    expect(dup.pages[1].image!.path).toBe(dup.pages[0].image!.path);
    const one = book(1);
    expect(deletePage(one, 0)).toBe(one);
  });

  it.each([
    ["after the first page of scene B", 0, 2, "B"],
    ["to just after the last page of scene A", 3, 1, "A"],
    ["to the very start", 3, 0, "A"],
    ["to the end", 0, 3, "B"],
  ])("a page moved %s takes the scene of its new neighbour", (_, from, to, scene) => {
    expect(movePage(twoScenes(), from, to).pages[to].sceneId).toBe(scene);
  });

  it("names new sections and scenes by number and refuses to delete what holds the last pages", () => {
    let d = addSection(twoScenes());
    expect(d.sections[1].title).toBe("Section 2");
    expect(d.sections[1].scenes[0].title).toBe("Scene 1");
    d = addScene(d, "sec");
    expect(d.sections[0].scenes[2].title).toBe("Scene 3");
    const gone = deleteScene(d, "A");
    expect(isRefused(gone)).toBe(false);
    if (!isRefused(gone)) expect(gone.pages.map((p) => p.sceneId)).toEqual(["B", "B"]);
    expect(deleteSection(d, "sec")).toEqual({ refused: LAST_ONE, why: LAST_ONE_WHY });
  });
});

describe("deleted pages", () => {
  // Section "sec" with scenes A (pages a1 a2), B (b1 b2 b3); section "two" with scene C (c1).
  const story = (): PictureBookDoc => {
    const d = book(0);
    d.sections = [
      { id: "sec", title: "Section 1", scenes: [{ id: "A", title: "Scene 1" }, { id: "B", title: "Scene 2" }] },
      { id: "two", title: "Section 2", scenes: [{ id: "C", title: "Scene 1" }] },
    ];
    d.pages = ["a1:A", "a2:A", "b1:B", "b2:B", "b3:B", "c1:C"].map((x) => ({ ...newPage("full", x.split(":")[1]), id: x.split(":")[0] }));
    return d;
  };
  const ids = (d: PictureBookDoc) => d.pages.map((p) => p.id);
  const scenesOf = (d: PictureBookDoc) => d.sections.map((s) => `${s.id}:${s.scenes.map((c) => c.id).join("")}`);
  const del = (d: PictureBookDoc | ReturnType<typeof deleteScene>) => {
    if (isRefused(d)) throw new Error(d.why);
    return d;
  };

  it.each([
    ["a page", (d: PictureBookDoc) => deletePage(d, 3), ["a1", "a2", "b1", "b3", "c1"]],
    ["a scene", (d: PictureBookDoc) => del(deleteScene(d, "B")), ["a1", "a2", "c1"]],
    ["a section", (d: PictureBookDoc) => del(deleteSection(d, "sec")), ["c1"]],
  ])("keeps %s deleted from the book, through a stored round trip, and puts it back where it was", (_, remove, left) => {
    const before = story();
    const gone = remove(before);
    expect(ids(gone)).toEqual(left);
    const stored = parseStored(JSON.parse(JSON.stringify(gone)));
    if (stored.kind !== "doc") throw new Error("not read");
    const entry = deletionsOf(stored.doc)[0];
    expect(entry.pages.map((p) => p.page.id)).toEqual(ids(before).filter((id) => !left.includes(id)));
    const back = restoreDeletion(stored.doc, entry.id);
    expect(ids(back)).toEqual(ids(before));
    expect(scenesOf(back)).toEqual(scenesOf(before));
    expect(deletionsOf(back)).toEqual([]);
  });

  it("brings a scene back after later edits: into its section when that is still there, else with its section", () => {
    let d = del(deleteScene(story(), "A"));
    const sceneA = deletionsOf(d)[0].id;
    d = del(deleteSection(d, "sec"));
    const section = deletionsOf(d)[0].id;
    d = addPage(d, 0).doc;
    const a = restoreDeletion(d, sceneA);
    expect(scenesOf(a)[0]).toBe("sec:A");
    expect(ids(a).slice(0, 2)).toEqual(["a1", "a2"]);
    // B was first in what was left of its section when that went, so it comes back first.
    const both = restoreDeletion(a, section);
    expect(scenesOf(both)).toEqual(["sec:BA", "two:C"]);
    expect(ids(both).slice(0, 5)).toEqual(["b1", "b2", "b3", "a1", "a2"]);
    expect(restoreDeletion(both, "no such deletion")).toBe(both);
  });

  it("reads no more deletions from a file than a deletion keeps, newest first", () => {
    const page = { ...newPage("full", "A"), id: "x" };
    const deletedPages = Array.from({ length: 10_000 }, (_, i) => ({ id: `d${i}`, what: "page", title: `Page ${i + 1}`, section: { id: "sec" }, scenes: [], pages: [{ page, index: 0 }] }));
    const stored = parseStored({ ...story(), deletedPages });
    if (stored.kind !== "doc") throw new Error("not read");
    expect(deletionsOf(stored.doc).map((d) => d.id)).toEqual(Array.from({ length: DELETIONS_KEPT }, (_, i) => `d${i}`));
  });

  it("brings a page back without pictures from outside the book: each is a marked box that never prints", () => {
    const outside = ["/etc/passwd", "file:///etc/passwd", "https://example.com/x.png", "../other.tamsuproj/manuscript/a.png", "manuscript/../../a.png", "C:\\pics\\a.png"];
    const pics = ["manuscript/a.png", ...outside].map((path) => ({ path, fit: "stretch", frame: { x: 0, y: 0, w: 40, h: 40 }, naturalW: 10, naturalH: 10 }));
    const page = { ...newPage("full", "A"), id: "back", image: pics[1], extraImages: [pics[0], ...pics.slice(2)] };
    const stored = parseStored({ ...story(), deletedPages: [{ id: "d", what: "page", title: "Page 3", section: { id: "sec" }, scenes: [], pages: [{ page, index: 0 }] }] });
    if (stored.kind !== "doc") throw new Error("not read");
    const back = restoreDeletion(stored.doc, "d").pages.find((p) => p.id === "back")!;
    const all = [back.image!, ...back.extraImages!];
    expect(all.map((p) => [p.path, p.missing ?? false])).toEqual([["", true], ["manuscript/a.png", false], ...outside.slice(1).map(() => ["", true])]);
    expect(pagePictures(back).map((p) => p.path)).toEqual(["manuscript/a.png"]);
    // Kept as marked boxes through a save.
    const again = parseStored(JSON.parse(JSON.stringify(stored.doc)));
    if (again.kind !== "doc") throw new Error("not read");
    expect(deletionsOf(again.doc)[0].pages[0].page.extraImages!.filter((p) => p.missing)).toHaveLength(outside.length - 1);
  });

  it("puts a page whose scene was deleted later into the first scene of its section", () => {
    let d = deletePage(story(), 2);
    const page = deletionsOf(d)[0].id;
    d = del(deleteScene(d, "B"));
    const back = restoreDeletion(d, page);
    expect(back.pages.find((p) => p.id === "b1")?.sceneId).toBe("A");
    expect(ids(back)).toEqual(["a1", "a2", "b1", "c1"]);
  });
});

describe("undo", () => {
  it("groups edits less than 500 ms apart and keeps 100 states", () => {
    const h = new History<number>();
    h.record(0, 0);
    h.record(1, 100);
    h.record(2, 599);
    h.record(3, 1200);
    expect(h.undo(4)).toBe(3);
    expect(h.undo(3)).toBe(0);
    expect(h.redo(0)).toBe(3);
    const long = new History<number>();
    for (let i = 0; i < 150; i++) long.record(i, i * 1000);
    expect(long.depth).toBe(100);
  });
});

describe("fit to margin", () => {
  it("shrinks text that no longer fits in 0.5 pt steps and stops at 8 pt", () => {
    let d = book(1);
    const id = d.pages[0].textBoxes[0].id;
    d = updateBox(d, 0, id, { text: "word ".repeat(400).trim(), fontSize: 12.5, frame: { x: 0, y: 0, w: 50, h: 10 } });
    const r = fitToMargin(fixedMeasurer(), d, { kind: "page", index: 0 });
    expect(r.changed).toBe(true);
    expect(r.doc.pages[0].textBoxes[0].fontSize).toBe(8);
    expect(r.title).toBe("Page fitted to the margin");
    expect(r.details).toBe("1 text box moved, 1 text made smaller to fit");
  });

  it("shrinks only as far as needed", () => {
    let d = book(1);
    const id = d.pages[0].textBoxes[0].id;
    // 100 dpi: 6-inch wide box less paddings = 588 px; "ab " words at 20 pt wrap to a few lines.
    d = updateBox(d, 0, id, { text: "aaaa ".repeat(60).trim(), fontSize: 20, frame: { x: 20, y: 20, w: 60, h: 20 } });
    const r = fitToMargin(fixedMeasurer(), d, { kind: "box", index: 0, boxId: id });
    const size = r.doc.pages[0].textBoxes[0].fontSize;
    expect(size).toBeLessThan(20);
    expect(size * 2).toBe(Math.round(size * 2));
    expect(r.title).toBe("Fitted to the margin");
    expect(r.details).toBe("1 text made smaller to fit");
    const again = fitToMargin(fixedMeasurer(), r.doc, { kind: "box", index: 0, boxId: id });
    expect([again.changed, again.title]).toEqual([false, "Already inside the margin"]);
  });

  it("cuts the main picture to the safe area, brings extras inside and reports the whole book", () => {
    let d = addPicture(book(3), 0, pic());
    d.pages[0] = { ...d.pages[0], image: { ...d.pages[0].image!, frame: { x: 0, y: 0, w: 100, h: 100 } }, extraImages: [{ ...d.pages[0].image!, frame: { x: 90, y: 90, w: 20, h: 20 } }] };
    d.pages[2] = { ...d.pages[2], textBoxes: [{ ...d.pages[2].textBoxes[0], frame: { x: -5, y: 80, w: 50, h: 30 } }] };
    const r = fitToMargin(fixedMeasurer(), d, { kind: "book" });
    const safe = safeFrame(d.format, 3);
    expect(r.doc.pages[0].image!.frame).toEqual(safe);
    expect(r.doc.pages[0].extraImages![0].frame.x + 20).toBeCloseTo(safe.x + safe.w, 6);
    expect(r.title).toBe("Whole book fitted to the margin (2 pages)");
    expect(r.details).toBe("2 pictures brought inside, 1 text box moved");
  });

  it("reports a book already inside without changing anything", () => {
    const d = fitToMargin(fixedMeasurer(), book(3), { kind: "book" }).doc;
    const r = fitToMargin(fixedMeasurer(), d, { kind: "book" });
    expect(r).toMatchObject({ changed: false, title: "The whole book is already inside the margin", details: "" });
    expect(r.doc).toBe(d);
  });
});

describe("sentences and analysis", () => {
  it("numbers sentences through the page in reading order, none for a page not narrated", () => {
    const d = book(1);
    const box = d.pages[0].textBoxes[0];
    const page = {
      ...d.pages[0],
      textBoxes: [
        { ...box, id: "low", text: "Last one.", frame: { ...box.frame, y: 80 } },
        { ...box, id: "high", text: "Hello  there! How are you?\n\n  Fine…", frame: { ...box.frame, y: 10 } },
      ],
    };
    expect(pageSentences(page).map((s) => [s.index, s.boxId, s.text])).toEqual([
      [0, "high", "Hello there!"],
      [1, "high", "How are you?"],
      [2, "high", "Fine…"],
      [3, "low", "Last one."],
    ]);
    expect(pageSentences({ ...page, noNarration: true })).toEqual([]);
  });

  it("gives totals and the reading grade over every page", () => {
    const d = book(2);
    d.pages[0].textBoxes[0] = { ...d.pages[0].textBoxes[0], text: "The cat sat. The dog ran!" };
    d.pages[1].textBoxes[0] = { ...d.pages[1].textBoxes[0], text: "Fine" };
    const a = analyseBook(d);
    expect([a.words, a.pages, a.busiestPage, a.busiestWords, a.sentences, a.wordsPerPage]).toEqual([7, 2, 0, 6, 3, 3.5]);
    expect(a.grade).toBe(0);
    expect(a.age).toBe("about 5 and under");
  });
});
