// The open book's store against the real back end: its writes are the ones stored, stamped by the
// back end. Runs when VERNACO_INVOKE names the harness.
import { afterEach, expect, test } from "vitest";
import { INVOKE_BIN as BIN, join, startRealBackEnd, type RealBackEnd } from "./realBackend";
import { bookFor } from "../src/stores/book";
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
