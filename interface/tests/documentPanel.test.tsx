// The Document panel of non-fiction books: the Checks tab's figures and lists, glossary terms
// underlined in the editor, and the Details and Glossary tabs writing the book's `document`
// record (with their undo) through the real back end.
import { afterEach, describe, expect, it, test } from "vitest";
import { act } from "react";
import type { Root } from "react-dom/client";
import { Editor } from "@tiptap/core";
import type { BookManifest, DocNode } from "../src/bridge/commands";
import { acronymsIn, checkEquations, readingGrade, readingMinutes, runChecks } from "../src/features/documentPanel/checks";
import { typeset } from "../src/document/equations/typeset";
import { GlossaryUnderline, matchers, termSpans } from "../src/features/editor/glossaryUnderline";
import { schemaExtensions, schemaFor } from "../src/document/schema";
import { CAPTIONED_TYPES, NODE_KINDS } from "../src/shared/nodeKinds";
import { formulaPos } from "../src/features/workspace/reveal";
import { DocumentPanel } from "../src/features/documentPanel/DocumentPanel";
import { DetailsTab } from "../src/features/documentPanel/DetailsTab";
import type { Properties } from "../src/features/documentPanel/documentRecord";
import { figureRows } from "../src/features/documentPanel/FiguresTab";
import { bookFor, useBook } from "../src/stores/book";
import { useNotices } from "../src/stores/notices";
import { createTestRoot } from "./roots";
import { until } from "./wait";
import { INVOKE_BIN as BIN, join, startRealBackEnd, type RealBackEnd } from "./realBackend";
import { storeBook, textPara } from "./wordCompareFixtures";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("acronyms", () => {
  it.each([
    ["an acronym before a parenthesised expansion is explained", "The WHO (World Health Organization) met.", [], ["WHO"]],
    ["an acronym in parentheses after words is explained", "The World Health Organization (WHO) met.", [], ["WHO"]],
    ["a bare acronym is not", "Ask the NATO office.", ["NATO"], []],
    ["a plural s is ignored", "Several SDKs were used.", ["SDK"], []],
    ["Roman numerals are not acronyms", "Henry VIII and Louis XIV ruled.", [], []],
    ["one capital is not enough", "Plan B and X1 were tried.", [], []],
    ["a line all in capitals is a heading, not prose", "NOTES ON THE NHS", [], []],
    ["digits and & count", "The R&D team and the B2B arm.", ["B2B", "R&D"], []],
  ])("%s", (_, text, found, explained) => {
    const r = acronymsIn(text);
    expect(r.found.sort()).toEqual(found);
    expect(r.explained).toEqual(explained);
  });
});

describe("reading figures", () => {
  it.each([
    [0, 0],
    [50, 1],
    [230, 1],
    [345, 2],
    [2300, 10],
  ])("%i words read in %i minutes", (words, minutes) => expect(readingMinutes(words)).toBe(minutes));

  it("gives a grade from 100 words on, never below 0", () => {
    expect(readingGrade(99, 5, 150)).toBeNull();
    expect(readingGrade(100, 5, 150)).toBe(9.9);
    expect(readingGrade(100, 50, 100)).toBe(0);
  });
});

const manifestOf = (chapters: { id: string; title: string; scenes: string[] }[], document: unknown = {}): BookManifest =>
  ({ id: "book-1", title: "B", bookType: "nonfiction", document, structure: chapters.map((c) => ({ id: c.id, title: c.title, scenes: c.scenes.map((id) => ({ id, title: "" })) })) }) as unknown as BookManifest;

describe("checks over a book", () => {
  it("lists broken references, missing captions, guidance and unexplained acronyms", () => {
    const manifest = manifestOf([{ id: "c1", title: "Intro", scenes: ["s1"] }], { glossary: [{ term: "APIs", definition: "Interfaces" }] });
    const doc: DocNode = {
      type: "doc",
      content: [
        { type: "paragraph", attrs: { guidance: "Say why." }, content: [{ type: "text", text: "Say why." }] },
        textPara("The GDPR and the API rules apply, as does the HIPAA (Health Insurance Portability and Accountability Act)."),
        { type: "paragraph", content: [{ type: "text", text: "See " }, { type: "crossRef", attrs: { target: "gone", show: "number" } }, { type: "citation", attrs: { sources: [] } }] },
        { type: "manuscriptImage", attrs: { path: "p.png", caption: "" } },
        { type: "table", attrs: { caption: "Rates", refId: "t1" }, content: [{ type: "tableRow", content: [{ type: "tableCell", content: [textPara("CSV")] }] }] },
        { type: "paragraph", content: [{ type: "text", text: "Old words", marks: [{ type: "suggestionDelete" }] }, { type: "text", text: "NEW", marks: [{ type: "code" }] }] },
      ],
    };
    const r = runChecks(manifest, new Map([["s1", doc]]), { sources: new Set(), glossary: ["APIs"] });
    expect(r.acronyms).toEqual(["GDPR"]);
    expect(r.broken.map((p) => p.label)).toEqual(["Intro: a cross-reference whose target is gone", "Intro: a citation without sources"]);
    expect(r.uncaptioned.map((p) => p.label)).toEqual(["Intro: Picture"]);
    expect(r.guidance.map((p) => [p.label, p.sceneId])).toEqual([["Intro: Say why.", "s1"]]);
    // Deleted text, code and guidance are no words.
    expect(r.words).toBe(17 + 1 + 1);
    expect([r.minutes, r.grade]).toEqual([1, null]);
    expect(figureRows(manifest, new Map([["s1", doc]]))).toEqual([{ kind: "Table", number: 1, caption: "Rates", sceneId: "s1" }]);
  });
});

describe("captioned kinds of node", () => {
  it("are the schema's, each read by the figure list as the editor's numbering reads it", () => {
    for (const kind of ["nonfiction", "fiction"] as const) {
      const nodes = schemaFor(kind).nodes;
      for (const [type, k] of Object.entries(NODE_KINDS)) {
        const spec = nodes[type]?.spec.attrs;
        if (!spec) continue;
        expect([type, "caption" in spec, "refId" in spec]).toEqual([type, true, k.refId]);
      }
    }
    // Every node type of either schema with a caption is in the table.
    const withCaption = (["nonfiction", "fiction"] as const).flatMap((kind) => Object.entries(schemaFor(kind).nodes).filter(([, t]) => t.spec.attrs && "caption" in t.spec.attrs).map(([n]) => n));
    expect([...new Set(withCaption)].filter((n) => !CAPTIONED_TYPES.has(n))).toEqual([]);
    const manifest = manifestOf([{ id: "c1", title: "Intro", scenes: ["s1"] }]);
    const doc = {
      type: "doc",
      content: [
        { type: "shape", attrs: { caption: "A buoy" } },
        { type: "chart", attrs: { caption: "Heights", refId: "f2" } },
        { type: "flowchart", attrs: { caption: "" } },
      ],
    };
    expect(figureRows(manifest, new Map([["s1", doc]])).map((r) => [r.number, r.caption])).toEqual([
      [1, "A buoy"],
      [2, "Heights"],
    ]);
    expect(runChecks(manifest, new Map([["s1", doc]]), { sources: new Set(), glossary: [] }).uncaptioned.map((p) => p.label)).toEqual(["Intro: Flowchart"]);
  });
});

describe("equations in the checks", () => {
  it("lists each equation the typesetter cannot set, where it stands and why", async () => {
    const manifest = manifestOf([
      { id: "c1", title: "Intro", scenes: ["s1"] },
      { id: "c2", title: "Slopes", scenes: ["s2"] },
    ]);
    const eq = (tex: string, inline = false): DocNode => ({ type: inline ? "inlineEquation" : "equation", attrs: { tex } });
    const scenes = new Map<string, unknown>([
      ["s1", { type: "doc", content: [eq("x^2 + y^2"), { type: "paragraph", content: [{ type: "text", text: "So " }, eq("a_1", true)] }] }],
      ["s2", { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "It is " }, eq("\\frac{\\Delta h}", true)] }, eq("   ")] }],
    ]);
    const r = runChecks(manifest, scenes, { sources: null, glossary: [] });
    expect(r.formulas.map((f) => [f.tex, f.display, f.place.sceneId])).toEqual([["x^2 + y^2", true, "s1"], ["a_1", false, "s1"], ["\\frac{\\Delta h}", false, "s2"], ["   ", true, "s2"]]);
    const broken = await checkEquations(r.formulas, typeset);
    expect(broken).toEqual([
      { sceneId: "s2", chapterId: "c2", formula: 0, label: "Slopes: an inline equation (\\frac{\\Delta h}): Missing argument for \\frac" },
      { sceneId: "s2", chapterId: "c2", formula: 1, label: "Slopes: an equation (empty): An empty equation" },
    ]);
    // "Go to it" finds each by its place among its scene's formulas, in a chapter holding both scenes.
    const chapter = schemaFor("nonfiction").nodeFromJSON({
      type: "doc",
      content: ["s1", "s2"].flatMap((id) => [{ type: "paragraph", attrs: { sceneId: id } }, ...(scenes.get(id) as { content: DocNode[] }).content]),
    });
    const texAt = (p: number | null) => (p === null ? null : chapter.nodeAt(p)?.attrs.tex);
    expect(broken.map((b) => texAt(formulaPos(chapter, b.sceneId, b.formula!)))).toEqual(["\\frac{\\Delta h}", "   "]);
    expect(texAt(formulaPos(chapter, "s1", 1))).toBe("a_1");
    expect(formulaPos(chapter, "s1", 2)).toBeNull();
  });
});

describe("glossary terms in the text", () => {
  const terms = (list: string[]) => matchers(list.map((term) => ({ term, expansion: "", definition: "" })));
  it.each([
    ["an acronym takes a plural s, matched as written", ["API"], "The API and two APIs, not apis.", ["API", "APIs"]],
    ["a word takes s or es, ignoring case", ["process", "box"], "Processes and a process; boxes and Box.", ["Processes", "process", "boxes", "Box"]],
    ["whole words only", ["cat"], "A cat, a catalogue, bobcat.", ["cat"]],
    ["the longer term claims its words first", ["data", "big data"], "Big data beats data.", ["Big data", "data"]],
    ["overlapping terms: the longer one wins", ["data set", "set theory"], "A data set theory.", ["set theory"]],
  ])("%s", (_, list, text, found) => {
    expect(termSpans(text, terms(list)).map(([a, b]) => text.slice(a, b))).toEqual(found);
  });

  it("underlines terms in paragraphs, not in headings or code, and follows typing", () => {
    const host = document.createElement("div");
    const editor = new Editor({
      element: host,
      extensions: [...schemaExtensions("nonfiction"), GlossaryUnderline.configure({ terms: () => [{ term: "GDPR", expansion: "General Data Protection Regulation", definition: "EU privacy law" }] })],
      content: {
        type: "doc",
        content: [
          { type: "heading", attrs: { level: 2 }, content: [{ type: "text", text: "GDPR basics" }] },
          textPara("The GDPR applies."),
          { type: "codeBlock", content: [{ type: "text", text: "GDPR = 1" }] },
          textPara("Nothing here."),
        ],
      },
    });
    const underlined = () => Array.from(host.querySelectorAll(".vn-glossary-term")).map((e) => [e.closest("p,h2,pre")?.tagName, e.textContent, e.getAttribute("title")]);
    expect(underlined()).toEqual([["P", "GDPR", "GDPR (General Data Protection Regulation): EU privacy law"]]);
    const end = editor.state.doc.content.size - 1;
    editor.commands.insertContentAt(end, " Two GDPRs.");
    expect(underlined().map((u) => u[1])).toEqual(["GDPR", "GDPRs"]);
    editor.destroy();
  });
});

// ---- the panel writing the document record --------------------------------------------------

let backend: RealBackEnd | null = null;
let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  backend?.dispose();
  backend = null;
});

const click = (el: Element | null) => act(() => (el as HTMLElement).click());
function type(el: Element, value: string) {
  const input = el as HTMLInputElement;
  act(() => {
    const set = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), "value")!.set!;
    set.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  act(() => input.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
}
const lastUndo = () => [...useNotices.getState().notices].reverse().find((n) => n.action?.label === "Undo");

test.skipIf(!BIN)("details and glossary are stored in the document record, and a deleted row or term comes back with undo", async () => {
  backend = await startRealBackEnd("vernaco-docpanel-");
  const { folderName } = storeBook(backend, "Guide", [{ title: "Intro", blocks: [textPara("Words.")] }]);
  const book = bookFor(folderName);
  await book.open();
  const stored = () => backend!.readJson(join(backend!.library, folderName, "manifest.json")).document ?? {};
  const host = document.createElement("div");
  document.body.appendChild(host);
  root = createTestRoot(host);
  function Host() {
    const manifest = useBook(folderName).manifest ?? book.manifest;
    return <DocumentPanel folderName={folderName} manifest={manifest} readOnly={false} editor={() => null} afterWrite={async () => undefined} onOpenScene={() => undefined} onClose={() => undefined} />;
  }
  act(() => root!.render(<Host />));
  click(host.querySelector("[data-testid=document-tab-details]"));
  type(host.querySelector("[data-testid=doc-version]")!, "2.1");
  click(host.querySelector("[data-testid=doc-add-version]"));
  await until(() => host.querySelectorAll("[data-testid=doc-history-row]").length === 1, "a history row");
  // The new row's first field takes the focus, so typing goes on there.
  await until(() => document.activeElement === host.querySelector("[data-testid=doc-history-row] input[aria-label=Version]"), "the new row's first field focused");
  type(host.querySelector("[data-testid=doc-history-row] input[aria-label=Changes]")!, "First draft");
  await until(() => stored().properties?.history?.[0]?.changes === "First draft", "the row stored");
  expect(stored().properties.version).toBe("2.1");
  click(host.querySelector("[data-testid=doc-history-row] button"));
  await until(() => stored().properties.history.length === 0, "the row deleted");
  expect(lastUndo()?.title).toBe("Row deleted");
  act(() => lastUndo()!.action!.run());
  await until(() => stored().properties.history[0]?.changes === "First draft", "the row back");

  click(host.querySelector("[data-testid=document-tab-glossary]"));
  click(host.querySelector("[data-testid=glossary-add]"));
  await until(() => host.querySelector("[data-testid=glossary-entry]"), "a new term");
  type(host.querySelector("[data-testid=glossary-entry] input[aria-label='Term or acronym']")!, "SLA");
  await until(() => stored().glossary?.[0]?.term === "SLA", "the term stored");
  click(Array.from(host.querySelectorAll("[data-testid=glossary-entry] button")).find((b) => b.textContent === "Delete")!);
  await until(() => stored().glossary.length === 0, "the term deleted");
  expect(lastUndo()?.title).toBe("Term deleted");
  act(() => lastUndo()!.action!.run());
  await until(() => stored().glossary[0]?.term === "SLA", "the term back");
});

describe("deleted history rows", () => {
  const names = ["A", "B", "C", "D"];
  it.each([
    ["the older deletion undone first", ["B", "C"], [0, 1]],
    ["the newer deletion undone first", ["B", "C"], [1, 0]],
    ["deleted from the end back, the older undone first", ["C", "B"], [0, 1]],
    ["the first and last rows", ["A", "D"], [0, 1]],
    ["three rows, undone out of order", ["D", "A", "C"], [1, 2, 0]],
  ])("each undo puts its row back where it stood: %s", (_, deleted, undoOrder) => {
    let props: Properties = { version: "", status: "", company: "", date: "", confidentiality: "", notice: "", approvals: [], history: names.map((n) => ({ version: n, date: "", revaro: "", changes: "" })) };
    const host = document.createElement("div");
    document.body.appendChild(host);
    root = createTestRoot(host);
    const draw = () => act(() => root!.render(<DetailsTab folderName={`rows-${deleted.join("")}-${undoOrder.join("")}`} props={props} readOnly={false} current={() => props} onChange={(c) => ((props = { ...props, ...c }), draw())} />));
    draw();
    const shown = () => Array.from(host.querySelectorAll("[data-testid=doc-history-row] input[aria-label=Version]")).map((i) => (i as HTMLInputElement).value);
    const undos = deleted.map((name) => {
      const row = Array.from(host.querySelectorAll("[data-testid=doc-history-row]")).find((r) => (r.querySelector("input") as HTMLInputElement).value === name)!;
      click(row.querySelector("button[aria-label='Delete this row']"));
      return lastUndo()!;
    });
    expect(shown()).toEqual(names.filter((n) => !deleted.includes(n)));
    for (const i of undoOrder) act(() => undos[i].action!.run());
    expect(shown()).toEqual(names);
    expect(props.history.map((r) => r.version)).toEqual(names);
    host.remove();
  });
});

test.skipIf(!BIN)("the Checks tab lists an equation with a TeX mistake, with Go to it, instead of nothing to fix", async () => {
  backend = await startRealBackEnd("vernaco-docchecks-");
  const { folderName, sceneIds } = storeBook(backend, "Guide", [
    { title: "Intro", blocks: [textPara("Plain words.")] },
    { title: "Slopes", blocks: [{ type: "paragraph", content: [{ type: "text", text: "It is " }, { type: "inlineEquation", attrs: { tex: "\\frac{a}" } }] }] },
  ]);
  const book = bookFor(folderName);
  await book.open();
  const host = document.createElement("div");
  document.body.appendChild(host);
  root = createTestRoot(host);
  const opened: string[] = [];
  act(() => root!.render(<DocumentPanel folderName={folderName} manifest={book.manifest!} readOnly={false} editor={() => null} afterWrite={async () => undefined} onOpenScene={(id) => opened.push(id)} onClose={() => undefined} />));
  click(host.querySelector("[data-testid=document-tab-checks]"));
  await until(() => host.querySelector("[data-testid=checks-equations]"), "the broken equation listed");
  const row = host.querySelector("[data-testid=checks-equations] li")!;
  expect(row.textContent).toContain("Slopes: an inline equation (\\frac{a}): Missing argument for \\frac");
  expect(host.querySelector("[data-testid=checks-nothing]")).toBeNull();
  click(Array.from(row.querySelectorAll("button")).find((b) => b.textContent === "Go to it")!);
  expect(opened).toEqual([sceneIds[1]]);
});
