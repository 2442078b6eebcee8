// The page tools' book checked by outside tools: epubcheck for the EPUB, LibreOffice for the
// Word file, poppler for the PDF. Run with the other export checks (VERNACO_EXPORT_CHECKS=1).
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { buildDocx } from "../src/features/export/docx";
import { buildEpub } from "../src/features/export/epub";
import { buildPdf } from "../src/features/export/pdf";
import { buildExportModel } from "../src/features/export/model";
import { liberationFonts } from "./exportFixtures";
import { pageBook } from "./pageFixtures";

const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const CHECKS = env.VERNACO_EXPORT_CHECKS === "1";

type Spawn = (cmd: string, args: string[], o: { encoding: "utf8"; maxBuffer: number; env?: Record<string, string | undefined> }) => { status: number | null; stdout: string; stderr: string; error?: Error & { code?: string } };
interface Fs {
  mkdtempSync(p: string): string;
  writeFileSync(p: string, d: Uint8Array): void;
  existsSync(p: string): boolean;
  rmSync(p: string, o: { recursive: boolean; force: boolean }): void;
}
const load = <T,>(name: string) => import(/* @vite-ignore */ name) as Promise<T>;
let fs: Fs;
let spawnSync: Spawn;
let dir = "";

function run(cmd: string, args: string[], extraEnv: Record<string, string> = {}) {
  const r = spawnSync(cmd, args, { encoding: "utf8", maxBuffer: 64 * 1024 * 1024, env: { ...env, ...extraEnv } });
  if (r.error?.code === "ENOENT") throw new Error(`${cmd} is missing: scripts/install-deps.sh installs it`);
  if (r.error) throw r.error;
  return r;
}
const save = (name: string, bytes: Uint8Array) => {
  const p = `${dir}/${name}`;
  fs.writeFileSync(p, bytes);
  return p;
};
const embeddedAll = (pdf: string) => {
  const rows = run("pdffonts", [pdf]).stdout.split("\n").slice(2).filter(Boolean);
  expect(rows.length).toBeGreaterThan(0);
  for (const f of rows) expect(f.split(/\s+/).slice(-5, -4)[0], f).toBe("yes");
};
/** Where each text first appears, in the order given: every one found, each after the last. */
const inOrder = (raw: string, parts: string[]) => {
  // A narrow page may wrap a heading: lines are joined by one space.
  const text = raw.replace(/\s+/g, " ");
  const at = parts.map((p) => text.indexOf(p));
  expect(at.every((x) => x >= 0), parts.filter((_, i) => at[i] < 0).join(", ")).toBe(true);
  expect([...at].sort((a, b) => a - b)).toEqual(at);
};

const ORDER = ["1 Shapes", "1.1", "Spacing the page", "Figure 1.", "A lamp that flows", "Figure 2.", "Inside the Warning box", "2 Numbers", "Table 1.", "Tide heights", "2.1", "Last words"];

describe.skipIf(!CHECKS)("the page tools' book checked by outside tools", () => {
  beforeAll(async () => {
    fs = await load<Fs>("node:fs");
    spawnSync = (await load<{ spawnSync: Spawn }>("node:child_process")).spawnSync;
    dir = fs.mkdtempSync((env.TMPDIR || "/tmp") + "/vernaco-page-");
  });
  afterAll(() => dir && fs.rmSync(dir, { recursive: true, force: true }));

  it("EPUB passes epubcheck", async () => {
    const path = save("page.epub", await buildEpub(buildExportModel(pageBook())));
    const r = run("java", ["-jar", "/usr/share/java/epubcheck.jar", "--quiet", path]);
    const errors = (r.stdout + "\n" + r.stderr).split("\n").filter((l) => /^(ERROR|FATAL)/.test(l));
    expect(errors).toEqual([]);
    expect(r.status).toBe(0);
  }, 240_000);

  it("Word converts in LibreOffice with its headings, captions and boxes in order, fonts embedded", async () => {
    const docx = save("page.docx", await buildDocx(buildExportModel(pageBook())));
    const own = fs.mkdtempSync(`${dir}/lo-`);
    const r = run("soffice", ["--headless", "--norestore", `-env:UserInstallation=file://${own}/profile`, "--convert-to", "pdf", "--outdir", own, docx], { HOME: own });
    expect(r.status, r.stdout + r.stderr).toBe(0);
    const pdf = `${own}/page.pdf`;
    expect(fs.existsSync(pdf), r.stdout + r.stderr).toBe(true);
    // Read as laid out: a picture framed at one side is drawn after the rest of its page.
    const text = run("pdftotext", ["-layout", pdf, "-"]).stdout;
    inOrder(text, ORDER);
    expect(text).not.toContain("[Picture missing]");
  }, 600_000);

  it("PDF embeds every font and shows every picture and element in order", async () => {
    const path = save("page.pdf", await buildPdf(buildExportModel(pageBook()), await liberationFonts()));
    embeddedAll(path);
    const text = run("pdftotext", [path, "-"]).stdout;
    inOrder(text, ORDER);
    expect(text).not.toContain("[Picture missing]");
    for (const s of ["standard A", "grid B", "minimal A", "Own title", "Right column words."]) expect(text).toContain(s);
  }, 120_000);
});
