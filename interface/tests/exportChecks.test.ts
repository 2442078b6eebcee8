// Exports checked by outside tools: epubcheck for EPUB, Mammoth for Word, poppler for PDF.
// Run by the CTest case interface_export_checks (VERNACO_EXPORT_CHECKS=1); the tools come
// from scripts/install-deps.sh.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { buildEpub } from "../src/features/export/epub";
import { loadBook, modelOf } from "../src/features/export/load";
import { readBookMatter } from "../src/features/export/matter";
import { buildExportModel, type ExportModel } from "../src/features/export/model";
import { handbook, novel } from "./exportFixtures";
import { INVOKE_BIN, startRealBackEnd, type RealBackEnd } from "./realBackend";

const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const CHECKS = env.VERNACO_EXPORT_CHECKS === "1";

type Spawn = (cmd: string, args: string[], o: { encoding: "utf8"; maxBuffer: number }) => { status: number | null; stdout: string; stderr: string; error?: Error };
interface Fs {
  mkdtempSync(p: string): string;
  writeFileSync(p: string, d: Uint8Array): void;
  rmSync(p: string, o: { recursive: boolean; force: boolean }): void;
}
const load = <T,>(name: string) => import(/* @vite-ignore */ name) as Promise<T>;

let fs: Fs;
let spawnSync: Spawn;
let dir = "";

async function tools() {
  fs = await load<Fs>("node:fs");
  spawnSync = (await load<{ spawnSync: Spawn }>("node:child_process")).spawnSync;
  dir = fs.mkdtempSync((env.TMPDIR || "/tmp") + "/vernaco-export-");
}

function run(cmd: string, args: string[]) {
  const r = spawnSync(cmd, args, { encoding: "utf8", maxBuffer: 64 * 1024 * 1024 });
  if (r.error) throw r.error;
  return r;
}

function save(name: string, bytes: Uint8Array): string {
  const p = `${dir}/${name}`;
  fs.writeFileSync(p, bytes);
  return p;
}

/** epubcheck's verdict: the messages of errors and fatal errors, empty when the book passes. */
function epubcheck(path: string): string[] {
  const r = run("java", ["-jar", "/usr/share/java/epubcheck.jar", "--quiet", path]);
  const lines = (r.stdout + "\n" + r.stderr).split("\n").filter((l) => /^(ERROR|FATAL)/.test(l));
  if (r.status !== 0 && !lines.length) lines.push(`epubcheck exited ${r.status}: ${r.stderr}`);
  return lines;
}

const fiction = (words: number): ExportModel => {
  const { manifest, scenes } = novel(words);
  return buildExportModel({ manifest, scenes, matter: readBookMatter(JSON.stringify({ enabled: { titlePage: true, copyright: true, contents: true, dedication: true }, dedicationText: "For the keepers" })), purpose: "publish", pictures: new Map(), year: 2026 });
};

describe.skipIf(!CHECKS)("exports checked by outside tools", () => {
  beforeAll(tools);
  afterAll(() => dir && fs.rmSync(dir, { recursive: true, force: true }));

  it("EPUB of a 100,000-word novel passes epubcheck", async () => {
    expect(epubcheck(save("novel.epub", await buildEpub(fiction(100_000))))).toEqual([]);
  }, 240_000);

  it("EPUB of a non-fiction book with every kind of block passes epubcheck", async () => {
    expect(epubcheck(save("handbook.epub", await buildEpub(buildExportModel(handbook()))))).toEqual([]);
  }, 240_000);

  describe.skipIf(!INVOKE_BIN)("the tutorial sample, read through the back end", () => {
    let be: RealBackEnd;
    beforeAll(async () => {
      be = await startRealBackEnd("vernaco-export-sample-");
    });
    afterAll(() => be?.dispose());

    it("passes epubcheck", async () => {
      const folder = be.invoke("ensure_sample_project", {}).ok as string;
      const book = await loadBook(folder);
      const model = modelOf(book, { purpose: "publish" });
      expect(model.chapters.length).toBeGreaterThan(0);
      expect(epubcheck(save("sample.epub", await buildEpub(model)))).toEqual([]);
    }, 240_000);
  });
});
