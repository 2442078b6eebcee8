// What a Word document may turn into once read: the import and the comparison stop counting at
// the same limits, so a small file that would become millions of paragraphs, a run of text
// longer than any book or a picture of nothing is answered at once, not built.
import JSZip from "jszip";
import { afterEach, describe, expect, test } from "vitest";
import { removeFakeShell } from "./fakeShell";
import { FakeLibrary, JPEG, PNG } from "./importFixtures";
import { HOSTILE_WORD, hostileWord, PICTURE_FILE_WORDS, pngHeadThenZeros, wordZip, zipOf } from "./hostileWordFixtures";
import { importDocument } from "../src/features/bookDetails/importDocument";
import { WORD_REFUSALS } from "../src/features/bookDetails/wordImportTexts";
import { readWordFile } from "../src/features/documentPanel/compare/wordFile";
import { TOO_LONG } from "../src/features/documentPanel/compare/align";
import { XmlSqueezer } from "../src/shared/xmlSqueeze";
import { UnpackBudget } from "../src/shared/zipLimits";
import {
  ContentCount,
  ContentTooLarge,
  decodesAsPicture,
  PICTURE_MAX_BYTES,
  pictureKind,
  WORD_MAX_ELEMENTS,
  WORD_MAX_PARAGRAPHS,
  WORD_MAX_TEXT,
} from "../src/shared/importLimits";

afterEach(() => removeFakeShell());

const fields = { title: "", subtitle: "", revaro: "Ann", synopsis: "", bookType: "fiction" as const };

describe("the four hostile Word files", () => {
  test.each(HOSTILE_WORD)("%s: imported, the answer is a refusal or a book of what can be kept", async (kind) => {
    const bytes = await hostileWord(kind);
    // Small on disk, as the files that did the harm.
    expect(bytes.length).toBeLessThan(1024 * 1024);
    const lib = new FakeLibrary();
    lib.install();
    const importing = importDocument({ name: "Hostile.docx", bytes }, fields);
    if (kind !== "a picture of zeros") {
      await expect(importing).rejects.toBe(WORD_REFUSALS.tooLong);
      expect(lib.books.size).toBe(0);
      return;
    }
    const out = await importing;
    const book = lib.book(out.folderName);
    // The words are kept; the "picture" is not a picture, so it is left out and never stored.
    const texts = [...book.scenes.values()].flatMap((s) => s.doc.content.map((b) => JSON.stringify(b)));
    for (const w of PICTURE_FILE_WORDS) expect(texts.join(" ")).toContain(w);
    expect(book.pictures.size).toBe(0);
    expect(out.skippedPictures).toBe(1);
  }, 120_000);

  test.each(HOSTILE_WORD)("%s: compared, the answer is the comparison's refusal or the file's paragraphs", async (kind) => {
    const reading = readWordFile(await hostileWord(kind));
    if (kind !== "a picture of zeros") return expect(reading).rejects.toBe(TOO_LONG);
    const file = await reading;
    expect(file.paragraphs.filter((p) => p.text).map((p) => p.text)).toEqual(PICTURE_FILE_WORDS);
  }, 120_000);
});

describe("the count of what the parts hold", () => {
  const squeezed = (pieces: string[], count = new ContentCount()) => {
    const s = new XmlSqueezer(count);
    for (const piece of pieces) s.push(piece);
    return { text: s.text(), count };
  };

  test("paragraphs up to the limit pass, one more is refused, wherever the pieces are cut", () => {
    const many = "<w:p/>".repeat(WORD_MAX_PARAGRAPHS);
    expect(squeezed([many]).count.paragraphs).toBe(WORD_MAX_PARAGRAPHS);
    expect(() => squeezed([many.slice(0, 9), many.slice(9), "<w:p>"])).toThrow(ContentTooLarge);
    // Closing tags, other elements and prefixes other than w: count as they are.
    expect(squeezed(["<x:p a='1'><x:r/></x:p></x:p>"]).count).toMatchObject({ paragraphs: 1, elements: 2 });
  });

  test("elements count across parts, text counts what is text", () => {
    const count = new ContentCount();
    squeezed(["<a>" + "<b/>".repeat(WORD_MAX_ELEMENTS - 2) + "</a>"], count);
    expect(count.elements).toBe(WORD_MAX_ELEMENTS - 1);
    expect(() => squeezed(["<c/>", "<d/>"], count)).toThrow(ContentTooLarge);

    // White space between elements is not text; a run's own is; so is CDATA (to its end).
    const t = squeezed(["<a>\n  <w:t> x y </w:t>\n  <b>ab  c</b><![CDATA[12]]></a>"]).count;
    expect(t.text).toBe(5 + 3 + "12]]>".length);
  });

  test("text past the limit is refused while it is still arriving", () => {
    const count = new ContentCount();
    const s = new XmlSqueezer(count);
    s.push("<w:t>");
    const piece = "x".repeat(1024 * 1024);
    let pushed = 0;
    expect(() => {
      for (;;) {
        s.push(piece);
        pushed += piece.length;
      }
    }).toThrow(ContentTooLarge);
    expect(pushed).toBeLessThanOrEqual(WORD_MAX_TEXT);
    expect(s.length).toBeLessThanOrEqual(WORD_MAX_TEXT + piece.length);
  });

  test("a budget counts every XML part of one file together, and refuses with its own text", async () => {
    const half = "<w:p/>".repeat(WORD_MAX_PARAGRAPHS / 2 + 1);
    const zip = await JSZip.loadAsync(await zipOf({ "a.xml": `<r>${half}</r>`, "b.xml": `<r>${half}</r>` }));
    const budget = new UnpackBudget({ tooLarge: "large", unreadable: "unreadable", tooLong: "long" });
    await budget.xml(zip.file("a.xml")!);
    await expect(budget.xml(zip.file("b.xml")!)).rejects.toBe("long");
    // Without a text of its own, the refusal is the large one.
    const plain = new UnpackBudget({ tooLarge: "large", unreadable: "unreadable" });
    await plain.xml(zip.file("a.xml")!);
    await expect(plain.xml(zip.file("b.xml")!)).rejects.toBe("large");
  });

  test("an entry larger than a picture may be stops unpacking there", async () => {
    const zip = await JSZip.loadAsync(await zipOf({ "big.png": pngHeadThenZeros(PICTURE_MAX_BYTES + 1), "small.png": PNG }));
    const budget = new UnpackBudget({ tooLarge: "large", unreadable: "unreadable" });
    expect(await budget.bytesUpTo(zip.file("big.png")!, PICTURE_MAX_BYTES)).toBeNull();
    expect(await budget.bytesUpTo(zip.file("small.png")!, PICTURE_MAX_BYTES)).toEqual(PNG);
  });
});

describe("what is a picture", () => {
  const png = (edit: (b: Uint8Array) => void) => {
    const b = PNG.slice();
    edit(b);
    return b;
  };
  const u32 = (b: Uint8Array, at: number, v: number) => new DataView(b.buffer).setUint32(at, v);
  /** The PNG with its header's size and check sum rewritten. */
  const sized = (w: number, h: number) =>
    png((b) => {
      u32(b, 16, w);
      u32(b, 20, h);
      // The header's check sum, worked out again for the new size.
      let c = 0xffffffff;
      for (let i = 12; i < 29; i++) {
        c ^= b[i];
        for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      }
      u32(b, 29, (c ^ 0xffffffff) >>> 0);
    });

  test.each([
    ["a PNG", PNG, "png"],
    ["a JPEG", JPEG, "jpg"],
    ["a PNG of 20,000 × 3,000", sized(20_000, 3_000), "png"],
    ["a PNG's first chunk and zeros", pngHeadThenZeros(4096), null],
    ["a PNG cut short", PNG.slice(0, PNG.length - 12), null],
    ["a PNG whose header is damaged", png((b) => (b[20] ^= 1)), null],
    ["a PNG of 100,000 × 1", sized(100_000, 1), null],
    ["a PNG of 10,000 × 10,000", sized(10_000, 10_000), null],
    ["a JPEG's first bytes and zeros", Uint8Array.from([0xff, 0xd8, 0xff, 0xe0, ...new Uint8Array(4096)]), null],
    ["a JPEG cut before its scan", JPEG.slice(0, JPEG.findIndex((b, i) => b === 0xff && JPEG[i + 1] === 0xda)), null],
    ["nothing", new Uint8Array(0), null],
    ["a GIF", new TextEncoder().encode("GIF89a\x01\x00\x01\x00"), null],
  ])("%s", (_, bytes, kind) => {
    expect(pictureKind(bytes as Uint8Array)).toBe(kind);
  });

  test("a file over the picture size is no picture, whatever it starts with", async () => {
    const big = new Uint8Array(PICTURE_MAX_BYTES + 1);
    big.set(PNG);
    expect(pictureKind(big)).toBeNull();
    expect(await decodesAsPicture(big)).toBe(false);
    expect(await decodesAsPicture(PNG)).toBe(true);
  });
});

test("a real document near the paragraph limit still imports with every word", async () => {
  const n = 20_000;
  const body = Array.from({ length: n }, (_, i) => `<w:p><w:r><w:t>Line ${i} of the long book.</w:t></w:r></w:p>`).join("");
  const lib = new FakeLibrary();
  lib.install();
  const out = await importDocument({ name: "Long.docx", bytes: await wordZip(body) }, fields);
  const scenes = [...lib.book(out.folderName).scenes.values()];
  const words = scenes.reduce((s, sc) => s + sc.wordCount, 0);
  expect(words).toBe(n * 6);
}, 120_000);
