// The book form's writes against the real back end, one vernaco-invoke process
// per command in a temporary HOME. Runs when VERNACO_INVOKE names the harness.
import { afterEach, expect, test } from "vitest";
import { INVOKE_BIN as BIN, join, startRealBackEnd, type NodeFs, type RealBackEnd } from "./realBackend";
import { createBook, saveDetails } from "../src/features/bookDetails/saveBook";
import { pageFormat } from "../src/features/bookDetails/pageSize";
import { defaultSeries, seriesFromManifest } from "../src/features/bookDetails/seriesSettings";
import { TEMPLATES } from "../src/features/bookDetails/templates";
import type { BookManifest } from "../src/bridge/commands";

let backend: RealBackEnd | null = null;
let fs: NodeFs;

afterEach(() => {
  backend?.dispose();
  backend = null;
});

async function realBackEnd(): Promise<string> {
  backend = await startRealBackEnd("vernaco-details-");
  fs = backend.fs;
  return backend.library;
}

const readJson = (p: string) => backend!.readJson(p);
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
