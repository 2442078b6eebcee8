// The book form's writes against the real back end, one vernaco-invoke process
// per command in a temporary HOME. Runs when VERNACO_INVOKE names the harness.
import { afterEach, expect, test } from "vitest";
import { failReply, installFakeShell, jsonReply, removeFakeShell } from "./fakeShell";
import { createBook, saveDetails } from "../src/features/bookDetails/saveBook";
import { pageFormat } from "../src/features/bookDetails/pageSize";
import { defaultSeries, seriesFromManifest } from "../src/features/bookDetails/seriesSettings";
import { TEMPLATES } from "../src/features/bookDetails/templates";
import type { BookManifest } from "../src/bridge/commands";

interface NodeFs {
  mkdirSync(p: string): void;
  mkdtempSync(prefix: string): string;
  readFileSync(p: string, encoding: string): string;
  readdirSync(p: string): string[];
  rmSync(p: string, o: { recursive: boolean; force: boolean }): void;
  writeFileSync(p: string, data: string): void;
}
type ExecFileSync = (file: string, args: string[], o: { input: string; env: Record<string, string | undefined> }) => Uint8Array;
const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const load = <T,>(name: string) => import(/* @vite-ignore */ name) as Promise<T>;
const join = (...parts: string[]) => parts.join("/");

const BIN = env.VERNACO_INVOKE ?? "";
let home = "";
let fs: NodeFs;

afterEach(() => {
  removeFakeShell();
  if (home) fs.rmSync(home, { recursive: true, force: true });
  home = "";
});

async function realBackEnd(): Promise<string> {
  fs = await load<NodeFs>("node:fs");
  const { execFileSync } = await load<{ execFileSync: ExecFileSync }>("node:child_process");
  home = fs.mkdtempSync(join(env.TMPDIR || "/tmp", "vernaco-details-"));
  fs.mkdirSync(join(home, "Documents"));
  fs.mkdirSync(join(home, ".config"));
  fs.writeFileSync(join(home, ".config", "user-dirs.dirs"), 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n');
  installFakeShell((req) => {
    const out = execFileSync(BIN, [], { input: JSON.stringify({ cmd: req.cmd, args: req.json ?? {} }) + "\n", env: { ...env, HOME: home, XDG_CONFIG_HOME: "" } });
    const r = JSON.parse(out.toString().trim().split("\n").pop()!) as { ok?: unknown; err?: unknown };
    return "ok" in r ? jsonReply(r.ok) : failReply(r.err);
  });
  return join(home, "Documents", "Tamsu Revaro");
}

const readJson = (p: string) => JSON.parse(fs.readFileSync(p, "utf8"));
const fields = (title: string, bookType: "fiction" | "nonfiction" | "children") => ({ title, subtitle: "", revaro: "Ann", synopsis: "", bookType });
const plain = { cover: { kind: "keep" as const }, template: "blank" as const, page: pageFormat("8.5x8.5", 0, 0), designs: [] };

test.skipIf(!BIN)("a book from a template: its chapters, scenes, sources and settings on disk", async () => {
  const library = await realBackEnd();
  const report = TEMPLATES.find((t) => t.id === "report")!;
  const made = await createBook(fields("Annual Report", "nonfiction"), { ...plain, template: "report", series: defaultSeries("nonfiction") });
  const dir = join(library, made.folderName);
  const m = readJson(join(dir, "manifest.json"));
  expect(m.structure.map((c: { title: string }) => c.title)).toEqual(report.chapters.map((c) => c.title));
  const sceneIds: string[] = m.structure.map((c: { scenes: { id: string }[] }) => c.scenes[0].id);
  // Only the template's scenes are left.
  expect(fs.readdirSync(join(dir, "scenes")).sort()).toEqual(sceneIds.map((id) => `${id}.json`).sort());
  expect(readJson(join(dir, "scenes", `${sceneIds[0]}.json`)).doc.content[0].attrs.guidance).toBe(report.chapters[0].guidance[0]);
  expect(m.lastEditPosition).toEqual({ chapterId: m.structure[0].id, sceneId: sceneIds[0] });
  expect(m.document).toEqual(report.settings);
  expect(fs.readdirSync(join(dir, "research"))).toHaveLength(report.sources.length);
});

test.skipIf(!BIN)("a new series founded by an existing book, then left again", async () => {
  const library = await realBackEnd();
  const first = await createBook(fields("Tide One", "fiction"), { ...plain, series: defaultSeries("fiction") });
  const series = { ...defaultSeries("fiction"), enabled: true, newName: "Tides", existingBook: first.folderName, number: 2 };
  const second = await createBook(fields("Tide Two", "fiction"), { ...plain, series });
  const a = readJson(join(library, first.folderName, "manifest.json")) as BookManifest;
  const b = readJson(join(library, second.folderName, "manifest.json")) as BookManifest;
  const sa = a.series as { seriesId: string; number: number };
  expect(sa.number).toBe(1);
  expect(b.series).toEqual({ seriesId: sa.seriesId, number: 2, links: { characters: true, lore: true, research: false } });

  const before = seriesFromManifest(b);
  await saveDetails(second.folderName, { title: "Tide Two", subtitle: "", revaro: "Ann", synopsis: "" }, { kind: "keep" }, before, { ...before, enabled: false });
  expect(readJson(join(library, second.folderName, "manifest.json")).series).toBeUndefined();
});
