import JSZip from "jszip";
import { marked } from "marked";
import { describe, expect, it } from "vitest";
import { buildMarkdown, buildMarkdownText, buildWebPage } from "../src/features/export/markdown";
import type { BookManifest } from "../src/bridge/commands";
import { readBookMatter } from "../src/document/bookMatter";
import { buildExportModel } from "../src/features/export/model";
import { handbook } from "./exportFixtures";

const load = <T,>(name: string) => import(/* @vite-ignore */ name) as Promise<T>;
type Spawn = (cmd: string, args: string[], o: { input: string; encoding: "utf8" }) => { status: number | null; stdout: string; stderr: string; error?: Error };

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

  it("writes formulas as TeX between dollars, which pandoc reads back as the same formulas", async () => {
    const manifest: BookManifest = { id: "m", title: "Sums", revaro: "", bookType: "nonfiction", structure: [{ id: "c1", title: "One", scenes: [{ id: "s1", title: "" }] }] };
    const eq = (tex: string) => ({ type: "inlineEquation", attrs: { tex } });
    const doc = {
      type: "doc",
      content: [
        { type: "paragraph", content: [{ type: "text", text: "So " }, eq("a^2 + b_{1}"), { type: "text", text: " holds, and " }, eq(" \\frac{x}{2} "), { type: "text", text: "." }] },
        { type: "equation", attrs: { tex: "\\sum_{i=1}^{n} x_i" } },
      ],
    };
    const model = buildExportModel({ manifest, scenes: new Map([["s1", doc]]), matter: readBookMatter(null), purpose: "publish", pictures: new Map(), year: 2026 });
    const { text } = buildMarkdownText(model);
    expect(text).toContain("So $a^2 + b_{1}$ holds, and $\\frac{x}{2}$\\.");
    const { spawnSync } = await load<{ spawnSync: Spawn }>("node:child_process");
    const r = spawnSync("pandoc", ["-f", "markdown", "-t", "json"], { input: text, encoding: "utf8" });
    if (r.error) throw new Error(`pandoc is missing: install pandoc (scripts/install-deps.sh does): ${r.error.message}`);
    expect(r.status, r.stderr).toBe(0);
    const maths: [string, string][] = [];
    const walk = (v: unknown): void => {
      if (Array.isArray(v)) v.forEach(walk);
      else if (v && typeof v === "object") {
        const o = v as { t?: string; c?: unknown };
        if (o.t === "Math") {
          const [kind, tex] = o.c as [{ t: string }, string];
          maths.push([kind.t, tex.trim()]);
        } else Object.values(o).forEach(walk);
      }
    };
    walk(JSON.parse(r.stdout).blocks);
    expect(maths).toEqual([
      ["InlineMath", "a^2 + b_{1}"],
      ["InlineMath", "\\frac{x}{2}"],
      ["DisplayMath", "\\sum_{i=1}^{n} x_i"],
    ]);
  });
});
