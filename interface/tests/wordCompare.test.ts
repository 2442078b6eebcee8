// Bringing an edited Word file back into a book: reading the file, lining it up with the book,
// and the suggestions and comments it leaves; the whole way round against the real back end.
import JSZip from "jszip";
import { afterEach, describe, expect, it, test, vi } from "vitest";
import { EditorState } from "@tiptap/pm/state";
import type { DocNode, SceneFile } from "../src/bridge/commands";
import { NO_MATCH, TOO_LONG, alignParagraphs, diffWords, similarity } from "../src/features/documentPanel/compare/align";
import { NOT_WORD, TOO_LARGE as TOO_LARGE_WORD, readWordFile } from "../src/features/documentPanel/compare/wordFile";
import { comparePlan, keptWordText } from "../src/features/documentPanel/compare/plan";
import { applyPlan, applyPlanInTurns } from "../src/features/documentPanel/compare/apply";
import { bookText, bookTextInTurns } from "../src/features/documentPanel/compare/bookText";
import { bringIn, compareWithBook } from "../src/features/documentPanel/compare/session";
import { resolveSuggestions } from "../src/document/suggestions";
import { schemaFor } from "../src/document/schema";
import { normalizeDoc, sceneProblem } from "../src/document/chapterDoc";
import { UnpackBudget } from "../src/shared/zipLimits";
import { yieldToPage } from "../src/shared/yieldToPage";
import { convertWord } from "../src/features/bookDetails/importSources";
import { buildDocx } from "../src/features/export/docx";
import { buildExportModel } from "../src/features/export/model";
import { readBookMatter } from "../src/document/bookMatter";
import { mulberry32 } from "../src/features/cover/colors";
import { INVOKE_BIN as BIN, join, startRealBackEnd, type RealBackEnd } from "./realBackend";
import { commented, del, ins, lyingZip, math, p, run, storeBook, textPara, wordDoc } from "./wordCompareFixtures";

describe("word differences", () => {
  const apply = (book: string, word: string) => {
    let out = book;
    for (const e of [...diffWords(book, word)].reverse()) out = out.slice(0, e.from) + out.slice(e.from, e.to).replace(/[\s\S]*/, "") + e.text + out.slice(e.to);
    return out;
  };
  it.each([
    ["one word changed", "The tide rose over the quay.", "The tide rose over the harbour.", 1],
    ["a word added", "Ships sail at dawn.", "Ships always sail at dawn.", 1],
    ["a word taken out", "Ships really sail at dawn.", "Ships sail at dawn.", 1],
    ["two places", "One two three four five.", "One 2 three four 5.", 2],
    ["punctuation only", "Wait, then go.", "Wait; then go!", 2],
    ["white space differs only", "Two  spaces here.", "Two spaces here.", 0],
    ["all new", "abc", "xyz", 1],
  ])("%s", (_, book, word, count) => {
    const edits = diffWords(book, word);
    expect(edits).toHaveLength(count);
    if (count) expect(apply(book, word)).toBe(word);
  });

  it("a one-word change is one deletion and one insertion", () => {
    expect(diffWords("The quick brown fox.", "The quick red fox.")).toEqual([{ from: 10, to: 15, text: "red" }]);
  });

  it("replaces the paragraph whole when it is too long to compare word by word", () => {
    const a = Array.from({ length: 3000 }, (_, i) => `a${i}`).join(" ");
    const b = Array.from({ length: 3000 }, (_, i) => `b${i}`).join(" ");
    expect(diffWords(a, b)).toEqual([{ from: 0, to: a.length, text: b }]);
  });
});

describe("paragraph alignment", () => {
  it("scores equal texts above any overlap and refuses weak pairs", () => {
    expect(similarity("A  b", "A b")).toBe(1.01);
    expect(similarity("the cat sat", "the cat ran")).toBeCloseTo(2 / 3);
    expect(similarity("", "x")).toBe(0);
    expect(alignParagraphs(["alpha beta gamma delta"], ["alpha omega psi chi"])).toEqual([]);
  });

  it("lines up paragraphs around added and removed ones", () => {
    const book = ["First paragraph of the book.", "A paragraph the reviewer cut out entirely.", "Third paragraph stays as it was.", "Fourth one is changed a little bit."];
    const word = ["First paragraph of the book.", "Third paragraph stays as it was.", "Something quite new appears here.", "Fourth one is changed a tiny bit."];
    expect(alignParagraphs(book, word)).toEqual([
      [0, 0],
      [2, 1],
      [3, 3],
    ]);
  });

  const plainSimilarity = (a: string, b: string) => {
    const norm = (t: string) => t.replace(/\s+/g, " ").trim();
    const words = (t: string) => t.toLowerCase().match(/[\p{L}\p{N}]+(?:['’][\p{L}\p{N}]+)*/gu) ?? [];
    const [x, y] = [words(a), words(b)];
    const left = [...y];
    const common = x.filter((w) => left.includes(w) && left.splice(left.indexOf(w), 1)).length;
    return norm(a) === norm(b) ? 1.01 : x.length + y.length ? (2 * common) / (x.length + y.length) : 0;
  };

  // The alignment as first written, pair by pair: every fast path must give exactly its pairs.
  const plainAlign = (book: string[], word: string[]): [number, number][] => {
    const norm = (t: string) => t.replace(/\s+/g, " ").trim();
    const bag = (t: string) => {
      const out = new Map<string, number>();
      for (const w of t.toLowerCase().match(/[\p{L}\p{N}]+(?:['’][\p{L}\p{N}]+)*/gu) ?? []) out.set(w, (out.get(w) ?? 0) + 1);
      return out;
    };
    const size = (b: Map<string, number>) => [...b.values()].reduce((x, y) => x + y, 0);
    const bags = word.map(bag);
    const D = Array.from({ length: book.length + 1 }, () => new Array<number>(word.length + 1).fill(0));
    const C = Array.from({ length: book.length + 1 }, (_, i) => new Array<number>(word.length + 1).fill(i ? 0 : 1));
    book.forEach((text, i0) => {
      const x = bag(text);
      for (let j = 1; j <= word.length; j++) {
        const y = bags[j - 1];
        let common = 0;
        for (const [w, c] of x) common += Math.min(c, y.get(w) ?? 0);
        const total = size(x) + size(y);
        const s = norm(text) === norm(word[j - 1]) ? 1.01 : total ? (2 * common) / total : 0;
        const i = i0 + 1;
        let best = D[i - 1][j];
        let c = 0;
        if (D[i][j - 1] > best) [best, c] = [D[i][j - 1], 1];
        if (s >= 0.4 && D[i - 1][j - 1] + s > best) [best, c] = [D[i - 1][j - 1] + s, 2];
        D[i][j] = best;
        C[i][j] = c;
      }
    });
    const pairs: [number, number][] = [];
    for (let i = book.length, j = word.length; i > 0 && j > 0; ) {
      if (C[i][j] === 2) pairs.push([--i, --j]);
      else if (C[i][j] === 0) i--;
      else j--;
    }
    return pairs.reverse();
  };

  it("lines up generated books exactly as the plain pair-by-pair alignment does", () => {
    const rand = mulberry32(56);
    const pick = <T,>(xs: readonly T[]) => xs[Math.floor(rand() * xs.length)];
    const spaces = [" ", " ", " ", " ", "  ", "\t", " \n"];
    // Small vocabularies make every pair share words, many times over (more bits than fit).
    const vocabularies = [
      "the of and a to in is it".split(" "),
      "tide harbour quay current pilot eddy gull dawn boat water channel buoy lantern rope".split(" "),
      Array.from({ length: 400 }, (_, k) => `w${k}`).concat("Çà", "naïve", "don't", "l’eau", "ÉTÉ"),
      // Words the scan must cut as the pattern does: letters beyond the first plane, digits of
      // other scripts, apostrophes at either end or doubled, a capital whose small form is two
      // characters, combining marks, lone surrogates.
      ["𝒜lpha", "x𝒜", "٣٤", "Ⅻ", "'quoted'", "it's'", "a’’b", "o'", "İstanbul", "e\u0301te", "ﬁne", "\ud800x", "y\udc00", "dup", "dup"],
    ];
    const paragraph = (words: string[]) => {
      const len = pick([0, 1, 2, 5, 12, 30, 80, 250]);
      const out = Array.from({ length: len }, () => (rand() < 0.1 ? pick(words).toUpperCase() : pick(words)));
      if (len && rand() < 0.2) return " " + out.map((w) => w + pick(spaces)).join("") + pick([".", "!", ""]);
      return len ? out.join(" ") + "." : pick(["", "***", "—", "1."]);
    };
    const edited = (t: string, words: string[]) => {
      const ws = t.split(" ");
      const at = Math.floor(rand() * ws.length);
      if (rand() < 0.5) ws.splice(at, 1, pick(words));
      else ws.splice(at, 0, pick(words), pick(words));
      return rand() < 0.3 ? ws.join("  ") : ws.join(" ");
    };
    for (let round = 0; round < 300; round++) {
      const words = vocabularies[round % vocabularies.length];
      // Now and then a long book with many paragraphs moved: the table is worked out only near
      // the best path there, and far from it where the order is mixed up.
      const long = round % 100 === 99;
      const book = Array.from({ length: Math.floor(rand() * (long ? 300 : 40)) }, () => paragraph(words));
      if (book.length && rand() < 0.5) book.push(...book.slice(0, 1 + Math.floor(rand() * Math.min(5, book.length))));
      const word: string[] = [];
      for (const t of book) {
        const r = rand();
        if (r < 0.1) continue;
        if (r < 0.15) word.push(paragraph(words));
        word.push(r < 0.45 ? edited(t, words) : r < 0.5 ? t.toUpperCase() : t);
      }
      for (let k = 0; k < word.length / (long ? 3 : 10); k++) {
        const from = Math.floor(rand() * word.length);
        const [moved] = word.splice(from, 1);
        word.splice(Math.floor(rand() * (word.length + 1)), 0, moved);
      }
      expect(alignParagraphs(book, word), `round ${round}`).toEqual(plainAlign(book, word));
      for (let k = 0; k < 4 && book.length && word.length; k++) {
        const [a, b] = [pick(book), pick(word)];
        expect(similarity(a, b), `round ${round}: ${a} / ${b}`).toBe(plainSimilarity(a, b));
      }
    }
  });

  it("refuses a table of more than nine million cells", () => {
    const many = Array.from({ length: 3001 }, (_, i) => `p ${i}`);
    expect(() => alignParagraphs(many, many)).toThrow(TOO_LONG);
  });

  it("leaves out captions, contents, code and chapter titles, and takes numbers off headings", () => {
    const kept = keptWordText({
      book: [],
      code: ["let x = 1;"],
      boxLabels: ["Note"],
      chapterTitles: ["Tides", "Tables of tides"],
      word: [
        { text: "1 Tides", style: "Heading1" },
        { text: "Appendix A: Tables of tides", style: "Heading1" },
        { text: "1.2 Rising water", style: "Heading2" },
        { text: "A new way", style: "Heading2" },
        { text: "Figure 1: A map", style: "Caption" },
        { text: "Contents line", style: "TOC1" },
        { text: "let x = 1;", style: "" },
        { text: "Note", style: "" },
        { text: "   ", style: "" },
        { text: "Kept words.", style: "" },
      ],
    });
    expect(Object.values(kept)).toEqual(["Rising water", "A new way", "Kept words."]);
  });
});

describe("a long book", () => {
  it("is listed and turned into suggestions in turns, as at once, the page getting its turns meanwhile", async () => {
    const structure = [];
    const scenes = new Map<string, unknown>();
    const word: { text: string; style: string }[] = [];
    for (let c = 0; c < 8; c++) {
      const content = Array.from({ length: 150 }, (_, i) => textPara(`Chapter ${c} paragraph ${i} of the tide and the harbour at dawn.`));
      scenes.set(`s${c}`, { type: "doc", content });
      structure.push({ id: `c${c}`, title: `Chapter ${c}`, scenes: [{ id: `s${c}`, title: "Section 1" }] });
      content.forEach((_, i) => {
        const t = `Chapter ${c} paragraph ${i} of the tide and the harbour at dawn.`;
        if (i % 31 === 0) return;
        word.push({ text: i % 7 === 0 ? t.replace("tide", "high tide") : t, style: "" });
        if (i % 41 === 0) word.push({ text: `A line the editor put in, ${c} ${i}.`, style: "" });
      });
    }
    const manifest = { id: "b", title: "Tides", bookType: "nonfiction", structure } as never;
    const file = { paragraphs: word.map((w) => ({ ...w, authors: [], anchors: [], formulas: [] })), comments: [] };
    const files = new Map([...scenes].map(([id, doc]) => [id, { schemaVersion: 1, id, wordCount: 0, updatedAt: "", doc } as SceneFile]));
    // A turn of the page's asked for as each starts: taken before each is done only if it gives way.
    const order: string[] = [];
    void yieldToPage().then(() => order.push("page"));
    // With no time to a slice, every step gives the page a turn.
    const inTurns = await bookTextInTurns(manifest, scenes, [], 0);
    order.push("listed");
    const plan = comparePlan({ book: inTurns.units.map((u) => ({ text: u.text, kind: u.kind })), code: [], boxLabels: [], chapterTitles: inTurns.chapterTitles, word });
    const input = { schema, scenes: files, text: inTurns, ctx: inTurns.ctx, plan, word: file, fileName: "long.docx", threads: [], now: new Date(0) };
    void yieldToPage().then(() => order.push("page"));
    const paced = await applyPlanInTurns(input, 0);
    order.push("applied");
    expect(order).toEqual(["page", "listed", "page", "applied"]);
    expect(inTurns).toEqual(bookText(manifest, scenes));
    const ids = (o: unknown) => JSON.stringify(o).replace(/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/g, "id");
    expect(ids(paced)).toBe(ids(applyPlan(input)));
    // The first chapter's first paragraph, left out ahead of every match, is removed too.
    expect(paced.counts).toEqual({ reworded: 168, added: 24, removed: 40, comments: 0 });
  }, 60_000);
});

describe("paragraphs added at the edges", () => {
  it("shows additions before the first matched paragraph and after the last, and accepts into them", () => {
    const doc = { type: "doc", content: [textPara("The tide rose over the quay before dawn."), textPara("Boats waited in the harbour for the water.")] } as DocNode;
    const manifest = { id: "b", title: "Tides", bookType: "nonfiction", structure: [{ id: "c1", title: "Tides", scenes: [{ id: "s1", title: "Section 1" }] }] } as never;
    const scenes = new Map([["s1", doc as unknown]]);
    const text = bookText(manifest, scenes);
    const word = ["A foreword the editor wrote.", "And a second line of it.", "The tide rose over the quay before dawn.", "Boats waited in the harbour for the water.", "An afterword at the very end."].map((t) => ({ text: t, style: "" }));
    const plan = comparePlan({ book: text.units.map((u) => ({ text: u.text, kind: u.kind })), code: [], boxLabels: [], chapterTitles: ["Tides"], word });
    expect(plan.added).toEqual([
      { word: 0, before: 0 },
      { word: 1, before: 0 },
      { word: 4, after: 1 },
    ]);
    const file = { paragraphs: word.map((w) => ({ ...w, authors: [], anchors: [], formulas: [] })), comments: [] };
    const files = new Map([["s1", { schemaVersion: 1, id: "s1", wordCount: 0, updatedAt: "", doc } as SceneFile]]);
    const out = applyPlan({ schema, scenes: files, text, ctx: text.ctx, plan, word: file, fileName: "edges.docx", threads: [], now: new Date() });
    expect(out.counts).toEqual({ reworded: 0, added: 3, removed: 0, comments: 0 });
    expect(resolved(out.scenes[0].doc, true)).toEqual(word.map((w) => w.text));
    expect(resolved(out.scenes[0].doc, false)).toEqual(word.slice(2, 4).map((w) => w.text));
  });
});

describe("a scene stored with values outside their rules", () => {
  it("is changed as the editor would open it: every value read by its rule, nested columns unwrapped", () => {
    const hostile = (text: string): DocNode => ({
      type: "paragraph",
      attrs: { textAlign: "center;}</p><script>", indent: 1e9, lineSpacing: "2" },
      content: [{ type: "text", text, marks: [{ type: "textColor", attrs: { color: "red;background:url(//x)" } }, { type: "link", attrs: { href: "javascript:alert(1)" } }] }],
    });
    const doc = {
      type: "doc",
      content: [
        { type: "heading", attrs: { level: "9", sectionId: "h1" }, content: [{ type: "text", text: "Tides" }] },
        hostile("The tide rose over the quay before dawn."),
        { type: "columns", content: [{ type: "columns", content: [textPara("Boats waited in the harbour for the water.")] }] },
      ],
    } as DocNode;
    const manifest = { id: "b", title: "Tides", bookType: "nonfiction", structure: [{ id: "c1", title: "Tides", scenes: [{ id: "s1", title: "Section 1" }] }] } as never;
    const scene = { schemaVersion: 1, id: "s1", wordCount: 0, updatedAt: "", doc } as SceneFile;
    const read = normalizeDoc(doc, schema);
    const text = bookText(manifest, new Map([["s1", read as unknown]]));
    const word = ["Tides", "The tide rose over the quay at dawn.", "Boats waited in the harbour for the tide."].map((t) => ({ text: t, style: "" }));
    const plan = comparePlan({ book: text.units.map((u) => ({ text: u.text, kind: u.kind })), code: [], boxLabels: [], chapterTitles: ["Tides"], word });
    const file = { paragraphs: word.map((w) => ({ ...w, authors: [], anchors: [], formulas: [] })), comments: [] };
    const out = applyPlan({ schema, scenes: new Map([["s1", scene]]), text, ctx: text.ctx, plan, word: file, fileName: "tides.docx", threads: [], now: new Date() });
    expect(out.counts.reworded).toBe(2);
    const stored = JSON.stringify(out.scenes[0].doc);
    expect(stored).not.toMatch(/script|url\(|javascript|1000000000|"9"/);
    expect(resolved(out.scenes[0].doc, true)).toEqual(word.map((w) => w.text));
    expect(resolved(out.scenes[0].doc, false)).toEqual(["Tides", "The tide rose over the quay before dawn.", "Boats waited in the harbour for the water."]);
    const blocks = (out.scenes[0].doc as DocNode).content ?? [];
    expect(blocks[1].attrs).toMatchObject({ indent: 8 });
    expect(blocks[2].content?.map((b) => b.type)).toEqual(["paragraph"]);
    expect(sceneProblem(out.scenes[0], schema)).toBeNull();
  });
});

describe("paragraphs added beside tables and figures", () => {
  it("go in where they stand in the file: beside a table rather than in its last cell, and on their side of a figure", async () => {
    const chart = (caption: string) => ({ type: "chart", attrs: { spec: { kind: "bar", grid: [["", "H"], ["Ayr", "3"]] }, caption } }) as DocNode;
    const doc = {
      type: "doc",
      content: [
        chart("Start"),
        textPara("The tide rose over the quay before dawn."),
        { type: "table", content: [{ type: "tableRow", content: [{ type: "tableCell", content: [textPara("Port")] }, { type: "tableCell", content: [textPara("Ayr")] }] }] },
        chart("Heights"),
        textPara("Boats waited in the harbour for the water."),
      ],
    } as DocNode;
    const manifest = { id: "b", title: "Tides", bookType: "nonfiction", structure: [{ id: "c1", title: "Tides", scenes: [{ id: "s1", title: "Section 1" }] }] } as never;
    const text = bookText(manifest, new Map([["s1", doc as unknown]]));
    const picture = `<w:p><w:r><w:drawing/></w:r></w:p>`;
    const file = await readWordFile(
      await wordDoc([
        p("A line ahead of everything."),
        picture,
        p("Figure 1. Start", "Caption"),
        p("The tide rose over the quay before dawn."),
        `<w:tbl><w:tr><w:tc>${p("Port")}</w:tc><w:tc>${p("Ayr")}</w:tc></w:tr></w:tbl>`,
        p("Added after the table."),
        picture,
        p("Figure 2. Heights", "Caption"),
        p("A line after the chart."),
        p("Boats waited in the harbour for the water."),
      ]),
    );
    const plan = comparePlan({ book: text.units.map((u) => ({ text: u.text, kind: u.kind })), code: [], boxLabels: [], chapterTitles: ["Tides"], word: file.paragraphs.map((x) => ({ text: x.text, style: x.style })) });
    const files = new Map([["s1", { schemaVersion: 1, id: "s1", wordCount: 0, updatedAt: "", doc } as SceneFile]]);
    const out = applyPlan({ schema, scenes: files, text, ctx: text.ctx, plan, word: file, fileName: "edges.docx", threads: [], now: new Date() });
    expect(out.counts).toEqual({ reworded: 0, added: 3, removed: 0, comments: 0 });
    const state = EditorState.create({ doc: schema.nodeFromJSON(out.scenes[0].doc) });
    const blocks: string[] = [];
    state.apply(resolveSuggestions(state, null, true)).doc.forEach((n) => blocks.push(n.type.name === "paragraph" ? n.textContent : n.type.name));
    expect(blocks).toEqual(["A line ahead of everything.", "chart", "The tide rose over the quay before dawn.", "table", "Added after the table.", "chart", "A line after the chart.", "Boats waited in the harbour for the water."]);
  });
});

describe("paragraphs removed at the edges", () => {
  const manifest = {
    id: "b",
    title: "Tides",
    bookType: "nonfiction",
    structure: [
      { id: "c1", title: "Tides", scenes: [{ id: "s1", title: "Section 1" }] },
      { id: "c2", title: "Currents", scenes: [{ id: "s2", title: "Section 1" }] },
    ],
  } as never;
  const scenes = new Map<string, unknown>([
    ["s1", { type: "doc", content: [{ type: "heading", attrs: { level: 2 }, content: [{ type: "text", text: "Rising water" }] }, textPara("The tide rose over the quay before dawn."), textPara("Boats waited in the harbour for the water.")] }],
    ["s2", { type: "doc", content: [textPara("Currents run fastest at half tide."), textPara("Sailors plan their passages around them."), textPara("The old pilots knew every eddy by name.")] }],
  ]);
  const planOf = (word: string[]) => {
    const text = bookText(manifest, scenes);
    return comparePlan({ book: text.units.map((u) => ({ text: u.text, kind: u.kind, chapter: u.chapter })), code: [], boxLabels: [], chapterTitles: text.chapterTitles, word: word.map((t) => ({ text: t, style: "" })) });
  };

  it.each([
    ["the first heading and the last paragraph deleted", ["The tide rose over the quay before dawn.", "Boats waited in the harbour for the water.", "Currents run fastest at half tide.", "Sailors plan their passages around them."], [0, 5]],
    // A file of one chapter leaves the others alone, and shows what went from its own.
    ["a file of the second chapter alone, its last paragraph deleted", ["Currents run fastest at half tide.", "Sailors plan their passages around them."], [5]],
  ])("shows %s", (_, word, removed) => {
    expect(planOf(word).removed).toEqual(removed);
  });
});

describe("reading a Word file", () => {
  it("takes tracked changes, special characters, equations, comments and replies", async () => {
    const bytes = await wordDoc(
      [
        p(run("Kept ") + del("Ann", "gone ") + ins("Bo", "added ") + commented("1", "marked words") + run(" end")),
        p(`<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:noBreakHyphen/><w:t>d</w:t></w:r>${math}`, "Heading2"),
      ],
      [
        { id: "1", author: "Cleo", text: "Why?\nSay more." },
        { id: "2", author: "", text: "Because.", parent: "1", done: true },
      ],
    );
    const file = await readWordFile(bytes);
    expect(file.paragraphs.map((x) => [x.text, x.style, x.authors])).toEqual([
      ["Kept added marked words end", "", ["Ann", "Bo"]],
      ["a b c-d∎", "Heading2", []],
    ]);
    expect(file.paragraphs[0].anchors).toEqual([{ id: "1", words: "marked words" }]);
    expect(file.comments).toEqual([
      { id: "1", author: "Cleo", date: "2026-01-03T09:30:00Z", text: "Why?\nSay more.", parent: null, done: false },
      { id: "2", author: "Reviewer", date: "2026-01-03T09:30:00Z", text: "Because.", parent: "1", done: true },
    ]);
  });

  it.each([
    ["not a zip", () => Promise.resolve(new TextEncoder().encode("plain text")), NOT_WORD],
    ["a zip without a main document", () => new JSZip().file("readme.txt", "hi").generateAsync({ type: "uint8array" }), NOT_WORD],
    ["a part named outside the file", () => new JSZip().file("../evil.xml", "x").generateAsync({ type: "uint8array" }), "names a part outside itself"],
    [
      "too many parts",
      () => {
        const z = new JSZip();
        for (let i = 0; i < 10_001; i++) z.file(`f${i}`, "");
        return z.generateAsync({ type: "uint8array" });
      },
      "too large",
    ],
  ])("refuses %s, and so does the import", async (_, make, message) => {
    const bytes = await make();
    await expect(readWordFile(bytes)).rejects.toContain(message);
    if (message !== NOT_WORD) await expect(convertWord(bytes)).rejects.toContain(message.replace("names a part outside itself", "outside itself"));
  });

  it.each([
    ["an entry that unpacks to more than it states", () => lyingZip(new TextEncoder().encode(`<w:document>${"x".repeat(2000)}</w:document>`), 10), NOT_WORD],
    ["a damaged zip", async () => (await wordDoc([p("Tide")])).slice(0, -30), NOT_WORD],
    [
      "a part declaring entities",
      async () => {
        const z = await JSZip.loadAsync(await wordDoc([p("Tide")]));
        const x = (await z.file("word/document.xml")!.async("string")).replace(
          "?>",
          `?><!DOCTYPE w:document [<!ENTITY a "tide"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;">]>`,
        );
        return z.file("word/document.xml", x.replace("Tide", "&c;")).generateAsync({ type: "uint8array" });
      },
      NOT_WORD,
    ],
  ])("refuses %s with the plain message", async (_, make, message) => {
    await expect(readWordFile(await make())).rejects.toBe(message);
  });

  it("stops unpacking an entry that lies about its size at the first piece over the limit", async () => {
    const zip = await JSZip.loadAsync(await lyingZip(new Uint8Array(64 * 1024 * 1024), 1000));
    const budget = new UnpackBudget({ tooLarge: TOO_LARGE_WORD, unreadable: NOT_WORD }, 4 * 1024 * 1024);
    await expect(budget.bytes(zip.file("word/document.xml")!)).rejects.toBe(TOO_LARGE_WORD);
  });

  it("reads a long file piece by piece exactly as it reads it whole", async () => {
    const table = `<w:tbl><w:tr><w:tc>${p("cell one")}</w:tc><w:tc>${p("cell two")}</w:tc></w:tr></w:tbl>`;
    const body = Array.from({ length: 400 }, (_, i) => (i % 50 === 7 ? table : p(`Paragraph number ${i} with a few more words in it.`)));
    body.push(p(commented("1", "the last words")));
    const file = await readWordFile(await wordDoc(body, [{ id: "1", author: "Ann", text: "Note" }]));
    const texts = body.flatMap((_, i) => (i === 400 ? ["the last words"] : i % 50 === 7 ? ["cell one", "cell two"] : [`Paragraph number ${i} with a few more words in it.`]));
    expect(file.paragraphs.map((x) => x.text)).toEqual(texts);
    expect(file.paragraphs[file.paragraphs.length - 1].anchors).toEqual([{ id: "1", words: "the last words" }]);
  });

  it("gives the page its turns while reading a long file without waiting on timers", async () => {
    // Zero-delay timers are held back 4 ms each in the program's page: with them stopped, a
    // reader that yields through them never finishes.
    const bytes = await wordDoc(Array.from({ length: 3000 }, (_, i) => p(`Paragraph number ${i} with a few more words in it.`)));
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    try {
      const file = await readWordFile(bytes);
      expect(file.paragraphs).toHaveLength(3000);
    } finally {
      vi.useRealTimers();
    }
  }, 60_000);

  it("never puts the file's words on the page as markup", async () => {
    const bytes = await wordDoc([p(run('<img src=x onerror="window.__hit=1">'))]);
    const file = await readWordFile(bytes);
    expect(file.paragraphs[0].text).toBe('<img src=x onerror="window.__hit=1">');
    expect((window as unknown as { __hit?: number }).__hit).toBeUndefined();
  });
});

// ---- the whole way round, against the real back end -------------------------------------

let backend: RealBackEnd | null = null;
afterEach(() => {
  backend?.dispose();
  backend = null;
});

const schema = schemaFor("nonfiction");
const sceneFile = (folder: string, id: string): SceneFile => backend!.readJson(join(backend!.library, folder, "scenes", `${id}.json`));
const comments = (folder: string) => {
  const r = backend!.invoke("read_book_comments", { folderName: folder }).ok as string | null;
  return r ? (JSON.parse(r).threads as Record<string, unknown>[]) : [];
};
const writer = (folder: string) => (scene: SceneFile) => {
  const r = backend!.invoke("write_scene", { folderName: folder, scene: { ...scene, updatedAt: "" } });
  if (r.err) throw new Error(JSON.stringify(r.err));
  return Promise.resolve();
};
/** The texts of a scene's blocks once every suggestion is accepted (or rejected). */
function resolved(doc: unknown, accept: boolean): string[] {
  const state = EditorState.create({ doc: schema.nodeFromJSON(doc as DocNode) });
  const out: string[] = [];
  state.apply(resolveSuggestions(state, null, accept)).doc.descendants((n) => {
    if (n.isTextblock) out.push(n.textContent);
    return !n.isTextblock;
  });
  return out;
}
/** Every suggestion piece and comment mark of a scene: [kind, text]. */
function marks(doc: unknown): [string, string][] {
  const out: [string, string][] = [];
  schema.nodeFromJSON(doc as DocNode).descendants((n) => {
    for (const m of n.marks) if (["suggestionInsert", "suggestionDelete", "comment"].includes(m.type.name)) out.push([m.type.name, n.text ?? n.type.name]);
  });
  return out;
}

const TIDES = [
  { title: "Tides", blocks: [textPara("The tide rose over the quay before dawn."), textPara("Boats waited in the harbour for the water."), textPara("Gulls circled above the sleeping town.")] },
  {
    title: "Currents",
    blocks: [
      { type: "heading", attrs: { level: 2 }, content: [{ type: "text", text: "Rising water" }] },
      textPara("Currents run fastest at half tide, between the turns."),
      textPara("Sailors plan their passages around them."),
      textPara("The old pilots knew every eddy by name."),
    ] as DocNode[],
  },
];

test.skipIf(!BIN)("a one-word change brings in one deletion and one insertion and nothing else", async () => {
  backend = await startRealBackEnd("vernaco-wordcmp-");
  const { folderName, sceneIds } = storeBook(backend, "Tides", TIDES);
  const bytes = await wordDoc([
    p("Tides", "Heading1"),
    p("The tide rose over the harbour before dawn."),
    p("Boats waited in the harbour for the water."),
    p("Gulls circled above the sleeping town."),
    p("Currents", "Heading1"),
    p("1.1 Rising water", "Heading2"),
    p("Currents run fastest at half tide, between the turns."),
    p("Sailors plan their passages around them."),
    p("The old pilots knew every eddy by name."),
  ]);
  const seen = await compareWithBook(folderName, { name: "tides-edited.docx", bytes });
  expect(seen.counts).toEqual({ reworded: 1, added: 0, removed: 0, comments: 0 });
  // Nothing is written by comparing.
  expect(marks(sceneFile(folderName, sceneIds[0]).doc)).toEqual([]);
  await bringIn(folderName, { name: "tides-edited.docx", bytes }, writer(folderName));
  const first = sceneFile(folderName, sceneIds[0]);
  expect(marks(first.doc)).toEqual([
    ["suggestionDelete", "quay"],
    ["suggestionInsert", "harbour"],
  ]);
  expect(marks(sceneFile(folderName, sceneIds[1]).doc)).toEqual([]);
  const ins = schema.nodeFromJSON(first.doc).firstChild!.child(1).marks[0];
  expect([ins.attrs.revaroId, ins.attrs.revaroName]).toEqual(["word:tides-edited", "tides-edited"]);
  expect(resolved(first.doc, false)[0]).toBe("The tide rose over the quay before dawn.");
});

test.skipIf(!BIN)("a Word file of another book reports that none of its paragraphs match", async () => {
  backend = await startRealBackEnd("vernaco-wordcmp-");
  const { folderName } = storeBook(backend, "Tides", TIDES);
  const bytes = await wordDoc([p("Mountains"), p("Snow lay deep on every northern slope."), p("Climbers roped up early.")]);
  await expect(compareWithBook(folderName, { name: "peaks.docx", bytes })).rejects.toBe(NO_MATCH);
});

/** Our own export of the stored book, as bytes. */
async function exportOf(folderName: string): Promise<Uint8Array> {
  const manifest = backend!.invoke("read_manifest", { folderName }).ok as never;
  const all = backend!.invoke("read_all_scenes", { folderName }).ok as { sceneId: string; scene: SceneFile }[];
  const scenes = new Map(all.map((s) => [s.sceneId, s.scene.doc as unknown]));
  return buildDocx(buildExportModel({ manifest, scenes, matter: readBookMatter(null), purpose: "publish", pictures: new Map(), year: 2026 }));
}

/** The main document's paragraph holding `text`, whole. */
const paragraphWith = (xml: string, text: string) => {
  const at = xml.indexOf(text);
  const start = xml.lastIndexOf("<w:p>", at) >= 0 && xml.lastIndexOf("<w:p>", at) > xml.lastIndexOf("<w:p ", at) ? xml.lastIndexOf("<w:p>", at) : xml.lastIndexOf("<w:p ", at);
  const end = xml.indexOf("</w:p>", at) + "</w:p>".length;
  return xml.slice(start, end);
};

test.skipIf(!BIN)("our own Word export, edited and brought back, accepts into exactly the edited text; a second time adds nothing", async () => {
  backend = await startRealBackEnd("vernaco-wordcmp-");
  const { folderName, sceneIds } = storeBook(backend, "Tides", TIDES);
  const zip = await JSZip.loadAsync(await exportOf(folderName));
  let xml = await zip.file("word/document.xml")!.async("string");
  // One word changed, a paragraph added after it, one removed, a comment on some words.
  xml = xml.replace("over the quay", "over the harbour wall");
  const boats = paragraphWith(xml, "Boats waited");
  xml = xml.replace(boats, boats + `<w:p><w:r><w:t xml:space="preserve">Fishermen mended their nets on the slipway.</w:t></w:r></w:p>`);
  xml = xml.replace(paragraphWith(xml, "Sailors plan their passages"), "");
  const pilots = paragraphWith(xml, "The old pilots");
  xml = xml.replace(pilots, `<w:p>${commented("5", "The old pilots knew every eddy")}${run(" by name.")}</w:p>`);
  zip.file("word/document.xml", xml);
  zip.file(
    "word/comments.xml",
    `<?xml version="1.0" encoding="UTF-8"?><w:comments xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:comment w:id="5" w:author="Dana" w:date="2026-02-01T08:00:00Z"><w:p>${run("Which pilots?")}</w:p></w:comment></w:comments>`,
  );
  const relsName = "word/_rels/document.xml.rels";
  const rels = await zip.file(relsName)!.async("string");
  zip.file(relsName, rels.replace("</Relationships>", `<Relationship Id="rIdCmt" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments" Target="comments.xml"/></Relationships>`));
  const bytes = await zip.generateAsync({ type: "uint8array" });

  const outcome = await bringIn(folderName, { name: "Tides review.docx", bytes }, writer(folderName));
  expect(outcome.counts).toEqual({ reworded: 1, added: 1, removed: 1, comments: 1 });
  expect(resolved(sceneFile(folderName, sceneIds[0]).doc, true)).toEqual([
    "The tide rose over the harbour wall before dawn.",
    "Boats waited in the harbour for the water.",
    "Fishermen mended their nets on the slipway.",
    "Gulls circled above the sleeping town.",
  ]);
  expect(resolved(sceneFile(folderName, sceneIds[1]).doc, true)).toEqual([
    "Rising water",
    "Currents run fastest at half tide, between the turns.",
    "The old pilots knew every eddy by name.",
  ]);
  // Rejecting everything gives the book back as it was.
  expect(resolved(sceneFile(folderName, sceneIds[1]).doc, false)).toEqual(TIDES[1].blocks.map((b) => (b.content?.[0] as { text: string }).text));
  const threads = comments(folderName);
  expect(threads.map((t) => [t.quote, t.revaroId, t.revaroName, t.body, t.createdAt, t.resolved])).toEqual([
    ["The old pilots knew every eddy", "word:Dana", "Dana", "Which pilots?", "2026-02-01T08:00:00.000Z", false],
  ]);
  expect(marks(sceneFile(folderName, sceneIds[1]).doc).filter(([k]) => k === "comment")).toEqual([["comment", "The old pilots knew every eddy"]]);

  // The same file again: the text now reads as the file does, and the comment is there already.
  const again = await compareWithBook(folderName, { name: "Tides review.docx", bytes });
  expect(again.counts).toEqual({ reworded: 0, added: 0, removed: 0, comments: 0 });
  expect(again.scenes).toEqual([]);
});

test.skipIf(!BIN)("a lettered and a roman list, kept by the back end, compared with their own Word export: no differences", async () => {
  backend = await startRealBackEnd("vernaco-wordcmp-");
  const item = (text: string) => ({ type: "listItem", content: [textPara(text)] });
  const lettered = { type: "orderedList", attrs: { type: "a", delimiter: ")" }, content: [item("Check the tide tables."), item("Ready the lines.")] };
  const roman = { type: "orderedList", attrs: { type: "I", start: 3 }, content: [item("Cast off at the turn."), item("Keep the buoy to port.")] };
  const { folderName, sceneIds } = storeBook(backend, "Passages", [{ title: "Leaving harbour", blocks: [textPara("Before sailing:"), lettered, textPara("Then:"), roman] as DocNode[] }]);
  expect((sceneFile(folderName, sceneIds[0]).doc as DocNode).content?.filter((b) => b.type === "orderedList").map((b) => b.attrs)).toEqual([lettered.attrs, roman.attrs]);
  const bytes = await exportOf(folderName);
  expect(await JSZip.loadAsync(bytes).then((z) => z.file("word/numbering.xml")!.async("string"))).toContain('<w:numFmt w:val="lowerLetter"/>');
  const seen = await compareWithBook(folderName, { name: "Passages.docx", bytes });
  expect(seen.counts).toEqual({ reworded: 0, added: 0, removed: 0, comments: 0 });
  expect(seen.scenes).toEqual([]);
});

// ---- a file written by an outside word processor -------------------------------------------

const PATH = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env.PATH ?? "";
const nodeFs = (await import(/* @vite-ignore */ "node:fs")) as { existsSync(p: string): boolean };
const SOFFICE = PATH.split(":").some((d) => d && nodeFs.existsSync(`${d}/soffice`));

/** A flat ODF text of the Tides book as an editor changed it: tracked changes, comments and a reply. */
const EDITED_FODT = `<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:loext="urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:styles>
<style:style style:name="Heading_20_1" style:display-name="Heading 1" style:family="paragraph" style:default-outline-level="1"/>
<style:style style:name="Heading_20_2" style:display-name="Heading 2" style:family="paragraph" style:default-outline-level="2"/>
</office:styles>
<office:body><office:text>
<text:tracked-changes text:track-changes="false">
<text:changed-region text:id="ct1"><text:insertion><office:change-info><dc:creator>Edda Quill</dc:creator><dc:date>2026-01-05T10:00:00</dc:date></office:change-info></text:insertion></text:changed-region>
<text:changed-region text:id="ct2"><text:deletion><office:change-info><dc:creator>Edda Quill</dc:creator><dc:date>2026-01-05T10:00:00</dc:date></office:change-info><text:p>quay</text:p></text:deletion></text:changed-region>
<text:changed-region text:id="ct3"><text:insertion><office:change-info><dc:creator>Edda Quill</dc:creator><dc:date>2026-01-05T10:05:00</dc:date></office:change-info></text:insertion></text:changed-region>
</text:tracked-changes>
<text:h text:style-name="Heading_20_1" text:outline-level="1">Tides</text:h>
<text:p>The tide rose over the <text:change text:change-id="ct2"/><text:change-start text:change-id="ct1"/>harbour<text:change-end text:change-id="ct1"/> before dawn.</text:p>
<text:p><office:annotation office:name="a1"><dc:creator>Finn</dc:creator><dc:date>2026-01-06T09:00:00</dc:date><text:p>Which boats?</text:p></office:annotation><office:annotation office:name="a2" loext:parent-name="a1"><dc:creator>Gwen</dc:creator><dc:date>2026-01-06T10:00:00</dc:date><text:p>The fishing boats.</text:p></office:annotation>Boats waited<office:annotation-end office:name="a1"/> in the harbour for the water.</text:p>
<text:p>Gulls circled above the sleeping town.</text:p>
<text:h text:style-name="Heading_20_1" text:outline-level="1">Currents</text:h>
<text:h text:style-name="Heading_20_2" text:outline-level="2">Rising water</text:h>
<text:p>Currents run fastest at half tide, between the turns.</text:p>
<text:p><text:change-start text:change-id="ct3"/>Pilots' boats were painted red.<text:change-end text:change-id="ct3"/></text:p>
<text:p>The old pilots knew every eddy by name.</text:p>
</office:text></office:body></office:document>
`;

interface NodeChild {
  execFileSync(file: string, args: string[], o: { env: Record<string, string | undefined>; timeout: number }): Uint8Array;
}

test.skipIf(!BIN || !SOFFICE)(
  "a Word file written by LibreOffice from the book, with tracked changes and comments, comes back as suggestions and threads",
  async () => {
    backend = await startRealBackEnd("vernaco-wordcmp-");
    const { fs, home } = backend;
    const { folderName, sceneIds } = storeBook(backend, "Tides", TIDES);
    const dir = join(home, "convert");
    fs.mkdirSync(dir);
    fs.writeFileSync(join(dir, "Tides edited.fodt"), EDITED_FODT);
    const { execFileSync } = (await import(/* @vite-ignore */ "node:child_process")) as NodeChild;
    const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
    try {
      execFileSync("soffice", [`-env:UserInstallation=file://${home}/lo-profile`, "--headless", "--convert-to", "docx", "--outdir", dir, join(dir, "Tides edited.fodt")], {
        env: { ...env, HOME: home },
        timeout: 300_000,
      });
    } catch (e) {
      // No usable office suite on this machine: nothing to compare against.
      if (!fs.readdirSync(dir).includes("Tides edited.docx")) return void console.warn("soffice could not convert", e);
    }
    const bytes = new Uint8Array(fs.readFileSync(join(dir, "Tides edited.docx")));

    const outcome = await bringIn(folderName, { name: "Tides edited.docx", bytes }, writer(folderName));
    expect([outcome.counts.reworded, outcome.counts.added, outcome.counts.removed]).toEqual([1, 1, 1]);
    expect(resolved(sceneFile(folderName, sceneIds[0]).doc, true)).toEqual([
      "The tide rose over the harbour before dawn.",
      "Boats waited in the harbour for the water.",
      "Gulls circled above the sleeping town.",
    ]);
    expect(resolved(sceneFile(folderName, sceneIds[1]).doc, true)).toEqual([
      "Rising water",
      "Currents run fastest at half tide, between the turns.",
      "Pilots' boats were painted red.",
      "The old pilots knew every eddy by name.",
    ]);
    // Tracked changes keep their author; the paragraph that went untracked is the file's.
    const authors = (doc: unknown) => {
      const out: string[] = [];
      schema.nodeFromJSON(doc as DocNode).descendants((n) => {
        for (const m of n.marks) if (m.type.name.startsWith("suggestion")) out.push(`${m.type.name}:${m.attrs.revaroName}`);
      });
      return [...new Set(out)];
    };
    expect(authors(sceneFile(folderName, sceneIds[0]).doc)).toEqual(["suggestionDelete:Edda Quill", "suggestionInsert:Edda Quill"]);
    expect(authors(sceneFile(folderName, sceneIds[1]).doc).sort()).toEqual(["suggestionDelete:Tides edited", "suggestionInsert:Edda Quill"]);
    const threads = comments(folderName);
    const finn = threads.find((t) => t.revaroName === "Finn");
    expect([finn?.quote, finn?.body, finn?.revaroId]).toEqual(["Boats waited", "Which boats?", "word:Finn"]);
    // Gwen answered Finn: a reply when the file links it, else a thread of its own.
    const gwen = [...threads, ...threads.flatMap((t) => t.replies as Record<string, unknown>[])].filter((t) => t.revaroName === "Gwen");
    expect(gwen.map((g) => g.body)).toEqual(["The fishing boats."]);
  },
  600_000,
);
