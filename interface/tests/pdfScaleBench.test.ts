// PDF export of a short and a long book for bench/pdf-long-book.sh (VERNACO_PDF_BENCH names the
// file for the figures); skipped in the ordinary test run.
import { describe, expect, it } from "vitest";
import { readBookMatter } from "../src/document/bookMatter";
import { buildExportModel } from "../src/features/export/model";
import { buildPdf } from "../src/features/export/pdf";
import { liberationFonts, novel } from "./exportFixtures";

const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const OUT = env.VERNACO_PDF_BENCH ?? "";
const SIZES = (env.VERNACO_PDF_BENCH_WORDS ?? "50000 400000").split(/\s+/).filter(Boolean).map(Number);
const RUNS = Number(env.VERNACO_PDF_BENCH_RUNS ?? "1");

describe.skipIf(!OUT)("PDF export by book length", () => {
  it("times the PDF of each size", async () => {
    const fs = (await import(/* @vite-ignore */ "node:fs" as string)) as { writeFileSync(p: string, d: string): void };
    const proc = (globalThis as unknown as { process: { memoryUsage(): { rss: number } } }).process;
    const fonts = await liberationFonts();
    const matter = readBookMatter(JSON.stringify({ bookPage: true, enabled: { titlePage: true, contents: true }, advanced: { presetId: "paperback" } }));
    const lines: string[] = [];
    for (const words of SIZES) {
      const { manifest, scenes } = novel(words);
      const times: number[] = [];
      let bytes = 0;
      for (let i = 0; i < RUNS; i++) {
        const model = buildExportModel({ manifest, scenes, matter, purpose: "publish", pictures: new Map(), year: 2026 });
        const t0 = performance.now();
        bytes = (await buildPdf(model, fonts)).byteLength;
        times.push(performance.now() - t0);
      }
      const median = [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];
      lines.push(`${words} ${Math.round(median)} ${bytes} ${Math.round(proc.memoryUsage().rss / 1048576)}`);
    }
    fs.writeFileSync(OUT, lines.join("\n") + "\n");
    expect(lines.length).toBe(SIZES.length);
  }, 3_600_000);
});
