// What a Word file numbers and shapes, as the import reads it from files whose XML is written
// here: where each numbered list starts and whether it goes on from the one before, a drop cap
// joined to its word, a picture amid a sentence, and headings in styles of the file's own.
import { describe, expect, it } from "vitest";
import type { DocNode } from "../src/bridge/commands";
import { convertWord } from "../src/features/bookDetails/importSources";
import { tidyChapters, walkDocument } from "../src/features/bookDetails/importWalk";
import { makeDocx, para, PNG, run } from "./importFixtures";
import { wordDetails } from "../src/features/bookDetails/wordDetails";

/** The blocks of the first chapters, as the non-fiction import reads them. */
async function imported(body: string[], opts: Parameters<typeof makeDocx>[1] = {}) {
  const { body: html } = await convertWord(await makeDocx(body, opts));
  return tidyChapters(walkDocument(html, "nonfiction").chapters);
}
const blocksOf = async (body: string[], opts: Parameters<typeof makeDocx>[1] = {}) => (await imported(body, opts)).flatMap((c) => c.scenes.flat());
const textOf = (n: DocNode): string => (n.content ?? []).map((c) => (c.type === "text" ? (c.text ?? "") : textOf(c))).join("");

const W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const level = (ilvl: number, fmt = "decimal", start = 1) => `<w:lvl w:ilvl="${ilvl}"><w:start w:val="${start}"/><w:numFmt w:val="${fmt}"/><w:lvlText w:val="%${ilvl + 1}."/></w:lvl>`;
const numbering = (abstracts: string, nums: string) => ({ "word/numbering.xml": `<?xml version="1.0" encoding="UTF-8"?><w:numbering xmlns:w="${W}">${abstracts}${nums}</w:numbering>` });
const item = (text: string, numId: number, ilvl = 0) => `<w:p><w:pPr><w:numPr><w:ilvl w:val="${ilvl}"/><w:numId w:val="${numId}"/></w:numPr></w:pPr>${run(text)}</w:p>`;
/** Each ordered list: its start, whether it goes on from the one before, and its items' words. */
const lists = (blocks: DocNode[]) => blocks.filter((b) => b.type === "orderedList").map((b) => [b.attrs?.start ?? 1, b.attrs?.continued ?? false, (b.content ?? []).map((li) => textOf(li.content![0]))]);

describe("numbered lists from a Word file", () => {
  it("count as Word counts them: on across a paragraph between, from their own start, restarted by a level's override", async () => {
    const parts = numbering(
      `<w:abstractNum w:abstractNumId="0">${level(0)}${level(1, "lowerLetter")}</w:abstractNum><w:abstractNum w:abstractNumId="1">${level(0, "decimal", 2)}</w:abstractNum><w:abstractNum w:abstractNumId="2">${level(0)}</w:abstractNum>`,
      `<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num><w:num w:numId="2"><w:abstractNumId w:val="1"/></w:num>` +
        [1, 2, 3, 4, 5, 6].map((k) => `<w:num w:numId="${10 + k}"><w:abstractNumId w:val="2"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="${k}"/></w:lvlOverride></w:num>`).join(""),
    );
    const blocks = await blocksOf(
      [
        item("One", 1),
        item("Two", 1),
        item("Two a", 1, 1),
        item("Three", 1),
        para("A paragraph between."),
        item("Four", 1),
        para("Then a list from two."),
        item("Second", 2),
        item("Third", 2),
        ...[1, 2, 3, 4, 5, 6].flatMap((k) => [para(`Step ${k}:`), item(`Step ${k}`, 10 + k)]),
      ],
      { parts },
    );
    expect(lists(blocks)).toEqual([
      [1, false, ["One", "Two", "Three"]],
      [4, true, ["Four"]],
      [2, false, ["Second", "Third"]],
      ...[1, 2, 3, 4, 5, 6].map((k) => [k, false, [`Step ${k}`]]),
    ]);
    // The nested list starts afresh under its item.
    const inner = (blocks[0].content![1].content ?? []).find((b) => b.type === "orderedList");
    expect(inner?.attrs?.start ?? 1).toBe(1);
    expect(inner?.attrs?.type).toBe("a");
  });
});

describe("shapes of a Word file", () => {
  it("joins a drop-capped first letter to its word", async () => {
    const cap = `<w:p><w:pPr><w:framePr w:dropCap="drop" w:lines="3" w:wrap="around" w:vAnchor="text" w:hAnchor="text"/><w:spacing w:after="0"/></w:pPr><w:r><w:rPr><w:position w:val="-8"/><w:sz w:val="96"/></w:rPr><w:t>D</w:t></w:r></w:p>`;
    const blocks = await blocksOf([cap, para("rop cap."), para("Next one.")]);
    expect(blocks.map(textOf)).toEqual(["Drop cap.", "Next one."]);
    // A letter with nothing after it stays, as its own paragraph.
    expect((await blocksOf([para("Before."), cap])).map(textOf)).toEqual(["Before.", "D"]);
  });

  it("keeps a sentence with a picture in it whole, the picture after it at its own size", async () => {
    const inline = `<w:r><w:drawing><wp:inline xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"><wp:extent cx="813816" cy="813816"/><wp:docPr id="1" name="Picture" descr="An identicon"/><a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:nvPicPr><pic:cNvPr id="0" name="p"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:embed="rPic"/></pic:blipFill><pic:spPr/></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>`;
    const blocks = await blocksOf([`<w:p>${run("This picture ")}${inline}${run(" is an identicon.")}</w:p>`, para("After it.")], { media: { rPic: ["icon.png", PNG] } });
    expect(blocks.map((b) => (b.type === "paragraph" ? textOf(b) : b.type))).toEqual(["This picture is an identicon.", "manuscriptImage", "After it."]);
    // 0.89 inch wide: 85 pixels at 96 to the inch.
    expect(blocks[1].attrs).toEqual({ path: null, alt: "An identicon", width: 85 });
  });

  it("reads headings in styles of the file's own: based on a heading, with an outline level, localised, and the contents' heading", async () => {
    const style = (id: string, name: string, inner = "") => `<w:style w:type="paragraph" w:styleId="${id}"><w:name w:val="${name}"/>${inner}</w:style>`;
    const styles =
      style("Deep1", "Deep one", '<w:basedOn w:val="Heading2"/>') +
      style("Deep2", "Deep two", '<w:basedOn w:val="Deep1"/>') +
      style("Deep3", "Deep three", '<w:basedOn w:val="Deep2"/>') +
      style("2", "Otsikko 2") +
      style("Chapterish", "Part title", '<w:pPr><w:outlineLvl w:val="0"/></w:pPr>') +
      style("TOCHeading", "TOC Heading", '<w:basedOn w:val="Heading1"/><w:pPr><w:outlineLvl w:val="9"/></w:pPr>') +
      style("Quiet", "Quiet", '<w:basedOn w:val="Heading2"/><w:pPr><w:outlineLvl w:val="9"/></w:pPr>');
    const chapters = await imported(
      [
        para("Contents", "TOCHeading"),
        para("Entries."),
        para("First", "Chapterish"),
        para("Three steps down", "Deep3"),
        para("Localised", "2"),
        `<w:p><w:pPr><w:outlineLvl w:val="2"/></w:pPr>${run("Outlined")}</w:p>`,
        para("Not a heading", "Quiet"),
      ],
      { styles },
    );
    expect(chapters.map((c) => c.title)).toEqual(["Contents", "First"]);
    const blocks = chapters[1].scenes.flat();
    expect(blocks.map((b) => [b.type, b.attrs?.level ?? null, textOf(b)])).toEqual([
      ["heading", 2, "Three steps down"],
      ["heading", 2, "Localised"],
      ["heading", 3, "Outlined"],
      ["paragraph", null, "Not a heading"],
    ]);
  });
});

describe("a Word file's title and author", () => {
  const core = (title: string, creator: string) => ({
    "docProps/core.xml": `<?xml version="1.0" encoding="UTF-8"?><cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>${title}</dc:title><dc:creator>${creator}</dc:creator></cp:coreProperties>`,
  });
  const titleStyles = `<w:style w:type="paragraph" w:styleId="Titel"><w:name w:val="Title"/></w:style><w:style w:type="paragraph" w:styleId="Author"><w:name w:val="Author"/></w:style>`;

  it("are offered from its Title paragraph and its properties, else from an Author paragraph", async () => {
    const withProps = await makeDocx([para("Harbour Lights", "Titel"), para("The tide rose.")], { styles: titleStyles, parts: core("Draft &amp; notes", "Rhea Lund") });
    expect(await wordDetails(withProps)).toEqual({ title: "Harbour Lights", author: "Rhea Lund" });
    const onlyProps = await makeDocx([para("The tide rose.")], { parts: core("Harbour Lights", "Rhea Lund") });
    expect(await wordDetails(onlyProps)).toEqual({ title: "Harbour Lights", author: "Rhea Lund" });
    const byline = await makeDocx([para("Harbour Lights", "Titel"), para("Ann Writer", "Author"), para("The tide rose.")], { styles: titleStyles });
    expect(await wordDetails(byline)).toEqual({ title: "Harbour Lights", author: "Ann Writer" });
    expect(await wordDetails(await makeDocx([para("The tide rose.")]))).toEqual({ title: "", author: "" });
    expect(await wordDetails(new Uint8Array([1, 2, 3]))).toEqual({ title: "", author: "" });
  });

  it("leave a Title paragraph out of the text when it becomes the book's title", async () => {
    const { body: html } = await convertWord(await makeDocx([para("Harbour Lights", "Titel"), para("The tide rose.")], { styles: titleStyles }));
    const texts = (title: string) => walkDocument(html, "nonfiction", undefined, false, { title }).chapters.flatMap((c) => c.scenes.flat()).map(textOf);
    expect(texts("Harbour Lights")).toEqual(["The tide rose."]);
    expect(texts("Another name")).toEqual(["Harbour Lights", "The tide rose."]);
  });
});
