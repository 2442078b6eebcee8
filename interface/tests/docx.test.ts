import JSZip from "jszip";
import mammoth from "mammoth";
import { describe, expect, it } from "vitest";
import { buildDocx } from "../src/features/export/docx";
import { readBookMatter } from "../src/document/bookMatter";
import { buildExportModel } from "../src/features/export/model";
import { handbook, novel } from "./exportFixtures";

async function html(bytes: Uint8Array): Promise<string> {
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  const input = { arrayBuffer: buffer, buffer: bytes } as unknown as Parameters<typeof mammoth.convertToHtml>[0];
  return (await mammoth.convertToHtml(input)).value;
}

const headings = (h: string) => [...h.matchAll(/<h1>(?:<a id="[^"]*"><\/a>)?(.*?)<\/h1>/g)].map((m) => m[1].replace(/<[^>]+>/g, ""));

describe("Word", () => {
  it("reopens with every chapter in order, its scene breaks and page settings", async () => {
    const { manifest, scenes } = novel(12_000);
    const matter = readBookMatter(JSON.stringify({ bookPage: true, advanced: { presetId: "paperback", chapterStart: "recto" } }));
    const bytes = await buildDocx(buildExportModel({ manifest, scenes, matter, purpose: "print", pictures: new Map(), year: 2026 }));
    const h = await html(bytes);
    expect(headings(h)).toEqual(["Chapter 1", "Chapter 2", "Chapter 3"]);
    // Eight scenes in chapters of three, three and two.
    expect(h.split("* * *").length - 1).toBe(5);
    const xml = await (await JSZip.loadAsync(bytes)).file("word/document.xml")!.async("string");
    // 6 × 9 inches in twentieths of a point, chapters on odd pages, running heads in headers.
    expect(xml).toContain('w:w="8640"');
    expect(xml).toContain('w:h="12960"');
    expect(xml).toContain('<w:type w:val="oddPage"/>');
    expect(xml).toContain("w:headerReference");
  });

  it("keeps book text as text, with footnotes, tables and lists", async () => {
    const bytes = await buildDocx(buildExportModel(handbook()));
    const h = await html(bytes);
    expect(h).toContain('Ships &lt;script&gt;alert("x")&lt;/script&gt; &amp; "quotes"');
    expect(h).not.toContain("<script");
    expect(headings(h)).toEqual(expect.arrayContaining(["1 Tides", "Appendix A: Tables of tides"]));
    expect(h).toMatch(/<li id="footnote-1">.*Mostly\./);
    expect(h).toContain("Second chapter's own first note.");
    expect(h).toContain("<tr><td><p>Ayr</p></td>");
    expect(h).toContain("(Ode, 2019) showed");
    expect(h).toContain("<table>");
    expect(h).toContain("<li>Spring tides</li>");
    expect(h).toContain("1.1 Rising water");
    expect(h).not.toContain("javascript");
  });

  it("lays a submission out in the standard manuscript format", async () => {
    const { manifest, scenes } = novel(3000);
    const matter = readBookMatter(JSON.stringify({ enabled: { titlePage: true, dedication: true }, dedicationText: "For you", submission: { contactName: "A. Quill", address: "1 Quay Road\nPort Ness", email: "aq@example.org" } }));
    const bytes = await buildDocx(buildExportModel({ manifest, scenes, matter, purpose: "submission", pictures: new Map(), year: 2026 }));
    const h = await html(bytes);
    expect(h).toContain("A. Quill");
    expect(h).toContain("about 3,000 words");
    expect(h).toContain("A Novel by");
    expect(h).not.toContain("For you");
    expect(h).toContain("<p>#</p>");
    const zip = await JSZip.loadAsync(bytes);
    const styles = await zip.file("word/styles.xml")!.async("string");
    expect(styles).toContain('w:ascii="Times New Roman"');
    expect(styles).toContain('w:line="480"');
    const headers = await Promise.all(Object.keys(zip.files).filter((f) => /word\/header\d*\.xml/.test(f)).map((f) => zip.file(f)!.async("string")));
    expect(headers.join("")).toContain("Quill / The Long Tide / ");
  });
});

describe("Word headings", () => {
  it("are set in the book's text colour, not the blue of Word's own heading styles", async () => {
    const input = handbook();
    const plain = await JSZip.loadAsync(await buildDocx(buildExportModel(input)));
    const styles = await plain.file("word/styles.xml")!.async("string");
    const colourOf = (xml: string, id: string) => new RegExp(`<w:style [^>]*w:styleId="${id}"[^>]*>(?:(?!</w:style>).)*?<w:color w:val="([0-9A-Fa-f]{6})"`).exec(xml)?.[1];
    expect(styles).not.toMatch(/2E74B5/i);
    for (const id of ["Heading1", "Heading2", "Heading3"]) expect(colourOf(styles, id), id).toBe("000000");
    input.manifest.document = { ...(input.manifest.document as object), styles: { text: { color: "#203040" } } };
    const coloured = await (await JSZip.loadAsync(await buildDocx(buildExportModel(input)))).file("word/styles.xml")!.async("string");
    expect(colourOf(coloured, "Heading2")).toBe("203040");
  });
});

describe("Word contents", () => {
  const build = async (advanced: Record<string, unknown>) => {
    const { manifest, scenes } = novel(12_000);
    const matter = readBookMatter(JSON.stringify({ bookPage: true, enabled: { titlePage: true, dedication: true, contents: true }, dedicationText: "For my father", advanced: { presetId: "paperback", ...advanced } }));
    const zip = await JSZip.loadAsync(await buildDocx(buildExportModel({ manifest, scenes, matter, purpose: "print", pictures: new Map(), year: 2026 })));
    return { xml: await zip.file("word/document.xml")!.async("string"), settings: await zip.file("word/settings.xml")!.async("string") };
  };

  it("with page numbers: a contents field of the chapters with their page references, filled again on opening", async () => {
    const { xml, settings } = await build({ contentsPageNumbers: true });
    expect(xml).toContain('<w:instrText xml:space="preserve">TOC \\b &quot;_VernacoChapters&quot; \\h \\o &quot;1-1&quot;</w:instrText>');
    // The chapters' titles lie inside the bookmark the field lists, the matter pages' titles outside it.
    const start = xml.indexOf('w:name="_VernacoChapters"');
    expect(start).toBeGreaterThan(xml.indexOf(">Dedication<"));
    expect(start).toBeLessThan(xml.indexOf(">Chapter 1<", xml.indexOf("</w:sdt>")));
    // One entry per chapter, each linked to its title and with a page reference to it.
    const toc = xml.slice(xml.indexOf("<w:sdt>"), xml.indexOf("</w:sdt>"));
    for (const t of ["Chapter 1", "Chapter 2", "Chapter 3"]) {
      const m = new RegExp(`<w:hyperlink [^>]*w:anchor="([^"]+)"><w:r><w:t[^>]*>${t}</w:t></w:r><w:r><w:tab/></w:r><w:r><w:fldChar[^>]*/><w:instrText[^>]*>PAGEREF ([^ <]+) \\\\h</w:instrText>`).exec(toc);
      expect(m, t).not.toBeNull();
      expect(m![2]).toBe(m![1]);
      expect(xml).toMatch(new RegExp(`<w:bookmarkStart w:name="${m![1]}"[^>]*/>(<w:bookmarkStart[^>]*/>)*<w:r>.*?<w:t[^>]*>${t}</w:t>`));
    }
    expect(toc).not.toContain("Dedication");
    expect(settings).toContain("<w:updateFields");
  });

  it("without page numbers: a contents field that leaves the pages out, linked to the chapter titles", async () => {
    const { xml, settings } = await build({ contentsPageNumbers: false });
    expect(xml).toContain('<w:instrText xml:space="preserve">TOC \\b &quot;_VernacoChapters&quot; \\h \\n &quot;1-1&quot; \\o &quot;1-1&quot;</w:instrText>');
    // The entry's run may carry its look (the export's label style) before its text.
    expect(xml).toMatch(/<w:hyperlink [^>]*w:anchor="[^"]+"[^>]*><w:r>(?:<w:rPr>(?:(?!<\/w:rPr>).)*<\/w:rPr>)?<w:t[^>]*>Chapter 1</);
    expect(xml.slice(xml.indexOf("<w:sdt>"), xml.indexOf("</w:sdt>"))).not.toContain("PAGEREF");
    expect(settings).not.toContain("<w:updateFields");
  });

  it("lists sections to the book's contents depth, in any Word file, with their pages", async () => {
    const input = handbook();
    input.matter = readBookMatter(JSON.stringify({ enabled: { titlePage: true, contents: true } }));
    const zip = await JSZip.loadAsync(await buildDocx(buildExportModel(input)));
    const xml = await zip.file("word/document.xml")!.async("string");
    expect(xml).toContain("TOC \\b &quot;_VernacoChapters&quot; \\h \\o &quot;1-2&quot;");
    const toc = xml.slice(xml.indexOf("<w:sdt>"), xml.indexOf("</w:sdt>"));
    // A section of the first chapter and the last chapter's title are listed, each with its page.
    for (const t of ["1.1 Rising water", "Appendix A: Tables of tides"]) expect(toc.replace(/<[^>]+>/g, ""), t).toContain(t);
    expect(toc.match(/PAGEREF/g)!.length).toBeGreaterThan(3);
    expect(await zip.file("word/settings.xml")!.async("string")).toContain("<w:updateFields");
  });
});

// ---- laid out by LibreOffice ---------------------------------------------------------------

const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const nodeFs = (await import(/* @vite-ignore */ "node:fs" as string)) as {
  existsSync(p: string): boolean;
  mkdtempSync(p: string): string;
  writeFileSync(p: string, d: Uint8Array): void;
  rmSync(p: string, o: { recursive: boolean; force: boolean }): void;
};
const onPath = (cmd: string) => (env.PATH ?? "").split(":").some((d) => d && nodeFs.existsSync(`${d}/${cmd}`));

/** The text of the Word file as LibreOffice lays it out and prints it (page by page, form feeds between). */
async function printedText(bytes: Uint8Array): Promise<string> {
  const { execFileSync } = (await import(/* @vite-ignore */ "node:child_process" as string)) as {
    execFileSync(f: string, a: string[], o: { env?: Record<string, string | undefined>; timeout: number; encoding?: string }): string;
  };
  const dir = nodeFs.mkdtempSync(`${env.TMPDIR || "/tmp"}/vernaco-docx-`);
  try {
    nodeFs.writeFileSync(`${dir}/book.docx`, bytes);
    execFileSync("soffice", [`-env:UserInstallation=file://${dir}/profile`, "--headless", "--norestore", "--convert-to", "pdf", "--outdir", dir, `${dir}/book.docx`], { env: { ...env, HOME: dir }, timeout: 300_000 });
    return execFileSync("pdftotext", ["-layout", `${dir}/book.pdf`, "-"], { timeout: 60_000, encoding: "utf8" });
  } finally {
    nodeFs.rmSync(dir, { recursive: true, force: true });
  }
}

/** Two chapters of two footnoted claims and a captioned table each. */
function notedBook() {
  const t = (text: string) => ({ type: "text", text });
  const note = (text: string) => ({ type: "footnote", attrs: { text } });
  const manifest = { id: "fn", title: "Notes", bookType: "nonfiction", structure: [1, 2].map((k) => ({ id: `c${k}`, title: `Part ${k}`, scenes: [{ id: `s${k}`, title: "" }] })) };
  const doc = (k: number) => ({
    type: "doc",
    content: [
      { type: "paragraph", content: [t(`Chapter ${k} first claim`), note(`Note ${k}a here.`), t(".")] },
      { type: "paragraph", content: [t(`Chapter ${k} second claim`), note(`Note ${k}b here.`), t(".")] },
      { type: "table", attrs: { caption: `Table of part ${k}` }, content: [{ type: "tableRow", content: [{ type: "tableCell", content: [{ type: "paragraph", content: [t("Cell")] }] }] }] },
    ],
  });
  const scenes = new Map<string, unknown>([["s1", doc(1)], ["s2", doc(2)]]);
  const matter = readBookMatter(JSON.stringify({ enabled: { contents: true, listOfTables: true }, advanced: { contentsPageNumbers: true } }));
  return buildExportModel({ manifest: manifest as never, scenes, matter, purpose: "publish", pictures: new Map(), year: 2026 });
}

describe("Word footnotes", () => {
  it("start again at 1 in every chapter, as in the PDF: said by each chapter's section and by the document", async () => {
    const zip = await JSZip.loadAsync(await buildDocx(notedBook()));
    const xml = await zip.file("word/document.xml")!.async("string");
    const sections = [...xml.matchAll(/<w:sectPr>[\s\S]*?<\/w:sectPr>/g)].map((m) => m[0]).filter((x) => x.includes("w:footnotePr"));
    expect(sections.length).toBe(2);
    for (const x of sections) expect(x).toContain('<w:numRestart w:val="eachSect"/>');
    const settings = await zip.file("word/settings.xml")!.async("string");
    expect(settings).toContain('<w:footnotePr><w:numRestart w:val="eachSect"/></w:footnotePr>');
  });
});

describe.skipIf(!onPath("soffice") || !onPath("pdftotext"))("Word, laid out by LibreOffice", () => {
  it("gives the list of tables its pages, as the contents has them", async () => {
    const text = await printedText(await buildDocx(notedBook()));
    const lines = text.split("\n").map((l) => l.trim().replace(/\s+/g, " "));
    // Each entry ends in its table's page: pages are split by form feeds.
    const pageOf = (needle: string) => text.split("\f").findIndex((page) => page.includes(needle) && !page.includes("List of Tables")) + 1;
    for (const k of [1, 2]) {
      const page = pageOf(`Table ${k}. Table of part ${k}`);
      expect(page).toBeGreaterThan(1);
      expect(lines).toContainEqual(expect.stringMatching(new RegExp(`^Table ${k}\\. Table of part ${k}\\.* ?${page}$`)));
    }
  }, 300_000);
});
