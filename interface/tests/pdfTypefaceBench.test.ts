// PDF export in a delivered typeface beside Liberation Serif for bench/pdf-typeface.sh
// (VERNACO_PDF_FACE_BENCH names the file for the figures); skipped in the ordinary test run.
import { describe, expect, it } from "vitest";
import { readBookMatter } from "../src/document/bookMatter";
import { buildExportModel } from "../src/features/export/model";
import { buildPdf } from "../src/features/export/pdf";
import { typefaceOf } from "../src/data/typefaces";
import { liberationFonts, novel, deliveredFont } from "./exportFixtures";

const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const OUT = env.VERNACO_PDF_FACE_BENCH ?? "";
const WORDS = Number(env.VERNACO_PDF_FACE_BENCH_WORDS ?? "100000");
const RUNS = Number(env.VERNACO_PDF_FACE_BENCH_RUNS ?? "3");
const FACE = env.VERNACO_PDF_FACE_BENCH_FACE ?? "lora";

describe.skipIf(!OUT)("PDF export in a delivered typeface", () => {
  it("times the book in Liberation Serif and in the face", async () => {
    const fs = (await import(/* @vite-ignore */ "node:fs" as string)) as { writeFileSync(p: string, d: string): void };
    const fonts = await liberationFonts();
    const face = typefaceOf(FACE);
    if (!face) throw new Error(`no delivered typeface "${FACE}"`);
    const faces = new Map([[FACE, await deliveredFont(FACE)]]);
    const { manifest, scenes } = novel(WORDS);
    const matterOf = (fontId: string) => readBookMatter(JSON.stringify({ bookPage: true, enabled: { titlePage: true, contents: true }, advanced: { presetId: "paperback", fontId } }));
    const kinds = [
      { name: "Liberation Serif", matter: matterOf("times") },
      { name: face.label, matter: matterOf(FACE) },
    ];
    const times = kinds.map(() => [] as number[]);
    const bytes = kinds.map(() => 0);
    // Alternating, so a busy spell of the machine falls on both alike.
    for (let i = 0; i < RUNS; i++)
      for (const [k, kind] of kinds.entries()) {
        const model = buildExportModel({ manifest, scenes, matter: kind.matter, purpose: "publish", pictures: new Map(), year: 2026, deliveredFonts: faces });
        const t0 = performance.now();
        bytes[k] = (await buildPdf(model, fonts)).byteLength;
        times[k].push(performance.now() - t0);
      }
    // A line per kind: its name, its PDF's size, then its time in each round.
    const lines = kinds.map((kind, k) => `${kind.name.replace(/ /g, "_")} ${bytes[k]} ${times[k].map((t) => Math.round(t)).join(" ")}`);
    fs.writeFileSync(OUT, lines.join("\n") + "\n");
    expect(bytes.every((b) => b > 0)).toBe(true);
  }, 3_600_000);
});
