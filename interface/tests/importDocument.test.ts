import { afterEach, describe, expect, test } from "vitest";
import { removeFakeShell } from "./fakeShell";
import {
  caption,
  FakeLibrary,
  footnoteRef,
  GIF,
  heading1,
  JPEG,
  makeDocx,
  makeZip,
  para,
  picture,
  PNG,
  run,
  table,
} from "./importFixtures";
import {
  defaultImportTitle,
  importDocument,
  importRefusal,
  MARKDOWN_REFUSAL,
  PICTURE_BOOK_REFUSAL,
  readableBlocks,
  type BookFields,
} from "../src/features/bookDetails/importDocument";
import type { DocNode } from "../src/bridge/commands";
import { lyingZip } from "./wordCompareFixtures";
import { docProblem } from "../src/document/chapterDoc";
import { schemaFor, schemaKindFor } from "../src/document/schema";

const fields = (bookType: BookFields["bookType"], title = "Imported"): BookFields => ({
  title,
  subtitle: "",
  revaro: "Ann Writer",
  synopsis: "",
  bookType,
});

let lib: FakeLibrary;
function setUp() {
  lib = new FakeLibrary();
  lib.install();
  return lib;
}
afterEach(() => removeFakeShell());

type Chapter = { id: string; title: string; scenes: { id: string; title: string }[] };

/** The imported book as chapter titles, scene titles and each scene's document; every scene opens in the editor. */
function bookOf(folder: string) {
  const book = lib.book(folder);
  const structure = book.manifest!.structure as Chapter[];
  const schema = schemaFor(schemaKindFor(book.manifest!.bookType as string));
  for (const scene of book.scenes.values()) expect(docProblem(scene.doc as DocNode, schema)).toBeNull();
  return structure.map((ch) => ({
    title: ch.title,
    scenes: ch.scenes.map((s) => ({ title: s.title, ...book.scenes.get(s.id)! })),
  }));
}

const texts = (doc: { content: unknown[] }) =>
  (doc.content as DocNode[]).map((b) => (b.content ?? []).map((t) => t.text ?? "").join(""));

describe("Word documents", () => {
  test("Heading 1 starts chapters, *** and ### start scenes, fiction keeps only bold and italic", async () => {
    setUp();
    const docx = await makeDocx([
      heading1("The Storm"),
      para([run("It was "), run("dark", { b: true }), run(" and ", { u: true }), run("stormy", { i: true, strike: true })]),
      para("***"),
      para("Morning came."),
      heading1("The Calm"),
      para("Quiet now."),
      para("  ###  "),
      para("The end of it."),
    ]);
    const out = await importDocument({ name: "storm.docx", bytes: docx }, fields("fiction"));

    const book = bookOf(out.folderName);
    expect(book.map((c) => c.title)).toEqual(["The Storm", "The Calm"]);
    expect(book.map((c) => c.scenes.map((s) => s.title))).toEqual([
      ["Scene 1", "Scene 2"],
      ["Scene 1", "Scene 2"],
    ]);
    const first = book[0].scenes[0].doc.content[0] as DocNode;
    expect(first).toEqual({
      type: "paragraph",
      content: [
        { type: "text", text: "It was " },
        { type: "text", text: "dark", marks: [{ type: "bold" }] },
        { type: "text", text: " and " },
        { type: "text", text: "stormy", marks: [{ type: "italic" }] },
      ],
    });
    expect(book[0].scenes.map((s) => s.wordCount)).toEqual([5, 2]);
    expect(texts(book[1].scenes[1].doc)).toEqual(["The end of it."]);

    // The empty scene the new book started with is gone; the manifest points at the first scene.
    const stored = lib.book(out.folderName);
    expect(stored.scenes.size).toBe(4);
    const structure = stored.manifest!.structure as Chapter[];
    expect(stored.manifest!.lastEditPosition).toEqual({ chapterId: structure[0].id, sceneId: structure[0].scenes[0].id });
    expect(out.manifest).toEqual(stored.manifest);
    expect(out.skippedPictures).toBe(0);
    // Scenes are on disk before the manifest names them.
    const names = lib.names();
    expect(names.lastIndexOf("write_scene")).toBeLessThan(names.indexOf("write_manifest"));
    expect(names[names.length - 1]).toBe("delete_scene");
  });

  test("italic and bold given by a character style are kept, through the styles it is based on", async () => {
    setUp();
    const charStyle = (id: string, name: string, inner = "") => `<w:style w:type="character" w:styleId="${id}"><w:name w:val="${name}"/>${inner}</w:style>`;
    const styled = (id: string, text: string) => `<w:r><w:rPr><w:rStyle w:val="${id}"/></w:rPr><w:t xml:space="preserve">${text}</w:t></w:r>`;
    const docx = await makeDocx(
      [para([styled("Emphasis", "leaning"), run(" "), styled("Strong", "heavy"), run(" "), styled("Aside", "aside"), run(" "), styled("Loud", "loud"), run(" "), styled("Upright", "upright"), run(" "), styled("Undefined", "plain")])],
      {
        styles: [
          charStyle("Emphasis", "Emphasis", "<w:rPr><w:i/></w:rPr>"),
          // Named as Word names it, with no look of its own written down.
          charStyle("Strong", "Strong"),
          charStyle("Aside", "Aside", `<w:basedOn w:val="Emphasis"/>`),
          charStyle("Loud", "Loud", `<w:basedOn w:val="Strong"/><w:rPr><w:i/></w:rPr>`),
          charStyle("Upright", "Upright", `<w:basedOn w:val="Emphasis"/><w:rPr><w:i w:val="0"/></w:rPr>`),
        ].join(""),
      },
    );
    const out = await importDocument({ name: "styled.docx", bytes: docx }, fields("fiction"));
    const words = ((bookOf(out.folderName)[0].scenes[0].doc.content[0] as DocNode).content ?? []).filter((n) => n.text?.trim());
    expect(words.map((n) => [n.text, (n.marks ?? []).map((m) => m.type).sort()])).toEqual([
      ["leaning", ["italic"]],
      ["heavy", ["bold"]],
      ["aside", ["italic"]],
      ["loud", ["bold", "italic"]],
      // Its own look undoes what it is based on; a style the file never defines adds nothing.
      [" upright plain", []],
    ]);
  });

  test("without any Heading 1 the document is one chapter Untitled; empty headings and chapters are kept", async () => {
    setUp();
    const plain = await importDocument({ name: "notes.docx", bytes: await makeDocx([para("One."), para("Two.")]) }, fields("fiction"));
    expect(bookOf(plain.folderName).map((c) => [c.title, c.scenes.length])).toEqual([["Untitled", 1]]);
    expect(texts(bookOf(plain.folderName)[0].scenes[0].doc)).toEqual(["One.", "Two."]);

    const gaps = await importDocument(
      { name: "gaps.docx", bytes: await makeDocx([heading1("First"), heading1(""), para("Words."), para("***")]) },
      fields("fiction", "Gaps"),
    );
    const book = bookOf(gaps.folderName);
    expect(book.map((c) => c.title)).toEqual(["First", "Chapter 2"]);
    // A chapter left empty keeps one empty scene; the empty scene after "***" is dropped.
    expect(book[0].scenes.map((s) => s.doc.content)).toEqual([[{ type: "paragraph" }]]);
    expect(book[1].scenes.length).toBe(1);
  });

  test("non-fiction keeps structure, attaches captions and leaves out pictures it cannot show", async () => {
    setUp();
    const docx = await makeDocx(
      [
        heading1("Methods"),
        para([run("Under", { u: true }), run(" and "), run("struck", { strike: true }), footnoteRef(1)]),
        para("Heading two", "Heading2"),
        picture("rPng", "A chart"),
        caption("Figure 1: Growth by year"),
        para("Fig. 2 – A photo"),
        picture("rJpg"),
        picture("rGif"),
        para("***"),
        table([
          ["Year", "Sales"],
          ["2024", "10"],
        ]),
        para("Table 3. Sales so far"),
        para("Table manners are plain prose."),
      ],
      {
        media: { rPng: ["one.png", PNG], rJpg: ["two.jpeg", JPEG], rGif: ["three.gif", GIF] },
        footnotes: { 1: "A note on method." },
      },
    );
    const out = await importDocument({ name: "report.docx", bytes: docx }, fields("nonfiction"));
    expect(out.skippedPictures).toBe(1);
    const [chapter] = bookOf(out.folderName);
    expect(chapter.title).toBe("Methods");
    expect(chapter.scenes.map((s) => s.title)).toEqual(["Section 1"]);
    const blocks = chapter.scenes[0].doc.content as DocNode[];
    expect(blocks.map((b) => b.type)).toEqual([
      "paragraph",
      "heading",
      "manuscriptImage",
      "manuscriptImage",
      "horizontalRule",
      "table",
      "paragraph",
    ]);
    expect(blocks[0].content).toEqual([
      { type: "text", text: "Under", marks: [{ type: "underline" }] },
      { type: "text", text: " and " },
      { type: "text", text: "struck", marks: [{ type: "strike" }] },
      { type: "footnote", attrs: { text: "A note on method." } },
    ]);
    expect(blocks[1].attrs).toMatchObject({ level: 2 });
    expect(typeof blocks[1].attrs!.sectionId).toBe("string");
    // The caption after the first picture, the caption before the second.
    expect(blocks[2].attrs).toMatchObject({ path: "manuscript/picture-1.png", alt: "A chart", caption: "Growth by year" });
    expect(blocks[3].attrs).toMatchObject({ path: "manuscript/picture-2.jpg", caption: "A photo" });
    expect(blocks[5].attrs).toMatchObject({ caption: "Sales so far" });
    expect(blocks[5].content!.length).toBe(2);
    expect(texts({ content: [blocks[6]] })).toEqual(["Table manners are plain prose."]);
    // Only the two pictures the book can show reached the back end, as the bytes given.
    expect([...lib.book(out.folderName).pictures.values()]).toEqual([PNG, JPEG]);
  });

  test("fiction turns pictures into picture pages with their captions, and other elements into plain paragraphs", async () => {
    setUp();
    const docx = await makeDocx(
      [para("Before."), picture("rPng"), caption("The map"), para("Subtitle", "Heading2"), table([["a", "b"]])],
      { media: { rPng: ["map.png", PNG] } },
    );
    const out = await importDocument({ name: "novel.docx", bytes: docx }, fields("fiction"));
    const blocks = bookOf(out.folderName)[0].scenes[0].doc.content as DocNode[];
    expect(blocks).toEqual([
      { type: "paragraph", content: [{ type: "text", text: "Before." }] },
      { type: "imagePage", attrs: { path: "manuscript/picture-1.png", caption: "The map" } },
      { type: "paragraph", content: [{ type: "text", text: "Subtitle" }] },
      { type: "paragraph", content: [{ type: "text", text: "a b" }] },
    ]);
  });
});

describe("Markdown", () => {
  test("refusals by file name and book type", () => {
    const cases: [string, string, string | null][] = [
      ["book.docx", "fiction", null],
      ["BOOK.DOCX", "nonfiction", null],
      ["book.docx", "children", PICTURE_BOOK_REFUSAL],
      ["book.md", "nonfiction", null],
      ["book.markdown", "nonfiction", null],
      ["book.zip", "nonfiction", null],
      ["book.md", "fiction", MARKDOWN_REFUSAL],
      ["book.zip", "children", MARKDOWN_REFUSAL],
    ];
    for (const [name, type, want] of cases) expect(importRefusal(name, type), `${name} ${type}`).toBe(want);
    expect(importRefusal("old.doc", "fiction")).toMatch(/\.docx/);
    expect(importRefusal("scan.pdf", "nonfiction")).toMatch(/Word document/);
  });

  test("Markdown for fiction is refused before anything is sent", async () => {
    setUp();
    await expect(importDocument({ name: "a.md", bytes: new TextEncoder().encode("# A") }, fields("fiction"))).rejects.toBe(
      MARKDOWN_REFUSAL,
    );
    expect(lib.calls).toEqual([]);
  });

  test("a zip of Markdown: files in name order, ### as a rule, pictures found beside each file, paths outside the zip refused", async () => {
    setUp();
    const zip = await makeZip({
      "book/02-two.md": "# Two\n\n![Diagram](img/d.png)\n\n![Escape](../../../etc/x.png) and ![remote](https://example.com/x.png)\n\n![Again](./img/d.png)",
      "book/01-one.md": "---\ntitle: x\n---\nIntro words.\n\n# One\n\n- a *b*\n- c\n\n```\ncode\n```\n\n###\n\nSee [site](https://example.com) or [this](javascript:alert(1)).",
      "book/img/d.png": PNG,
      "etc/x.png": PNG,
      "__MACOSX/book/._01-one.md": "junk",
    });
    const out = await importDocument({ name: "Field Guide.zip", bytes: zip }, fields("nonfiction", ""));
    // No title given: the book is named after the file.
    expect(out.manifest.title).toBe("Field Guide");
    const book = bookOf(out.folderName);
    expect(book.map((c) => c.title)).toEqual(["Untitled", "One", "Two"]);
    expect((book[1].scenes[0].doc.content as DocNode[]).map((b) => b.type)).toEqual(["bulletList", "codeBlock", "horizontalRule", "paragraph"]);
    // Links keep only addresses that are safe to follow.
    expect((book[1].scenes[0].doc.content[3] as DocNode).content).toEqual([
      { type: "text", text: "See " },
      { type: "text", text: "site", marks: [{ type: "link", attrs: { href: "https://example.com" } }] },
      { type: "text", text: " or this." },
    ]);
    const list = book[1].scenes[0].doc.content[0] as DocNode;
    expect(list.content![0]).toEqual({
      type: "listItem",
      content: [{ type: "paragraph", content: [{ type: "text", text: "a " }, { type: "text", text: "b", marks: [{ type: "italic" }] }] }],
    });
    const two = book[2].scenes[0].doc.content as DocNode[];
    expect(two[0]).toEqual({ type: "manuscriptImage", attrs: { path: "manuscript/picture-1.png", alt: "Diagram" } });
    // The same picture shown twice is one file in the book.
    expect(two[two.length - 1]).toEqual({ type: "manuscriptImage", attrs: { path: "manuscript/picture-1.png", alt: "Again" } });
    expect(out.skippedPictures).toBe(2);
    expect(lib.book(out.folderName).pictures.size).toBe(1);
  });
});

describe("failures", () => {
  test("a file that is not a Word document creates no book", async () => {
    setUp();
    const err = await importDocument({ name: "bad.docx", bytes: new Uint8Array([1, 2, 3]) }, fields("fiction")).catch((e) => e);
    expect(typeof err).toBe("string");
    expect(err).toBe("This Word document can't be read.");
    expect(lib.calls).toEqual([]);
  });

  const W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  const mainPart = (inner: string, head = "") => `<?xml version="1.0" encoding="UTF-8"?>${head}<w:document xmlns:w="${W_NS}"><w:body>${inner}</w:body></w:document>`;
  test.each([
    ["an entry that unpacks to more than it states", () => lyingZip(new TextEncoder().encode(mainPart(para("x".repeat(2000)))), 10)],
    [
      "a part declaring entities",
      () => makeDocx([], { parts: { "word/document.xml": mainPart("<w:p><w:r><w:t>&c;</w:t></w:r></w:p>", `<!DOCTYPE w:document [<!ENTITY a "tide"><!ENTITY c "&a;&a;&a;&a;">]>`) } }),
    ],
    ["a part naming an entity it never declares", () => makeDocx([], { parts: { "word/document.xml": mainPart("<w:p><w:r><w:t>&nope;</w:t></w:r></w:p>") } })],
    ["a part that is not XML", () => makeDocx([], { parts: { "word/document.xml": mainPart("<w:p><w:r></w:p>") } })],
    ["a damaged zip", async () => (await makeDocx([para("Words.")])).slice(0, -30)],
  ])("%s is refused in the import's own words alone, and creates no book", async (_, make) => {
    // The sizes are counted as the parts are unpacked (the count stopping at the limit is the
    // reader's own test), so a part that lies is never unpacked whole by another library.
    setUp();
    await expect(importDocument({ name: "bad.docx", bytes: await make() }, fields("nonfiction"))).rejects.toBe("This Word document can't be read.");
    expect(lib.calls).toEqual([]);
  });


  test("a zip that says it unpacks to more than 256 MB is refused before anything is unpacked", async () => {
    setUp();
    const zip = await makeZip({ "a.md": "# A" });
    // Rewrite the stated size in the central directory entry.
    const view = new DataView(zip.buffer, zip.byteOffset, zip.byteLength);
    for (let i = 0; i + 4 <= zip.length; i++)
      if (view.getUint32(i, true) === 0x02014b50) view.setUint32(i + 24, 0x7fffffff, true);
    await expect(importDocument({ name: "big.zip", bytes: zip }, fields("nonfiction"))).rejects.toBe(
      "This zip is too large to import (more than 256 MB unpacked).",
    );
    expect(lib.calls).toEqual([]);
  });

  test("a failure after the book exists deletes it and passes on the back end's text", async () => {
    setUp();
    lib.failOn("write_scene", "No space left on device (os error 28)");
    const docx = await makeDocx([para("Words.")]);
    await expect(importDocument({ name: "a.docx", bytes: docx }, fields("fiction", "Doomed"))).rejects.toBe(
      "No space left on device (os error 28)",
    );
    expect(lib.deleted).toEqual(["Doomed.tamsu"]);
    expect(lib.books.size).toBe(0);
  });
});

test("the default title is the file name without its extension", () => {
  const cases: [string, string][] = [
    ["My Novel.docx", "My Novel"],
    ["/home/a/notes.v2.md", "notes.v2"],
    ["C:\\docs\\Guide.zip", "Guide"],
    [".hidden", ".hidden"],
    ["plain", "plain"],
  ];
  for (const [name, want] of cases) expect(defaultImportTitle(name)).toBe(want);
});

test("a block the editor could not open is kept as plain paragraphs of its words", () => {
  const good: DocNode = { type: "imagePage", attrs: { path: "manuscript/a.png" } };
  const bad: DocNode = {
    type: "paragraph",
    content: [{ type: "heading", content: [{ type: "text", text: "Inner" }] }, { type: "text", text: " words" }],
  };
  const list: DocNode = { type: "bulletList", content: [{ type: "listItem", content: [{ type: "paragraph" }] }] };
  expect(readableBlocks([good], "fiction")).toEqual([good]);
  expect(readableBlocks([good, bad, list], "fiction")).toEqual([
    good,
    { type: "paragraph", content: [{ type: "text", text: "Inner" }] },
    { type: "paragraph", content: [{ type: "text", text: "words" }] },
  ]);
});
