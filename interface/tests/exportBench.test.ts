// Export timings for bench/export-vs-pandoc.sh (VERNACO_EXPORT_BENCH names the folder for
// the files and figures); skipped in the ordinary test run.
import { describe, expect, it } from "vitest";
import { buildDocx } from "../src/features/export/docx";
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

describe.skipIf(!OUT)("export timings", () => {
  it("times EPUB, Word and PDF of a generated novel", async () => {
    const fs = (await import(/* @vite-ignore */ "node:fs" as string)) as { writeFileSync(p: string, d: Uint8Array | string): void };
    const { manifest, scenes } = novel(WORDS);
    const matter = readBookMatter(JSON.stringify({ bookPage: true, enabled: { titlePage: true, contents: true }, advanced: { presetId: "paperback" } }));
    const fonts = await liberationFonts();
    const model = () => buildExportModel({ manifest, scenes, matter, purpose: "publish", pictures: new Map(), year: 2026 });
    fs.writeFileSync(`${OUT}/novel.md`, buildMarkdownText(model()).text);
    const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const figures: Record<string, number> = {};
    for (const [name, build] of [
      ["epub", async () => buildEpub(model())],
      ["docx", async () => buildDocx(model())],
      ["pdf", async () => buildPdf(model(), fonts)],
    ] as const) {
      const times: number[] = [];
      let bytes: Uint8Array = new Uint8Array();
      for (let i = 0; i < RUNS; i++) {
        const t0 = performance.now();
        bytes = await build();
        times.push(performance.now() - t0);
      }
      fs.writeFileSync(`${OUT}/novel.${name}`, bytes);
      figures[`${name}_ms`] = Math.round(median(times));
      figures[`${name}_bytes`] = bytes.byteLength;
    }
    fs.writeFileSync(`${OUT}/figures.json`, JSON.stringify(figures));
    expect(figures.epub_ms).toBeGreaterThan(0);
  }, 900_000);
});
