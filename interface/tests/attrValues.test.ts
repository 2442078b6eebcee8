// The one reader of a document's attributes: its table of rules, the writing page that draws
// through it, and every export that reads the scenes through it. The book used is the hostile
// scene that the real window opens too.
import JSZip from "jszip";
import { PDFDocument } from "pdf-lib";
import { DOMSerializer } from "@tiptap/pm/model";
import { describe, expect, it } from "vitest";
import { ATTR_VALUES, LIST_START_MAX, LIST_START_MIN, readAttr, readAttrs, readDocument } from "../src/document/attrValues";
import { schemaFor, type SchemaKind } from "../src/document/schema";
import { docProblem, joinScenes } from "../src/document/chapterDoc";
import { buildExportModel } from "../src/features/export/model";
import { buildEpub } from "../src/features/export/epub";
import { buildDocx } from "../src/features/export/docx";
import { buildPdf } from "../src/features/export/pdf";
import { buildMarkdownText, buildWebPage } from "../src/features/export/markdown";
import type { Block } from "../src/features/export/blocks";
import { hostileBook, liberationFonts } from "./exportFixtures";
import hostileScene from "./fixtures/hostileScene.json";

const HOST = "127.0.0.1:9";
/** What no attribute or style sheet of a page or file made from the hostile book may hold. */
const REACHES_OUT = /127\.0\.0\.1|javascript:|url\(/i;

/**
 * Where markup reaches outside: an attribute that fetches or runs what it holds and names the
 * hostile server, any attribute with a script or CSS address, and any style sheet with either. Words of the book
 * (captions, notes) may say anything: they are character data, never markup.
 */
const FETCHES = /^(href|src|srcset|poster|data|action|formaction|background|style|xlink:href|target|r:id|on.*)$/i;
function outsideReferences(markup: string, type: DOMParserSupportedType): string[] {
  const doc = new DOMParser().parseFromString(markup, type);
  expect(doc.querySelector("parsererror"), markup.slice(0, 200)).toBeNull();
  const out: string[] = [];
  for (const el of doc.querySelectorAll("*")) {
    // An address in an attribute that fetches or runs it; a script or a CSS address in any.
    for (const a of el.attributes) if ((FETCHES.test(a.name) ? REACHES_OUT : /javascript:|url\(/i).test(a.value)) out.push(`${el.tagName} ${a.name}="${a.value}"`);
    if (el.localName === "style" && REACHES_OUT.test(el.textContent ?? "")) out.push(`style sheet ${el.textContent}`);
  }
  return out;
}

describe("the attribute table", () => {
  it.each(["fiction", "nonfiction"] as SchemaKind[])("has a rule for every attribute of the %s schema, with the schema's default", (kind) => {
    const schema = schemaFor(kind);
    const types = [...Object.values(schema.nodes), ...Object.values(schema.marks)];
    for (const t of types) {
      for (const [name, spec] of Object.entries(t.spec.attrs ?? {})) {
        expect(ATTR_VALUES[t.name]?.[name], `${t.name}.${name}`).toBeTypeOf("function");
        const def = (spec as { default?: unknown }).default;
        expect(readAttr(t.name, name, undefined), `${t.name}.${name}`).toEqual(def);
        expect(readAttr(t.name, name, def), `${t.name}.${name} keeps its default`).toEqual(def);
      }
    }
  });

  const EVIL = `left; background-image: url(http://${HOST}/x.png); position: fixed; inset: 0; z-index: 2147483647`;
  it.each([
    ["paragraph", "textAlign", EVIL, null],
    ["paragraph", "textAlign", "justify", "justify"],
    ["heading", "textAlign", "center", "center"],
    ["paragraph", "inset", 1e308, 8],
    ["paragraph", "inset", -3, 0],
    ["paragraph", "inset", 2.4, 2],
    ["paragraph", "lineSpacing", 1e308, null],
    ["paragraph", "lineSpacing", 1.5, 1.5],
    ["paragraph", "firstLine", "first; x", null],
    ["heading", "level", 1e308, 6],
    ["orderedList", "start", 1e308, LIST_START_MAX],
    ["orderedList", "start", -2147483649, LIST_START_MIN],
    ["orderedList", "start", 3.6, 4],
    ["orderedList", "start", "7", 1],
    ["orderedList", "type", "i; background: url(x)", null],
    ["orderedList", "type", "I", "I"],
    ["orderedList", "delimiter", ")", ")"],
    ["callout", "type", 'note" style="x', "note"],
    ["callout", "type", "pullquote", "pullquote"],
    ["callout", "fill", "url(http://x/y.png)", null],
    ["callout", "edge", "#A0B1C2", "#a0b1c2"],
    ["callout", "share", 1e308, 1],
    ["callout", "share", 0, 0.15],
    ["callout", "share", 0.33333, 0.333],
    ["callout", "fx", 1e308, 1],
    ["callout", "fy", -1e308, 0],
    ["callout", "fy", 1e308, 600],
    ["callout", "align", "center; position: fixed", "left"],
    ["callout", "free", "true", false],
    ["columns", "count", 1e308, 2],
    ["columns", "count", 3, 3],
    ["table", "tableStyle", 'grid" x', "standard"],
    ["tableCell", "colspan", 1e308, 1000],
    ["tableHeader", "rowspan", -1e308, 1],
    ["tableCell", "colwidth", [1e308, -5, "url(x)"], [10000, 0, 0]],
    ["tableCell", "backgroundColor", "#fff; background-image: url(x)", null],
    ["tableCell", "backgroundColor", "#FDE", "#ffddee"],
    ["manuscriptImage", "width", 1e308, 20000],
    ["manuscriptImage", "width", -4, null],
    ["textColor", "color", "red; background: url(x)", null],
    ["highlight", "color", "#FFEE00", "#ffee00"],
    ["textFont", "font", 'x"; background: url(x)', null],
    ["textFont", "font", "Lobster Two", "Lobster Two"],
    ["textFont", "font", "a{b}", null],
    ["textSize", "size", 1e308, null],
    ["textSize", "size", 12.5, 12.5],
    ["textSize", "size", 12.3, null],
    ["link", "href", "javascript:alert(1)", ""],
    ["link", "href", "https://example.org/a", "https://example.org/a"],
    ["link", "href", "#ref-abc", "#ref-abc"],
    ["citation", "sources", '["r1", 2]', ["r1"]],
    ["crossRef", "show", "title", "title"],
    ["crossRef", "show", 'number" x', "number"],
    ["passage", "kind", "texts; x", "letter"],
    ["verse", "place", "centre", "centre"],
  ])("%s.%s %j reads as %j", (type, name, value, read) => {
    expect(readAttr(type, name, value)).toEqual(read);
  });

  it("reads a whole stored document without changing it", () => {
    const stored = JSON.parse(JSON.stringify(hostileScene.doc));
    const before = JSON.stringify(stored);
    const read = readDocument<{ content: { type: string; attrs?: Record<string, unknown> }[] }>(stored);
    expect(JSON.stringify(stored)).toBe(before);
    const list = read.content.find((n) => n.type === "orderedList")!;
    expect(list.attrs).toEqual(readAttrs("orderedList", stored.content.find((n: { type: string }) => n.type === "orderedList").attrs));
    expect(list.attrs?.start).toBe(LIST_START_MAX);
    const attrs: unknown[] = [];
    const walk = (n: { attrs?: unknown; marks?: { attrs?: unknown }[]; content?: unknown[] }) => {
      // A figure's design is read where it is drawn, by its own reader.
      const { spec: _design, ...own } = (n.attrs ?? {}) as Record<string, unknown>;
      attrs.push(own, ...(n.marks ?? []).map((m) => m.attrs));
      for (const c of n.content ?? []) walk(c as typeof n);
    };
    walk(read);
    // What is left of the hostile values are texts the page only ever shows as words.
    const kept = JSON.stringify(attrs).match(/"(\w+)":"[^"]*url\(/g) ?? [];
    expect(new Set(kept.map((k) => k.slice(1, k.indexOf('"', 1))))).toEqual(new Set(["tex"]));
  });
});

describe("the writing page", () => {
  // Properties the schema's own styles set; anything else in a style came from a stored value.
  const OWN_PROPERTIES = new Set(["text-align", "line-height", "margin-top", "margin-bottom", "margin-left", "text-indent", "padding-left", "color", "background-color", "font-family", "font-size", "--vn-share", "--vn-fx", "--vn-fy", "--vn-box-ground", "--vn-box-edge", "--vn-box-title", "width", "min-width"]);

  it("draws a hostile alignment as none, whatever the editor holds", () => {
    const schema = schemaFor("fiction");
    const doc = schema.nodeFromJSON({ type: "doc", content: [{ type: "paragraph", attrs: { textAlign: `left; background-image: url(http://${HOST}/a.png); position: fixed` }, content: [{ type: "text", text: "x" }] }] });
    const dom = document.createElement("div");
    dom.appendChild(DOMSerializer.fromSchema(schema).serializeFragment(doc.content));
    expect(dom.innerHTML).toBe("<p>x</p>");
  });

  it("opens a hostile scene with nothing from its values in a style, a class or an address", () => {
    const schema = schemaFor("nonfiction");
    const stored = JSON.parse(JSON.stringify(hostileScene.doc).split("HOST").join(HOST));
    expect(docProblem(stored, schema)).toBeNull();
    const doc = schema.nodeFromJSON(joinScenes([{ id: "s1", doc: stored }], schema, "Every attribute"));
    const dom = document.createElement("div");
    dom.appendChild(DOMSerializer.fromSchema(schema).serializeFragment(doc.content));
    for (const el of dom.querySelectorAll("*")) {
      const style = el.getAttribute("style");
      if (style) {
        for (const decl of style.split(";").map((d) => d.trim()).filter(Boolean)) {
          expect(OWN_PROPERTIES.has(decl.slice(0, decl.indexOf(":")).trim()), `${el.tagName} style ${style}`).toBe(true);
        }
        expect(style).not.toMatch(REACHES_OUT);
      }
      for (const c of el.classList) expect(c, el.outerHTML.slice(0, 80)).toMatch(/^vn-[a-z-]+$/);
      for (const a of ["href", "src"]) expect(el.getAttribute(a) ?? "").not.toMatch(REACHES_OUT);
    }
    expect(dom.querySelector("ol")!.getAttribute("start")).toBe(String(LIST_START_MAX));
    expect(dom.querySelectorAll("ol")[1].getAttribute("start")).toBe(String(LIST_START_MIN));
  });
});

describe("every export of the hostile book", () => {
  const model = () => buildExportModel(hostileBook(HOST));
  const lists = () => model().chapters[0].blocks.filter((b): b is Extract<Block, { kind: "list" }> => b.kind === "list");

  it("numbers its lists within one range, as the page does", () => {
    expect(lists().map((l) => l.start)).toEqual([LIST_START_MAX, LIST_START_MIN]);
  });

  it("EPUB: nothing reaches outside, and the lists start where the page's do", async () => {
    const zip = await JSZip.loadAsync(await buildEpub(model()));
    const chapter = await zip.file("OEBPS/chapter-001.xhtml")!.async("string");
    expect(chapter).toContain(`<ol start="${LIST_START_MAX}"`);
    for (const name of Object.keys(zip.files)) {
      const text = await zip.file(name)?.async("string");
      if (/\.(xhtml|opf|ncx)$/.test(name)) expect(outsideReferences(text!, "application/xhtml+xml"), name).toEqual([]);
      if (name.endsWith(".css")) expect(text, name).not.toMatch(REACHES_OUT);
    }
  });

  it("web page and Markdown: nothing reaches outside, and the lists start where the page's do", () => {
    const html = new TextDecoder().decode(buildWebPage(model()));
    expect(html).toContain(`<ol start="${LIST_START_MAX}"`);
    expect(outsideReferences(html, "text/html")).toEqual([]);
    const { text } = buildMarkdownText(model());
    expect(text).toContain(`${LIST_START_MAX}. Huge start`);
    expect(text).toContain(`${LIST_START_MAX + 1}. Next item`);
    // No link or picture to the server, and the book's words never become raw markup.
    expect(text).not.toMatch(/\]\((javascript:|https?:\/\/127)/);
    expect(text).not.toMatch(/(^|[^\\])<img/);
  });

  it("Word: nothing reaches outside, and the lists start where the page's do", async () => {
    const zip = await JSZip.loadAsync(await buildDocx(model()));
    const numbering = await zip.file("word/numbering.xml")!.async("string");
    expect(numbering).toContain(`<w:start w:val="${LIST_START_MAX}"/>`);
    for (const name of Object.keys(zip.files)) {
      if (name.endsWith(".xml") || name.endsWith(".rels")) expect(outsideReferences((await zip.file(name)?.async("string"))!, "application/xml"), name).toEqual([]);
    }
  });

  it("PDF: no link or action leads outside", async () => {
    const pdf = await PDFDocument.load(await buildPdf(model(), await liberationFonts()));
    for (const [, obj] of pdf.context.enumerateIndirectObjects()) {
      const text = obj.toString();
      if (text.length < 100_000) expect(text).not.toMatch(/127\.0\.0\.1|javascript/i);
    }
  });
});
