// Export timings for bench/export-vs-pandoc.sh (VERNACO_EXPORT_BENCH names the folder for
// the files and figures); skipped in the ordinary test run. Each round times pandoc on the same
// text beside the export, in turn, so the pairs share the machine's load. The Word file is made
// as the export window's worker makes it: contents pages included.
import { describe, expect, it } from "vitest";
import { estimatePageNumbersWith, layoutDocument } from "docx/layout";
import { buildDocx } from "../src/features/export/docx";
import { quickPagesWith } from "../src/features/export/docxMeasure";
import { buildEpub } from "../src/features/export/epub";
import { buildMarkdownText } from "../src/features/export/markdown";
import { readBookMatter } from "../src/document/bookMatter";
import { buildExportModel } from "../src/features/export/model";
import { buildPdf } from "../src/features/export/pdf";
import { liberationFonts, novel } from "./exportFixtures";

const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const OUT = env.VERNACO_EXPORT_BENCH ?? "";
const RUNS = Number(env.VERNACO_EXPORT_BENCH_RUNS ?? "3");
const WORDS = Number(env.VERNACO_EXPORT_BENCH_WORDS ?? "100000");
/** Prose with dashes, hyphenated words and abbreviations in every third paragraph. */
const DASHES = env.VERNACO_EXPORT_BENCH_DASHES === "1";
const DASHED = "She paused—then went on, well-meant and half-said, e.g. a long–short look at the sea-wall. ";
/** The other tools' rounds: pandoc always, LibreOffice's conversion of the Word file when asked. */
const WITH_SOFFICE = env.VERNACO_EXPORT_BENCH_SOFFICE === "1";

type Spawn = (cmd: string, args: string[], o: { encoding: "utf8" }) => { status: number | null; stderr: string };

describe.skipIf(!OUT)("export timings", () => {
  it("times EPUB, Word and PDF of a generated novel beside pandoc", async () => {
    const fs = (await import(/* @vite-ignore */ "node:fs" as string)) as { writeFileSync(p: string, d: Uint8Array | string): void };
    const { spawnSync } = (await import(/* @vite-ignore */ "node:child_process" as string)) as { spawnSync: Spawn };
    const { manifest, scenes } = novel(WORDS);
    if (DASHES) {
      for (const doc of scenes.values() as Iterable<{ content: { content: { text: string }[] }[] }>) {
        for (let i = 0; i < doc.content.length; i += 3) doc.content[i].content[0].text = DASHED + doc.content[i].content[0].text;
      }
    }
    const matter = readBookMatter(JSON.stringify({ bookPage: true, enabled: { titlePage: true, contents: true }, advanced: { presetId: "paperback" } }));
    const fonts = await liberationFonts();
    const quick = quickPagesWith(layoutDocument, fonts);
    const model = () => buildExportModel({ manifest, scenes, matter, purpose: "publish", pictures: new Map(), year: 2026 });
    fs.writeFileSync(`${OUT}/novel.md`, buildMarkdownText(model()).text);
    const tool = (cmd: string, args: string[]) => {
      const t0 = performance.now();
      const r = spawnSync(cmd, args, { encoding: "utf8" });
      if (r.status !== 0) throw new Error(`${cmd} failed: ${r.stderr}`);
      return performance.now() - t0;
    };
    const pandoc = (to: string) => () => tool("pandoc", ["-f", "markdown", "-t", to, "--metadata", "title=The Long Tide", "-o", `${OUT}/pandoc.${to}`, `${OUT}/novel.md`]);
    const soffice = () => tool("soffice", ["--headless", `-env:UserInstallation=file://${OUT}/lo`, "--convert-to", "pdf", "--outdir", `${OUT}/lo-out`, `${OUT}/novel.docx`]);
    const rounds: Record<string, number[]> = {};
    const bytes: Record<string, Uint8Array> = {};
    const time = async (name: string, build: () => Promise<Uint8Array>) => {
      const t0 = performance.now();
      bytes[name] = await build();
      (rounds[name] ??= []).push(Math.round(performance.now() - t0));
      fs.writeFileSync(`${OUT}/novel.${name}`, bytes[name]);
    };
    const timeTool = (name: string, run: () => number) => (rounds[name] ??= []).push(Math.round(run()));
    for (let i = 0; i < RUNS; i++) {
      timeTool("pandoc_epub", pandoc("epub"));
      await time("epub", async () => buildEpub(model()));
      timeTool("pandoc_docx", pandoc("docx"));
      await time("docx", async () => buildDocx(model(), estimatePageNumbersWith, undefined, quick));
      await time("pdf", async () => buildPdf(model(), fonts));
      if (WITH_SOFFICE) timeTool("soffice_pdf", soffice);
    }
    const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const figures: Record<string, number | number[]> = {};
    for (const [name, xs] of Object.entries(rounds)) {
      figures[`${name}_ms`] = median(xs);
      figures[`${name}_rounds`] = xs;
    }
    for (const [name, b] of Object.entries(bytes)) figures[`${name}_bytes`] = b.byteLength;
    fs.writeFileSync(`${OUT}/figures.json`, JSON.stringify(figures));
    expect(figures.epub_ms).toBeGreaterThan(0);
  }, 3_600_000);
});
