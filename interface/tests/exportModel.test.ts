import { describe, expect, it } from "vitest";
import {
  SectionCounter,
  appendixLetters,
  chapterLabels,
  crossRefText,
  formatCitation,
  formatReference,
  glossaryEntries,
  numberingSettings,
  partNumberWord,
  shownChapterTitle,
  sortReferences,
  sourceOf,
} from "../src/shared/numbering";
import { orderSide, readBookMatter } from "../src/document/bookMatter";
import { applyPreset, readPageSettings } from "../src/shared/pageSettings";
import { buildExportModel, decimalTail } from "../src/features/export/model";
import { lightMarkupBlocks, roundedWordCount, submissionRunningHead, toGrey } from "../src/features/export/modelHelpers";
import type { Block } from "../src/features/export/blocks";
import { HOSTILE, handbook, novel } from "./exportFixtures";

describe("numbering", () => {
  it("labels appendices in bijective base 26", () => {
    expect([1, 26, 27, 28, 52, 53, 702, 703].map(appendixLetters)).toEqual(["A", "Z", "AA", "AB", "AZ", "BA", "ZZ", "AAA"]);
  });

  it("labels numbered chapters and appendices apart, and none with numbering off", () => {
    const s = numberingSettings({ numbering: "decimal", chapterKinds: { b: "appendix", c: "unnumbered", e: "appendix" } });
    expect([...chapterLabels(["a", "b", "c", "d", "e"], s).values()]).toEqual(["1", "A", "", "2", "B"]);
    expect([...chapterLabels(["a", "b"], numberingSettings({ numbering: "roman" })).values()]).toEqual(["", ""]);
    expect(shownChapterTitle("Tides", "2", "numbered", "decimal")).toBe("2 Tides");
    expect(shownChapterTitle("Tides", "1", "numbered", "zero")).toBe("1.0 Tides");
    expect(shownChapterTitle("Tables", "A", "appendix", "decimal")).toBe("Appendix A: Tables");
    expect(shownChapterTitle("Notes", "", "other", "decimal")).toBe("Notes");
  });

  it("numbers sections under the chapter, a deeper heading first giving a zero", () => {
    const c = new SectionCounter("2");
    expect([3, 2, 3, 3, 4, 2, 4, 5, 1].map((l) => c.next(l))).toEqual(["2.0.1", "2.1", "2.1.1", "2.1.2", "2.1.2.1", "2.2", "2.2.0.1", "", ""]);
    expect(new SectionCounter("").next(2)).toBe("");
  });

  it("writes cross-references by their show setting", () => {
    const fig = { kind: "Figure" as const, number: "3", title: "The lamp" };
    expect(crossRefText(fig, "number")).toBe("Figure 3");
    expect(crossRefText(fig, "title")).toBe("The lamp");
    expect(crossRefText(fig, "full")).toBe("Figure 3, The lamp");
    expect(crossRefText({ kind: "Section", number: "", title: " " }, "number")).toBe("Untitled");
    expect(crossRefText(undefined, "full")).toBe("[missing reference]");
  });

  it("formats and sorts references, ignoring a leading article", () => {
    const a = sourceOf({ id: "a", authors: ["Lena Brook", "Tom Ash"], year: 2020, title: "The sea", publisher: "Tide" })!;
    const b = sourceOf({ id: "b", title: "An atlas", year: "2001" })!;
    const c = sourceOf({ id: "c", authors: "Zed Ames", title: "Winds", citationText: "Ames, Z. Winds, as given." })!;
    expect(formatReference(a, "apa")).toBe("Brook, L., & Ash, T. (2020). The sea. Tide.");
    expect(formatReference(c, "mla")).toBe("Ames, Z. Winds, as given.");
    expect(sortReferences([a, b, c]).map((s) => s.id)).toEqual(["c", "b", "a"]);
    expect(formatCitation([a], "apa", false)).toBe("(Brook & Ash, 2020)");
    expect(formatCitation([a], "chicago", true)).toBe("Brook and Ash (2020)");
    expect(formatCitation([undefined], "apa", false)).toBe("[missing source]");
  });

  it("keeps glossary entries with a meaning, by term ignoring case", () => {
    const g = glossaryEntries([
      { term: "quay", definition: "x", expansion: "" },
      { term: "Berth", definition: "", expansion: "y" },
      { term: "Empty", definition: " ", expansion: "" },
    ]);
    expect(g.map((e) => e.term)).toEqual(["Berth", "quay"]);
    expect([1, 20, 21].map(partNumberWord)).toEqual(["One", "Twenty", "21"]);
  });
});

describe("book matter", () => {
  it("reads defaults and drops values out of range or of the wrong type", () => {
    const m = readBookMatter(JSON.stringify({ advanced: { presetId: "largePrint", widthIn: 20, heightIn: 9.5, sizePt: "12", chapterStart: "recto" }, runningHead: "no", inserts: [{ id: "i1", kind: "map", size: 5 }] }));
    expect(m.enabled.titlePage).toBe(false);
    expect(m.runningHead).toBe(true);
    expect(m.advanced.widthIn).toBe(7);
    expect(m.advanced.heightIn).toBe(9.5);
    expect(m.advanced.sizePt).toBe(16);
    expect(m.advanced.chapterStart).toBe("recto");
    expect(m.inserts[0]).toMatchObject({ left: true, size: 100, fit: "fit", margin: 0.5, hAlign: "center", borderColor: "#222222" });
    expect(readBookMatter("{not json").advanced.presetId).toBe("paperback");
  });

  it("keeps the user's trim under a preset unless it is the manuscript or letter", () => {
    const small = { ...readPageSettings({}), trimId: "5x8", widthIn: 5, heightIn: 8 };
    expect(applyPreset(small, "largePrint")).toMatchObject({ trimId: "5x8", widthIn: 5, sizePt: 16 });
    expect(applyPreset(small, "manuscript")).toMatchObject({ trimId: "letter", widthIn: 8.5 });
    expect(applyPreset({ ...small, trimId: "letter", widthIn: 8.5, heightIn: 11 }, "paperback")).toMatchObject({ trimId: "6x9", widthIn: 6 });
  });

  it("places custom pages by the page they follow", () => {
    const c = (id: string, after = "") => ({ id, side: "front" as const, title: id, text: "", showTitle: true, centered: false, include: true, after });
    const order = orderSide(["titlePage", "copyright"], [c("x", "copyright"), c("y"), c("z", "gone"), c("w", "x")]);
    expect(order.map((o) => ("builtIn" in o ? o.builtIn : o.custom.id))).toEqual(["y", "titlePage", "copyright", "x", "w", "z"]);
  });

  it("reads the light markup of custom pages", () => {
    const blocks = lightMarkupBlocks("Plain *it* **bold** ***both***\n\n- one\n• two\n\n3) three\n4. four");
    expect(blocks.map((b) => b.kind)).toEqual(["paragraph", "list", "list"]);
    const p = blocks[0] as Extract<Block, { kind: "paragraph" }>;
    expect(p.runs.filter((r) => r.bold || r.italic).map((r) => [r.text, !!r.bold, !!r.italic])).toEqual([["it", false, true], ["bold", true, false], ["both", true, true]]);
    expect((blocks[2] as Extract<Block, { kind: "list" }>).start).toBe(3);
  });
});

describe("export model", () => {
  it("turns colours to their grey, keeping transparency", () => {
    expect(toGrey("#ff0000")).toBe("#363636");
    expect(toGrey("#f00")).toBe("#363636");
    expect(toGrey("#00ff0080")).toBe("#b6b6b680");
    expect(toGrey("rgba(0, 0, 255, 0.5)")).toBe("rgba(18, 18, 18, 0.5)");
    expect(toGrey("red")).toBe("red");
  });

  it("rounds the submission word count and builds its running head", () => {
    expect([4, 994, 1049, 9950, 84321].map(roundedWordCount)).toEqual(["about 10 words", "about 990 words", "about 1,000 words", "about 10,000 words", "about 84,000 words"]);
    expect(submissionRunningHead("Ada May Quill", "The Long Tide of the North")).toBe("Quill / The Long Tide of");
    expect(submissionRunningHead("", "Tide")).toBe("Tide");
  });

  it("measures decimal tails for lining up points", () => {
    expect(decimalTail("3.25")).toBe(1.25);
    expect(decimalTail("12,5")).toBe(0.75);
    expect(decimalTail("40%")).toBe(0.83);
    expect(decimalTail("7")).toBe(0);
  });

  it("joins a chapter's scenes, indents fiction paragraphs after the first and keeps scene breaks", () => {
    const { manifest, scenes } = novel(4000);
    const m = buildExportModel({ manifest, scenes, matter: readBookMatter(null), purpose: "publish", pictures: new Map(), year: 2026 });
    expect(m.chapters.map((c) => c.title)).toEqual(["Chapter 1"]);
    const kinds = m.chapters[0].blocks.map((b) => (b.kind === "paragraph" ? (b.indent ? "i" : "p") : b.kind === "sceneBreak" ? "#" : b.kind));
    expect(kinds[0]).toBe("p");
    expect(kinds[1]).toBe("i");
    expect(kinds.filter((k) => k === "#")).toHaveLength(2);
    expect(kinds[kinds.indexOf("#") + 1]).toBe("p");
    expect(m.wordCount).toBe(4000);
    expect(m.front).toEqual([]);
  });

  it("numbers a non-fiction book and resolves its references", () => {
    const m = buildExportModel(handbook());
    expect(m.chapters.map((c) => c.title)).toEqual(["1 Tides", `2 Ships ${HOSTILE}`, "Appendix A: Tables of tides"]);
    const c1 = m.chapters[0].blocks;
    // Guidance never changed is left out; automatic scene breaks vanish in non-fiction, and so
    // does the empty paragraph before one.
    expect(JSON.stringify(c1)).not.toContain("Template guidance");
    expect(c1.some((b) => b.kind === "sceneBreak")).toBe(false);
    expect(c1.filter((b) => b.kind === "heading").map((b) => (b as { number: string }).number)).toEqual(["1.0.1", "1.1", "1.2"]);
    const see = c1.find((b) => b.kind === "paragraph" && b.runs.some((r) => r.text.startsWith("See"))) as Extract<Block, { kind: "paragraph" }>;
    expect(see.runs.map((r) => r.text).join("")).toBe(`See Figure 1, The lamp ${HOSTILE} and [missing reference].`);
    const notes = m.chapters.map((c) => c.blocks.find((b) => b.kind === "notes") as Extract<Block, { kind: "notes" }>);
    expect(notes.map((n) => n?.notes.map((x) => x.number))).toEqual([[1], [1], undefined]);
    expect(m.chapters[0].headings.map((h) => h.text)).toEqual(["1.1 Rising water", "1.2 Falling water"]);
    expect(m.front.map((p) => p.kind)).toEqual(["titlePage", "copyright", "custom", "dedication", "contents", "listOfFigures", "listOfTables"]);
    expect(m.back.map((p) => p.kind)).toEqual(["glossary", "references", "index"]);
    expect(JSON.stringify(m.back[1].blocks)).toContain("Ode, M. (2019). Tide tables. Sea Press.");
    const table = m.chapters[2].blocks[0] as Extract<Block, { kind: "table" }>;
    expect(table.number).toBe("1");
    expect(table.rows.map((r) => r.map((c) => c.shade ?? "-"))).toEqual([["#dbe5f1", "#dbe5f1"], ["-", "-"], ["#f1f3f6", "#f1f3f6"]]);
    expect(table.rows[1][1].decimalPad).toBe(0);
    expect(table.rows[2][1].decimalPad).toBe(0.5);
  });

  it("keeps part and picture pages in the advanced export only, numbering parts by label", () => {
    const { manifest, scenes } = novel(9000);
    const matter = readBookMatter(
      JSON.stringify({
        parts: [
          { id: "p1", beforeChapterId: "ch-1", label: "Book", contents: true },
          { id: "p2", beforeChapterId: "ch-2", label: "Book", title: "The Return" },
        ],
        inserts: [
          { id: "i1", kind: "map", beforeChapterId: "ch-1", path: "maps/a.png" },
          { id: "i2", kind: "illustration", beforeChapterId: "ch-1", path: "maps/b.png", first: true },
          { id: "i3", kind: "illustration", beforeChapterId: "gone", path: "maps/c.png" },
        ],
      }),
    );
    const input = { manifest, scenes, matter, pictures: new Map(), year: 2026 };
    expect(buildExportModel({ ...input, purpose: "publish" }).chapters[0].leadPages).toEqual([]);
    const m = buildExportModel({ ...input, purpose: "print" });
    expect(m.chapters[0].leadPages.map((p) => (p.kind === "part" ? p.heading : p.insert.id))).toEqual(["i2", "Book One", "i1"]);
    expect(m.chapters[0].leadPages[1]).toMatchObject({ contents: ["Chapter 1"] });
    expect(m.chapters[1].leadPages).toMatchObject([{ heading: "Book Two", title: "The Return" }]);
    expect(m.chapters[1].trailPages.map((p) => p.kind === "picture" && p.insert.id)).toEqual(["i3"]);
    expect(buildExportModel({ ...input, matter: { ...matter, partsAlways: true }, purpose: "publish" }).chapters[0].leadPages).toHaveLength(3);
  });
});
