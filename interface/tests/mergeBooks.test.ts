import { afterEach, describe, expect, test } from "vitest";
import { removeFakeShell } from "./fakeShell";
import { FakeLibrary } from "./importFixtures";
import { mergeBooks, TOO_FEW_BOOKS, type MergeOptions } from "../src/features/bookDetails/mergeBooks";
import type { BookFields } from "../src/features/bookDetails/importDocument";
import type { DocNode } from "../src/bridge/commands";
import { docProblem } from "../src/document/chapterDoc";
import { schemaFor } from "../src/document/schema";

const fields: BookFields = { title: "Omnibus", subtitle: "All of it", revaro: "Ann Writer", synopsis: "Both.", bookType: "fiction" };
const options = (o: Partial<MergeOptions> = {}): MergeOptions => ({
  label: "Volume",
  titlePage: true,
  cover: true,
  contents: false,
  pictures: "designed",
  ...o,
});

let lib: FakeLibrary;
afterEach(() => removeFakeShell());

function fictionBook(folder: string, title: string, uploadedCover = false, matter: unknown = null) {
  const chapterId = crypto.randomUUID();
  const sceneId = crypto.randomUUID();
  const book = lib.add(
    folder,
    {
      id: crypto.randomUUID(),
      title,
      bookType: "fiction",
      coverImage: uploadedCover ? { kind: "uploaded", path: "cover.jpg", generatedSeed: null } : { kind: "generated", path: null, generatedSeed: null },
      structure: [{ id: chapterId, title: `${title} one`, scenes: [{ id: sceneId, title: "Scene 1" }] }],
    },
    { matter: matter === null ? null : JSON.stringify(matter) },
  );
  book.scenes.set(sceneId, { id: sceneId, wordCount: 1, doc: { type: "doc", content: [] } });
  return chapterId;
}

function pictureBook(folder: string, title: string, doc: unknown) {
  lib.add(folder, { id: crypto.randomUUID(), title, bookType: "children", structure: [] }, { pictureBook: doc });
}

const matterOf = (folder: string) => JSON.parse(lib.book(folder).matter!);

describe("merging books", () => {
  test("fewer than two books are refused before any command", async () => {
    lib = new FakeLibrary();
    lib.install();
    for (const sources of [[], ["a.tamsu"]]) await expect(mergeBooks(sources, options(), fields)).rejects.toBe(TOO_FEW_BOOKS);
    expect(lib.calls).toEqual([]);
  });

  test("part pages and covers go before each book, the first book's look is kept, its own pages follow", async () => {
    lib = new FakeLibrary();
    lib.install();
    const own = { id: "abcd1234", beforeChapterId: "x", label: "Part", title: "Old part" };
    const a = fictionBook("A.tamsu", "Alpha", true, {
      headingStyle: "classic",
      dropCap: true,
      advanced: { presetId: "largePrint" },
      publisher: "Small Press",
      dedicationText: "not copied",
      parts: [own],
    });
    const b = fictionBook("B.tamsu", "Beta");

    const out = await mergeBooks(["A.tamsu", "B.tamsu"], options({ label: " ", contents: true }), fields);
    expect(out.folderName).toBe("Omnibus.tamsu");
    const merge = lib.calls.find((c) => c.cmd === "merge_projects")!;
    expect(merge.args).toEqual({ title: "Omnibus", sources: ["A.tamsu", "B.tamsu"], redrawn: null });

    const manifest = lib.book(out.folderName).manifest!;
    expect(manifest).toMatchObject({ title: "Omnibus", subtitle: "All of it", revaro: "Ann Writer", synopsis: "Both." });
    expect(out.manifest).toEqual(manifest);

    const matter = matterOf(out.folderName);
    expect(matter).toMatchObject({
      version: 1,
      headingStyle: "classic",
      dropCap: true,
      runningHead: true,
      advanced: { presetId: "largePrint" },
      publisher: "Small Press",
      dedicationText: "",
      partsAlways: true,
    });
    expect(matter.enabled).toMatchObject({ titlePage: true, contents: true, copyright: false });
    expect(matter.parts.map((p: { beforeChapterId: string; label: string; title: string; contents?: boolean }) => [p.beforeChapterId, p.label, p.title, p.contents])).toEqual([
      [a, "Volume", "Alpha", true],
      [b, "Volume", "Beta", true],
      ["x", "Part", "Old part", undefined],
    ]);
    expect(matter.parts[0]).toMatchObject({ epigraph: "", epigraphSource: "" });
    expect(matter.parts[0].id).toMatch(/^[0-9a-f]{8}$/);
    // Only the book with an uploaded cover gets a cover page.
    expect(matter.inserts).toEqual([
      {
        id: expect.stringMatching(/^[0-9a-f]{8}$/),
        kind: "illustration",
        beforeChapterId: a,
        path: "manuscript/volume-cover-1.jpg",
        label: "Cover",
        caption: "",
        left: false,
        fit: "fit",
        margin: 0,
        size: 100,
        first: true,
      },
    ]);
  });

  test("without title pages, contents or covers no pages are added", async () => {
    lib = new FakeLibrary();
    lib.install();
    fictionBook("A.tamsu", "Alpha", true);
    fictionBook("B.tamsu", "Beta");
    const out = await mergeBooks(["A.tamsu", "B.tamsu"], options({ titlePage: false, cover: false }), fields);
    const matter = matterOf(out.folderName);
    expect([matter.parts, matter.inserts, matter.partsAlways]).toEqual([[], [], undefined]);
  });

  test("a picture book joining a novel becomes chapters of its pages", async () => {
    lib = new FakeLibrary();
    lib.install();
    fictionBook("A.tamsu", "Alpha", false, { headingStyle: "modern" });
    pictureBook("P.tamsu", "Puddles", {
      pages: [
        { id: "p2", sceneId: "s2", image: null, textBoxes: [{ text: "Splash!", frame: { x: 0, y: 10 } }] },
        {
          id: "p1",
          sceneId: "s1",
          image: { path: "manuscript/duck.png", frame: { x: 0, y: 0, w: 100, h: 100 } },
          textBoxes: [
            { text: "Lower box.", frame: { x: 8, y: 70 } },
            { text: "A duck\n\n  walks.  ", frame: { x: 8, y: 6 }, italic: true },
          ],
        },
        { id: "m", isMatter: true, textBoxes: [{ text: "never" }] },
      ],
      sections: [
        { id: "a", title: "Morning", scenes: [{ id: "s1" }] },
        { id: "b", title: "", scenes: [{ id: "s2" }] },
      ],
    });

    const out = await mergeBooks(["A.tamsu", "P.tamsu"], options({ titlePage: false, cover: false }), fields);
    const merge = lib.calls.find((c) => c.cmd === "merge_projects")!;
    const redrawn = (merge.args.redrawn as Record<string, { title: string; scenes: { title: string }[] }[]>)["P.tamsu"];
    expect(redrawn.map((c) => [c.title, c.scenes.map((s) => s.title)])).toEqual([
      ["Morning", ["Page 1"]],
      ["Section 2", ["Page 2"]],
    ]);
    const book = lib.book(out.folderName);
    const structure = book.manifest!.structure as { scenes: { id: string }[] }[];
    const page1 = book.scenes.get(structure[1].scenes[0].id)!;
    expect(page1.doc.content as DocNode[]).toEqual([
      { type: "imagePage", attrs: { path: "manuscript/duck.png" } },
      { type: "paragraph", content: [{ type: "text", text: "A duck", marks: [{ type: "italic" }] }] },
      { type: "paragraph", content: [{ type: "text", text: "walks.", marks: [{ type: "italic" }] }] },
      { type: "paragraph", content: [{ type: "text", text: "Lower box." }] },
    ]);
    expect(page1.wordCount).toBe(5);
    expect(docProblem(page1.doc as DocNode, schemaFor("nonfiction"))).toBeNull();
    expect(book.manifest!.bookType).toBe("nonfiction");
    // The look comes from the novel, the first book that is not a picture book.
    expect(matterOf(out.folderName).headingStyle).toBe("modern");
  });

  test("unreadable pages stop the merge before the new book exists", async () => {
    lib = new FakeLibrary();
    lib.install();
    fictionBook("A.tamsu", "Alpha");
    pictureBook("P.tamsu", "Puddles", null);
    lib.failOn("read_picture_book", "expected value at line 1 column 1");
    await expect(mergeBooks(["A.tamsu", "P.tamsu"], options(), fields)).rejects.toBe("The pages of “Puddles” couldn't be read.");
    expect(lib.names()).not.toContain("merge_projects");
  });

  test("a failure after the new book exists deletes it and passes on the text", async () => {
    lib = new FakeLibrary();
    lib.install();
    fictionBook("A.tamsu", "Alpha");
    fictionBook("B.tamsu", "Beta");
    lib.failOn("write_book_matter", "Permission denied (os error 13)");
    await expect(mergeBooks(["A.tamsu", "B.tamsu"], options(), fields)).rejects.toBe("Permission denied (os error 13)");
    expect(lib.deleted).toEqual(["Omnibus.tamsu"]);
    expect([...lib.books.keys()]).toEqual(["A.tamsu", "B.tamsu"]);
  });

  test("two picture books get cover and title pages in their page document instead", async () => {
    lib = new FakeLibrary();
    lib.install();
    pictureBook("P.tamsu", "Puddles", { pages: [{ id: "p1", sceneId: "s1" }] });
    pictureBook("Q.tamsu", "Quacks", { pages: [{ id: "q1", sceneId: "t1" }, { id: "q2", sceneId: "t1" }] });
    (lib.book("Q.tamsu").manifest as Record<string, unknown>).coverImage = { kind: "uploaded", path: "cover.jpg", generatedSeed: null };

    const out = await mergeBooks(["P.tamsu", "Q.tamsu"], options(), { ...fields, bookType: "children" });
    const merge = lib.calls.find((c) => c.cmd === "merge_projects")!;
    expect(merge.args.redrawn).toBeNull();
    const pages = (lib.book(out.folderName).pictureBook as { pages: { id: string; layout?: string; sceneId?: string; image?: { path: string } }[] }).pages;
    expect(pages.map((p) => (p.layout === "text" ? "title" : p.layout === "full" ? `cover ${p.image!.path}` : p.id))).toEqual([
      "title",
      "p1",
      "cover manuscript/volume-cover-1.jpg",
      "title",
      "q1",
      "q2",
    ]);
    expect(pages[2].sceneId).toBe("t1");
    const matter = matterOf(out.folderName);
    expect([matter.parts, matter.inserts, matter.enabled.titlePage]).toEqual([[], [], false]);
  });
});
