import JSZip from "jszip";
import { marked } from "marked";
import { describe, expect, it } from "vitest";
import { buildMarkdown, buildMarkdownText, buildWebPage } from "../src/features/export/markdown";
import { buildExportModel } from "../src/features/export/model";
import { handbook } from "./exportFixtures";

describe("Markdown and web page", () => {
  it("writes the chapters in order with their headings, book text kept as text", async () => {
    const model = buildExportModel(handbook());
    const { text } = buildMarkdownText(model);
    const html = await marked.parse(text);
    expect(html).not.toContain("<script");
    expect(html).toContain("&lt;script&gt;");
    const h1 = [...html.matchAll(/<h1>(.*?)<\/h1>/g)].map((m) => m[1]);
    expect(h1.slice(1, 4)).toEqual(["1 Tides", "2 Ships &lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &quot;quotes&quot; &#39;apos&#39; ]]&gt;", "Appendix A: Tables of tides"]);
    expect(html).toContain("<h2>1.1 Rising water</h2>");
    expect(html).toContain("<table>");
    expect(html).not.toContain("javascript:");
    const { bytes, zipped } = await buildMarkdown(model);
    expect(zipped).toBe(true);
    const zip = await JSZip.loadAsync(bytes);
    expect(Object.keys(zip.files).sort()).toEqual(["book.md", "images/", "images/image-1.png"]);
  });

  it("makes one web page with a contents list, pictures inline and no markup from the book", () => {
    const html = new TextDecoder().decode(buildWebPage(buildExportModel(handbook())));
    const doc = new DOMParser().parseFromString(html, "text/html");
    expect(doc.querySelectorAll("script")).toHaveLength(0);
    expect(Array.from(doc.querySelectorAll("nav.contents > ol > li > a")).map((a) => a.getAttribute("href"))).toEqual(["#chapter-001", "#chapter-002", "#chapter-003"]);
    expect(doc.querySelector("h1.chapter-title")!.textContent).toBe("1 Tides");
    expect(doc.querySelector("figure img")!.getAttribute("src")).toMatch(/^data:image\/png;base64,/);
    expect(Array.from(doc.querySelectorAll("a")).every((a) => !/^javascript:/i.test(a.getAttribute("href") ?? ""))).toBe(true);
    expect(html).toContain("page-break-before: always");
  });
});
