// Import and merge against the real back end, one vernaco-invoke process per
// command in a temporary HOME. Runs when VERNACO_INVOKE names the harness.
import { afterEach, expect, test } from "vitest";
import { INVOKE_BIN as BIN, join, startRealBackEnd, type RealBackEnd } from "./realBackend";
import { caption, heading1, makeDocx, para, picture, PNG, run } from "./importFixtures";
import { importDocument, type BookFields } from "../src/features/bookDetails/importDocument";
import { mergeBooks } from "../src/features/bookDetails/mergeBooks";

let backend: RealBackEnd | null = null;
afterEach(() => {
  backend?.dispose();
  backend = null;
});

const fields = (title: string, bookType: BookFields["bookType"]): BookFields => ({ title, subtitle: "", revaro: "Ann", synopsis: "", bookType });

test.skipIf(!BIN)("an imported novel and a picture book merge into one book on disk", async () => {
  backend = await startRealBackEnd("vernaco-import-");
  const { fs, library, invoke } = backend;

  const docx = await makeDocx(
    [heading1("One"), para([run("Hi "), run("there", { b: true })]), picture("rP"), caption("Figure 1: A map"), para("***"), para("Two.")],
    { media: { rP: ["a.png", PNG] } },
  );
  const novel = await importDocument({ name: "novel.docx", bytes: docx }, fields("Novel", "fiction"));
  const dir = join(library, novel.folderName);
  const manifest = JSON.parse(fs.readFileSync(join(dir, "manifest.json"), "utf8"));
  const sceneIds = manifest.structure[0].scenes.map((s: { id: string }) => s.id);
  // Only the imported scenes are left; the picture is the bytes given, under the path in the scene.
  expect(fs.readdirSync(join(dir, "scenes")).sort()).toEqual(sceneIds.map((id: string) => `${id}.json`).sort());
  const first = JSON.parse(fs.readFileSync(join(dir, "scenes", `${sceneIds[0]}.json`), "utf8"));
  expect(first.wordCount).toBe(2);
  const page = first.doc.content[1];
  expect(page.attrs.caption).toBe("A map");
  expect(new Uint8Array(fs.readFileSync(join(dir, page.attrs.path)))).toEqual(PNG);

  const [, pics] = invoke("create_project", { title: "Pics", subtitle: "", revaro: "", synopsis: "", bookType: "children" }).ok as [unknown, string];
  invoke("write_picture_book", { folderName: pics, document: { schemaVersion: 1, pages: [{ id: "p1", textBoxes: [{ text: "Quack quack" }] }] } });

  const merged = await mergeBooks([novel.folderName, pics], { label: "Book", titlePage: true, cover: true, contents: false, pictures: "designed" }, fields("Both", "fiction"));
  const mdir = join(library, merged.folderName);
  const m = JSON.parse(fs.readFileSync(join(mdir, "manifest.json"), "utf8"));
  expect(m.bookType).toBe("nonfiction");
  expect(m.structure.map((c: { title: string }) => c.title)).toEqual(["One", "Pics"]);
  const pageScene = JSON.parse(fs.readFileSync(join(mdir, "scenes", `${m.structure[1].scenes[0].id}.json`), "utf8"));
  expect([pageScene.wordCount, pageScene.doc.content[0].content[0].text]).toEqual([2, "Quack quack"]);
  const matter = JSON.parse(fs.readFileSync(join(mdir, "book-matter.json"), "utf8"));
  expect(matter.parts.map((p: { label: string; title: string; beforeChapterId: string }) => [p.label, p.title, p.beforeChapterId])).toEqual([
    ["Book", "Novel", m.structure[0].id],
    ["Book", "Pics", m.structure[1].id],
  ]);
}, 60_000);
