import { describe, expect, it } from "vitest";
import { Document, Packer, Paragraph } from "docx";
import JSZip from "jszip";
import { PDFDocument } from "pdf-lib";
import {
  clampPages, ebookCanvas, ebookDefaults, ebookSizes, estimatePages, findTrim, intoArea, spineShift, spineTextAllowed, trimMap, trimOptions, wrapGeometry, UNITS,
} from "../src/features/cover/geometry";
import { ebookChecks, paperbackChecks, placeholderChecks, cleanFileTitle, problemsTitle } from "../src/features/cover/checks";
import { PLACEHOLDER_BIO, PLACEHOLDER_BLURB } from "../src/features/cover/template";
import { autoTextColor, contrastRatio, mulberry32, pictureColors } from "../src/features/cover/colors";
import { bookStats, fileStats, ESTIMATE_MESSAGES } from "../src/features/cover/stats";

const wrap = (pages: number, paper = "cream", extra: object = {}) => wrapGeometry({ trim: { w: 6, h: 9 }, paper, pages, ...extra });

describe("paperback geometry", () => {
  it("gives a 6 × 9 in, 200-page cream book a half-inch spine and a 12.75 × 9.25 in cover", () => {
    const g = wrap(200);
    expect(g.spine).toBeCloseTo(0.5, 9);
    expect(g.width).toBeCloseTo(12.75, 9);
    expect(g.height).toBeCloseTo(9.25, 9);
    expect(g.back).toEqual({ x: 0.125, y: 0.125, w: 6, h: 9 });
    expect(g.spineRect.x).toBeCloseTo(6.125);
    expect(g.front.x).toBeCloseTo(6.625);
    expect(g.safe.spine.x).toBeCloseTo(6.1875);
    expect(g.safe.spine.h).toBeCloseTo(8.75);
    // Barcode box: 0.25 in from the spine and above the bottom trim.
    expect(g.barcode.x + g.barcode.w).toBeCloseTo(6.125 - 0.25);
    expect(g.barcode.y + g.barcode.h).toBeCloseTo(9.125 - 0.25);
  });

  it.each([
    [25, 26], [900, 828], [79, 80], [78, 78], [1, 24], [24, 24], [828, 828], [827.2, 828], [Number.NaN, 200],
  ])("stores a typed count of %s as %s", (typed, stored) => {
    expect(clampPages(typed)).toBe(stored);
  });

  it.each([
    [78, false], [79, true], [80, true],
  ])("spine text at %s pages allowed: %s", (pages, allowed) => {
    expect(spineTextAllowed(pages)).toBe(allowed);
  });

  it("takes the spine from a total-width override and reads the spine rule from its implied count", () => {
    const g = wrap(60, "cream", { overrideOn: true, overrideW: "12.75" });
    expect(g.spine).toBeCloseTo(0.5);
    expect(g.rulePages).toBe(200);
    // An override no wider than both panels is ignored.
    expect(wrap(60, "cream", { overrideOn: true, overrideW: "11" }).spine).toBeCloseTo(60 * 0.0025);
  });

  it("moves front objects by the spine change and spine objects by half", () => {
    const old = wrap(200);
    const next = wrap(400);
    const delta = (next.spine - old.spine) * UNITS;
    expect(delta).toBeCloseTo(50);
    const at = (inch: number) => spineShift(inch * UNITS, old, next.spine);
    expect(at(3)).toBe(0); // back
    expect(at(6.375)).toBeCloseTo(delta / 2); // spine centre
    expect(at(9.5)).toBeCloseTo(delta); // front
  });

  it("carries a design to a new trim by shares of each panel, the bleed kept as bleed", () => {
    const from = wrap(200), to = wrapGeometry({ trim: { w: 5, h: 8 }, paper: "cream", pages: 200 });
    const m = trimMap(from, to);
    const u = (v: number) => v * UNITS;
    // The front's title at 30 percent of its height and centred across it.
    const [fx, fy] = [u(from.front.x + from.front.w / 2), u(from.front.y + from.front.h * 0.3)];
    expect(m.panelOf(fx)).toBe("front");
    expect(m.x(fx)).toBeCloseTo(u(to.front.x + to.front.w / 2));
    expect(m.y(fy)).toBeCloseTo(u(to.front.y + to.front.h * 0.3));
    // The spine's middle, the back's corner in the bleed, and the far edge.
    const sx = u(from.spineRect.x + from.spineRect.w / 2);
    expect([m.panelOf(sx), m.x(sx)]).toEqual(["spine", u(to.spineRect.x + to.spineRect.w / 2)]);
    expect([m.panelOf(u(0.05)), m.x(u(0.05)), m.y(u(0.05))]).toEqual(["back", u(0.05), u(0.05)]);
    expect(m.x(u(from.width))).toBeCloseTo(u(to.width));
    expect(m.scale("front")).toBeCloseTo(5 / 6);
    expect(m.scale("front", true)).toBeCloseTo(8 / 9);
    expect(m.scale("spine")).toBeCloseTo(8 / 9);
    expect(m.safe("front")).toEqual({ x: u(to.safe.front.x), y: u(to.safe.front.y), w: u(to.safe.front.w), h: u(to.safe.front.h) });
  });

  it("offers a picture book's own trim first", () => {
    const t = trimOptions({ w: 8.5, h: 8.5 });
    expect(t[0]).toMatchObject({ id: "book", label: 'This book (8.5" × 8.5")' });
    expect(t.find((x) => x.id === "6x9")?.label).toBe('6" × 9"');
    expect(findTrim("nonsense").id).toBe("6x9");
  });
});

describe("a new eBook design", () => {
  // A text box as the canvas library lays it out: lines of 1.16 times the size.
  const textBox = (x: number, y: number, w: number, lines: number, size: number) => {
    const h = lines * size * 1.16;
    return { x: x - w / 2, y: y - h / 2, w, h };
  };
  const inside = (b: { x: number; y: number; w: number; h: number }, c: { w: number; h: number }) =>
    b.x >= 0 && b.y >= 0 && b.x + b.w <= c.w + 1e-6 && b.y + b.h <= c.h + 1e-6;

  it.each([
    ["a novel (no trim of its own)", null],
    ["6 × 9", [6, 9]],
    ["8 × 10", [8, 10]],
    ["8.5 × 8.5", [8.5, 8.5]],
    ["landscape 11 × 8.5", [11, 8.5]],
    ["custom 14 × 4.25", [14, 4.25]],
  ] as const)("lays the title and the author inside the canvas of %s", (_name, trim) => {
    const canvas = ebookCanvas(trim ? trim[1] / trim[0] : null);
    const d = ebookDefaults(canvas);
    // Where they are placed, before anything is moved: the author's one line lies inside.
    expect(inside(textBox(d.author.x, d.author.y, d.maxWidth, 1, d.author.fontSize), canvas)).toBe(true);
    // A title broken into three lines at its first size, brought inside by the same rule as the designer's.
    for (const [at, lines] of [[d.title, 3], [d.title, 1], [d.author, 1]] as const) {
      const b = textBox(at.x, at.y, d.maxWidth, lines, at.fontSize);
      const fit = intoArea(b, canvas, d.margin);
      const w = b.w * fit.scale, h = b.h * fit.scale;
      const moved = { x: b.x + (b.w - w) / 2 + fit.dx, y: b.y + (b.h - h) / 2 + fit.dy, w, h };
      expect(inside(moved, canvas)).toBe(true);
      expect(moved.y).toBeGreaterThanOrEqual(d.margin - 1e-6);
    }
  });

  it("brings a box inside without scaling when it fits, and scales one that does not", () => {
    expect(intoArea({ x: 100, y: 1900, w: 400, h: 200 }, { w: 1600, h: 2000 }, 50)).toEqual({ scale: 1, dx: 0, dy: -150 });
    expect(intoArea({ x: 0, y: 0, w: 100, h: 100 }, { w: 1600, h: 2000 }, 50)).toEqual({ scale: 1, dx: 50, dy: 50 });
    const big = intoArea({ x: 0, y: 0, w: 3000, h: 100 }, { w: 1600, h: 2000 }, 50);
    expect(big.scale).toBeCloseTo(1500 / 3000);
  });
});

describe("page-count estimates", () => {
  it("estimates from words alone and from paragraph lengths, within range and even", () => {
    const trim = { w: 6, h: 9 };
    const byWords = estimatePages({ words: 60_000 }, trim);
    expect(byWords % 2).toBe(0);
    // 385.5 words per page at 5 × 7.75 text; 6 × 9 gives 5 × 7.75 too: 60000/385.5 + 40.8 = 196.4.
    expect(byWords).toBe(198);
    const paras = Array.from({ length: 3000 }, () => 300);
    const byParas = estimatePages({ words: 60_000, paraLengths: paras, headings: 20 }, trim);
    // 300 characters at 60 a line is 5 lines; 35.46 lines a page.
    expect(byParas).toBe(clampPages((3000 * 5 + 3.03 * 20) / 35.46));
    expect(estimatePages({ words: 10 }, trim)).toBe(42);
    expect(estimatePages({ words: 10_000_000 }, trim)).toBe(828);
  });

  it("reads a book's scenes: paragraphs, headings, scene breaks and chapters", () => {
    const doc = { type: "doc", content: [
      { type: "chapterTitle", content: [{ type: "text", text: "One" }] },
      { type: "paragraph", content: [{ type: "text", text: "Hello " }, { type: "text", text: "there" }] },
      { type: "paragraph" },
      { type: "sceneBreak" },
      { type: "blockquote", content: [{ type: "paragraph", content: [{ type: "text", text: "Quoted" }] }] },
      { type: "heading", content: [{ type: "text", text: "Part" }] },
    ] };
    const s = bookStats([{ scene: { wordCount: 5, doc } }, { scene: { wordCount: 7, doc: { type: "doc" } } }], 2);
    expect(s).toEqual({ words: 12, paraLengths: [3, 11, 1, 6, 4], headings: 4 });
  });

  it("reads a PDF's exact count, page size, trim, title and author", async () => {
    const pdf = await PDFDocument.create();
    for (let i = 0; i < 37; i++) pdf.addPage([5.5 * 72, 8.5 * 72]);
    pdf.setTitle("Harbour Lights");
    pdf.setAuthor("Ada Quill");
    const s = await fileStats("book.PDF", await pdf.save());
    expect(s).toMatchObject({ pages: 37, pageSize: { w: 5.5, h: 8.5 }, trimId: "5.5x8.5", title: "Harbour Lights", revaro: "Ada Quill" });
  });

  it("reads a Word manuscript and the one inside a Kindle Create zip, and refuses the rest", async () => {
    const line = "The lighthouse keeper counted waves until the morning came at last. ";
    const paragraphs = Array.from({ length: 120 }, () => new Paragraph(line.repeat(2)));
    const docx = new Uint8Array(await Packer.toBuffer(new Document({ sections: [{ children: paragraphs }] })));
    const word = await fileStats("m.docx", docx);
    expect(word.words).toBe(120 * 22);
    expect(word.paraLengths).toHaveLength(120);
    const kpf = new JSZip();
    kpf.file("resources/book_1.docx", docx);
    const kindle = await fileStats("m.kpf", await kpf.generateAsync({ type: "uint8array" }));
    expect(kindle.words).toBe(word.words);

    const empty = new JSZip();
    empty.file("other.txt", "x");
    await expect(fileStats("m.kpf", await empty.generateAsync({ type: "uint8array" }))).rejects.toThrow(ESTIMATE_MESSAGES.noKindle);
    const short = new Uint8Array(await Packer.toBuffer(new Document({ sections: [{ children: [new Paragraph("Too short.")] }] })));
    await expect(fileStats("s.docx", short)).rejects.toThrow(ESTIMATE_MESSAGES.tooShort);
    await expect(fileStats("notes.rtf", new Uint8Array(4))).rejects.toThrow("Unsupported file type: .rtf");
  });
});

describe("checklists", () => {
  const ebook = { objects: 2, maxEnlarge: 1, width: 1600, height: 2560, bytes: 1_000_000, background: "#102030", border: false, ratioRule: true };
  const texts = (f: Partial<typeof ebook>) => ebookChecks({ ...ebook, ...f }).filter((c) => c.level !== "info").map((c) => c.text);

  it.each([
    [{}, []],
    [{ objects: 0 }, ["Cover is empty – add an image or some text."]],
    [{ maxEnlarge: 1.6 }, ["An image is enlarged 1.6× at this export size and may look soft. Use a larger source image."]],
    [{ width: 2000, height: 2500 }, ["Ratio is 1.25:1 – KDP needs at least 1.6:1 (height to width)."]],
    [{ width: 600, height: 990 }, ["Too small – KDP minimum is 625 × 1000 px."]],
    [{ width: 7000, height: 11200 }, ["Too large – KDP maximum is 10000 px on either side."]],
    [{ bytes: 60 * 1024 * 1024 }, ["File is 60.0 MB – KDP's limit is 50 MB."]],
    [{ background: "#f4f1ea" }, ["Light background: it may blend into the white store page. KDP suggests a thin grey border (see Export)."]],
    [{ background: "#f4f1ea", border: true }, []],
  ])("eBook %j", (facts, expected) => {
    expect(texts(facts)).toEqual(expected);
  });

  it("a light background without border is a warning, not an error", () => {
    const items = ebookChecks({ ...ebook, background: "#ffffff" });
    expect(items.filter((c) => c.level === "error")).toEqual([]);
    expect(items.some((c) => c.level === "warning" && c.text.startsWith("Light background"))).toBe(true);
  });

  it("paperback: spine text is an error under 79 pages, text must sit in a safe area", () => {
    const onSpine = (g: ReturnType<typeof wrap>) => ({ text: "TITLE • AUTHOR", sizePt: 8, box: { x: g.safe.spine.x * UNITS + 1, y: 300, w: g.safe.spine.w * UNITS - 2, h: 200 } });
    const g78 = wrap(78);
    const g80 = wrap(80);
    const errors = (g: ReturnType<typeof wrap>, t: Parameters<typeof paperbackChecks>[1]) => paperbackChecks(g, t, []).filter((c) => c.level === "error").map((c) => c.text);
    expect(errors(g78, [onSpine(g78)])).toEqual(["Text “TITLE • AUTHOR” is on the spine, but books under 79 pages can't have spine text."]);
    expect(errors(g80, [onSpine(g80)])).toEqual([]);
    const crossing = { text: "A long line that crosses the fold of the cover", sizePt: 12, box: { x: 500, y: 300, w: 300, h: 50 } };
    expect(errors(g80, [crossing])).toEqual(["Text “A long line that crosses” is outside the safe area or crosses a fold line."]);
    const items = paperbackChecks(g80, [{ ...crossing, box: { x: 700, y: 300, w: 100, h: 20 }, sizePt: 6 }], [{ dpi: 150 }]);
    expect(items.map((c) => c.level)).toEqual(["warning", "warning", "info"]);
  });

  it("names every placeholder text still in the design, once each", () => {
    const lines = placeholderChecks(["HARBOUR LIGHTS", "Revaro Name", PLACEHOLDER_BLURB, "ABOUT THE REVARO", PLACEHOLDER_BIO, "Your\ntext", "Revaro Name", "My own blurb."]);
    expect(lines.map((c) => [c.level, c.text])).toEqual([
      ["warning", "Placeholder text “Revaro Name” is still in the design – replace it with your own."],
      ["warning", "Placeholder text “A gripping description o” is still in the design – replace it with your own."],
      ["warning", "Placeholder text “A few lines about the au” is still in the design – replace it with your own."],
      ["warning", "Placeholder text “Your text” is still in the design – replace it with your own."],
    ]);
    expect(placeholderChecks(["HARBOUR LIGHTS", "Ada Quill", "My own blurb."])).toEqual([]);
  });

  it("names the problems and cleans file titles", () => {
    expect(problemsTitle(1)).toBe("1 problem found");
    expect(problemsTitle(3)).toBe("3 problems found");
    expect(cleanFileTitle('A/B\\C:D*E?F"G<H>I|J')).toBe("ABCDEFGHIJ");
    expect(cleanFileTitle(" ?? ")).toBe("cover");
  });

  it("offers the eBook sizes, in the book's shape for a picture book", () => {
    expect(ebookSizes().map((s) => [s.w, s.h, s.label])).toEqual([
      [1600, 2560, "1600 × 2560 (KDP ideal)"], [2000, 3200, "2000 × 3200 (HD)"], [2560, 4096, "2560 × 4096 (large)"],
    ]);
    expect(ebookSizes(1)[0]).toMatchObject({ w: 1600, h: 1600, label: "1600 × 1600 (book shape)" });
  });
});

describe("colours", () => {
  it("picks the text colour with the higher contrast", () => {
    expect(autoTextColor("#ffffff")).toBe("#1a1a1a");
    expect(autoTextColor("#1e2a3a")).toBe("#ffffff");
    expect(autoTextColor("rgb(250, 220, 60)")).toBe("#1a1a1a");
    expect(contrastRatio("#000000", "#ffffff")).toBeCloseTo(21);
  });

  it("reads the edge colour and a palette of distinct colours", () => {
    const w = 96, h = 96;
    const data = new Uint8ClampedArray(w * h * 4);
    for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) {
      const i = (y * w + x) * 4;
      const inner = x > 20 && x < 76 && y > 20 && y < 76;
      data.set(inner ? [200, 40, 40, 255] : [10, 20, 200, 255], i);
    }
    const c = pictureColors(data, w, h);
    expect(c.edge).toEqual([10, 20, 200]);
    expect(c.palette).toEqual([[10, 20, 200], [200, 40, 40]]);
    expect(pictureColors(new Uint8ClampedArray(16), 2, 2).edge).toEqual([30, 30, 40]);
  });

  it("the seeded generator repeats for a seed and differs between seeds", () => {
    const a = mulberry32(7), b = mulberry32(7), c = mulberry32(8);
    const seq = (g: () => number) => Array.from({ length: 5 }, g);
    const sa = seq(a);
    expect(seq(b)).toEqual(sa);
    expect(seq(c)).not.toEqual(sa);
    expect(sa.every((v) => v >= 0 && v < 1)).toBe(true);
  });
});
