import JSZip from "jszip";
import { describe, expect, it } from "vitest";
import { buildEpub } from "../src/features/export/epub";
import { cleanTitle, formatFilter, offeredFormats, proposedFileName } from "../src/features/export/fileName";
import { readBookMatter } from "../src/document/bookMatter";
import { buildExportModel } from "../src/features/export/model";
import { handbook, novel, png } from "./exportFixtures";

/** The raw local-header order and compression methods of a zip. */
function zipEntries(bytes: Uint8Array): { name: string; method: number }[] {
  const out: { name: string; method: number }[] = [];
  const dv = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 0;
  while (at + 30 <= bytes.length && dv.getUint32(at, true) === 0x04034b50) {
    const method = dv.getUint16(at + 8, true);
    const size = dv.getUint32(at + 18, true);
    const nameLen = dv.getUint16(at + 26, true);
    const extra = dv.getUint16(at + 28, true);
    out.push({ name: new TextDecoder().decode(bytes.subarray(at + 30, at + 30 + nameLen)), method });
    at += 30 + nameLen + extra + size;
  }
  return out;
}

function parseXml(text: string, name: string): Document {
  const doc = new DOMParser().parseFromString(text, "application/xhtml+xml");
  const err = doc.getElementsByTagName("parsererror")[0];
  if (err) throw new Error(`${name} is not well-formed: ${err.textContent}`);
  return doc;
}

describe("EPUB", () => {
  it("starts with a stored mimetype, deflates the rest and has no cover without one", async () => {
    const { manifest, scenes } = novel(6000);
    const bytes = await buildEpub(buildExportModel({ manifest, scenes, matter: readBookMatter(null), purpose: "publish", pictures: new Map(), year: 2026 }));
    const entries = zipEntries(bytes);
    expect(entries[0]).toEqual({ name: "mimetype", method: 0 });
    expect(entries.slice(1).every((e) => e.method === 8)).toBe(true);
    const zip = await JSZip.loadAsync(bytes);
    expect(await zip.file("mimetype")!.async("string")).toBe("application/epub+zip");
    const opf = await zip.file("OEBPS/content.opf")!.async("string");
    expect(opf).not.toContain("cover");
    expect(opf).toMatch(/<dc:identifier id="bookid">urn:uuid:[0-9a-f-]{36}<\/dc:identifier>/);
    expect(opf).toMatch(/<meta property="dcterms:modified">\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ<\/meta>/);
    expect(opf).toContain("<dc:creator>Ada Quill</dc:creator>");
    const nav = await zip.file("OEBPS/nav.xhtml")!.async("string");
    expect(nav).not.toContain('epub:type="cover"');
    expect(nav).toContain('<a epub:type="bodymatter" href="chapter-001.xhtml">Start of book</a>');
    expect(Object.keys(zip.files).filter((f) => f.startsWith("OEBPS/chapter-"))).toEqual(["OEBPS/chapter-001.xhtml", "OEBPS/chapter-002.xhtml"]);
  });

  it("lists a cover first when the book has one", async () => {
    const { manifest, scenes } = novel(500);
    const zip = await JSZip.loadAsync(await buildEpub(buildExportModel({ manifest, scenes, matter: readBookMatter(null), purpose: "publish", pictures: new Map(), cover: png(), year: 2026 })));
    const opf = await zip.file("OEBPS/content.opf")!.async("string");
    expect(opf).toContain('<item id="cover-image" href="images/cover.png" media-type="image/png" properties="cover-image"/>');
    expect(opf.indexOf('<itemref idref="cover"/>')).toBeLessThan(opf.indexOf('<itemref idref="chapter-001"/>'));
    expect(await zip.file("OEBPS/nav.xhtml")!.async("string")).toContain('<a epub:type="cover" href="cover.xhtml">Cover</a>');
  });

  it("escapes every book text and keeps only safe links, in well-formed pages", async () => {
    const zip = await JSZip.loadAsync(await buildEpub(buildExportModel(handbook())));
    const names = Object.keys(zip.files).filter((f) => /\.(xhtml|opf|ncx)$/.test(f));
    expect(names).toEqual(
      expect.arrayContaining(["OEBPS/front-01-titlePage.xhtml", "OEBPS/front-03-cp000001.xhtml", "OEBPS/chapter-003.xhtml", "OEBPS/back-03-index.xhtml", "OEBPS/toc.ncx"]),
    );
    for (const name of names) {
      const text = await zip.file(name)!.async("string");
      const doc = parseXml(text, name);
      expect(doc.getElementsByTagName("script")).toHaveLength(0);
      for (const a of Array.from(doc.getElementsByTagName("a"))) expect(a.getAttribute("href")).not.toMatch(/^javascript:/i);
    }
    const c2 = await zip.file("OEBPS/chapter-002.xhtml")!.async("string");
    expect(c2).toContain("Ships &lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &quot;quotes&quot; &#39;apos&#39; ]]&gt;");
    expect(c2).toContain("<code>if (a &lt; b) { x = &quot;&lt;b&gt;&quot;; }</code>");
    const c1 = await zip.file("OEBPS/chapter-001.xhtml")!.async("string");
    expect(c1).toContain('<a href="https://example.org/?a=1&amp;b=2">good link</a>');
    expect(c1).toContain("bad link");
    expect(c1).not.toContain("javascript");
    // The list of figures and the index point into the chapter that holds the target.
    expect(await zip.file("OEBPS/front-06-listOfFigures.xhtml")!.async("string")).toContain('href="chapter-001.xhtml#ref-fig-1"');
    expect(await zip.file("OEBPS/back-03-index.xhtml")!.async("string")).toContain('href="chapter-001.xhtml#idx-1"');
    // The contents page is not in the navigation; chapters and their sections are.
    const nav = await zip.file("OEBPS/nav.xhtml")!.async("string");
    expect(nav).not.toContain("front-05-contents.xhtml");
    expect(nav).toContain('<a href="chapter-001.xhtml#ref-sec-a">1.1 Rising water</a>');
    expect(Object.keys(zip.files)).toContain("OEBPS/images/image-1.png");
  });
});

describe("file names", () => {
  it("proposes a clean plain name", () => {
    expect(proposedFileName("A/B: C?", "epub", false)).toBe("AB C.epub");
    expect(proposedFileName(' \\*"<>| ', "docx", true)).toBe("Untitled - manuscript.docx");
    expect(cleanTitle("Tide")).toBe("Tide");
  });

  it("never offers EPUB for a submission and offers Markdown and web pages for non-fiction", () => {
    expect(offeredFormats(true, false)).toEqual(["docx", "pdf"]);
    expect(offeredFormats(true, true)).toEqual(["docx", "pdf", "md", "html"]);
    expect(offeredFormats(false, false)).toEqual(["docx", "pdf", "epub"]);
    expect(formatFilter("md", true)).toEqual({ name: "Markdown and pictures", extension: "zip" });
    expect(formatFilter("md", false)).toEqual({ name: "Markdown", extension: "md" });
  });
});
