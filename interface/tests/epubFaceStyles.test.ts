// An e-book carries of each face only what its pages set in it: the styles of that face, and of
// each style only the subsets holding a letter set in that face and style.
import JSZip from "jszip";
import { describe, expect, it } from "vitest";
import { buildEpub } from "../src/features/export/epub";
import { faceUseOf } from "../src/features/export/faceUse";
import { bookCss } from "../src/features/export/htmlBlocks";
import { faceStylesBook as book } from "./exportFixtures";

type Mark = { type: string; attrs?: Record<string, unknown> };
const text = (t: string, ...marks: Mark[]) => ({ type: "text", text: t, ...(marks.length ? { marks } : {}) });
const para = (...content: unknown[]) => ({ type: "paragraph", content });
const font = (id: string): Mark => ({ type: "textFont", attrs: { font: id } });
const ITALIC: Mark = { type: "italic" };

const fontFiles = async (bytes: Uint8Array) =>
  Object.keys((await JSZip.loadAsync(bytes)).files)
    .filter((n) => n.startsWith("OEBPS/fonts/"))
    .map((n) => n.slice("OEBPS/fonts/".length))
    .sort();

describe("the e-book's faces, per face", () => {
  it("a face set in its regular style only brings its regular files; one set in italic only its italic; the initial's face its capitals' style", async () => {
    // (tests/exportChecks.test.ts has epubcheck pass this book.)
    expect(await fontFiles(await buildEpub(await book("standard")))).toEqual([
      "lora-latin-ext-regular.woff",
      "lora-latin-regular.woff",
      "merriweather-latin-ext-italic.woff",
      "merriweather-latin-italic.woff",
      "vernaco-floral-regular.woff",
    ]);
  }, 120_000);

  it("a bold chapter title brings the book face's bold, for the title's letters only", async () => {
    const files = await fontFiles(await buildEpub(await book("classic")));
    expect(files.filter((f) => f.startsWith("lora-"))).toEqual(["lora-latin-bold.woff", "lora-latin-ext-regular.woff", "lora-latin-regular.woff"]);
  }, 120_000);

  it("a style the face lacks travels as the file a reader draws it from", async () => {
    // Kalam has no italic: its italic words are drawn from its regular file.
    const content = [para(text("Plain words, then "), text("Kalam’s slanted hand", font("kalam"), ITALIC))];
    const files = await fontFiles(await buildEpub(await book("standard", content, ["lora", "kalam", "vernaco-floral"])));
    expect(files.filter((f) => f.startsWith("kalam"))).toEqual(["kalam-latin-regular.woff"]);
  }, 120_000);

  it.each<[string, string, string, [string, string, string[]][]]>([
    ["a standard title is not bold; a classic one is", `<h1 class="heading-standard">Ą</h1><h1 class="heading-classic">Ę</h1>`, "", [["lora", "regular", ["Ą"]], ["lora", "bold", ["Ę"]]]],
    ["italic inside a face's span, and upright again inside that", `<p><span style="font-family:'Merriweather', serif"><em>ż<span style="font-style:normal">ł</span></em></span></p>`, "", [["merriweather", "italic", ["ż"]], ["merriweather", "regular", ["ł"]]]],
    ["capitals drawn by the style sheet need the capital letters", `<h1 class="heading-elegant">ąß</h1>`, "", [["lora", "regular", ["ą", "ß", "Ą"]]]],
    ["code is in the reader's monospace, not the book's face", `<p>a<code>ж</code></p>`, "", [["lora", "regular", []], ["monospace", "regular", ["ж"]]]],
    ["a rule on an ancestor's class reaches the words inside", `<div class="letter"><p>ö</p></div>`, "div.letter p { font-family: 'Caveat', cursive; }", [["caveat", "regular", ["ö"]]]],
    ["generated content and entities", `<p>&#x0107;&amp;&#160;</p>`, "p::before { font-family: 'Caveat'; }", [["lora", "regular", ["ć", "\u00a0"]]]],
  ])("%s", (_name, markup, extra, want) => {
    const css = `body { font-family: 'Lora', serif; } h1.heading-standard { font-weight: normal; } h1.heading-classic { font-weight: bold; } h1.heading-elegant { font-weight: normal; text-transform: uppercase; }\n${extra}`;
    const use = faceUseOf(markup, css);
    const got = [...use].flatMap(([family, styles]) => [...styles].map(([style, letters]) => [family, style, [...letters].map((cp) => String.fromCodePoint(cp)).sort()] as [string, string, string[]]));
    expect(got.sort((a, b) => (a[0] + a[1]).localeCompare(b[0] + b[1]))).toEqual(want.map(([f, s, l]): [string, string, string[]] => [f, s, [...l].sort()]).sort((a, b) => (a[0] + a[1]).localeCompare(b[0] + b[1])));
  });

  it("the book's own style sheet decides the chapter title's weight", async () => {
    const model = await book("standard");
    expect(faceUseOf(`<h1 class="chapter-title heading-standard">Ż</h1>`, bookCss(model, false)).get("lora")?.has("bold")).toBe(false);
  });
});
