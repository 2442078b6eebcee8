// Numbering and references: the rules, the page showing them live, and exports agreeing with
// the page because both count with the same functions.
import { citationNeedsSpace } from "../src/shared/citationSpace";
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { Editor } from "@tiptap/core";
import type { BookManifest, DocNode } from "../src/bridge/commands";
import { schemaExtensions, schemaFor } from "../src/document/schema";
import { References } from "../src/features/editor/references/plugin";
import { PageViews } from "../src/features/editor/page/pageExtension";
import { FigureViews } from "../src/features/editor/figures/FigureViews";
import { ReferenceBook } from "../src/features/editor/references/book";
import { ReferenceDialogs, applyLink } from "../src/features/editor/references/ReferenceDialogs";
import { closeReferenceDialog, openReferenceDialog } from "../src/features/editor/references/dialogState";
import { insertFootnote } from "../src/features/editor/references/tools";
import { toolsFor } from "../src/features/editor/tools";
import { splitChapter } from "../src/document/chapterDoc";
import { buildExportModel } from "../src/features/export/model";
import type { Block } from "../src/features/export/blocks";
import { readBookMatter } from "../src/document/bookMatter";
import {
  STORED,
  chapterLabels,
  crossRefText,
  formatReference,
  numberBook,
  numberingSettings,
  outlineOf,
  sortReferences,
  sourceOf,
  type Source,
} from "../src/shared/numbering";
import { linkTarget, typedLinkTarget } from "../src/shared/linkTarget";
import { createTestRoot } from "./roots";
import { until } from "./wait";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
// jsdom has no clipboard events; pasting only needs the event object.
if (typeof (globalThis as { ClipboardEvent?: unknown }).ClipboardEvent === "undefined") {
  (globalThis as { ClipboardEvent?: unknown }).ClipboardEvent = class extends Event {
    clipboardData = null;
  };
}

const text = (t: string) => ({ type: "text", text: t });
const para = (...content: unknown[]) => ({ type: "paragraph", content });
const heading = (level: number, id: string, t: string) => ({ type: "heading", attrs: { level, sectionId: id }, content: [text(t)] });
const table = (caption: string, refId: string, cell = "1.5") => ({
  type: "table",
  attrs: { caption, refId },
  content: [{ type: "tableRow", content: [{ type: "tableCell", content: [para(text(cell))] }] }],
});
const picture = (caption: string, refId: string) => ({ type: "manuscriptImage", attrs: { path: "manuscript/p.png", caption, refId } });
const footnote = (t: string) => ({ type: "footnote", attrs: { text: t } });
const crossRef = (target: string, show = "number") => ({ type: "crossRef", attrs: { target, show } });

const source = (id: string, authors: string[], year: string, title: string): Source => ({
  id, authors, year, title, edition: "", container: "", volume: "", issue: "", pages: "", publisher: "", doi: "", url: "", accessed: "", citationText: "",
});

describe("numbering rules", () => {
  it("labels chapters: numbered, appendices in letters past Z, others and numbering off bare", () => {
    const ids = Array.from({ length: 28 }, (_, i) => `a${i + 1}`);
    const kinds = Object.fromEntries(ids.map((id) => [id, "appendix"]));
    const cases: [string, Record<string, string>, string[], string[]][] = [
      ["appendices", kinds, ids, ["A", "B"]],
      ["mixed", { b: "appendix", c: "prologue" }, ["a", "b", "c", "d"], ["1", "A", "", "2"]],
    ];
    for (const [name, chapterKinds, order, first] of cases) {
      const labels = chapterLabels(order, numberingSettings({ numbering: "decimal", chapterKinds }));
      expect(order.slice(0, first.length).map((id) => labels.get(id)), name).toEqual(first);
    }
    const labels = chapterLabels(ids, numberingSettings({ numbering: "decimal", chapterKinds: kinds }));
    expect([labels.get("a26"), labels.get("a27"), labels.get("a28")]).toEqual(["Z", "AA", "AB"]);
    expect([...chapterLabels(["x", "y"], numberingSettings({ numbering: "off" })).values()]).toEqual(["", ""]);
  });

  it("numbers sections under the chapter label, figures and tables through the book, footnotes per chapter", () => {
    const chapters = [
      { id: "c1", title: "One", items: outlineOf([para(text("a"), footnote("n1")), picture("Lamp", "f1"), picture("No id", "")] as never[], STORED) },
      {
        id: "c2",
        title: "Two",
        items: outlineOf([heading(3, "early", "Early"), heading(2, "s1", "First"), heading(4, "deep", "Deep"), heading(3, "s11", "Sub"), table("Tides", "t1"), picture("Again", "f1"), para(footnote("n"), footnote("m"))] as never[], STORED),
      },
    ];
    const b = numberBook(chapters, numberingSettings({ numbering: "decimal" }));
    expect(b.numbers.get("c2")).toEqual(["2.0.1", "2.1", "2.1.0.1", "2.1.1", "1", "3", "1", "2"]);
    expect(b.numbers.get("c1")).toEqual(["1", "1", "2"]);
    const shown = (id: string, how = "full") => crossRefText(b.targets.get(id), how);
    // A repeated id names only its first holder; a missing target says so.
    expect([shown("f1"), shown("t1", "number"), shown("s11", "title"), shown("c2"), shown("gone")]).toEqual(["Figure 1, Lamp", "Table 1", "Sub", "Chapter 2, Two", "[missing reference]"]);
    const zero = numberBook(chapters, numberingSettings({ numbering: "zero", chapterKinds: { c2: "appendix" } }));
    expect(zero.numbers.get("c2")!.slice(0, 2)).toEqual(["A.0.1", "A.1"]);
    expect(crossRefText(zero.targets.get("c2"), "number")).toBe("Appendix A");
  });

  it("sorts the reference list by authors, year and title, a leading article ignored", () => {
    const list = [
      source("z", [], "2001", "The Zebra Book"),
      source("a", [], "2003", "An Apple a Day"),
      source("m", [], "2002", "Mangoes"),
      source("lee2", ["Ada Lee"], "2021", "Later"),
      source("lee1", ["Ada Lee"], "2019", "Earlier"),
      source("ode", ["Bo Ode"], "2010", "A Quiet Harbour"),
    ];
    expect(sortReferences(list).map((s) => s.id)).toEqual(["a", "lee1", "lee2", "m", "ode", "z"]);
  });

  it("reads a research entry's author and date, and formats it in each style", () => {
    const s = sourceOf({ id: "r1", title: "Tides of the North", revaro: "Ada Lee", publicationDate: "2019-04-02", citation: "" })!;
    expect([s.authors, s.year]).toEqual([["Ada Lee"], "2019"]);
    expect(formatReference(s, "apa")).toBe("Lee, A. (2019). Tides of the North.");
    expect(formatReference(s, "mla")).toBe("Lee, Ada. Tides of the North. 2019.");
    expect(formatReference(s, "chicago")).toBe("Lee, Ada. 2019. Tides of the North.");
    expect(formatReference(sourceOf({ id: "r2", title: "X", citation: "As I wrote it." })!, "apa")).toBe("As I wrote it.");
  });

  it("lets only web and mail addresses and the book's own places be links", () => {
    const cases: [string, string | null][] = [
      ["https://example.org/a?b=1&c=2", "https://example.org/a?b=1&c=2"],
      ["HTTP://EXAMPLE.ORG", "HTTP://EXAMPLE.ORG"],
      ["mailto:ada@example.org", "mailto:ada@example.org"],
      ["#ref-fig-1", "#ref-fig-1"],
      ["#idx-3", "#idx-3"],
      ["javascript:alert(1)", null],
      [" JavaScript:alert(1)", null],
      ["data:text/html,<script>x</script>", null],
      ["vbscript:msgbox", null],
      ["file:///etc/passwd", null],
      ["#elsewhere", null],
      ['https://a.org/"onmouseover="x', null],
      ["", null],
    ];
    for (const [href, want] of cases) expect(linkTarget(href), href).toBe(want);
    const typed: [string, string | null][] = [
      ["example.org/page", "https://example.org/page"],
      ["ada@example.org", "mailto:ada@example.org"],
      ["javascript:alert(1)", null],
      ["just words", null],
    ];
    for (const [t, want] of typed) expect(typedLinkTarget(t), t).toBe(want);
  });
});

describe("footnotes in Word", () => {
  it("number from 1 in every chapter, as the other formats do", async () => {
    const { default: JSZip } = await import("jszip");
    const { buildDocx } = await import("../src/features/export/docx");
    const scenes = new Map<string, unknown>([
      ["s1", { type: "doc", content: [para(text("One"), footnote("first"))] }],
      ["s2", { type: "doc", content: [para(text("Two"), footnote("second"))] }],
    ]);
    const m = manifest();
    m.structure = [
      { id: "c1", title: "Tides", scenes: [{ id: "s1", title: "" }] },
      { id: "c2", title: "Ships", scenes: [{ id: "s2", title: "" }] },
    ];
    const model = buildExportModel({ manifest: m, scenes, matter: readBookMatter(null), purpose: "publish", pictures: new Map(), year: 2026 });
    expect(model.chapters.map((c) => c.blocks.find((b) => b.kind === "notes"))).toEqual([
      { kind: "notes", notes: [{ number: 1, runs: [{ text: "first" }] }] },
      { kind: "notes", notes: [{ number: 1, runs: [{ text: "second" }] }] },
    ]);
    const xml = await (await JSZip.loadAsync(await buildDocx(model))).file("word/document.xml")!.async("string");
    const chapters = xml.split("<w:sectPr").slice(1).filter((sect) => sect.includes("numRestart"));
    expect(chapters.length).toBe(2);
    expect(chapters.every((sect) => sect.includes('<w:numRestart w:val="eachSect"/>'))).toBe(true);
  });
});

// ---- the page ----------------------------------------------------------------------

const manifest = (document: Record<string, unknown> = { numbering: "decimal", citationStyle: "apa" }): BookManifest => ({
  id: "b",
  title: "Harbours",
  bookType: "nonfiction",
  document,
  structure: [
    { id: "c1", title: "Tides", scenes: [{ id: "s1", title: "" }] },
    { id: "c2", title: "Ships", scenes: [{ id: "s2", title: "" }, { id: "s3", title: "" }] },
  ],
});

const storedScenes = () => [
  { sceneId: "s1", scene: { doc: { type: "doc", content: [heading(2, "c1-s", "Before"), picture("Lamp", "fig-c1"), para(text("a"), footnote("c1 note"))] } } },
  { sceneId: "s2", scene: { doc: { type: "doc", content: [para(text("old"))] } } },
  { sceneId: "s3", scene: { doc: { type: "doc", content: [para(text("old"))] } } },
];
const entries = [
  { id: "r1", title: "Tides of the North", revaro: "Ada Lee", publicationDate: "2019" },
  { id: "r2", title: "The Art of Knots", revaro: "Bo Ode", publicationDate: "2010" },
];

let editor: Editor;
let book: ReferenceBook;
let current: BookManifest;
let host: HTMLDivElement;

function chapterDoc(): DocNode {
  return {
    type: "doc",
    content: [
      { type: "chapterTitle", content: [text("Ships")] },
      { ...heading(3, "early", "Early"), attrs: { level: 3, sectionId: "early", sceneId: "s2" } },
      heading(2, "s-first", "First"),
      para(text("See "), crossRef("t1"), text(", "), crossRef("fig-c1", "full"), text(", "), crossRef("f2", "number"), text(" and "), crossRef("gone"), text("."), footnote("first")),
      table("Tides by month", "t1"),
      picture("A second lamp", "f2"),
      picture("Without an id yet", ""),
      { type: "sceneBreak", attrs: { sceneId: "s3", auto: true } },
      para(text("Later"), footnote("second")),
    ],
  } as DocNode;
}

function open(doc: DocNode = chapterDoc(), views = false) {
  current = manifest();
  book = new ReferenceBook("Harbours", () => current, () => ({ kind: "chapter", chapterId: "c2", sceneIds: ["s2", "s3"] }));
  book.take(storedScenes(), entries);
  host = document.createElement("div");
  document.body.appendChild(host);
  // The writing page's own views of pictures and figures, as the manuscript editor has them.
  const pageViews = views ? [PageViews.configure({ pictureUrl: () => null }), FigureViews.configure({ folderName: "Harbours" })] : [];
  editor = new Editor({ element: host, extensions: [...schemaExtensions("nonfiction"), References.configure({ book }), ...pageViews], content: doc });
}

const all = (sel: string) => [...host.querySelectorAll(sel)].map((e) => e.textContent);
const attrsOf = (type: string) => {
  const out: Record<string, unknown>[] = [];
  editor.state.doc.descendants((n) => {
    if (n.type.name === type) out.push(n.attrs);
  });
  return out;
};

describe("references on the page", () => {
  beforeEach(() => open());
  afterEach(() => {
    closeReferenceDialog();
    editor.destroy();
    host.remove();
  });

  it("shows the chapter label, section numbers, captions, footnote calls and cross-references", () => {
    expect(all(".vn-chapter-label")).toEqual(["2 "]);
    expect(all(".vn-section-number")).toEqual(["2.0.1 ", "2.1 "]);
    // The stored first chapter holds Figure 1.
    expect(all(".vn-caption")).toEqual(["Table 1. Tides by month", "Figure 2. A second lamp", "Figure 3. Without an id yet"]);
    expect(all(".vn-footnote")).toEqual(["1", "2"]);
    expect(all(".vn-cross-ref")).toEqual(["Table 1", "Figure 1, Lamp", "Figure 2", "[missing reference]"]);
    expect(host.querySelectorAll(".vn-cross-ref.vn-missing").length).toBe(1);
  });

  it("shows a figure's caption once, numbered under it, in the page's own views too", () => {
    editor.destroy();
    host.remove();
    const chart = { type: "chart", attrs: { spec: { kind: "bar", grid: [["", "Sales"], ["Q1", "12"]] }, caption: "Sales by quarter", refId: "ch1" } };
    open({ type: "doc", content: [{ type: "chapterTitle", content: [text("Ships")] }, picture("A second lamp", "f2"), chart, picture("", "")] } as DocNode, true);
    // How often the words are shown: hidden elements left out.
    const times = (words: string) => {
      const shown = host.cloneNode(true) as HTMLElement;
      shown.querySelectorAll("[hidden]").forEach((e) => e.remove());
      return shown.textContent!.split(words).length - 1;
    };
    expect(all(".vn-caption")).toEqual(["Figure 2. A second lamp", "Figure 3. Sales by quarter"]);
    expect(times("A second lamp")).toBe(1);
    expect(times("Sales by quarter")).toBe(1);
    // Without its caption the picture shows none, and a new caption shows once too.
    let at = -1;
    editor.state.doc.descendants((n, pos) => {
      if (n.type.name === "manuscriptImage" && !n.attrs.caption) at = pos;
    });
    editor.view.dispatch(editor.state.tr.setNodeAttribute(at, "caption", "A third lamp"));
    expect(all(".vn-caption")).toEqual(["Figure 2. A second lamp", "Figure 3. Sales by quarter", "Figure 4. A third lamp"]);
    expect(times("A third lamp")).toBe(1);
  });

  it("gives a captioned block without an id a new one, and follows a deleted figure and a new footnote", async () => {
    await until(() => typeof attrsOf("manuscriptImage")[1].refId === "string" && attrsOf("manuscriptImage")[1].refId !== "", "the picture got an id");
    expect(attrsOf("manuscriptImage")[1].refId).toMatch(/^[0-9a-f-]{36}$/);
    let at = -1;
    editor.state.doc.descendants((n, pos) => {
      if (n.type.name === "manuscriptImage" && n.attrs.refId === "f2") at = pos;
    });
    editor.view.dispatch(editor.state.tr.delete(at, at + editor.state.doc.nodeAt(at)!.nodeSize));
    expect(all(".vn-cross-ref")[2]).toBe("[missing reference]");
    expect(all(".vn-caption")).toEqual(["Table 1. Tides by month", "Figure 2. Without an id yet"]);
    // A footnote before the others takes 1; theirs move on.
    editor.commands.setTextSelection(editor.state.doc.resolve(0).posAtIndex(2) + 2);
    insertFootnote(editor);
    expect(all(".vn-footnote")).toEqual(["1", "2", "3"]);
  });

  it("keeps every number in its place while words are typed, and recounts when a heading changes", () => {
    const before = [all(".vn-section-number"), all(".vn-caption"), all(".vn-footnote"), all(".vn-cross-ref")];
    let at = -1;
    editor.state.doc.descendants((n, pos) => {
      if (n.type.name === "crossRef" && at < 0) at = pos;
    });
    [..."Look: "].forEach((ch, i) => editor.view.dispatch(editor.state.tr.insertText(ch, at + i)));
    editor.view.dispatch(editor.state.tr.delete(at, at + 2));
    expect([all(".vn-section-number"), all(".vn-caption"), all(".vn-footnote"), all(".vn-cross-ref")]).toEqual(before);
    expect(host.querySelector(".vn-cross-ref")!.previousSibling?.textContent).toBe("See ok: ");
    // The first heading becomes a paragraph: the second is now the chapter's first section.
    editor.commands.setTextSelection(editor.state.doc.resolve(0).posAtIndex(1) + 2);
    editor.commands.setNode("paragraph");
    expect(all(".vn-section-number")).toEqual(["2.1 "]);
  });

  it("gives a pasted copy of a captioned table a new id, so two captions never share a number or anchor", () => {
    const html = editor.getHTML();
    const tableHtml = html.slice(html.indexOf("<table"), html.indexOf("</table>") + "</table>".length);
    expect(tableHtml).toContain('data-ref-id="t1"');
    editor.commands.setTextSelection(editor.state.doc.content.size - 2);
    editor.view.pasteHTML(tableHtml);
    const ids = attrsOf("table").map((a) => a.refId);
    expect(ids.length).toBe(2);
    expect(ids[0]).toBe("t1");
    expect(ids[1]).not.toBe("t1");
    expect(ids[1]).toMatch(/^[0-9a-f-]{36}$/);
    expect(all(".vn-caption").filter((c) => c!.startsWith("Table"))).toEqual(["Table 1. Tides by month", "Table 2. Tides by month"]);
    // The cross-reference still names the original.
    expect(all(".vn-cross-ref")[0]).toBe("Table 1");
  });

  it("in a long chapter shows a change at once and counts again just after", async () => {
    const many = Array.from({ length: 500 }, (_, i) => para(text(`Paragraph ${i}`), footnote(`n${i}`)));
    editor.commands.setContent({ type: "doc", content: [{ type: "chapterTitle", content: [text("Ships")] }, ...many] } as DocNode);
    await until(() => all(".vn-footnote").length === 500 && all(".vn-footnote")[499] === "500", "the chapter numbered");
    editor.commands.setTextSelection(editor.state.doc.resolve(0).posAtIndex(1) + 2);
    insertFootnote(editor);
    // The new note is on the page before the recount reaches it.
    expect(all(".vn-footnote").length).toBe(501);
    await until(() => all(".vn-footnote")[500] === "501" && all(".vn-footnote")[0] === "1" && all(".vn-footnote")[1] === "2", "the notes counted again");
    expect(all(".vn-footnote").slice(0, 4)).toEqual(["1", "2", "3", "4"]);
  });

  it("follows a change of the book's numbering settings", () => {
    current = manifest({ numbering: "zero", chapterKinds: { c2: "appendix" } });
    book.changed();
    expect(all(".vn-chapter-label")).toEqual(["Appendix A: "]);
    expect(all(".vn-section-number")).toEqual(["A.0.1 ", "A.1 "]);
    current = manifest({ numbering: "off" });
    book.changed();
    expect(all(".vn-chapter-label")).toEqual([]);
    expect(all(".vn-section-number")).toEqual([]);
  });

  it("reads the same numbers as the export of the saved chapter", () => {
    const blocks = (editor.getJSON().content ?? []).filter((b) => b.type !== "chapterTitle") as DocNode[];
    const scenes = new Map<string, unknown>(storedScenes().map((s) => [s.sceneId, s.scene.doc]));
    for (const [id, doc] of splitChapter(blocks, ["s2", "s3"], schemaFor("nonfiction"))) scenes.set(id, doc);
    const model = buildExportModel({ manifest: current, scenes, matter: readBookMatter(null), purpose: "publish", pictures: new Map(), year: 2026, sources: entries.map((e) => sourceOf(e)!) });
    const c2 = model.chapters[1].blocks;
    const headings = c2.filter((b): b is Extract<Block, { kind: "heading" }> => b.kind === "heading").map((b) => b.number + " ");
    expect(headings).toEqual(all(".vn-section-number"));
    const captions = c2.filter((b) => b.kind === "table" || b.kind === "imageMissing" || b.kind === "image").map((b) => `${b.kind === "table" ? "Table" : "Figure"} ${(b as { number: string }).number}. ${(b as { caption: string }).caption}`);
    expect(captions).toEqual(all(".vn-caption"));
    const refs = c2.flatMap((b) => (b.kind === "paragraph" ? b.runs : [])).filter((r) => ["Table 1", "Figure 1, Lamp", "Figure 2", "[missing reference]"].includes(r.text));
    expect(refs.map((r) => r.text)).toEqual(all(".vn-cross-ref"));
    expect(model.chapters[1].title).toBe("2 Ships");
  });

  it("links words only to safe addresses, and never draws a refused one as an address", () => {
    editor.commands.setContent({ type: "doc", content: [para(text("Visit the harbour"))] } as DocNode);
    editor.commands.setTextSelection({ from: 1, to: 6 });
    expect(applyLink(editor, "javascript:alert(1)")).toBe(false);
    expect(editor.isActive("link")).toBe(false);
    expect(applyLink(editor, "example.org")).toBe(true);
    expect(host.querySelector("a")!.getAttribute("href")).toBe("https://example.org");
    // A refused target that came in with a document stays stored but is not an address on the page.
    editor.commands.setContent({ type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "bad", marks: [{ type: "link", attrs: { href: "javascript:alert(1)" } }] }] }] });
    expect(host.querySelector("a")!.hasAttribute("href")).toBe(false);
    expect(editor.getJSON().content![0].content![0].marks![0].attrs!.href).toBe("javascript:alert(1)");
  });

  it("offers the References tools to non-fiction books only", () => {
    const ids = ["footnote", "link", "citation", "crossRef", "indexEntry", "caption"];
    expect(toolsFor("nonfiction").filter((t) => t.tab === "references").map((t) => t.id)).toEqual(ids);
    expect(toolsFor("fiction").some((t) => ids.includes(t.id))).toBe(false);
  });
});

describe("reference dialogs", () => {
  let root: Root;
  let dialogs: HTMLDivElement;
  beforeEach(async () => {
    open({ type: "doc", content: [{ type: "chapterTitle", content: [text("Ships")] }, para(text("Tides rise twice a day."))] } as DocNode);
    dialogs = document.createElement("div");
    document.body.appendChild(dialogs);
    root = createTestRoot(dialogs);
    await act(async () => root.render(<ReferenceDialogs editor={editor} book={book} readOnly={false} />));
  });
  afterEach(async () => {
    await act(async () => root.unmount());
    dialogs.remove();
    closeReferenceDialog();
    editor.destroy();
    host.remove();
  });
  const q = (id: string) => dialogs.querySelector<HTMLElement>(`[data-testid=${id}]`);
  const click = (id: string) => act(async () => q(id)!.click());
  const input = async (id: string, value: string) => {
    const el = q(id) as HTMLInputElement | HTMLTextAreaElement;
    const proto = Object.getPrototypeOf(el);
    await act(async () => {
      Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(el, value);
      el.dispatchEvent(new Event("input", { bubbles: true }));
    });
  };

  it("cites a research source, and the export lists it under References", async () => {
    editor.commands.setTextSelection(editor.state.doc.content.size - 1);
    await act(async () => openReferenceDialog("citation"));
    await until(() => !!q("cite-r1"), "the sources are listed");
    await click("cite-r1");
    expect(q("citation-preview")!.textContent).toBe("(Lee, 2019)");
    await click("citation-insert");
    expect(q("citation-dialog")).toBeNull();
    expect(all(".vn-citation")).toEqual(["(Lee, 2019)"]);
    // Set apart from the word before it; after a space or an opening bracket none is added.
    const last = editor.state.doc.lastChild!;
    expect(last.textBetween(0, last.content.size, "", "@")).toMatch(/[^\s] @$/);
    expect([["slowly", true], ["slowly.", true], ["slowly ", false], ["see (", false], ["", false]].map(([t]) => citationNeedsSpace(t as string))).toEqual([true, true, false, false, false]);
    const scenes = new Map<string, unknown>([["s2", editor.getJSON()]]);
    const model = buildExportModel({
      manifest: current,
      scenes,
      matter: readBookMatter(JSON.stringify({ enabled: { references: true } })),
      purpose: "publish",
      pictures: new Map(),
      year: 2026,
      sources: entries.map((e) => sourceOf(e)!),
    });
    const refs = model.back.find((p) => p.id === "references")!;
    expect(refs.title).toBe("References");
    expect(refs.blocks.map((b) => (b.kind === "paragraph" ? b.runs.map((r) => r.text).join("") : ""))).toEqual(["Lee, A. (2019). Tides of the North."]);
  });

  it("sets a citation already written against the word before it apart in the exports", () => {
    const doc = { type: "doc", content: [para(text("It rose slowly"), { type: "citation", attrs: { sources: ["r1"] } }, text(". Then "), { type: "citation", attrs: { sources: ["r1"] } })] };
    const model = buildExportModel({ manifest: current, scenes: new Map([["s2", doc]]), matter: readBookMatter(null), purpose: "publish", pictures: new Map(), year: 2026, sources: entries.map((e) => sourceOf(e)!) });
    const words = model.chapters.flatMap((c) => c.blocks).flatMap((b) => (b.kind === "paragraph" ? [b.runs.map((r) => r.text).join("")] : []));
    expect(words).toContain("It rose slowly (Lee, 2019). Then (Lee, 2019)");
  });

  it("names a table from its caption line, and the caption tool finds the table around the cursor", async () => {
    await act(async () => void editor.commands.setContent({ type: "doc", content: [{ type: "chapterTitle", content: [text("Ships")] }, table("Tides", ""), para(text("After."))] } as DocNode));
    expect(all(".vn-caption")).toEqual(["Table 1. Tides"]);
    await act(async () => host.querySelector(".vn-caption")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect((q("caption-text") as HTMLInputElement).value).toBe("Tides");
    await input("caption-text", "Tides by month");
    await click("caption-save");
    expect(all(".vn-caption")).toEqual(["Table 1. Tides by month"]);
    expect(attrsOf("table")[0].refId).toMatch(/^[0-9a-f-]{36}$/);
    const tool = toolsFor("nonfiction").find((t) => t.id === "caption")!;
    const ctx = { editor, kind: "nonfiction" as const, readOnly: false, openHistory: () => undefined, openPicker: () => undefined };
    editor.commands.setTextSelection(editor.state.doc.content.size - 2);
    expect(tool.can!(ctx)).toBe(false);
    let inCell = -1;
    editor.state.doc.descendants((n, pos) => {
      if (n.isText && n.text === "1.5") inCell = pos;
    });
    editor.commands.setTextSelection(inCell + 1);
    expect(tool.can!(ctx)).toBe(true);
    await act(async () => tool.run(ctx));
    expect((q("caption-text") as HTMLInputElement).value).toBe("Tides by month");
  });

  it("a footnote put in from the toolbar takes the focus, and Escape on it still empty takes it away", async () => {
    const ctx = { editor, kind: "nonfiction" as const, readOnly: false, openHistory: () => undefined, openPicker: () => undefined };
    const footnoteTool = toolsFor("nonfiction").find((t) => t.id === "footnote")!;
    const frames = () => act(() => new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
    const escape = () => act(async () => void document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    // The toolbar's tab was pressed last: the focus is outside the text.
    const tab = document.createElement("button");
    document.body.appendChild(tab);
    tab.focus();
    editor.commands.setTextSelection(30);
    await act(async () => footnoteTool.run(ctx));
    await frames();
    expect(document.activeElement).toBe(q("footnote-text"));
    await escape();
    expect(q("footnote-dialog")).toBeNull();
    expect(attrsOf("footnote")).toEqual([]);
    // With words it stays; an empty note that was already there stays too.
    await act(async () => footnoteTool.run(ctx));
    await frames();
    await input("footnote-text", "Mostly twice.");
    await click("footnote-save");
    let at = -1;
    editor.state.doc.descendants((n, pos) => void (n.type.name === "footnote" && (at = pos)));
    editor.view.dispatch(editor.state.tr.setNodeMarkup(at, undefined, { text: "" }));
    await act(async () => openReferenceDialog("footnote", at));
    await escape();
    expect(q("footnote-dialog")).toBeNull();
    expect(attrsOf("footnote")).toEqual([{ text: "" }]);
    tab.remove();
  });

  it("writes a footnote, points a cross-reference, and marks an index entry", async () => {
    editor.commands.setTextSelection(30);
    await act(async () => void insertFootnote(editor));
    await input("footnote-text", "Mostly twice.");
    await click("footnote-save");
    expect(attrsOf("footnote")).toEqual([{ text: "Mostly twice." }]);
    expect(all(".vn-footnote")).toEqual(["1"]);

    await act(async () => openReferenceDialog("crossRef"));
    const select = q("crossref-target") as HTMLSelectElement;
    expect([...select.querySelectorAll("option")].map((o) => o.textContent)).toEqual(["Chapter 1, Tides", "Chapter 2, Ships", "Section 1.1, Before", "Figure 1, Lamp"]);
    await act(async () => {
      select.value = "fig-c1";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await click("crossref-insert");
    expect(all(".vn-cross-ref")).toEqual(["Figure 1"]);

    editor.commands.setTextSelection({ from: 8, to: 13 });
    await act(async () => openReferenceDialog("indexEntry"));
    expect((q("index-term") as HTMLInputElement).value).toBe("Tides");
    await input("index-sub", "spring");
    await click("index-save");
    const marks = editor.getJSON().content![1].content![0].marks;
    expect(marks).toEqual([{ type: "indexEntry", attrs: { term: "Tides", sub: "spring" } }]);
  });
});
