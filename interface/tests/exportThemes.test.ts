import JSZip from "jszip";
import { describe, expect, it } from "vitest";
import { buildDocx } from "../src/features/export/docx";
import { drawChapterArts, drawnBeforehand } from "../src/features/export/docxChapterArt";
import { buildEpub } from "../src/features/export/epub";
import { splitInitial } from "../src/features/export/blocks";
import { readBookMatter } from "../src/document/bookMatter";
import { buildExportModel, type ExportModel } from "../src/features/export/model";
import type { Purpose } from "../src/features/export/bookBuilder";
import { HOSTILE, novel } from "./exportFixtures";
import { greyPng } from "./pageFlowFixtures";
import { CHAPTER_ARTS } from "../src/features/export/chapterArt";
import { THEMES, themeKind } from "../src/features/export/themes";

// Chapters ch-1 … ch-3 of a novel of 8 scenes (three chapters), with the given matter document.
function model(matter: unknown, purpose: Purpose = "print", greyscale = false): ExportModel {
  const { manifest, scenes } = novel(12_000);
  return buildExportModel({ manifest, scenes, matter: readBookMatter(JSON.stringify(matter)), purpose, greyscale, pictures: new Map(), year: 2026 });
}

const looks = (m: ExportModel) => m.chapters.map((c) => [c.look.headingStyle, c.look.dropCap, c.look.ornament.id, c.look.accent, ...(c.look.art ? [c.look.art] : [])].join(" "));

describe("book themes", () => {
  it.each([
    ["no theme: the matter document's own choices", { headingStyle: "modern", dropCap: true, advanced: { sceneBreakId: "stars" } }, "print", ["modern true stars ", "modern true stars ", "modern true stars "]],
    ["the old free-text scene break still counts", { advanced: { sceneBreak: "~ o ~" } }, "print", ["standard false text ", "standard false text ", "standard false text "]],
    ["a theme", { advanced: { themeId: "romance" } }, "print", ["elegant true wave #9b2d4f", "elegant true wave #9b2d4f", "elegant true wave #9b2d4f"]],
    ["the book's tweaks over its theme", { advanced: { themeId: "romance", themeTweaks: { headingStyle: "modern", accent: "", sceneBreakId: "rule" } } }, "print", ["modern true rule ", "modern true rule ", "modern true rule "]],
    [
      "a chapter of its own theme, an unknown one ignored",
      { advanced: { themeId: "modern", chapterThemes: { "ch-2": "adventure", "ch-3": "no-such-theme" } } },
      "print",
      ["modern false rule ", "classic true diamond #1f4e79", "modern false rule "],
    ],
    ["a theme of the book's own", { advanced: { themeId: "own-1", customThemes: [{ id: "own-1", label: "Mine", headingStyle: "classic", dropCap: true, sceneBreakId: "mine-1", accent: "#123456" }], customSceneBreaks: [{ id: "mine-1", text: "o-o-o" }] } }, "print", ["classic true mine-1 #123456", "classic true mine-1 #123456", "classic true mine-1 #123456"]],
    ["bad values fall back", { advanced: { themeId: "own-2", customThemes: [{ id: "own-2", headingStyle: "<b>", dropCap: "yes", sceneBreakId: 7, accent: "red" }, "junk"] } }, "print", ["standard false asterisks ", "standard false asterisks ", "standard false asterisks "]],
    ["the print and eBook export without a page of its own keeps to the plain choices", { headingStyle: "elegant", advanced: { themeId: "romance" } }, "publish", ["elegant false asterisks ", "elegant false asterisks ", "elegant false asterisks "]],
    ["... and with one uses the theme", { bookPage: true, advanced: { themeId: "romance" } }, "publish", ["elegant true wave #9b2d4f", "elegant true wave #9b2d4f", "elegant true wave #9b2d4f"]],
    ["an illustrated theme, and one for a single chapter", { advanced: { themeId: "tall-ship", chapterThemes: { "ch-2": "castle" } } }, "print", ["classic true wave #1f5f8b tall-ship", "elegant true diamond #8a2f2f castle", "classic true wave #1f5f8b tall-ship"]],
    ["a kept theme keeps its picture, an unknown picture is none", { advanced: { themeId: "own-3", customThemes: [{ id: "own-3", label: "Mine", headingStyle: "classic", sceneBreakId: "rule", accent: "#123456", art: "starry-night" }, { id: "own-4", art: "../../x" }], chapterThemes: { "ch-3": "own-4" } } }, "print", ["classic false rule #123456 starry-night", "classic false rule #123456 starry-night", "standard false asterisks "]],
    ["a submission has no theme, no drop cap and its own heading", { headingStyle: "modern", dropCap: true, advanced: { themeId: "romance", chapterThemes: { "ch-1": "classic" } } }, "submission", ["standard false asterisks ", "standard false asterisks ", "standard false asterisks "]],
  ] as const)("%s", (_name, matter, purpose, expected) => {
    expect(looks(model(matter, purpose as Purpose))).toEqual(expected);
  });

  it("greys the accent colour in a greyscale export", () => {
    const m = model({ advanced: { themeId: "romance" } }, "print", true);
    expect(m.chapters[0].look.accent).toMatch(/^#([0-9a-f]{2})\1\1$/);
    expect(m.look.accent).toBe(m.chapters[0].look.accent);
  });

  it.each([
    ["plain", "The tide", "T", "he tide"],
    ["an opening quotation mark goes with the letter", "“Hello,” she said", "“H", "ello,” she said"],
    ["a letter outside the Latin alphabet", "Ωmega", "Ω", "mega"],
    ["no letter to lift", "… and so", null, null],
  ])("splits the initial: %s", (_name, text, initial, rest) => {
    const out = splitInitial([{ text, italic: true }, { text: " more" }]);
    if (initial === null) expect(out).toBeNull();
    else {
      expect(out![0]).toEqual([{ text: initial, italic: true }]);
      expect(out![1][0]).toEqual({ text: rest, italic: true });
      expect(out![1][1]).toEqual({ text: " more" });
    }
  });
});

describe("themes in the files", () => {
  it("the themes come plain, flourished and illustrated, each illustrated one with a picture of its own", () => {
    const kinds = new Set(THEMES.map((t) => themeKind(t)));
    expect([...kinds].sort()).toEqual(["flourished", "illustrated", "plain"]);
    const illustrated = THEMES.filter((t) => themeKind(t) === "illustrated");
    expect(illustrated.map((t) => t.id)).toContain("tall-ship");
    expect(new Set(illustrated.map((t) => t.art)).size).toBe(illustrated.length);
    for (const a of CHAPTER_ARTS) for (const sh of a.shapes) expect(sh.d, a.id).toMatch(/^M[-\d. MLHVQAZ]+$/);
  });

  it("EPUB draws an illustrated theme's picture over each chapter title as declared inline SVG, never in a submission", async () => {
    const zip = await JSZip.loadAsync(await buildEpub(model({ advanced: { themeId: "tall-ship" } })));
    const opf = await zip.file("OEBPS/content.opf")!.async("string");
    expect(opf).toContain('href="chapter-002.xhtml" media-type="application/xhtml+xml" properties="svg"');
    const two = await zip.file("OEBPS/chapter-002.xhtml")!.async("string");
    const art = two.indexOf('<div class="chapter-art"><svg xmlns="http://www.w3.org/2000/svg" role="img" viewBox="0 0 120 60"');
    expect(art).toBeGreaterThan(-1);
    expect(art).toBeLessThan(two.indexOf("<h1 "));
    expect(two).toContain('aria-label="A tall ship under full sail"');
    expect(two).toContain('fill="#1f5f8b"');
    const sub = await JSZip.loadAsync(await buildEpub(model({ advanced: { themeId: "tall-ship" } }, "submission")));
    expect(await sub.file("OEBPS/chapter-001.xhtml")!.async("string")).not.toContain("chapter-art");
  });

  it("Word puts the picture over each chapter title as SVG with a PNG for older Word, and goes without where nothing can draw it", async () => {
    const drawn: string[] = [];
    const raster = async (svg: string, w: number, h: number) => {
      drawn.push(svg);
      // A plain picture of its own for each: Word files keep one copy of the same bytes.
      return { data: greyPng(w, h, [drawn.length * 40, 90, 140]), ext: "png" as const, mime: "image/png" as const, width: w, height: h };
    };
    const m = model({ bookPage: true, advanced: { presetId: "paperback", themeId: "tall-ship", chapterThemes: { "ch-3": "castle" } } });
    const zip = await JSZip.loadAsync(await buildDocx(m, undefined, raster));
    // One drawing per picture and colour, however many chapters use it.
    expect(drawn.length).toBe(2);
    const doc = await zip.file("word/document.xml")!.async("string");
    expect(doc.match(/<asvg:svgBlip /g)?.length).toBe(3);
    const media = Object.keys(zip.files).filter((f) => f.startsWith("word/media/"));
    expect(media.filter((f) => f.endsWith(".svg")).length).toBe(2);
    expect(media.filter((f) => f.endsWith(".png")).length).toBe(2);
    const svgs = await Promise.all(media.filter((f) => f.endsWith(".svg")).map((f) => zip.file(f)!.async("string")));
    expect(svgs.some((s) => s.includes("A tall ship under full sail"))).toBe(true);
    // The picture comes before its chapter's title.
    const title = m.chapters[0].title;
    expect(doc.indexOf("<asvg:svgBlip ")).toBeLessThan(doc.indexOf(`>${title}<`));
    const none = await JSZip.loadAsync(await buildDocx(m, undefined, async () => null));
    expect(await none.file("word/document.xml")!.async("string")).not.toContain("svgBlip");
  });

  it("a Word file built away from the page gets the same chapter pictures, drawn on the page beforehand", async () => {
    const raster = async (svg: string, w: number, h: number) => ({ data: greyPng(w, h, [svg.length % 200, 90, 140]), ext: "png" as const, mime: "image/png" as const, width: w, height: h });
    const m = model({ bookPage: true, advanced: { presetId: "paperback", themeId: "tall-ship", chapterThemes: { "ch-3": "castle" } } });
    const drawn = await drawChapterArts(m, raster);
    expect(drawn.size).toBe(2);
    const media = async (bytes: Uint8Array) => {
      const zip = await JSZip.loadAsync(bytes);
      const names = Object.keys(zip.files).filter((f) => f.startsWith("word/media/")).sort();
      return Promise.all(names.map(async (f) => [f, Array.from(await zip.file(f)!.async("uint8array")).join(",")]));
    };
    expect(await media(await buildDocx(m, undefined, drawnBeforehand(drawn)))).toEqual(await media(await buildDocx(m, undefined, raster)));
  });

  it("EPUB draws ornaments as declared inline SVG, escapes the book's own scene break, and sets drop caps", async () => {
    const m = model({ advanced: { themeId: "classic", chapterThemes: { "ch-3": "own" }, customThemes: [{ id: "own", label: "Own", headingStyle: "modern", dropCap: false, sceneBreakId: "mine" }], customSceneBreaks: [{ id: "mine", text: HOSTILE }] } });
    const zip = await JSZip.loadAsync(await buildEpub(m));
    const opf = await zip.file("OEBPS/content.opf")!.async("string");
    expect(opf).toContain('href="chapter-001.xhtml" media-type="application/xhtml+xml" properties="svg"');
    expect(opf).toMatch(/href="chapter-003.xhtml" media-type="application\/xhtml\+xml"\/>/);
    const one = await zip.file("OEBPS/chapter-001.xhtml")!.async("string");
    expect(one).toContain('<h1 class="chapter-title heading-classic">');
    expect(one).toMatch(/<p class="no-indent drop-cap"><span class="initial">[A-Z]<\/span>/);
    expect(one).toContain('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120 24"');
    const three = await zip.file("OEBPS/chapter-003.xhtml")!.async("string");
    expect(three).toContain('<h1 class="chapter-title heading-modern">');
    expect(three).not.toContain("<script");
    expect(three).not.toContain("]]>");
    expect(three).toContain('<p class="scene-break">&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;');
    expect(await zip.file("OEBPS/styles.css")!.async("string")).toContain("h1.heading-modern {");
  });

  it("EPUB puts drop caps only on chapters, never on the front matter", async () => {
    const m = model({
      dropCap: true,
      enabled: { titlePage: true, copyright: true, dedication: true },
      dedicationText: "For my father",
      copyrightText: "Copyright 2026 Ada Quill",
    });
    const zip = await JSZip.loadAsync(await buildEpub(m));
    const front = Object.keys(zip.files).filter((f) => /^OEBPS\/front-\d\d-/.test(f));
    expect(front.length).toBeGreaterThanOrEqual(3);
    for (const f of front) {
      const page = await zip.file(f)!.async("string");
      expect(page, f).not.toContain("drop-cap");
      expect(page, f).not.toContain('class="initial"');
    }
    const dedication = await zip.file(front.find((f) => f.endsWith("-dedication.xhtml"))!)!.async("string");
    expect(dedication).toContain("For my father");
    expect(await zip.file("OEBPS/chapter-001.xhtml")!.async("string")).toMatch(/<p class="no-indent drop-cap"><span class="initial">[A-Z]<\/span>/);
  });

  it("Word sets a true drop cap in a frame, the ornament as text, the accent on titles, and mirrored margins", async () => {
    const zip = await JSZip.loadAsync(await buildDocx(model({ bookPage: true, advanced: { presetId: "paperback", themeId: "adventure" } })));
    const doc = await zip.file("word/document.xml")!.async("string");
    expect(doc).toMatch(/<w:framePr [^>]*w:dropCap="drop"[^>]*w:lines="3"/);
    expect(doc).toContain("—— ♦ ——");
    expect(doc).toContain('<w:color w:val="1f4e79"/>');
    const settings = await zip.file("word/settings.xml")!.async("string");
    expect(settings).toContain("<w:mirrorMargins/>");
    // In its place in the schema's order: before the even-and-odd headers setting.
    expect(settings.indexOf("<w:mirrorMargins/>")).toBeLessThan(settings.indexOf("<w:evenAndOddHeaders"));
    // The manuscript preset has no mirrored margins.
    const plain = await JSZip.loadAsync(await buildDocx(model({ bookPage: true, advanced: { presetId: "manuscript" } })));
    expect(await plain.file("word/settings.xml")!.async("string")).not.toContain("mirrorMargins");
  });
});
