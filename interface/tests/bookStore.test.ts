// The open book's store against the real back end: its writes are the ones stored, stamped by the
// back end. Runs when VERNACO_INVOKE names the harness.
import { existsSync } from "node:fs";
import { afterEach, expect, test } from "vitest";
import { INVOKE_BIN as BIN, join, startRealBackEnd, type RealBackEnd } from "./realBackend";
import { bookFor, renameBookFolder } from "../src/stores/book";
import { chaptersOf } from "../src/stores/bookStructure";
import type { BookManifest } from "../src/bridge/commands";

let backend: RealBackEnd | null = null;
afterEach(() => {
  backend?.dispose();
  backend = null;
});

test.skipIf(!BIN)("scene and manifest writes of the open book are stored with the back end's stamps", async () => {
  backend = await startRealBackEnd("vernaco-book-");
  const { invoke, readJson, library } = backend;
  const made = invoke("create_project", { title: "Stamped", subtitle: "", revaro: "", synopsis: "", bookType: "fiction" });
  const [created, folderName] = made.ok as [BookManifest, string];
  const book = bookFor(folderName);
  const m = await book.open();
  expect(m.id).toBe(created.id);
  const sceneId = chaptersOf(m)[0].scenes[0].id;
  const before = Date.now() - 2000;

  await book.writeScene({ schemaVersion: 1, id: sceneId, wordCount: 2, doc: { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "Two words" }] }] } });
  const scene = readJson(join(library, folderName, "scenes", `${sceneId}.json`));
  expect(scene.wordCount).toBe(2);
  expect(Date.parse(scene.updatedAt)).toBeGreaterThan(before);

  expect(await book.setWordGoal(5000)).toBe(true);
  const manifest = readJson(join(library, folderName, "manifest.json"));
  expect(manifest.wordGoal).toBe(5000);
  expect(Date.parse(manifest.updatedAt)).toBeGreaterThan(before);
  await book.refreshWords();
});

test.skipIf(!BIN)("renaming a book lets the saves still on their way land first, in the renamed folder", async () => {
  backend = await startRealBackEnd("vernaco-rename-");
  const { invoke, readJson, library } = backend;
  const made = invoke("create_project", { title: "Before", subtitle: "", revaro: "", synopsis: "", bookType: "fiction" });
  const folderName = (made.ok as [BookManifest, string])[1];
  const book = bookFor(folderName);
  await book.open();
  // Sent, not awaited: the rename must not overtake it.
  const goal = book.setWordGoal(1234);
  const renamed = await renameBookFolder(folderName, "After");
  expect(await goal).toBe(true);
  expect(renamed).toBe("After.tamsuproj");
  expect(readJson(join(library, renamed, "manifest.json")).wordGoal).toBe(1234);
  expect(existsSync(join(library, folderName))).toBe(false);
  expect(bookFor(renamed)).not.toBe(book);
});

test.skipIf(!BIN)("a change made while a sync writes the manifest is laid over what the sync wrote", async () => {
  backend = await startRealBackEnd("vernaco-hold-");
  const { invoke, readJson, library } = backend;
  const made = invoke("create_project", { title: "Shared", subtitle: "", revaro: "", synopsis: "", bookType: "fiction" });
  const folderName = (made.ok as [BookManifest, string])[1];
  const book = bookFor(folderName);
  const m = await book.open();
  const sceneId = chaptersOf(m)[0].scenes[0].id;

  let syncDone!: () => void;
  const release = book.hold(new Promise<void>((r) => (syncDone = r)));
  // The author renames a scene while the sync runs...
  const renamed = book.renameScene(sceneId, "Renamed here");
  // ...and the sync writes others' new chapter and title into the manifest.
  const onDisk = readJson(join(library, folderName, "manifest.json")) as BookManifest;
  const theirs = { ...onDisk, title: "Their title", structure: [...(onDisk.structure as object[]), { id: "ch-theirs", title: "Theirs", scenes: [] }] };
  expect(invoke("write_manifest", { folderName, manifest: theirs }).err).toBeUndefined();
  syncDone();
  await renamed;
  expect(await book.written()).toBe(true);
  release();

  const stored = readJson(join(library, folderName, "manifest.json")) as BookManifest;
  expect(stored.title).toBe("Their title");
  const chapters = chaptersOf(stored);
  expect(chapters.map((c) => c.id)).toContain("ch-theirs");
  expect(chapters[0].scenes[0].title).toBe("Renamed here");
  // What the screens show is what was written.
  expect(book.manifest.title).toBe("Their title");
});

test.skipIf(!BIN)("the scene read ahead as a book opens goes to the first load only, and a write drops it", async () => {
  backend = await startRealBackEnd("vernaco-ahead-");
  const { invoke } = backend;
  const made = invoke("create_project", { title: "Ahead", subtitle: "", revaro: "", synopsis: "", bookType: "fiction" });
  const folderName = (made.ok as [BookManifest, string])[1];
  const book = bookFor(folderName);
  const m = await book.open();
  const sceneId = chaptersOf(m)[0].scenes[0].id;

  book.readAhead([sceneId]);
  const first = book.takeReadAhead();
  expect([...first.keys()]).toEqual([sceneId]);
  expect((await first.get(sceneId))!.id).toBe(sceneId);
  // Taken once: a later load reads the file itself.
  expect(book.takeReadAhead().size).toBe(0);

  // A read from before a write would show older text.
  book.readAhead([sceneId]);
  await book.writeScene({ schemaVersion: 1, id: sceneId, wordCount: 1, doc: { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "Newer" }] }] } });
  expect(book.takeReadAhead().size).toBe(0);
});
