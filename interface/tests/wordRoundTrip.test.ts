// The book's own Word export brought back by the comparison: unedited it shows no differences,
// and after edits written by LibreOffice exactly those edits show, each accepted or rejected on
// its own, and accepting them all gives the edited text with every equation, figure and caption
// in place.
import JSZip from "jszip";
import { describe, expect, it } from "vitest";
import { EditorState } from "@tiptap/pm/state";
import type { BookManifest, DocNode, SceneFile } from "../src/bridge/commands";
import { buildDocx } from "../src/features/export/docx";
import { buildExportModel } from "../src/features/export/model";
import { readBookMatter } from "../src/document/bookMatter";
import { equationArts } from "../src/document/equations/exportArt";
import { readWordFile } from "../src/features/documentPanel/compare/wordFile";
import { bookText } from "../src/features/documentPanel/compare/bookText";
import { comparePlan } from "../src/features/documentPanel/compare/plan";
import { matterOfExport, planInput } from "../src/features/documentPanel/compare/session";
import { formulaForm } from "../src/features/documentPanel/compare/ommlTex";
import { FORMULA_UNREADABLE } from "../src/features/documentPanel/compare/apply";
import { applyPlan, type Outcome } from "../src/features/documentPanel/compare/apply";
import { resolveSuggestions, suggestionsOf } from "../src/document/suggestions";
import { sceneProblem } from "../src/document/chapterDoc";
import { schemaFor } from "../src/document/schema";
import type { Source } from "../src/shared/numbering";
import { greyPng } from "./pageFlowFixtures";
import { CAPTIONED_TYPES } from "../src/shared/nodeKinds";
import { wordDoc } from "./wordCompareFixtures";

const schema = schemaFor("nonfiction");
const t = (text: string, marks?: DocNode["marks"]): DocNode => ({ type: "text", text, ...(marks ? { marks } : {}) });
const para = (...content: DocNode[]): DocNode => ({ type: "paragraph", content });
const p = (text: string, attrs?: Record<string, unknown>): DocNode => ({ type: "paragraph", ...(attrs ? { attrs } : {}), content: [t(text)] });

const SOURCES: Source[] = [{ id: "r1", authors: ["Mara Ode"], year: "2019", title: "Tide tables", edition: "", container: "", volume: "", issue: "", pages: "", publisher: "Sea Press", doi: "", url: "", accessed: "", citationText: "" }];

/** A non-fiction book holding every kind of block the editor makes. */
function book(): { manifest: BookManifest; scenes: Map<string, unknown> } {
  const manifest = {
    id: "rt",
    title: "Harbour Notes",
    revaro: "Rhea Lund",
    bookType: "nonfiction",
    document: { numbering: "decimal", citationStyle: "apa", glossary: [{ term: "Quay", definition: "A landing place", expansion: "" }], openers: { c1: { line: "Spring, 1990", quote: "The sea remembers\nwhat the shore forgets", source: "— Old saying" } } },
    structure: [
      { id: "c1", title: "Tides", scenes: [{ id: "s1", title: "" }] },
      { id: "c2", title: "Ships", scenes: [{ id: "s2", title: "" }] },
    ],
  } as unknown as BookManifest;
  const s1: DocNode = {
    type: "doc",
    content: [
      p("The tide rose over the quay before dawn."),
      { type: "heading", attrs: { level: 2, sectionId: "sec-a" }, content: [t("Rising water")] },
      para(t("The height grows as "), { type: "inlineEquation", attrs: { tex: "h = a^2" } }, t(" at the turn, see "), { type: "crossRef", attrs: { target: "fig-1", show: "full" } }, t(".")),
      { type: "equation", attrs: { tex: "\\frac{1}{2} \\sum_{i=1}^{n} x_i" } },
      { type: "manuscriptImage", attrs: { path: "manuscript/lamp.png", caption: "The harbour lamp", refId: "fig-1" } },
      para(t("Tides rise twice a day"), { type: "footnote", attrs: { text: "Mostly so." } }, t(" as "), { type: "citation", attrs: { sources: JSON.stringify(["r1"]) } }, t(" showed.")),
      para(t("The "), t("lighthouse", [{ type: "indexEntry", attrs: { term: "Lighthouse" } }]), t(" stands on the point.")),
      { type: "callout", attrs: { type: "warning" }, content: [{ type: "calloutTitle", content: [t("Mind the rocks")] }, p("Rocks lie under the water at low tide.")] },
      {
        type: "table",
        attrs: { caption: "High water", refId: "tab-1" },
        content: [
          { type: "tableRow", content: [{ type: "tableHeader", content: [p("Port")] }, { type: "tableHeader", content: [p("Height")] }] },
          { type: "tableRow", content: [{ type: "tableCell", content: [p("Ayr")] }, { type: "tableCell", content: [p("3.25")] }] },
        ],
      },
      p("Boats waited in the harbour for the water."),
    ],
  };
  const s2: DocNode = {
    type: "doc",
    content: [
      p("Ships came in on the evening tide."),
      { type: "passage", attrs: { kind: "texts" }, content: [p("Are you coming tonight", { sender: "Ruth" }), p("On my way", { textAlign: "right" })] },
      { type: "passage", attrs: { kind: "letter" }, content: [p("Dear Ruth,"), p("The tide came in early."), p("Yours, Tom", { textAlign: "right" })] },
      { type: "verse", attrs: { kind: "song", title: "Harbour Song", revaro: "— Tom" }, content: [p("Come in slow", { section: "Chorus" }), p("Leaning on the rail", { inset: 3 })] },
      // A captioned shape numbers as a figure too, so the chart after it is the third.
      { type: "shape", attrs: { spec: { kind: "ellipse", text: "Buoy" }, caption: "A buoy" } },
      { type: "chart", attrs: { spec: { kind: "bar", grid: [["", "Height"], ["Ayr", "3"], ["Oban", "4"]] }, caption: "Tide heights", refId: "fig-2" } },
      para(t("The heights are in "), { type: "crossRef", attrs: { target: "fig-2", show: "number" } }, t(".")),
      { type: "flowchart", attrs: { spec: { boxes: [{ id: "a", text: "Ebb" }, { id: "b", text: "Flow", y: 150 }], arrows: [{ from: "a", to: "b" }] }, caption: "Ebb and flow", refId: "fig-3" } },
      para(t("The old pilots knew every eddy by name, and "), { type: "inlineEquation", attrs: { tex: "x_1 + y" } }, t(" was their sum.")),
      p("Gulls circled above the sleeping town."),
    ],
  };
  return { manifest, scenes: new Map<string, unknown>([["s1", s1], ["s2", s2]]) };
}

// Every page the export adds around the book: none of it is the book's text.
const MATTER = JSON.stringify({
  enabled: { titlePage: true, copyright: true, dedication: true, contents: true, listOfFigures: true, listOfTables: true, glossary: true, references: true, index: true, aboutRevaro: true },
  dedicationText: "For the keepers",
  aboutText: "Rhea Lund lives by the sea.",
  advanced: { contentsPageNumbers: true },
});

async function exportOf(manifest: BookManifest, scenes: Map<string, unknown>): Promise<Uint8Array> {
  const equations = await equationArts(scenes.values());
  const data = greyPng(40, 20);
  const pictures = new Map([["manuscript/lamp.png", { data, ext: "png", mime: "image/png", width: 40, height: 20 }]]);
  const matter = readBookMatter(MATTER);
  return buildDocx(buildExportModel({ manifest, scenes, matter, purpose: "publish", pictures, equations, sources: SOURCES, year: 2026 }));
}

async function compare(manifest: BookManifest, scenes: Map<string, unknown>, bytes: Uint8Array): Promise<Outcome> {
  const word = await readWordFile(bytes);
  const text = bookText(manifest, scenes, SOURCES);
  const plan = comparePlan(await planInput(text, word, matterOfExport(manifest, scenes, MATTER, SOURCES)));
  const files = new Map([...scenes].map(([id, doc]) => [id, { schemaVersion: 1, id, wordCount: 0, updatedAt: "", doc } as SceneFile]));
  return applyPlan({ schema, scenes: files, text, ctx: text.ctx, plan, word, fileName: "Harbour review.docx", threads: [], now: new Date() });
}

/** A scene once every suggestion is accepted: its text blocks, how many of each atom it holds, and its formulas' forms. */
function accepted(doc: unknown): { texts: string[]; atoms: Record<string, number>; formulas: string[] } {
  const state = EditorState.create({ doc: schema.nodeFromJSON(doc as DocNode) });
  const texts: string[] = [];
  const atoms: Record<string, number> = {};
  const formulas: string[] = [];
  state.apply(resolveSuggestions(state, null, true)).doc.descendants((n) => {
    if (n.isTextblock) texts.push(n.textContent);
    if (n.type.name === "inlineEquation" || n.type.name === "equation") formulas.push(formulaForm(String(n.attrs.tex)));
    if (["inlineEquation", "equation", "manuscriptImage", "table", "footnote", "citation", "crossRef", "shape", "chart", "flowchart"].includes(n.type.name)) atoms[n.type.name] = (atoms[n.type.name] ?? 0) + 1;
    if (CAPTIONED_TYPES.has(n.type.name)) atoms[`caption:${n.attrs.caption}`] = 1;
    if (n.type.name === "crossRef") atoms[`crossRef:${n.attrs.target}`] = 1;
  });
  return { texts, atoms, formulas };
}

const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const nodeFs = (await import(/* @vite-ignore */ "node:fs" as string)) as {
  existsSync(p: string): boolean;
  mkdtempSync(p: string): string;
  writeFileSync(p: string, d: Uint8Array): void;
  readFileSync(p: string): Uint8Array;
  rmSync(p: string, o: { recursive: boolean; force: boolean }): void;
};
const SOFFICE = (env.PATH ?? "").split(":").some((d) => d && nodeFs.existsSync(`${d}/soffice`));

/** The file as LibreOffice writes it back after opening it (its own Word writer, its own profile). */
async function throughLibreOffice(name: string, bytes: Uint8Array): Promise<Uint8Array> {
  const { execFileSync } = (await import(/* @vite-ignore */ "node:child_process" as string)) as {
    execFileSync(f: string, a: string[], o: { env: Record<string, string | undefined>; timeout: number }): Uint8Array;
  };
  const dir = nodeFs.mkdtempSync(`${env.TMPDIR || "/tmp"}/vernaco-roundtrip-`);
  try {
    nodeFs.writeFileSync(`${dir}/${name}.docx`, bytes);
    execFileSync("soffice", [`-env:UserInstallation=file://${dir}/profile`, "--headless", "--norestore", "--convert-to", "docx:MS Word 2007 XML", "--outdir", `${dir}/out`, `${dir}/${name}.docx`], {
      env: { ...env, HOME: dir },
      timeout: 300_000,
    });
    return new Uint8Array(nodeFs.readFileSync(`${dir}/out/${name}.docx`));
  } finally {
    nodeFs.rmSync(dir, { recursive: true, force: true });
  }
}

/** The file as pandoc writes it back after reading it: its own styles, no fields, no captions of Word's. */
async function throughPandoc(bytes: Uint8Array): Promise<Uint8Array> {
  const { execFileSync } = (await import(/* @vite-ignore */ "node:child_process" as string)) as {
    execFileSync(f: string, a: string[], o: { timeout: number }): Uint8Array;
  };
  const dir = nodeFs.mkdtempSync(`${env.TMPDIR || "/tmp"}/vernaco-pandoc-`);
  try {
    nodeFs.writeFileSync(`${dir}/in.docx`, bytes);
    execFileSync("pandoc", ["-f", "docx", "-t", "docx", "-o", `${dir}/out.docx`, `${dir}/in.docx`], { timeout: 120_000 });
    return new Uint8Array(nodeFs.readFileSync(`${dir}/out.docx`));
  } finally {
    nodeFs.rmSync(dir, { recursive: true, force: true });
  }
}

/** The main document's paragraph holding `text`, whole. */
const paragraphWith = (xml: string, text: string) => {
  const at = xml.indexOf(text);
  const start = Math.max(xml.lastIndexOf("<w:p>", at), xml.lastIndexOf("<w:p ", at));
  return xml.slice(start, xml.indexOf("</w:p>", at) + "</w:p>".length);
};

const NOTHING = { reworded: 0, added: 0, removed: 0, comments: 0 };

describe("the book's own Word export, compared back", () => {
  it("unedited, shows no differences", async () => {
    const { manifest, scenes } = book();
    const bytes = await exportOf(manifest, scenes);
    const word = await readWordFile(bytes);
    // Equations are Word maths, captions are Word captions.
    expect(word.paragraphs.filter((x) => x.text.includes("∎")).map((x) => x.text)).toEqual([
      "The height grows as ∎ at the turn, see Figure 1, The harbour lamp.",
      "∎",
      "The old pilots knew every eddy by name, and ∎ was their sum.",
    ]);
    expect(word.paragraphs.filter((x) => /^caption$/i.test(x.style)).map((x) => x.text)).toEqual(["Figure 1. The harbour lamp", "Table 1. High water", "Figure 2. A buoy", "Figure 3. Tide heights", "Figure 4. Ebb and flow"]);
    expect(word.paragraphs.some((x) => x.text === "The heights are in Figure 3.")).toBe(true);
    expect((await compare(manifest, scenes, bytes)).counts).toEqual(NOTHING);
    expect(word.paragraphs.flatMap((x) => x.formulas).map((f) => f && formulaForm(f))).toEqual(["h=a^{2}", "\\frac{1}{2}\\sum_{i=1}^{n}{x_{i}}", "x_{1}+y"]);
  });

  it("shows a formula edited in Word as a change of its paragraph, and one it can't read as a comment that keeps the book's", async () => {
    const { manifest, scenes } = book();
    const zip = await JSZip.loadAsync(await exportOf(manifest, scenes));
    let xml = await zip.file("word/document.xml")!.async("string");
    const height = paragraphWith(xml, "The height grows as");
    xml = xml.replace(height, height.replace(/m:sSup>/g, "m:sStrange>"));
    // Read back as TeX, but TeX the typesetter refuses: a fence of a letter.
    xml = xml.replace("<m:oMathPara>", '<m:oMathPara><m:oMath><m:d><m:dPr><m:begChr m:val="q"/></m:dPr><m:e><m:r><m:t>x</m:t></m:r></m:e></m:d></m:oMath>');
    const pilots = paragraphWith(xml, "The old pilots knew");
    xml = xml.replace(pilots, pilots.replace(/>1<\/m:t>/, ">2</m:t>"));
    zip.file("word/document.xml", xml);
    const outcome = await compare(manifest, scenes, await zip.generateAsync({ type: "uint8array" }));
    expect(outcome.counts).toEqual({ reworded: 1, added: 0, removed: 0, comments: 2 });
    expect(outcome.threads.map((x) => [x.quote, x.body])).toEqual([
      ["h = a^2", FORMULA_UNREADABLE],
      ["\\frac{1}{2} \\sum_{i=1}^{n} x_i", FORMULA_UNREADABLE],
    ]);
    const [one, two] = ["s1", "s2"].map((id) => accepted(outcome.scenes.find((s) => s.id === id)!.doc));
    expect(one.formulas).toEqual(["h=a^2", "\\frac{1}{2}\\sum_{i=1}^{n}x_i"]);
    expect(two.formulas).toEqual(["x_{2}+y"]);
    expect(two.texts.at(-2)).toBe("The old pilots knew every eddy by name, and  was their sum.");
  });

  it.skipIf(!PANDOC)(
    "converted by pandoc, which restyles it, unedited shows no differences, and after edits exactly those, accepted without any of the pages the export added",
    async () => {
      const { manifest, scenes } = book();
      const restyled = await throughPandoc(await exportOf(manifest, scenes));
      // pandoc keeps none of the styles the export marks its matter and captions with.
      const styles = new Set((await readWordFile(restyled)).paragraphs.map((x) => x.style.toLowerCase()));
      expect([...styles].filter((x) => /^(caption|toc|title)/.test(x))).toEqual([]);
      expect((await compare(manifest, scenes, restyled)).counts).toEqual(NOTHING);

      // A word changed, a paragraph before the first and after the last, one paragraph taken out.
      const zip = await JSZip.loadAsync(restyled);
      let xml = await zip.file("word/document.xml")!.async("string");
      const added = (text: string) => `<w:p><w:r><w:t xml:space="preserve">${text}</w:t></w:r></w:p>`;
      xml = xml.replace("Rocks lie under the water", "Rocks lie under the cold water");
      xml = xml.replace(paragraphWith(xml, "Boats waited in the harbour"), "");
      const first = paragraphWith(xml, "The tide rose over the quay");
      xml = xml.replace(first, added("A word before we begin.") + first);
      const last = paragraphWith(xml, "Gulls circled above");
      xml = xml.replace(last, last + added("The end of the day came slowly."));
      zip.file("word/document.xml", xml);
      const outcome = await compare(manifest, scenes, await zip.generateAsync({ type: "uint8array" }));
      expect(outcome.counts).toEqual({ reworded: 1, added: 2, removed: 1, comments: 0 });
      const [one, two] = ["s1", "s2"].map((id) => accepted(outcome.scenes.find((x) => x.id === id)!.doc));
      expect(one.texts).toEqual([
        "A word before we begin.",
        "The tide rose over the quay before dawn.",
        "Rising water",
        "The height grows as  at the turn, see .",
        "Tides rise twice a day as  showed.",
        "The lighthouse stands on the point.",
        "Mind the rocks",
        "Rocks lie under the cold water at low tide.",
        "Port",
        "Height",
        "Ayr",
        "3.25",
      ]);
      expect(one.atoms).toEqual({ inlineEquation: 1, equation: 1, crossRef: 1, "crossRef:fig-1": 1, manuscriptImage: 1, "caption:The harbour lamp": 1, footnote: 1, citation: 1, table: 1, "caption:High water": 1 });
      const ships = accepted((scenes.get("s2") as DocNode)).texts;
      expect(two.texts).toEqual([...ships, "The end of the day came slowly."]);
    },
    300_000,
  );

  it.skipIf(!SOFFICE)(
    "written back by LibreOffice unedited shows no differences, and after edits exactly those edits, accepted into the edited text",
    async () => {
      const { manifest, scenes } = book();
      const bytes = await exportOf(manifest, scenes);
      expect((await compare(manifest, scenes, await throughLibreOffice("unedited", bytes))).counts).toEqual(NOTHING);

      // An editor's changes: a word in the paragraph with an equation, a new first and last
      // paragraph, and one paragraph taken out.
      const zip = await JSZip.loadAsync(bytes);
      let xml = await zip.file("word/document.xml")!.async("string");
      const added = (text: string) => `<w:p><w:r><w:t xml:space="preserve">${text}</w:t></w:r></w:p>`;
      xml = xml.replace("The height grows as", "The height swells as");
      xml = xml.replace(paragraphWith(xml, "Boats waited in the harbour"), "");
      const first = paragraphWith(xml, "The tide rose over the quay");
      xml = xml.replace(first, added("A word before we begin.") + first);
      const last = paragraphWith(xml, "Gulls circled above");
      xml = xml.replace(last, last + added("The end of the day came slowly."));
      // And two formulas: the inline one of the pilots' paragraph and the displayed one.
      const pilots = paragraphWith(xml, "The old pilots knew");
      xml = xml.replace(pilots, pilots.replace(/>1<\/m:t>/, ">2</m:t>"));
      const display = xml.slice(xml.indexOf("<m:oMathPara>"), xml.indexOf("</m:oMathPara>"));
      xml = xml.replace(display, display.replace(/>2<\/m:t>/, ">3</m:t>"));
      zip.file("word/document.xml", xml);
      const edited = await throughLibreOffice("edited", await zip.generateAsync({ type: "uint8array" }));

      const outcome = await compare(manifest, scenes, edited);
      expect(outcome.counts).toEqual({ reworded: 3, added: 2, removed: 1, comments: 0 });
      expect(outcome.threads).toEqual([]);

      // Stored and read back, the displayed formula is one change of its own, accepted or rejected alone.
      const stored = new Map(outcome.scenes.map((s) => [s.id, JSON.parse(JSON.stringify(s)) as SceneFile]));
      for (const s of stored.values()) expect(sceneProblem(s, schema)).toBeNull();
      const state = EditorState.create({ doc: schema.nodeFromJSON(stored.get("s1")!.doc) });
      const all = suggestionsOf(state.doc);
      const block = all.filter((x) => x.block);
      expect(block.map((x) => [x.revaroName, x.deleted, formulaForm(x.inserted)])).toEqual([["Harbour review", "\\frac{1}{2} \\sum_{i=1}^{n} x_i", "\\frac{1}{3}\\sum_{i=1}^{n}{x_{i}}"]]);
      const equationOf = (accept: boolean) => {
        const doc = state.apply(resolveSuggestions(state, [block[0].id], accept)).doc;
        expect(suggestionsOf(doc).map((x) => x.id)).toEqual(all.filter((x) => !x.block).map((x) => x.id));
        let eq: Record<string, unknown> = {};
        doc.descendants((n) => void (n.type.name === "equation" && (eq = n.attrs)));
        return [formulaForm(String(eq.tex)), eq.suggested];
      };
      expect(equationOf(true)).toEqual(["\\frac{1}{3}\\sum_{i=1}^{n}{x_{i}}", null]);
      expect(equationOf(false)).toEqual(["\\frac{1}{2}\\sum_{i=1}^{n}x_i", null]);

      // Pending, the book exports as it will read, and the file compared again brings in nothing more.
      const pending = new Map<string, unknown>([...scenes].map(([id, doc]) => [id, stored.get(id)?.doc ?? doc]));
      const out = await readWordFile(await exportOf(manifest, pending));
      expect(out.paragraphs.flatMap((x) => x.formulas).map((f) => f && formulaForm(f))).toEqual(["h=a^{2}", "\\frac{1}{3}\\sum_{i=1}^{n}{x_{i}}", "x_{2}+y"]);
      expect((await compare(manifest, pending, edited)).counts).toEqual(NOTHING);

      const [one, two] = ["s1", "s2"].map((id) => accepted(stored.get(id)!.doc));
      expect(one.texts).toEqual([
        "A word before we begin.",
        "The tide rose over the quay before dawn.",
        "Rising water",
        "The height swells as  at the turn, see .",
        "Tides rise twice a day as  showed.",
        "The lighthouse stands on the point.",
        "Mind the rocks",
        "Rocks lie under the water at low tide.",
        "Port",
        "Height",
        "Ayr",
        "3.25",
      ]);
      expect(one.atoms).toEqual({ inlineEquation: 1, equation: 1, crossRef: 1, "crossRef:fig-1": 1, manuscriptImage: 1, "caption:The harbour lamp": 1, footnote: 1, citation: 1, table: 1, "caption:High water": 1 });
      expect(two.texts.slice(-2)).toEqual(["Gulls circled above the sleeping town.", "The end of the day came slowly."]);
      expect(two.atoms).toEqual({ inlineEquation: 1, shape: 1, "caption:A buoy": 1, chart: 1, "caption:Tide heights": 1, crossRef: 1, "crossRef:fig-2": 1, flowchart: 1, "caption:Ebb and flow": 1 });
      expect(one.formulas).toEqual(["h=a^2", "\\frac{1}{3}\\sum_{i=1}^{n}{x_{i}}"]);
      expect(two.formulas).toEqual(["x_{2}+y"]);
    },
    600_000,
  );
});

describe("formulas compared by what they mean", () => {
  const r = (text: string) => `<m:r><m:t xml:space="preserve">${text}</m:t></m:r>`;
  const inline = (omml: string) => `<m:oMath>${omml}</m:oMath>`;
  const para = (...parts: string[]) => `<w:p>${parts.map((x) => (x.startsWith("<m:") ? x : `<w:r><w:t xml:space="preserve">${x}</w:t></w:r>`)).join("")}</w:p>`;
  const fence = (inner: string) => `<m:d><m:dPr><m:begChr m:val="("/><m:endChr m:val=")"/></m:dPr><m:e>${inner}</m:e></m:d>`;
  const formulaBook = () => {
    const manifest = { id: "fm", title: "Formulas", bookType: "nonfiction", structure: [{ id: "c1", title: "Rates", scenes: [{ id: "s1", title: "" }] }] } as unknown as BookManifest;
    const eq = (tex: string): DocNode => ({ type: "inlineEquation", attrs: { tex } });
    const doc: DocNode = {
      type: "doc",
      content: [
        { type: "paragraph", content: [t("The change "), eq("\\Delta t"), t(" is small.")] },
        { type: "equation", attrs: { tex: "f(t) = \\frac{1}{2} (t)" } },
        { type: "paragraph", content: [t("The area "), eq("\\int_0^1 f(x)\\,dx"), t(" is one.")] },
        { type: "paragraph", content: [t("A square "), eq("x^2"), t(" grows.")] },
      ],
    };
    return { manifest, scenes: new Map<string, unknown>([["s1", doc]]) };
  };

  it("finds the same formula written by another program unchanged, and a changed one changed", async () => {
    const { manifest, scenes } = formulaBook();
    // As another word processor writes them: the Greek letter as a character, brackets as a
    // fence, no thin space, and the integral's operand held by it.
    const bytes = await wordDoc([
      para("The change ", inline(r("Δ") + r("t")), " is small."),
      `<w:p><m:oMathPara><m:oMath>${r("f")}${fence(r("t"))}${r("=")}<m:f><m:num>${r("1")}</m:num><m:den>${r("2")}</m:den></m:f>${fence(r("t"))}</m:oMath></m:oMathPara></w:p>`,
      para("The area ", inline(`<m:nary><m:naryPr><m:chr m:val="∫"/></m:naryPr><m:sub>${r("0")}</m:sub><m:sup>${r("1")}</m:sup><m:e>${r("f")}${fence(r("x"))}${r("dx")}</m:e></m:nary>`), " is one."),
      para("A square ", inline(`<m:sSup><m:e>${r("x")}</m:e><m:sup>${r("3")}</m:sup></m:sSup>`), " grows."),
    ]);
    const outcome = await compare(manifest, scenes, bytes);
    expect(outcome.counts).toEqual({ reworded: 1, added: 0, removed: 0, comments: 0 });
    // Accepting everything rewrites only the changed formula: the others keep the author's TeX.
    const state = EditorState.create({ doc: schema.nodeFromJSON(outcome.scenes[0].doc) });
    const texs: string[] = [];
    state.apply(resolveSuggestions(state, null, true)).doc.descendants((n) => void ((n.type.name === "inlineEquation" || n.type.name === "equation") && texs.push(String(n.attrs.tex))));
    expect(texs).toEqual(["\\Delta t", "f(t) = \\frac{1}{2} (t)", "\\int_0^1 f(x)\\,dx", "x^{3}"]);
    // The changed one is one change the Review panel shows as the old formula and the new.
    expect(suggestionsOf(state.doc).map((x) => [x.deleted, x.inserted])).toEqual([["x^2", "x^{3}"]]);
  });

  it("ends a chapter that ends in a displayed formula with its section break in a paragraph of its own", async () => {
    const manifest = {
      id: "fm",
      title: "Formulas",
      bookType: "nonfiction",
      structure: [
        { id: "c1", title: "Rates", scenes: [{ id: "s1", title: "" }] },
        { id: "c2", title: "Flows", scenes: [{ id: "s2", title: "" }] },
      ],
    } as unknown as BookManifest;
    const scenes = new Map<string, unknown>([
      ["s1", { type: "doc", content: [p("The rate is set by the tide."), { type: "equation", attrs: { tex: "r = \\frac{h}{t}" } }] }],
      ["s2", { type: "doc", content: [p("Flows follow.")] }],
    ]);
    const xml = await (await JSZip.loadAsync(await exportOf(manifest, scenes))).file("word/document.xml")!.async("string");
    const formula = paragraphWith(xml, "<m:oMathPara>");
    expect(formula).not.toContain("<w:sectPr");
    expect(xml.slice(xml.indexOf(formula) + formula.length).indexOf("<w:sectPr")).toBeLessThan(xml.slice(xml.indexOf(formula) + formula.length).indexOf("Flows"));
    expect((await compare(manifest, scenes, await exportOf(manifest, scenes))).counts).toEqual(NOTHING);
    // Written back by LibreOffice, the formula and the next chapter's title stay two paragraphs.
    if (SOFFICE) expect((await compare(manifest, scenes, await throughLibreOffice("chapters", await exportOf(manifest, scenes)))).counts).toEqual(NOTHING);
  }, 600_000);

  it("finds a formula the book can't set unchanged in its own unedited export: no difference, no comment", async () => {
    const { manifest, scenes } = formulaBook();
    const doc = scenes.get("s1") as DocNode;
    doc.content!.push({ type: "paragraph", content: [t("A broken one "), { type: "inlineEquation", attrs: { tex: "\\frac{a}{" } }, t(" stays.")] });
    const outcome = await compare(manifest, scenes, await exportOf(manifest, scenes));
    expect(outcome.counts).toEqual(NOTHING);
    expect(outcome.threads).toEqual([]);
  });
});

// ---- a file another program wrote --------------------------------------------------------

const PANDOC = (env.PATH ?? "").split(":").some((d) => d && nodeFs.existsSync(`${d}/pandoc`));

/** A tiny grey PNG, as bytes. */
const tinyPng = () => greyPng(40, 20);

/** The Markdown an editor's copy of the book was written from: pandoc makes the Word file. */
const EDITED_MARKDOWN = String.raw`# Tides

A word before we begin.

The tide rose over the quay before dawn.

The change $Δt$ is small, as Figure 2 shows.

![](buoy.png)

::: {custom-style="Caption"}
Figure 1. A buoy
:::

![](chart.png)

::: {custom-style="Caption"}
Figure 2. Tide heights
:::

$$f(t) = \frac{1}{2}\left(t\right)$$

| Port | Height |
|------|--------|
| Ayr  | 3      |

::: {custom-style="Caption"}
Table 1. High water
:::

A paragraph added after the table.

Boats waited in the harbour[^1] for the water.

![](flow.png)

::: {custom-style="Caption"}
Figure 3. Ebb and flow
:::

The area $\int_0^1 f(x)dx$ is one.

The end came slowly.

[^1]: Mostly so.
`;

/** The book that Markdown is an edited copy of: its formulas spelled as the author typed them. */
function harbourBook(): { manifest: BookManifest; scenes: Map<string, unknown> } {
  const manifest = { id: "pd", title: "Harbour", bookType: "nonfiction", structure: [{ id: "c1", title: "Tides", scenes: [{ id: "s1", title: "" }] }] } as unknown as BookManifest;
  const eq = (tex: string): DocNode => ({ type: "inlineEquation", attrs: { tex } });
  const doc: DocNode = {
    type: "doc",
    content: [
      p("The tide rose over the quay before dawn."),
      para(t("The change "), eq("\\Delta t"), t(" is small, as "), { type: "crossRef", attrs: { target: "fig-2", show: "number" } }, t(" shows.")),
      { type: "shape", attrs: { spec: { kind: "ellipse", text: "Buoy" }, caption: "A buoy" } },
      { type: "chart", attrs: { spec: { kind: "bar", grid: [["", "Height"], ["Ayr", "3"]] }, caption: "Tide heights", refId: "fig-2" } },
      { type: "equation", attrs: { tex: "f(t) = \\frac{1}{2} (t)" } },
      {
        type: "table",
        attrs: { caption: "High water", refId: "tab-1" },
        content: [
          { type: "tableRow", content: [{ type: "tableHeader", content: [p("Port")] }, { type: "tableHeader", content: [p("Height")] }] },
          { type: "tableRow", content: [{ type: "tableCell", content: [p("Ayr")] }, { type: "tableCell", content: [p("3")] }] },
        ],
      },
      para(t("Boats waited in the harbour"), { type: "footnote", attrs: { text: "Mostly so." } }, t(" for the water.")),
      { type: "flowchart", attrs: { spec: { boxes: [{ id: "a", text: "Ebb" }, { id: "b", text: "Flow", y: 150 }], arrows: [{ from: "a", to: "b" }] }, caption: "Ebb and flow", refId: "fig-3" } },
      para(t("The area "), eq("\\int_0^1 f(x)\\,dx"), t(" is one.")),
      p("Gulls circled above the sleeping town."),
    ],
  };
  return { manifest, scenes: new Map<string, unknown>([["s1", doc]]) };
}

describe("the export with every page it adds, rewritten by pandoc", () => {
  it.skipIf(!PANDOC)("compares clean, and with four edits shows exactly those, each in its place", async () => {
    const { manifest, scenes } = harbourBook();
    const doc = scenes.get("s1") as DocNode;
    doc.content!.splice(doc.content!.length - 1, 0, para(t("Tides rise twice a day, as "), { type: "citation", attrs: { sources: JSON.stringify(["r1"]) } }, t(" showed.")));
    const matter = JSON.stringify({ enabled: { titlePage: true, contents: true, listOfFigures: true, listOfTables: true, references: true } });
    const equations = await equationArts(scenes.values());
    const exported = await buildDocx(buildExportModel({ manifest, scenes, matter: readBookMatter(matter), purpose: "publish", pictures: new Map(), equations, sources: SOURCES, year: 2026 }));
    const restyled = await throughPandoc(exported);
    const run = async (bytes: Uint8Array) => {
      const word = await readWordFile(bytes);
      const text = bookText(manifest, scenes, SOURCES);
      const plan = comparePlan(await planInput(text, word, matterOfExport(manifest, scenes, matter, SOURCES)));
      const files = new Map([...scenes].map(([id, d]) => [id, { schemaVersion: 1, id, wordCount: 0, updatedAt: "", doc: d } as SceneFile]));
      return applyPlan({ schema, scenes: files, text, ctx: text.ctx, plan, word, fileName: "Restyled.docx", threads: [], now: new Date() });
    };
    expect((await run(restyled)).counts).toEqual(NOTHING);
    const zip = await JSZip.loadAsync(restyled);
    let xml = await zip.file("word/document.xml")!.async("string");
    xml = xml.replace("over the quay before", "over the old quay before");
    // The caption under the table (its label a run of its own), not its entry in the list of tables.
    const at = xml.lastIndexOf("High water");
    const end = xml.indexOf("</w:p>", at) + "</w:p>".length;
    xml = xml.slice(0, end) + '<w:p><w:r><w:t xml:space="preserve">A paragraph added after the table.</w:t></w:r></w:p>' + xml.slice(end);
    xml = xml.replace(paragraphWith(xml, "Gulls circled above"), "");
    zip.file("word/document.xml", xml);
    const outcome = await run(await zip.generateAsync({ type: "uint8array" }));
    expect(outcome.counts).toEqual({ reworded: 1, added: 1, removed: 1, comments: 0 });
    const state = EditorState.create({ doc: schema.nodeFromJSON(outcome.scenes[0].doc) });
    const blocks: string[] = [];
    state.apply(resolveSuggestions(state, null, true)).doc.forEach((n) => blocks.push(n.isTextblock ? n.textContent : n.type.name));
    expect(blocks).toEqual(["The tide rose over the old quay before dawn.", "The change  is small, as  shows.", "shape", "chart", "equation", "table", "A paragraph added after the table.", "Boats waited in the harbour for the water.", "flowchart", "The area  is one.", "Tides rise twice a day, as  showed."]);
  });
});

describe("messages set as plain lines, each after its sender's name", () => {
  it.skipIf(!PANDOC)("rewritten by pandoc, compare clean: the name is not the message's words", async () => {
    const { manifest, scenes } = book();
    (manifest.document as Record<string, unknown>).passages = { texts: "plain" };
    const exported = await exportOf(manifest, scenes);
    const restyled = await throughPandoc(exported);
    expect((await readWordFile(restyled)).paragraphs.map((x) => x.text)).toContain("Ruth: Are you coming tonight");
    expect((await compare(manifest, scenes, restyled)).counts).toEqual(NOTHING);
  });
});

describe("a book whose chapters open with a drop cap", () => {
  it("compares its own export clean, the framed first letter read with its word", async () => {
    const { manifest, scenes } = harbourBook();
    const matter = JSON.stringify({ bookPage: true, dropCap: true });
    const exported = await buildDocx(buildExportModel({ manifest, scenes, matter: readBookMatter(matter), purpose: "publish", pictures: new Map(), equations: await equationArts(scenes.values()), sources: SOURCES, year: 2026 }));
    const xml = await (await JSZip.loadAsync(exported)).file("word/document.xml")!.async("string");
    expect(xml).toContain('w:dropCap="drop"');
    const word = await readWordFile(exported);
    expect(word.paragraphs.map((x) => x.text)).toContain("The tide rose over the quay before dawn.");
    const text = bookText(manifest, scenes, SOURCES);
    const plan = comparePlan(await planInput(text, word, matterOfExport(manifest, scenes, matter, SOURCES)));
    const files = new Map([...scenes].map(([id, d]) => [id, { schemaVersion: 1, id, wordCount: 0, updatedAt: "", doc: d } as SceneFile]));
    expect(applyPlan({ schema, scenes: files, text, ctx: text.ctx, plan, word, fileName: "Capped.docx", threads: [], now: new Date() }).counts).toEqual(NOTHING);
  });
});

describe("a Word file pandoc wrote from an edited copy", () => {
  it.skipIf(!PANDOC)("shows exactly its edits, and accepting them gives the edited text with every formula, figure, caption, reference and footnote in place", async () => {
    const { execFileSync } = (await import(/* @vite-ignore */ "node:child_process" as string)) as {
      execFileSync(f: string, a: string[], o: { cwd: string; timeout: number }): Uint8Array;
    };
    const dir = nodeFs.mkdtempSync(`${env.TMPDIR || "/tmp"}/vernaco-pandoc-`);
    let bytes: Uint8Array;
    try {
      for (const n of ["buoy", "chart", "flow"]) nodeFs.writeFileSync(`${dir}/${n}.png`, tinyPng());
      nodeFs.writeFileSync(`${dir}/edited.md`, new TextEncoder().encode(EDITED_MARKDOWN));
      execFileSync("pandoc", ["edited.md", "-o", "edited.docx"], { cwd: dir, timeout: 120_000 });
      bytes = new Uint8Array(nodeFs.readFileSync(`${dir}/edited.docx`));
    } finally {
      nodeFs.rmSync(dir, { recursive: true, force: true });
    }
    const { manifest, scenes } = harbourBook();
    const outcome = await compare(manifest, scenes, bytes);
    expect(outcome.counts).toEqual({ reworded: 0, added: 3, removed: 1, comments: 0 });
    expect(outcome.threads).toEqual([]);
    const state = EditorState.create({ doc: schema.nodeFromJSON(outcome.scenes[0].doc) });
    const blocks: string[] = [];
    const texs: string[] = [];
    const doc = state.apply(resolveSuggestions(state, null, true)).doc;
    doc.forEach((n) => blocks.push(n.isTextblock ? n.textContent : n.type.name === "table" || n.type.name === "equation" ? n.type.name : `${n.type.name}: ${n.attrs.caption}`));
    doc.descendants((n) => void ((n.type.name === "inlineEquation" || n.type.name === "equation") && texs.push(String(n.attrs.tex))));
    expect(blocks).toEqual([
      "A word before we begin.",
      "The tide rose over the quay before dawn.",
      "The change  is small, as  shows.",
      "shape: A buoy",
      "chart: Tide heights",
      "equation",
      "table",
      "A paragraph added after the table.",
      "Boats waited in the harbour for the water.",
      "flowchart: Ebb and flow",
      "The area  is one.",
      "The end came slowly.",
    ]);
    // Every formula as the author typed it: none rewritten into the other program's spelling.
    expect(texs).toEqual(["\\Delta t", "f(t) = \\frac{1}{2} (t)", "\\int_0^1 f(x)\\,dx"]);
    expect(accepted(outcome.scenes[0].doc).atoms).toMatchObject({ crossRef: 1, "crossRef:fig-2": 1, footnote: 1, table: 1, "caption:High water": 1 });
  });
});
