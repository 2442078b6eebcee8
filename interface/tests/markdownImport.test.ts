// Markdown read for an import: its HTML in pieces is marked's HTML of the whole text, the
// lexer's rules are tried at the start of the text alone, and a long manuscript imported in
// pieces and turns is the book its chapters make one by one.
import { afterEach, expect, test } from "vitest";
import { marked } from "marked";
import { removeFakeShell } from "./fakeShell";
import { FakeLibrary, makeZip, PNG } from "./importFixtures";
import { importDocument, type BookFields } from "../src/features/bookDetails/importDocument";
import { lexerRules, markdownHtmlPieces, markdownTokens } from "../src/features/bookDetails/markdownHtml";

afterEach(() => removeFakeShell());

const whole = (text: string) => marked.parse(text, { async: false, gfm: true }) as string;

const bodyOf = (html: string) => new DOMParser().parseFromString(`<!DOCTYPE html><html><body>${html}</body></html>`, "text/html").body;

/** The document the pieces make parsed one by one, as the import parses them, and put together. */
function parsedInPieces(pieces: string[]): string {
  const body = bodyOf("");
  for (const piece of pieces) {
    const part = bodyOf(piece);
    while (part.firstChild) body.appendChild(part.firstChild);
  }
  return body.innerHTML;
}

const words = (n: number, seed: number) => {
  const list = "the report data model figure table measure value field source method budget".split(" ");
  return Array.from({ length: n }, (_, i) => list[(seed * 7 + i * 3) % list.length]).join(" ");
};

/**
 * A chapter of a report: sections, marks, lists, a table, a quote, code, a picture and its
 * caption; with `same`, every chapter but its title is the same text.
 */
function chapter(n: number, same = false): string {
  const out = [`# Chapter ${n}`, ""];
  const c = same ? 1 : n;
  for (let s = 1; s <= 4; s++) {
    out.push(`## Section ${c}.${s}`, "");
    out.push(`${words(40, c + s)} *${words(2, s)}* **${words(2, c)}** \`code\` [link](https://example.com/${c}) ${words(30, s)}.`, "");
    out.push(`- ${words(5, s)}`, `- ${words(4, c)}`, "  - nested", "", `1. ${words(3, c)}`, `2. ${words(3, s)}`, "");
    out.push("| A | B |", "|---|--:|", `| ${words(2, c)} | ${s} |`, "");
    out.push(`> ${words(20, c * s)}`, "", "```", "first", "", "after a blank line", "```", "");
    out.push(`![Plan ${c}](img/p${s}.png)`, "", `Figure ${c}.${s}: ${words(4, c)}`, "");
  }
  return out.join("\n");
}

test.each([
  ["a report", [chapter(1), chapter(2), chapter(3)].join("\n")],
  ["setext headings and rules", "Title\n=====\n\nSub\ntitle\n---\n\ntext\n\n---\n\n  Indented\n   ===\n\nnot\n    ===\n"],
  ["link references defined at the end", "See [the site][s] and [again].\n\n# Two\n\n[again][s]\n\n[s]: https://example.com \"Site\"\n[again]: https://example.org\n"],
  ["footnote marks", "Words.[^1]\n\nMore.[^2]\n\n[^1]: The first note.\n[^2]: The second note.\n"],
  ["loose and tight lists across blank lines", "- a\n\n- b\n- c\n\n\n1) one\n2) two\n\n   still two\n"],
  ["Windows line ends, tabs and odd spaces", "Head\r\n===\r\n\r\n\ttabbed code\r\n\r\npara\u00a0\r\n\u00a0\r\n---\r\n"],
])("%s: the pieces put together are marked's HTML of the whole text", (_, text) => {
  expect(markdownHtmlPieces(text).join("")).toBe(whole(text));
  // Pieces as small as a block each, so that every boundary between blocks is one.
  const small = markdownHtmlPieces(text, 1);
  expect(small.join("")).toBe(whole(text));
  expect(small.length).toBeGreaterThan(1);
});

// [what, text, the blocks after which a piece may end (of a piece a block)]
test.each([
  ["a comment, a superscript and a line break", "One <!-- a note -->\n\nE = mc<sup>2</sup>\n\nline<br>break\n\n<!--\nblock comment\n-->\n\nend", 5],
  ["a block of HTML of its own, closed", "<div class=\"box\">\n<p>in it</p>\n</div>\n\nafter\n\nmore", 3],
  ["a container opened in one block and closed in another", "<div>\n\nInside *it*.\n\n</div>\n\nafter", 2],
  ["a mark left open across paragraphs", "A <b>bold start\n\nstill bold?\n\nyes</b> done\n\nafter", 2],
  ["tags closed out of order", "<b><i>x</b></i>\n\nafter\n\nmore", 1],
  ["an end tag with nothing open", "a</p>\n\nafter\n\nmore", 1],
  ["a comment left open", "<!-- open\n\nafter\n\nmore", 1],
  ["raw text", "<script>var a = '<b>';</script>\n\nafter", 1],
  ["an element closed by its slash in XML alone", "a <span/> b\n\nafter\n\nmore", 1],
])("own HTML, %s: the pieces parsed one by one are the document parsed whole", (_, text, most) => {
  const small = markdownHtmlPieces(text, 1);
  expect(small.join("")).toBe(whole(text));
  expect(parsedInPieces(small)).toBe(bodyOf(whole(text)).innerHTML);
  expect(small.length).toBeLessThanOrEqual(most);
  expect(small.length > 1).toBe(most > 1);
});

test.each([
  "a\n===",
  "a\nb\n---\n",
  "a\n\n---\n",
  "a\n \n===\n",
  "a\n\t\n---\n",
  "a\n\u2003\n===\n",
  "a\n\u00a0\n---\n",
  "a\n    ===\n",
  "   a\n   ---\n",
  "- item\n---\n",
  "> quote\n===\n",
  "[x]: /url\nHeading\n===\n",
  "[x]: /url\n===\n",
  "a\n= = =\n",
  "a\n-- -\nb\n",
  "line\nline\nline\n",
  "a\n===b\n",
])("the setext rule reads %j as marked does", (text) => {
  expect(markdownTokens(text)).toEqual(marked.lexer(text, { gfm: true }));
});

test("texts made at random of block and inline marks, spaces and line ends are read as marked reads them, and their pieces parse as its whole HTML does", () => {
  const parts = ["a", "b c", " ", "  ", "    ", "\t", "\n", "\n", "\n\n", "=", "===", "-", "---", "\u00a0", "> ", "# ", "* ", "- ", "1. ", "```", "|", "| x |", "[r]: /u", "[r]", "\r\n", "\u2028",
    "<div>", "</div>", "<table>", "<td>", "<br>", "<sup>2</sup>", "<!--", "-->",
    "_", "*", "**", "`", "~~", "[a](b)", '[a](<b c> "t")', "<http://x.y>", "www.x.com", "https://e.com/a_b", "a@b.co", "\\*", "<b>", "</b>", "![i](p.png)", "  \n", "&amp;", "[^1]", "(", ")", "]", "!", "<!-- c -->", "é", "😀"];
  let seed = 99;
  const rnd = (n: number) => (seed = (seed * 1103515245 + 12345) % 2147483648) % n;
  for (let k = 0; k < 2500; k++) {
    let text = "";
    for (let i = 1 + rnd(16); i > 0; i--) text += parts[rnd(parts.length)];
    expect(JSON.stringify(markdownTokens(text)), JSON.stringify(text)).toBe(JSON.stringify(marked.lexer(text, { gfm: true })));
    const pieces = markdownHtmlPieces(text, 1);
    expect(pieces.join(""), JSON.stringify(text)).toBe(whole(text));
    expect(parsedInPieces(pieces), JSON.stringify(text)).toBe(bodyOf(whole(text)).innerHTML);
  }
});

test("every block rule the import's lexer tries, and every inline rule read from the start, is tried at the start alone", () => {
  // A rule that is not sticky is looked for at every position of the rest of the book by the
  // web engine's interpreter, before every block.
  const { block, inline } = lexerRules();
  for (const [name, rule] of Object.entries(block)) {
    if (rule instanceof RegExp) expect(rule.sticky && rule.source.startsWith("^"), name).toBe(true);
  }
  // Inline rules that search a paragraph (global ones) are left as they are.
  const fromStart = Object.entries(inline).filter(([, r]) => r instanceof RegExp && !r.global && r.source.startsWith("^"));
  expect(fromStart.map(([name]) => name)).toEqual(expect.arrayContaining(["text", "link", "emStrongLDelim", "code", "url"]));
  for (const [name, rule] of fromStart) expect((rule as RegExp).sticky, name).toBe(true);
});

const fields: BookFields = { title: "Report", subtitle: "", revaro: "", synopsis: "", bookType: "nonfiction" };

/** The book's chapters with their scenes' documents, without the ids each import makes anew. */
function chaptersOf(lib: FakeLibrary, folder: string) {
  const book = lib.book(folder);
  const strip = (key: string, value: unknown) => (key === "sectionId" || key === "refId" || key === "path" ? undefined : value);
  return (book.manifest!.structure as { title: string; scenes: { id: string; title: string }[] }[]).map((ch) => ({
    title: ch.title,
    scenes: ch.scenes.map((s) => {
      const scene = book.scenes.get(s.id)!;
      return { title: s.title, wordCount: scene.wordCount, doc: JSON.parse(JSON.stringify(scene.doc), strip) };
    }),
  }));
}

test("a long manuscript read in pieces is the book its chapters make imported one by one", async () => {
  const lib = new FakeLibrary();
  lib.install();
  const count = 40;
  const chapters = Array.from({ length: count }, (_, i) => chapter(i + 1, true));
  const text = chapters.join("\n");
  expect(markdownHtmlPieces(text).length).toBeGreaterThan(2);
  const pictures = Object.fromEntries([1, 2, 3, 4].map((s) => [`img/p${s}.png`, PNG]));

  const all = await importDocument({ name: "Report.zip", bytes: await makeZip({ "book.md": text, ...pictures }) }, fields);
  const got = chaptersOf(lib, all.folderName);
  expect(got.map((c) => c.title)).toEqual(chapters.map((_, i) => `Chapter ${i + 1}`));

  const one = await importDocument({ name: "One.zip", bytes: await makeZip({ "book.md": chapters[count - 1], ...pictures }) }, fields);
  const alone = chaptersOf(lib, one.folderName);
  expect(alone).toHaveLength(1);
  // Each chapter is as the same text alone (the names its pictures are stored under aside).
  for (const ch of got) expect({ ...ch, title: "" }).toEqual({ ...alone[0], title: "" });
  const doc = got[count - 1].scenes[0].doc as { content: { type: string; attrs?: { caption?: string } }[] };
  expect(doc.content.filter((b) => b.type === "manuscriptImage").map((b) => b.attrs?.caption)).toHaveLength(4);
});

test("a Markdown file alone is the book its zip makes, a picture given inline kept", async () => {
  const lib = new FakeLibrary();
  lib.install();
  const inline = `![Dot](data:image/png;base64,${btoa(String.fromCharCode(...PNG))})`;
  const text = `Before the first chapter.\n\n${chapter(1)}\n${inline}\n\n${chapter(2)}`;
  const alone = await importDocument({ name: "Report.md", bytes: new TextEncoder().encode(text) }, fields);
  const zipped = await importDocument({ name: "Report.zip", bytes: await makeZip({ "book.md": text }) }, fields);
  const book = chaptersOf(lib, alone.folderName);
  expect(book.map((c) => c.title)).toEqual(["Untitled", "Chapter 1", "Chapter 2"]);
  expect(book).toEqual(chaptersOf(lib, zipped.folderName));
  const pictures = book[1].scenes[0].doc.content.filter((b: { type: string }) => b.type === "manuscriptImage");
  // Pictures named by path have no file beside the Markdown: only the inline one is kept.
  expect(pictures.map((b: { attrs: { alt: string } }) => b.attrs.alt)).toEqual(["Dot"]);
  expect(alone.skippedPictures).toBe(8);
  expect(lib.book(alone.folderName).pictures.size).toBe(1);
});
