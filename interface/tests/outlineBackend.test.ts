// The non-fiction outline document the back end gives a book without one: the interface's
// schema reads all 31 of its blocks, and its level-1 headings are the outline's sections.
// Runs when VERNACO_INVOKE names the harness.
import { afterEach, expect, test } from "vitest";
import { INVOKE_BIN as BIN, startRealBackEnd, type RealBackEnd } from "./realBackend";
import type { BookManifest, DocNode } from "../src/bridge/commands";
import { docProblem } from "../src/document/chapterDoc";
import { schemaFor } from "../src/document/schema";
import { outlineSections } from "../src/features/boards/OutlineDocument";

let backend: RealBackEnd | null = null;
afterEach(() => {
  backend?.dispose();
  backend = null;
});

test.skipIf(!BIN)("the built-in outline reads in the non-fiction schema and lists its sections", async () => {
  backend = await startRealBackEnd("vernaco-outline-");
  const { invoke } = backend;
  const folder = (invoke("create_project", { title: "Guide", subtitle: "", revaro: "", synopsis: "", bookType: "nonfiction" }).ok as [BookManifest, string])[1];
  const outline = invoke("read_outline_document", { folderName: folder }).ok as { schemaVersion: number; doc: DocNode };
  expect(outline.schemaVersion).toBe(1);
  expect(outline.doc.content).toHaveLength(31);
  expect(docProblem(outline.doc, schemaFor("nonfiction"))).toBeNull();
  expect(outlineSections(outline.doc)).toEqual(["Book Explanation", "Book Background", "Target Audience", "Competition Analysis", "Introduction", "Chapters", "Conclusion"]);
  // Written back as the editor sends it, it reads the same.
  expect(invoke("write_outline_document", { folderName: folder, document: outline }).ok).toBeNull();
  expect(invoke("read_outline_document", { folderName: folder }).ok).toEqual(outline);
});

test.skipIf(!BIN)("a board's own template list changes in the library file and the other kinds' lists are kept", async () => {
  backend = await startRealBackEnd("vernaco-templates-");
  const { invoke } = backend;
  const { changeCustomList, loadCustomTemplates } = await import("../src/features/templates/customTemplates");
  // Nothing stored yet reads as empty lists.
  expect(await loadCustomTemplates()).toEqual({ schemaVersion: 1, board: [], arguments: [], freeform: [], characters: [] });
  expect(invoke("write_custom_templates", { document: { schemaVersion: 1, characters: [{ id: "hero", name: "Hero" }], future: { kept: true } } }).ok).toBeNull();
  await changeCustomList("board", (items) => [...items, { id: "custom-1", name: "Mine", cards: [] }]);
  const stored = backend.readJson(`${backend.library}/custom_templates.json`);
  expect(stored.characters).toEqual([{ id: "hero", name: "Hero" }]);
  expect(stored.future).toEqual({ kept: true });
  expect(stored.board).toEqual([{ cards: [], id: "custom-1", name: "Mine" }]);
  await changeCustomList("board", (items) => items.filter((t) => (t as { id: string }).id !== "custom-1"));
  expect((await loadCustomTemplates()).board).toEqual([]);
});
