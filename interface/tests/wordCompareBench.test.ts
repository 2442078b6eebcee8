// Comparison timings for bench/word-compare.sh (VERNACO_COMPARE_BENCH names the figures file): a
// 2,000-paragraph book against its own Word export with one paragraph in twenty edited, some
// removed and some added. Reading the file and listing the book run on the main thread; the
// alignment and word differences are the worker's part. Skipped in the ordinary test run.
import JSZip from "jszip";
import { describe, expect, it } from "vitest";
import type { BookManifest, DocNode, SceneFile } from "../src/bridge/commands";
import { buildDocx } from "../src/features/export/docx";
import { buildExportModel } from "../src/features/export/model";
import { readBookMatter } from "../src/document/bookMatter";
import { readWordFile } from "../src/features/documentPanel/compare/wordFile";
import { bookText } from "../src/features/documentPanel/compare/bookText";
import { comparePlan, keptWordText } from "../src/features/documentPanel/compare/plan";
import { alignParagraphs } from "../src/features/documentPanel/compare/align";
import { applyPlan } from "../src/features/documentPanel/compare/apply";
import { schemaFor } from "../src/document/schema";

const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const OUT = env.VERNACO_COMPARE_BENCH ?? "";
const PARAGRAPHS = 2000;
const WORDS = "tide harbour quay current pilot eddy gull dawn boat water channel buoy lantern rope anchor keel mast sail wind shore".split(" ");

function book(): { manifest: BookManifest; scenes: Map<string, unknown> } {
  const chapters = 20;
  const structure = [];
  const scenes = new Map<string, unknown>();
  let n = 0;
  for (let c = 0; c < chapters; c++) {
    const id = `s${c}`;
    const content: DocNode[] = [];
    for (let i = 0; i < PARAGRAPHS / chapters; i++, n++) {
      const words = Array.from({ length: 18 + (n % 9) }, (_, k) => WORDS[(n * 7 + k * 3) % WORDS.length] + (k === 0 ? n : ""));
      content.push({ type: "paragraph", content: [{ type: "text", text: words.join(" ") + "." }] });
    }
    scenes.set(id, { type: "doc", content });
    structure.push({ id: `c${c}`, title: `Chapter ${c + 1}`, scenes: [{ id, title: "Section 1" }] });
  }
  return { manifest: { id: "b", title: "Bench", bookType: "nonfiction", structure } as unknown as BookManifest, scenes };
}

describe.skipIf(!OUT)("comparison timings", () => {
  it("times a 2,000-paragraph book against its edited Word file", async () => {
    const fs = (await import(/* @vite-ignore */ "node:fs" as string)) as { writeFileSync(p: string, d: string | Uint8Array): void };
    const { manifest, scenes } = book();
    const zip = await JSZip.loadAsync(await buildDocx(buildExportModel({ manifest, scenes, matter: readBookMatter(null), purpose: "publish", pictures: new Map(), year: 2026 })));
    let xml = await zip.file("word/document.xml")!.async("string");
    // Every 20th paragraph reworded, every 97th removed, every 101st followed by a new one.
    let k = 0;
    xml = xml.replace(/<w:p>(?:(?!<\/w:p>)[\s\S])*?<\/w:p>|<w:p [^>]*>(?:(?!<\/w:p>)[\s\S])*?<\/w:p>/g, (p) => {
      if (!/\.<\/w:t>/.test(p)) return p;
      k++;
      if (k % 97 === 0) return "";
      let out = k % 20 === 0 ? p.replace(/ (\w+) (\w+)\./, " $2 changed $1.") : p;
      if (k % 101 === 0) out += `<w:p><w:r><w:t>A new paragraph ${k} the reviewer wrote in.</w:t></w:r></w:p>`;
      return out;
    });
    zip.file("word/document.xml", xml);
    const bytes = await zip.generateAsync({ type: "uint8array" });
    // The same book and file for the window's run of the comparison.
    fs.writeFileSync(`${OUT}/edited.docx`, bytes);
    fs.writeFileSync(`${OUT}/book.json`, JSON.stringify({ structure: manifest.structure, scenes: Object.fromEntries(scenes) }));

    // The longest stretch the main thread runs without giving way, while the file is read.
    let longest = 0;
    let last = performance.now();
    let ticking = true;
    const tick = () => {
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
      if (ticking) setTimeout(tick, 0);
    };
    setTimeout(tick, 0);
    const t0 = performance.now();
    const word = await readWordFile(bytes);
    const t1 = performance.now();
    ticking = false;
    const text = bookText(manifest, scenes);
    const t2 = performance.now();
    const plan = comparePlan({
      book: text.units.map((u) => ({ text: u.text, kind: u.kind })),
      code: [],
      boxLabels: [],
      chapterTitles: text.chapterTitles,
      word: word.paragraphs.map((p) => ({ text: p.text, style: p.style })),
    });
    const t3 = performance.now();
    // The alignment alone, on the lists the plan aligned, timed apart from the word differences;
    // the lists are written out for difflib to line up the same paragraphs beside it.
    const bookList = text.units.map((u) => u.text);
    const kept = keptWordText({ book: [], code: [], boxLabels: [], chapterTitles: text.chapterTitles, word: word.paragraphs.map((x) => ({ text: x.text, style: x.style })) });
    const wordList = Object.keys(kept)
      .map(Number)
      .sort((a, b) => a - b)
      .map((i) => kept[i]);
    const alignRuns: number[] = [];
    for (let k = 0; k < 5; k++) {
      const a0 = performance.now();
      alignParagraphs(bookList, wordList);
      alignRuns.push(performance.now() - a0);
    }
    fs.writeFileSync(`${OUT}/lists.json`, JSON.stringify({ book: bookList, word: wordList }));
    const t3b = performance.now();
    const files = new Map([...scenes].map(([id, doc]) => [id, { schemaVersion: 1, id, wordCount: 0, updatedAt: "", doc } as SceneFile]));
    const outcome = applyPlan({ schema: schemaFor("nonfiction"), scenes: files, text, ctx: text.ctx, plan, word, fileName: "bench.docx", threads: [], now: new Date() });
    const t4 = performance.now();
    expect(outcome.counts.reworded).toBeGreaterThan(80);
    expect(outcome.counts.removed).toBeGreaterThan(15);
    expect(outcome.counts.added).toBeGreaterThan(15);
    const r = (x: number) => Math.round(x);
    fs.writeFileSync(
      `${OUT}/figures.json`,
      JSON.stringify({
        paragraphs: text.units.length,
        word_paragraphs: word.paragraphs.length,
        counts: outcome.counts,
        read_ms: r(t1 - t0),
        read_longest_block_ms: r(longest),
        book_ms: r(t2 - t1),
        plan_ms: r(t3 - t2),
        align_ms: r(Math.min(...alignRuns)),
        apply_ms: r(t4 - t3b),
        wall_ms: r(t3 - t0),
        main_ms: r(t1 - t0 + (t2 - t1)),
      }),
    );
  }, 300_000);
});
