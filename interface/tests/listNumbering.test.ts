// Lettered and roman lists: how they count, that the schema keeps them, that every export writes
// them (read back by pandoc, LibreOffice, epubcheck and poppler where those are installed) and
// that the Word import reads them from files pandoc and LibreOffice wrote.
import { afterAll, describe, expect, it } from "vitest";
import JSZip from "jszip";
import { listMarker, listNumbering, type ListNumbering } from "../src/document/listNumbering";
import { docProblem } from "../src/document/chapterDoc";
import { schemaFor } from "../src/document/schema";
import { DOMParser as PMDOMParser } from "@tiptap/pm/model";
import type { BookManifest, DocNode } from "../src/bridge/commands";
import { buildDocx } from "../src/features/export/docx";
import { buildEpub } from "../src/features/export/epub";
import { buildPdf } from "../src/features/export/pdf";
import { buildMarkdown, buildWebPage } from "../src/features/export/markdown";
import { readBookMatter } from "../src/document/bookMatter";
import { buildExportModel } from "../src/features/export/model";
import { convertWord } from "../src/features/bookDetails/importSources";
import { walkDocument } from "../src/features/bookDetails/importWalk";
import { liberationFonts } from "./exportFixtures";

const p = (text: string): DocNode => ({ type: "paragraph", content: [{ type: "text", text }] });
const list = (attrs: Record<string, unknown> | undefined, ...items: string[]): DocNode => ({ type: "orderedList", ...(attrs ? { attrs } : {}), content: items.map((t) => ({ type: "listItem", content: [p(t)] })) });

// Each list's items name how they should be numbered, so every check reads the same book.
const LISTS: DocNode[] = [
  p("Steps to take:"),
  list({ type: "a", delimiter: ")" }, "Alder first", "Birch second", "Cedar third"),
  p("Then:"),
  list({ type: "i" }, "Ivy one", "Ivy two", "Ivy three", "Ivy four"),
  p("Also:"),
  list({ type: "A", start: 2 }, "Bay two", "Cove three"),
  p("Last:"),
  list(undefined, "Plain one", "Plain two"),
];
const EXPECTED: [string, string][] = [
  ["a)", "Alder first"], ["b)", "Birch second"], ["c)", "Cedar third"],
  ["i.", "Ivy one"], ["ii.", "Ivy two"], ["iii.", "Ivy three"], ["iv.", "Ivy four"],
  ["B.", "Bay two"], ["C.", "Cove three"],
  ["1.", "Plain one"], ["2.", "Plain two"],
];

function book() {
  const manifest = { id: "lists", title: "Lists", revaro: "Ada Quill", bookType: "nonfiction", structure: [{ id: "c1", title: "Orders", scenes: [{ id: "s1", title: "One" }] }] } as unknown as BookManifest;
  const scenes = new Map<string, unknown>([["s1", { type: "doc", content: LISTS }]]);
  return buildExportModel({ manifest, scenes, matter: readBookMatter(null), purpose: "publish", pictures: new Map(), year: 2026 });
}

describe("how a list counts", () => {
  it("writes each item's marker", () => {
    const cases: [number, ListNumbering, string][] = [
      [1, { format: "decimal", delimiter: "." }, "1."],
      [12, { format: "decimal", delimiter: ")" }, "12)"],
      [3, { format: "lowerAlpha", delimiter: ")" }, "c)"],
      [27, { format: "lowerAlpha", delimiter: "." }, "aa."],
      [28, { format: "upperAlpha", delimiter: "." }, "AB."],
      [4, { format: "lowerRoman", delimiter: "." }, "iv."],
      [1994, { format: "upperRoman", delimiter: ")" }, "MCMXCIV)"],
      // Letters and numerals have no zero, and roman numerals stop at 3999.
      [0, { format: "lowerAlpha", delimiter: "." }, "0."],
      [4000, { format: "upperRoman", delimiter: "." }, "4000."],
    ];
    for (const [n, numbering, marker] of cases) expect(listMarker(n, numbering), marker).toBe(marker);
  });

  it("reads a list stored without a way of counting, or with one it does not know, as 1. 2. 3.", () => {
    for (const attrs of [undefined, {}, { start: 4 }, { type: null }, { type: "x", delimiter: ":" }]) expect(listNumbering(attrs)).toEqual({ format: "decimal", delimiter: "." });
    expect(listNumbering({ type: "I", delimiter: ")" })).toEqual({ format: "upperRoman", delimiter: ")" });
  });

  it("is kept by the non-fiction schema, which still refuses attributes it has no place for", () => {
    const schema = schemaFor("nonfiction");
    const doc: DocNode = { type: "doc", content: LISTS };
    expect(docProblem(doc, schema)).toBeNull();
    expect(schema.nodeFromJSON(doc).toJSON().content[1].attrs).toMatchObject({ type: "a", delimiter: ")" });
    expect(docProblem({ type: "doc", content: [list({ type: "a", bullets: "square" }, "x")] }, schema)).not.toBeNull();
  });
});

describe("the exports", () => {
  it("web page and EPUB: an ordered list of its type, and a bracket drawn by a counter style", async () => {
    const model = book();
    const html = new TextDecoder().decode(await buildWebPage(model));
    expect(html).toContain('<ol type="a" style="list-style-type: vn-lower-alpha-paren">');
    expect(html).toContain('<ol type="i">');
    expect(html).toContain('<ol start="2" type="A">');
    expect(html).toMatch(/<ol>\s*<li>\s*<p[^>]*>Plain one/);
    expect(html).toContain("@counter-style vn-lower-alpha-paren { system: extends lower-alpha; suffix: \") \"; }");
    const zip = await JSZip.loadAsync(await buildEpub(model));
    const chapter = await zip.file(Object.keys(zip.files).find((f) => /chapter-001\.xhtml$/.test(f))!)!.async("string");
    expect(chapter).toContain('<ol type="a" style="list-style-type: vn-lower-alpha-paren">');
  });

  it("Word: a numbering definition of each way of counting, its format and the mark after the number", async () => {
    const zip = await JSZip.loadAsync(await buildDocx(book()));
    const numbering = await zip.file("word/numbering.xml")!.async("string");
    const levels = [...numbering.matchAll(/<w:lvl w:ilvl="0"[^>]*>([\s\S]*?)<\/w:lvl>/g)].map((m) => [/<w:start w:val="(\d+)"/.exec(m[1])?.[1], /<w:numFmt w:val="(\w+)"/.exec(m[1])?.[1], /<w:lvlText w:val="([^"]*)"/.exec(m[1])?.[1]]);
    for (const level of [["1", "lowerLetter", "%1)"], ["1", "lowerRoman", "%1."], ["2", "upperLetter", "%1."], ["1", "decimal", "%1."]]) expect(levels).toContainEqual(level);
  });
});

describe("pasted HTML", () => {
  it("counts as its list's type says, and as the editor's own copy says", () => {
    const schema = schemaFor("nonfiction");
    const pasted = (html: string) => {
      const el = document.createElement("div");
      el.innerHTML = html;
      const lists: Record<string, unknown>[] = [];
      PMDOMParser.fromSchema(schema).parse(el).descendants((n) => void (n.type.name === "orderedList" && lists.push({ type: n.attrs.type, delimiter: n.attrs.delimiter, start: n.attrs.start })));
      return lists;
    };
    expect(pasted('<ol type="a"><li><p>Alder</p></li></ol><ol type="I" start="3"><li>Three</li></ol><ol><li>One</li></ol>')).toEqual([
      { type: "a", delimiter: null, start: 1 },
      { type: "I", delimiter: null, start: 3 },
      { type: null, delimiter: null, start: 1 },
    ]);
    // The editor's own copy says it in its attributes, a bracket included.
    expect(pasted('<ol data-kind="a" data-delimiter=")" type="i"><li>Alder</li></ol>')).toEqual([{ type: "a", delimiter: ")", start: 1 }]);
  });
});

// ---- outside tools ----------------------------------------------------------------------

type Spawn = (cmd: string, args: string[], o: { encoding: "utf8"; cwd?: string; env?: Record<string, string | undefined>; maxBuffer: number }) => { status: number | null; stdout: string; stderr: string; error?: Error & { code?: string } };
const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const CHECKS = env.VERNACO_EXPORT_CHECKS === "1";
const PACKAGE: Record<string, string> = { soffice: "libreoffice-writer-nogui", pdftotext: "poppler-utils", pandoc: "pandoc", java: "default-jre-headless (with epubcheck)" };
const nodeFs = (await import(/* @vite-ignore */ "node:fs")) as { mkdtempSync(p: string): string; writeFileSync(p: string, d: Uint8Array | string): void; readFileSync(p: string): Uint8Array; existsSync(p: string): boolean; rmSync(p: string, o: { recursive: boolean; force: boolean }): void };
const { spawnSync } = (await import(/* @vite-ignore */ "node:child_process")) as { spawnSync: Spawn };
let dir = "";
const work = () => (dir ||= nodeFs.mkdtempSync(`${env.TMPDIR || "/tmp"}/vernaco-lists-`));
afterAll(() => dir && nodeFs.rmSync(dir, { recursive: true, force: true }));

function run(cmd: string, args: string[], extraEnv: Record<string, string> = {}): string {
  const r = spawnSync(cmd, args, { encoding: "utf8", cwd: work(), maxBuffer: 64 * 1024 * 1024, env: { ...env, ...extraEnv } });
  if (r.error?.code === "ENOENT") throw new Error(`${cmd} is missing: install ${PACKAGE[cmd] ?? cmd} (scripts/install-deps.sh does)`);
  if (r.error) throw r.error;
  if (r.status !== 0) throw new Error(`${cmd} failed (${r.status}): ${r.stdout}${r.stderr}`);
  return r.stdout;
}

/** Converts a file in the work folder with LibreOffice, in a profile of its own; returns the new file's name. */
function libreOffice(name: string, to: string): string {
  const own = nodeFs.mkdtempSync(`${work()}/lo-`);
  run("soffice", ["--headless", "--norestore", `-env:UserInstallation=file://${own}/profile`, "--convert-to", to, "--outdir", work(), `${work()}/${name}`], { HOME: own });
  return name.replace(/\.[^.]+$/, "." + to.split(":")[0]);
}

/** Each EXPECTED item as the text shows it: its marker, then its words, on one line. */
function expectMarkers(text: string) {
  const lines = text.split("\n").map((l) => l.trim().replace(/\s+/g, " "));
  for (const [marker, words] of EXPECTED) expect(lines, `${marker} ${words}`).toContain(`${marker} ${words}`);
}

/** The lists of a Word file as the import reads them: each list's attributes and its items' words. */
async function importedLists(bytes: Uint8Array): Promise<[unknown, string[]][]> {
  const { body } = await convertWord(bytes);
  const blocks = walkDocument(body, "nonfiction").chapters.flatMap((c) => c.scenes.flat());
  return blocks.filter((b) => b.type === "orderedList").map((b) => [b.attrs ?? {}, (b.content ?? []).map((li) => (li.content?.[0]?.content ?? []).map((t) => t.text).join(""))]);
}

const IMPORTED: [unknown, string[]][] = [
  [{ type: "a", delimiter: ")" }, ["Alder first", "Birch second", "Cedar third"]],
  [{ type: "i" }, ["Ivy one", "Ivy two", "Ivy three", "Ivy four"]],
  [{ type: "A" }, ["Bay two", "Cove three"]],
  [{}, ["Plain one", "Plain two"]],
];

describe.skipIf(!CHECKS)("read back by outside tools", () => {
  it("Markdown: pandoc reads each list as a fancy list of its style and mark", async () => {
    const md = (await buildMarkdown(book())).bytes;
    nodeFs.writeFileSync(`${work()}/lists.md`, md);
    const native = run("pandoc", ["-f", "markdown", "-t", "native", "lists.md"]).replace(/\s+/g, " ");
    for (const style of ["( 1 , LowerAlpha , OneParen )", "( 1 , LowerRoman , Period )", "( 2 , UpperAlpha , Period )", "( 1 , Decimal , Period )"]) expect(native).toContain(`OrderedList ${style}`);
  });

  it("PDF and Word (laid out by LibreOffice): each item after its own marker", async () => {
    const model = book();
    nodeFs.writeFileSync(`${work()}/lists.pdf`, await buildPdf(model, await liberationFonts()));
    expectMarkers(run("pdftotext", ["-layout", "lists.pdf", "-"]));
    nodeFs.writeFileSync(`${work()}/word.docx`, await buildDocx(model));
    expectMarkers(run("pdftotext", ["-layout", libreOffice("word.docx", "pdf"), "-"]));
  }, 240_000);

  it("EPUB passes epubcheck", async () => {
    nodeFs.writeFileSync(`${work()}/lists.epub`, await buildEpub(book()));
    if (!nodeFs.existsSync("/usr/share/java/epubcheck.jar")) throw new Error("epubcheck is missing: install epubcheck (scripts/install-deps.sh does)");
    const r = spawnSync("java", ["-jar", "/usr/share/java/epubcheck.jar", "--quiet", "lists.epub"], { encoding: "utf8", cwd: work(), maxBuffer: 1 << 24 });
    expect((r.stdout + r.stderr).split("\n").filter((l) => /^(ERROR|FATAL)/.test(l))).toEqual([]);
    expect(r.status).toBe(0);
  }, 240_000);

  it("the Word import reads the lists of a file pandoc wrote, and of one LibreOffice wrote", async () => {
    nodeFs.writeFileSync(`${work()}/source.md`, "Steps:\n\na) Alder first\nb) Birch second\nc) Cedar third\n\nThen:\n\ni. Ivy one\nii. Ivy two\niii. Ivy three\niv. Ivy four\n\nAlso:\n\nA.  Bay two\nB.  Cove three\n\nLast:\n\n1. Plain one\n2. Plain two\n");
    run("pandoc", ["source.md", "-o", "pandoc.docx"]);
    const fromPandoc = await importedLists(new Uint8Array(nodeFs.readFileSync(`${work()}/pandoc.docx`)));
    expect(fromPandoc).toEqual(IMPORTED);
    // LibreOffice writes the Word file from a page with the same lists.
    nodeFs.writeFileSync(`${work()}/source.html`, '<html><body><p>Steps:</p><ol type="a"><li>Alder first</li><li>Birch second</li><li>Cedar third</li></ol><p>Then:</p><ol type="i"><li>Ivy one</li><li>Ivy two</li><li>Ivy three</li><li>Ivy four</li></ol><p>Also:</p><ol type="A"><li>Bay two</li><li>Cove three</li></ol><p>Last:</p><ol><li>Plain one</li><li>Plain two</li></ol></body></html>');
    const fromLibreOffice = await importedLists(new Uint8Array(nodeFs.readFileSync(`${work()}/${libreOffice("source.html", 'docx:MS Word 2007 XML')}`)));
    expect(fromLibreOffice.map(([attrs, items]) => [(attrs as { type?: string }).type ?? null, items])).toEqual([["a", IMPORTED[0][1]], ["i", IMPORTED[1][1]], ["A", IMPORTED[2][1]], [null, IMPORTED[3][1]]]);
    // Our own Word export comes back as it went out.
    nodeFs.writeFileSync(`${work()}/ours.docx`, await buildDocx(book()));
    // The list from B keeps its start.
    expect(await importedLists(new Uint8Array(nodeFs.readFileSync(`${work()}/ours.docx`)))).toEqual(IMPORTED.map(([attrs, items]) => [items[0] === "Bay two" ? { ...(attrs as object), start: 2 } : attrs, items]));
  }, 240_000);

  it("the Word import reads where lists start in files pandoc and LibreOffice wrote: after a paragraph between, and from a number of their own", async () => {
    nodeFs.writeFileSync(`${work()}/starts.md`, "1. One\n2. Two\n3. Three\n\nA paragraph between.\n\n4. Four\n\nAnother list:\n\n2. Second\n3. Third\n");
    run("pandoc", ["starts.md", "-o", "starts.docx"]);
    const starts = (found: [unknown, string[]][]) => found.map(([attrs, items]) => [(attrs as { start?: number }).start ?? 1, items]);
    const want = [[1, ["One", "Two", "Three"]], [4, ["Four"]], [2, ["Second", "Third"]]];
    expect(starts(await importedLists(new Uint8Array(nodeFs.readFileSync(`${work()}/starts.docx`))))).toEqual(want);
    nodeFs.writeFileSync(`${work()}/starts.html`, '<html><body><ol><li>One</li><li>Two</li><li>Three</li></ol><p>A paragraph between.</p><ol start="4"><li>Four</li></ol><p>Another list:</p><ol start="2"><li>Second</li><li>Third</li></ol></body></html>');
    expect(starts(await importedLists(new Uint8Array(nodeFs.readFileSync(`${work()}/${libreOffice("starts.html", "docx:MS Word 2007 XML")}`))))).toEqual(want);
  }, 240_000);
});
