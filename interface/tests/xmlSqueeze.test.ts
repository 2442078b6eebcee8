// XML from outside kept without the white space between its elements as it is unpacked, so a part
// padded with white space costs what its text costs; both Word readers read through it.
import JSZip from "jszip";
import { expect, test } from "vitest";
import { DocumentTypeRefused, XmlSqueezer } from "../src/shared/xmlSqueeze";
import { UnpackBudget } from "../src/shared/zipLimits";
import { readWordFile } from "../src/features/documentPanel/compare/wordFile";
import { convertWord } from "../src/features/bookDetails/importSources";
import { p, wordDoc } from "./wordCompareFixtures";

const squeeze = (pieces: string[]) => {
  const s = new XmlSqueezer();
  for (const piece of pieces) s.push(piece);
  return s.text();
};

test.each([
  ["white space between elements goes", `<?xml version="1.0"?>\n<a>\n  <b>\r\n\t<c/>  </b>\n</a>`, `<?xml version="1.0"?><a><b><c/></b></a>`],
  ["a run's text keeps its own", `<w:p> <w:r> <w:t xml:space="preserve">  two  spaces </w:t> </w:r> <w:t> </w:t><w:t/> </w:p>`, `<w:p><w:r><w:t xml:space="preserve">  two  spaces </w:t></w:r><w:t> </w:t><w:t/></w:p>`],
  ["so do a field's instruction and deleted text", `<w:instrText> PAGEREF  x </w:instrText> <w:delText> gone </w:delText>`, `<w:instrText> PAGEREF  x </w:instrText><w:delText> gone </w:delText>`],
  ["attribute values are kept, runs of space in a tag become one", `<w:x   a = "one  two"\n   b='3 >  4'  />`, `<w:x a = "one  two" b='3 >  4' />`],
  ["other text keeps one space between words", `<dc:title>  A   long\n title </dc:title>`, `<dc:title>A long title</dc:title>`],
  ["comments are emptied, CDATA kept", `<a><!-- a - b > c --> <![CDATA[ x >  < y ]]> </a>`, `<a><!----><![CDATA[ x >  < y ]]></a>`],
])("%s, wherever the pieces are cut", (_, xml, want) => {
  expect(squeeze([xml])).toBe(want);
  for (let i = 1; i < xml.length; i++) expect(squeeze([xml.slice(0, i), xml.slice(i)])).toBe(want);
  expect(squeeze(xml.split(""))).toBe(want);
});

test.each([
  ["a document type", `<?xml version="1.0"?><!DOCTYPE a [<!ENTITY x "y">]><a>&x;</a>`],
  ["a document type in lower case", `<!doctype a><a/>`],
  ["an entity never declared", `<a>&nope;</a>`],
])("%s is refused", (_, xml) => {
  for (let i = 1; i < xml.length; i++) expect(() => squeeze([xml.slice(0, i), xml.slice(i)])).toThrow(DocumentTypeRefused);
});

test("XML's own entities and character references are not refused", () => {
  expect(squeeze([`<a b="&quot;">&amp;&lt;&gt;&apos;&#65;&#x42;</a>`])).toBe(`<a b="&quot;">&amp;&lt;&gt;&apos;&#65;&#x42;</a>`);
});

test("a main document padded with white space keeps its text only, and both readers read its words", async () => {
  const pad = " \n\t".repeat(1024 * 1024);
  const zip = await JSZip.loadAsync(await wordDoc([p("First words."), p("Second words.")]));
  const xml = (await zip.file("word/document.xml")!.async("string")).replace("</w:p>", `</w:p>${pad}`);
  const bytes = await zip.file("word/document.xml", xml).generateAsync({ type: "uint8array", compression: "DEFLATE" });

  const opened = await JSZip.loadAsync(bytes);
  const kept = await new UnpackBudget({ tooLarge: "too large", unreadable: "unreadable" }).xml(opened.file("word/document.xml")!);
  expect(xml.length).toBeGreaterThan(3 * 1024 * 1024);
  expect(kept.length).toBeLessThan(2000);

  expect((await readWordFile(bytes)).paragraphs.map((x) => x.text)).toEqual(["First words.", "Second words."]);
  const body = (await convertWord(bytes)).body;
  expect(Array.from(body.querySelectorAll("p")).map((x) => x.textContent)).toEqual(["First words.", "Second words."]);
}, 60_000);
