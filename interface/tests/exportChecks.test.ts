// Exports checked by outside tools: epubcheck for EPUB, Mammoth and LibreOffice for Word,
// poppler for PDF. Run by the CTest case interface_export_checks (VERNACO_EXPORT_CHECKS=1);
// the tools come from scripts/install-deps.sh, and a missing one fails its check by name.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import mammoth from "mammoth";
import { buildDocx } from "../src/features/export/docx";
import { estimatePageNumbersWith, layoutDocument } from "docx/layout";
import { quickPagesWith } from "../src/features/export/docxMeasure";
import { buildEpub } from "../src/features/export/epub";
import { buildPdf } from "../src/features/export/pdf";
import { loadBook, modelOf } from "../src/features/export/load";
import { readBookMatter } from "../src/document/bookMatter";
import { buildExportModel, type ExportModel } from "../src/features/export/model";
import { emojiPictures } from "../src/features/export/emoji";
import { greyPng } from "./pageFlowFixtures";
import { ppm, wordsOf } from "./laidOut";
import { emojiArchive, handbook, harbourSans, liberationFonts, novel, deliveredFont, setApartNovel } from "./exportFixtures";
import { typefaceOf } from "../src/data/typefaces";
import { INVOKE_BIN, startRealBackEnd, type RealBackEnd } from "./realBackend";

const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const CHECKS = env.VERNACO_EXPORT_CHECKS === "1";
/** LibreOffice is optional here; scripts/install-deps.sh installs it where the checks run. */
const existsSoffice = () => {
  try {
    return (globalThis as unknown as { process: { getBuiltinModule?: (m: string) => { existsSync(p: string): boolean } } }).process.getBuiltinModule?.("node:fs").existsSync("/usr/bin/soffice") ?? false;
  } catch {
    return false;
  }
};

type Spawn = (
  cmd: string,
  args: string[],
  o: { encoding: "utf8"; maxBuffer: number; env?: Record<string, string | undefined> },
) => { status: number | null; stdout: string; stderr: string; error?: Error & { code?: string } };
interface Fs {
  mkdtempSync(p: string): string;
  writeFileSync(p: string, d: Uint8Array): void;
  readdirSync(p: string): string[];
  readFileSync(p: string): Uint8Array;
  existsSync(p: string): boolean;
  rmSync(p: string, o: { recursive: boolean; force: boolean }): void;
}
const load = <T,>(name: string) => import(/* @vite-ignore */ name) as Promise<T>;

let fs: Fs;
let spawnSync: Spawn;
let dir = "";

async function tools() {
  fs = await load<Fs>("node:fs");
  spawnSync = (await load<{ spawnSync: Spawn }>("node:child_process")).spawnSync;
  dir = fs.mkdtempSync((env.TMPDIR || "/tmp") + "/vernaco-export-");
}

// The Debian package of each outside tool, for the message when it is missing.
const PACKAGE: Record<string, string> = {
  java: "default-jre-headless (with epubcheck)",
  soffice: "libreoffice-writer-nogui",
  pdffonts: "poppler-utils",
  pdfinfo: "poppler-utils",
  pdftoppm: "poppler-utils",
  pdftotext: "poppler-utils",
};

const missing = (tool: string) => new Error(`${tool} is missing: install ${PACKAGE[tool] ?? tool} (scripts/install-deps.sh does)`);

function run(cmd: string, args: string[], extraEnv: Record<string, string> = {}) {
  const r = spawnSync(cmd, args, { encoding: "utf8", maxBuffer: 64 * 1024 * 1024, env: { ...env, ...extraEnv } });
  if (r.error?.code === "ENOENT") throw missing(cmd);
  if (r.error) throw r.error;
  return r;
}

/**
 * A Word file converted to PDF by LibreOffice, headless, with a profile and HOME of its own
 * (runs side by side never share one); returns the PDF's path.
 */
function libreOfficePdf(docx: string): string {
  const own = fs.mkdtempSync(`${dir}/lo-`);
  const r = run("soffice", ["--headless", "--norestore", `-env:UserInstallation=file://${own}/profile`, "--convert-to", "pdf", "--outdir", own, docx], { HOME: own });
  const pdf = `${own}/${docx.replace(/^.*\//, "").replace(/\.docx$/, ".pdf")}`;
  expect(r.status, r.stdout + r.stderr).toBe(0);
  expect(fs.existsSync(pdf), `LibreOffice wrote no ${pdf}: ${r.stdout}${r.stderr}`).toBe(true);
  return pdf;
}


function save(name: string, bytes: Uint8Array): string {
  const p = `${dir}/${name}`;
  fs.writeFileSync(p, bytes);
  return p;
}

/** epubcheck's verdict: the messages of errors and fatal errors, empty when the book passes. */
function epubcheck(path: string): string[] {
  if (!fs.existsSync("/usr/share/java/epubcheck.jar")) throw new Error("epubcheck is missing: install epubcheck (scripts/install-deps.sh does)");
  const r = run("java", ["-jar", "/usr/share/java/epubcheck.jar", "--quiet", path]);
  const lines = (r.stdout + "\n" + r.stderr).split("\n").filter((l) => /^(ERROR|FATAL)/.test(l));
  if (r.status !== 0 && !lines.length) lines.push(`epubcheck exited ${r.status}: ${r.stderr}`);
  return lines;
}

const fiction = (words: number): ExportModel => {
  const { manifest, scenes } = novel(words);
  return buildExportModel({ manifest, scenes, matter: readBookMatter(JSON.stringify({ enabled: { titlePage: true, copyright: true, contents: true, dedication: true }, dedicationText: "For the keepers" })), purpose: "publish", pictures: new Map(), year: 2026 });
};

describe.skipIf(!CHECKS)("exports checked by outside tools", () => {
  beforeAll(tools);
  afterAll(() => dir && fs.rmSync(dir, { recursive: true, force: true }));

  it("EPUB of a 100,000-word novel passes epubcheck", async () => {
    expect(epubcheck(save("novel.epub", await buildEpub(fiction(100_000))))).toEqual([]);
  }, 240_000);

  it("EPUB of a book in Polish, Czech, Greek, Russian and Vietnamese, in several shipped faces and subsets, passes epubcheck", async () => {
    const { lettersBook } = await import("./exportFixtures");
    expect(epubcheck(save("letters.epub", await buildEpub(await lettersBook("publish"))))).toEqual([]);
  }, 240_000);

  it("EPUB carrying one face in its regular style only and another in italic only passes epubcheck", async () => {
    const { faceStylesBook } = await import("./exportFixtures");
    expect(epubcheck(save("face-styles.epub", await buildEpub(await faceStylesBook("standard"))))).toEqual([]);
  }, 240_000);

  it("EPUB of a non-fiction book with every kind of block passes epubcheck", async () => {
    expect(epubcheck(save("handbook.epub", await buildEpub(buildExportModel(handbook()))))).toEqual([]);
  }, 240_000);

  it("Word of the novel reopens in Mammoth with every chapter, and LibreOffice converts it", async () => {
    const model = fiction(100_000);
    const bytes = await buildDocx(model);
    const input = { arrayBuffer: bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength), buffer: bytes } as unknown as Parameters<typeof mammoth.convertToHtml>[0];
    const html = (await mammoth.convertToHtml(input)).value;
    // The first title also opens the bookmark the contents field reads its chapters from.
    const titles = [...html.matchAll(/<h1>(?:<a id="[^"]*"><\/a>)*([^<]*)<\/h1>/g)].map((m) => m[1]).filter((t) => t.startsWith("Chapter"));
    expect(titles).toEqual(model.chapters.map((c) => c.title));
    const pdf = libreOfficePdf(save("novel.docx", bytes));
    expect(run("pdftotext", [pdf, "-"]).stdout.toUpperCase()).toContain(model.chapters.at(-1)!.title.toUpperCase());
  }, 600_000);

  it("PDF of the novel embeds every font, renders every page and reads in order", async () => {
    const { manifest, scenes } = novel(100_000);
    const matter = readBookMatter(JSON.stringify({ bookPage: true, enabled: { titlePage: true, contents: true }, advanced: { presetId: "paperback", contentsPageNumbers: true } }));
    const model = buildExportModel({ manifest, scenes, matter, purpose: "print", pictures: new Map(), year: 2026 });
    const path = save("novel-print.pdf", await buildPdf(model, await liberationFonts()));
    const fonts = run("pdffonts", [path]).stdout.split("\n").slice(2).filter(Boolean);
    expect(fonts.length).toBeGreaterThan(0);
    for (const f of fonts) expect(f.split(/\s+/).slice(-5, -4)[0]).toBe("yes");
    const pages = Number(/Pages:\s+(\d+)/.exec(run("pdfinfo", [path]).stdout)![1]);
    expect(run("pdftoppm", ["-r", "8", "-png", path, `${dir}/page`]).status).toBe(0);
    expect(fs.readdirSync(dir).filter((f) => f.startsWith("page") && f.endsWith(".png"))).toHaveLength(pages);
    const text = run("pdftotext", ["-layout", path, "-"]).stdout;
    const at = model.chapters.map((c) => text.lastIndexOf(c.title + "\n"));
    expect(at.every((x) => x > 0)).toBe(true);
    expect([...at].sort((a, b) => a - b)).toEqual(at);
    // The contents page lists the page where each chapter starts.
    const pageTexts = text.split("\f");
    const contents = pageTexts.find((t) => t.includes("Chapter 1 ")) ?? "";
    const first = Number(/Chapter 2\s+(\d+)/.exec(contents)?.[1]);
    expect(pageTexts[first - 1]).toContain("Chapter 2");
  }, 600_000);

  it("PDF footnotes sit on the page that calls them", async () => {
    const path = save("handbook.pdf", await buildPdf(buildExportModel(handbook()), await liberationFonts()));
    const pages = run("pdftotext", [path, "-"]).stdout.split("\f");
    const call = pages.findIndex((p) => p.includes("Tides rise twice a day"));
    expect(call).toBeGreaterThan(0);
    expect(pages[call]).toContain("1. Mostly.");
    for (const f of run("pdffonts", [path]).stdout.split("\n").slice(2).filter(Boolean)) expect(f.split(/\s+/).slice(-5, -4)[0]).toBe("yes");
  }, 120_000);

  describe.each(["apa", "mla", "chicago"] as const)("a non-fiction book citing in %s", (style) => {
    // The handbook with the style chosen, a second cited source and links into the book itself.
    const book = () => {
      const input = handbook();
      input.manifest = { ...input.manifest, document: { ...(input.manifest.document as object), citationStyle: style } };
      const s2 = input.scenes.get("s2") as { content: unknown[] };
      input.scenes.set("s2", {
        ...s2,
        content: [
          ...s2.content,
          { type: "paragraph", content: [{ type: "text", text: "As " }, { type: "citation", attrs: { sources: ["r2", "r1"], narrative: true } }, { type: "text", text: " found; see " }, { type: "crossRef", attrs: { target: "c3", show: "full" } }, { type: "text", text: " and " }, { type: "text", text: "the table", marks: [{ type: "link", attrs: { href: "#ref-tab-1" } }] }, { type: "text", text: "." }] },
        ],
      });
      input.sources = [...(input.sources ?? []), { id: "r2", authors: ["Ann Bell", "Cy Dunn"], year: "2021", title: "The Harbour Year", edition: "2", container: "", volume: "", issue: "", pages: "", publisher: "Quay Books", doi: "10.1000/xyz", url: "", accessed: "", citationText: "" }];
      return buildExportModel(input);
    };
    const heading = style === "mla" ? "Works Cited" : "References";

    it("EPUB passes epubcheck, with its reference list, index and glossary", async () => {
      const model = book();
      expect(model.back.map((p) => p.id)).toEqual(["glossary", "references", "index"]);
      expect(model.back[1].title).toBe(heading);
      expect(epubcheck(save(`cites-${style}.epub`, await buildEpub(model)))).toEqual([]);
    }, 240_000);

    it("Word converts in LibreOffice and reads numbered headings, captions and footnotes in order", async () => {
      const pdf = libreOfficePdf(save(`cites-${style}.docx`, await buildDocx(book())));
      const text = run("pdftotext", [pdf, "-"]).stdout.replace(/\s+/g, " ");
      // Word sets each footnote at the foot of the page that calls it.
      const order = ["1.0.1 Before any section", "1.1 Rising water", "1.2 Falling water", "Figure 1", "The lamp", "Mostly.", "Rocks ahead.", "Second chapter's own first note.", "Table 1", "High water", heading];
      let at = -1;
      for (const want of order) {
        const next = text.indexOf(want, at + 1);
        expect(next, `"${want}" after: ${text.slice(Math.max(0, at), at + 600)}`).toBeGreaterThan(at);
        at = next;
      }
      expect(text).toContain("Appendix A, Tables of tides");
    }, 600_000);

    it("PDF embeds every font and shows the reference list", async () => {
      const path = save(`cites-${style}.pdf`, await buildPdf(book(), await liberationFonts()));
      for (const f of run("pdffonts", [path]).stdout.split("\n").slice(2).filter(Boolean)) expect(f.split(/\s+/).slice(-5, -4)[0]).toBe("yes");
      const text = run("pdftotext", [path, "-"]).stdout.replace(/\s+/g, " ");
      expect(text).toContain(heading);
      expect(text).toContain(style === "apa" ? "Bell, A., & Dunn, C. (2021)." : style === "mla" ? "Bell, Ann, and Cy Dunn." : "Bell, Ann, and Cy Dunn. 2021.");
    }, 240_000);
  });

  it("PDF emoji are drawn from the emoji pictures", async () => {
    const manifest = { id: "e", title: "Smiles", bookType: "fiction", structure: [{ id: "c", title: "One", scenes: [{ id: "s", title: "" }] }] };
    const scenes = new Map([["s", { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "A smile 😀 and a heart ❤️ here." }] }] }]]);
    const model = buildExportModel({ manifest, scenes, matter: readBookMatter(null), purpose: "publish", pictures: new Map(), year: 2026 });
    const emoji = await emojiPictures(model, () => emojiArchive(["1f600", "2764"]));
    const path = save("emoji.pdf", await buildPdf(model, await liberationFonts(), emoji));
    expect(run("pdftotext", [path, "-"]).stdout).toMatch(/A smile\s+and a heart\s+here\./);
    expect(run("pdftoppm", ["-r", "72", "-f", "1", "-l", "1", path, `${dir}/emoji`]).status).toBe(0);
    const ppm = fs.readFileSync(fs.readdirSync(dir).filter((f) => f.startsWith("emoji") && f.endsWith(".ppm")).map((f) => `${dir}/${f}`)[0]);
    // P6 header: magic, width, height, maximum, then RGB bytes.
    let at = 0;
    for (let fields = 0; fields < 4; at++) if (ppm[at] === 0x0a || ppm[at] === 0x20) fields++;
    let yellow = 0;
    let red = 0;
    for (let i = at; i + 2 < ppm.length; i += 3) {
      if (ppm[i] > 240 && Math.abs(ppm[i + 1] - 204) < 20 && ppm[i + 2] < 110) yellow++;
      if (Math.abs(ppm[i] - 221) < 20 && ppm[i + 1] < 70 && ppm[i + 2] < 90) red++;
    }
    expect(yellow).toBeGreaterThan(20);
    expect(red).toBeGreaterThan(20);
  }, 120_000);

  it("PDF draws a joined emoji without a picture of its own as its parts' pictures side by side", async () => {
    const manifest = { id: "f", title: "Kin", bookType: "fiction", structure: [{ id: "c", title: "One", scenes: [{ id: "s", title: "" }] }] };
    const scenes = new Map([["s", { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "Family 👨‍👩‍👧 ends." }] }] }]]);
    const model = buildExportModel({ manifest, scenes, matter: readBookMatter(null), purpose: "publish", pictures: new Map(), year: 2026 });
    const emoji = await emojiPictures(model, () => emojiArchive(["1f468", "1f469", "1f467"]));
    const path = save("family.pdf", await buildPdf(model, await liberationFonts(), emoji));
    const words = wordsOf(run("pdftotext", ["-bbox", path, "-"]).stdout);
    const family = words.find((w) => w.text === "Family")!;
    const ends = words.find((w) => w.text === "ends.")!;
    // Three pictures, each about an em wide, stand between the words.
    expect(ends.x0 - family.x1).toBeGreaterThan(2.5 * (family.y1 - family.y));
  }, 120_000);

  it("a themed book: EPUB passes epubcheck, Word converts, PDF draws drop caps and ornaments", async () => {
    const { manifest, scenes } = novel(12_000);
    const matter = readBookMatter(
      JSON.stringify({ bookPage: true, advanced: { presetId: "paperback", themeId: "classic", chapterThemes: { "ch-2": "literary", "ch-3": "romance" }, customSceneBreaks: [{ id: "x", text: "<&>" }] } }),
    );
    const model = buildExportModel({ manifest, scenes, matter, purpose: "print", pictures: new Map(), year: 2026 });
    expect(epubcheck(save("themed.epub", await buildEpub(model)))).toEqual([]);
    const path = save("themed.pdf", await buildPdf(model, await liberationFonts()));
    expect(run("pdftoppm", ["-r", "8", "-png", path, `${dir}/themed`]).status).toBe(0);
    const text = run("pdftotext", [path, "-"]).stdout;
    // Elegant headings are set in capitals.
    for (const c of model.chapters) expect(text.toUpperCase()).toContain(c.title.toUpperCase());
    // The drop cap is drawn apart from the rest of its word: the first paragraph still reads.
    const firstWord = (model.chapters[0].blocks[0] as { runs: { text: string }[] }).runs[0].text.split(" ")[0];
    expect(text).toContain(firstWord.slice(1));
    const pdf = libreOfficePdf(save("themed.docx", await buildDocx(model)));
    expect(run("pdftotext", [pdf, "-"]).stdout.toUpperCase()).toContain(model.chapters[0].title.toUpperCase());
  }, 600_000);

  it("an illustrated theme: EPUB passes epubcheck, and the PDF and Word draw each chapter's picture over its title", async () => {
    const { manifest, scenes } = novel(6000);
    const matter = readBookMatter(JSON.stringify({ bookPage: true, advanced: { presetId: "paperback", themeId: "tall-ship", chapterThemes: { "ch-2": "castle" } } }));
    const model = buildExportModel({ manifest, scenes, matter, purpose: "print", pictures: new Map(), year: 2026 });
    expect(epubcheck(save("illustrated.epub", await buildEpub(model)))).toEqual([]);
    // The pixels above a chapter's title on its page, counted by how near they are to a colour.
    const above = (pdf: string, name: string, title: string, colour: [number, number, number]) => {
      const words = wordsOf(run("pdftotext", ["-bbox", pdf, "-"]).stdout);
      const at = words.findIndex((w, i) => w.text.toLowerCase() === "chapter" && words[i + 1]?.text === title.split(" ")[1] && words[i + 1].page === w.page);
      expect(at, `${title} in ${name}`).toBeGreaterThan(-1);
      const { page, y } = words[at];
      expect(run("pdftoppm", ["-r", "72", "-f", String(page + 1), "-l", String(page + 1), pdf, `${dir}/${name}`]).status).toBe(0);
      const file = fs.readdirSync(dir).find((f) => f.startsWith(name) && f.endsWith(".ppm"))!;
      const [w, , rgb] = ppm(fs.readFileSync(`${dir}/${file}`));
      fs.rmSync(`${dir}/${file}`, { recursive: false, force: true });
      let near = 0;
      let below = 0;
      for (let i = 0; i + 2 < rgb.length; i += 3) {
        const hit = Math.abs(rgb[i] - colour[0]) < 30 && Math.abs(rgb[i + 1] - colour[1]) < 30 && Math.abs(rgb[i + 2] - colour[2]) < 30;
        if (!hit) continue;
        if (Math.floor(i / 3 / w) < y) near++;
        else below++;
      }
      return [near, below];
    };
    const pdf = save("illustrated.pdf", await buildPdf(model, await liberationFonts()));
    // The sails in sea blue, the castle's roofs and flags in deep red; the text below has neither.
    const [ship, shipBelow] = above(pdf, "ill-pdf-1", "Chapter 1", [0x1f, 0x5f, 0x8b]);
    expect(ship).toBeGreaterThan(200);
    expect(above(pdf, "ill-pdf-2", "Chapter 2", [0x8a, 0x2f, 0x2f])[0]).toBeGreaterThan(60);
    expect(above(pdf, "ill-pdf-2b", "Chapter 2", [0x1f, 0x5f, 0x8b])[0]).toBe(0);
    // Below the picture only the title is in the accent colour: far fewer of its pixels.
    expect(shipBelow).toBeLessThan(ship);
    // Word holds the SVG and a PNG for older readers; without a page to draw that PNG here, a
    // block of the accent stands in, so LibreOffice shows the picture in blue whichever it reads.
    const raster = async (_svg: string, w: number, h: number) => ({ data: greyPng(w, h, [0x1f, 0x5f, 0x8b]), ext: "png" as const, mime: "image/png" as const, width: w, height: h });
    const word = libreOfficePdf(save("illustrated.docx", await buildDocx(model, undefined, raster)));
    expect(above(word, "ill-doc-1", "Chapter 1", [0x1f, 0x5f, 0x8b])[0]).toBeGreaterThan(200);
  }, 600_000);

  it("a book in the user's own font: EPUB passes epubcheck, PDF embeds it", async () => {
    const { manifest, scenes } = novel(6000);
    const matter = readBookMatter(JSON.stringify({ bookPage: true, advanced: { presetId: "paperback", fontId: "user-1234abcd" } }));
    const model = buildExportModel({ manifest, scenes, matter, purpose: "print", pictures: new Map(), year: 2026, userFont: await harbourSans() });
    expect(epubcheck(save("own-font.epub", await buildEpub(model)))).toEqual([]);
    const path = save("own-font.pdf", await buildPdf(model, await liberationFonts()));
    const fonts = run("pdffonts", [path]).stdout.split("\n").slice(2).filter(Boolean);
    expect(fonts.some((f) => /DejaVuSans/.test(f))).toBe(true);
    for (const f of fonts) expect(f.split(/\s+/).slice(-5, -4)[0]).toBe("yes");
  }, 240_000);

  it("a tiled capital as the drop cap: EPUB passes epubcheck, PDF embeds the face and draws the tile where the initial stands", async () => {
    const { manifest, scenes } = novel(3000);
    const matter = readBookMatter(JSON.stringify({ bookPage: true, dropCap: true, advanced: { presetId: "paperback", dropCapFontId: "vernaco-floral" } }));
    const model = buildExportModel({ manifest, scenes, matter, purpose: "print", pictures: new Map(), year: 2026, deliveredFonts: new Map([["vernaco-floral", await deliveredFont("vernaco-floral")]]) });
    expect(model.deliveredFonts.map((f) => f.id)).toEqual(["vernaco-floral"]);
    expect(epubcheck(save("tiled.epub", await buildEpub(model)))).toEqual([]);
    const path = save("tiled.pdf", await buildPdf(model, await liberationFonts()));
    const fonts = run("pdffonts", [path]).stdout.split("\n").slice(2).filter(Boolean);
    expect(fonts.some((f) => /VernacoFloral/.test(f))).toBe(true);
    for (const f of fonts) expect(f.split(/\s+/).slice(-5, -4)[0]).toBe("yes");
    // The first chapter's first page at 200 dpi.
    const first = run("pdftotext", [path, "-"]).stdout.split("\f").findIndex((t) => t.includes(model.chapters[0].title)) + 1;
    expect(first).toBeGreaterThan(0);
    expect(run("pdftoppm", ["-r", "200", "-f", String(first), "-l", String(first), path, `${dir}/tiled`]).status).toBe(0);
    const [w, h, px] = ppm(fs.readFileSync(`${dir}/${fs.readdirSync(dir).find((f) => f.startsWith("tiled") && f.endsWith(".ppm"))!}`));
    const pt = (pixels: number) => (pixels * 72) / 200;
    // Dark pixels counted over every rectangle from the page's corner, to count any box at once.
    const sums = new Int32Array((w + 1) * (h + 1));
    for (let y = 0; y < h; y++)
      for (let x = 0, row = 0; x < w; x++) {
        row += px[(y * w + x) * 3] < 100 ? 1 : 0;
        sums[(y + 1) * (w + 1) + x + 1] = sums[y * (w + 1) + x + 1] + row;
      }
    const inkIn = (x0: number, y0: number, x1: number, y1: number) => sums[y1 * (w + 1) + x1] - sums[y0 * (w + 1) + x1] - sums[y1 * (w + 1) + x0] + sums[y0 * (w + 1) + x0];
    // The tile: the one place of near-solid ink on the page (no letter of the text fills a
    // 3.6-point square), at the left of the text, about three lines high and square, its
    // capital and ornaments cut out of it.
    const N = 10;
    let box: { x0: number; y0: number; x1: number; y1: number } | null = null;
    for (let y = 0; y + N <= h; y++)
      for (let x = 0; x + N <= w; x++) {
        if (inkIn(x, y, x + N, y + N) < N * N * 0.95) continue;
        box = box ? { x0: Math.min(box.x0, x), y0: Math.min(box.y0, y), x1: Math.max(box.x1, x + N), y1: Math.max(box.y1, y + N) } : { x0: x, y0: y, x1: x + N, y1: y + N };
      }
    expect(box).not.toBeNull();
    const { x0, y0, x1, y1 } = box!;
    expect(x0).toBeLessThan(w / 3);
    expect(pt(y1 - y0)).toBeGreaterThan(28);
    expect(pt(y1 - y0)).toBeLessThan(60);
    expect((x1 - x0) / (y1 - y0)).toBeGreaterThan(0.8);
    expect((x1 - x0) / (y1 - y0)).toBeLessThan(1.25);
    const share = inkIn(x0, y0, x1, y1) / ((x1 - x0) * (y1 - y0));
    expect(share).toBeGreaterThan(0.4);
    expect(share).toBeLessThan(0.9);
  }, 240_000);

  // One face of each category; Cinzel and Great Vibes lack italics, so bold or regular stand in.
  // epubcheck reads one of the books: the others differ only in the face's files.
  it.each([
    ["lora", "Lora", true],
    ["open-sans", "OpenSans", false],
    ["cinzel", "Cinzel", false],
    ["great-vibes", "GreatVibes", false],
  ] as const)("a book set in the delivered face %s: PDF embeds it, EPUB carries it, Word names it", async (id, pdfName, check) => {
    const { manifest, scenes } = novel(3000);
    const matter = readBookMatter(JSON.stringify({ bookPage: true, advanced: { presetId: "paperback", fontId: id } }));
    const model = buildExportModel({ manifest, scenes, matter, purpose: "print", pictures: new Map(), year: 2026, deliveredFonts: new Map([[id, await deliveredFont(id)]]) });
    expect(model.style.fontId).toBe(id);
    const path = save(`${id}.pdf`, await buildPdf(model, await liberationFonts()));
    const fonts = run("pdffonts", [path]).stdout.split("\n").slice(2).filter(Boolean);
    // The text and its headings are in the face: no standard serif is left in the file.
    expect(fonts.some((f) => f.includes(pdfName))).toBe(true);
    expect(fonts.filter((f) => /Liberation/.test(f))).toEqual([]);
    for (const f of fonts) expect(f.split(/\s+/).slice(-5, -4)[0]).toBe("yes");
    const epub = await buildEpub(model);
    if (check) expect(epubcheck(save(`${id}.epub`, epub))).toEqual([]);
    const zip = await (await import("jszip")).default.loadAsync(epub);
    const css = await zip.file("OEBPS/styles.css")!.async("string");
    const label = typefaceOf(id)!.label;
    expect(css).toContain(`font-family: '${label}'`);
    expect(css).toMatch(new RegExp(`body \\{ font-family: '${label}'`));
    // Each style the book sets words in (regular, and italic or the regular file standing in for
    // it), in the one subset its plain English letters need.
    const faces = Object.keys(zip.files).filter((n) => n.startsWith(`OEBPS/fonts/${id}-`));
    const styles = new Set((["regular", "italic"] as const).map((s) => (typefaceOf(id)!.styles.includes(s) ? s : "regular")));
    expect(faces.sort()).toEqual([...styles].map((s) => `OEBPS/fonts/${id}-latin-${s}.woff`).sort());
    const doc = await (await import("jszip")).default.loadAsync(await buildDocx(model));
    expect(await doc.file("word/document.xml")!.async("string")).toContain(`w:ascii="${label}"`);
  }, 240_000);

  it("Word's pictures show at their full size when LibreOffice lays the document out", async () => {
    const { manifest, scenes } = novel(300);
    const first = (manifest.structure as { scenes: { id: string }[] }[])[0].scenes[0].id;
    const doc = scenes.get(first) as { content: unknown[] };
    doc.content.splice(1, 0, { type: "manuscriptImage", attrs: { path: "manuscript/block.png" } });
    const data = greyPng(400, 200);
    const model = buildExportModel({ manifest, scenes, matter: readBookMatter(null), purpose: "publish", pictures: new Map([["manuscript/block.png", { data, ext: "png", mime: "image/png", width: 400, height: 200 }]]), year: 2026 });
    const pdf = libreOfficePdf(save("picture.docx", await buildDocx(model)));
    // The page holding the picture, at 50 dpi: the grey block's rows and columns.
    const pages = Number(/Pages:\s+(\d+)/.exec(run("pdfinfo", [pdf]).stdout)?.[1] ?? 0);
    let box: { w: number; h: number } | null = null;
    for (let page = 1; page <= pages && !box; page++) {
      expect(run("pdftoppm", ["-r", "50", "-f", String(page), "-l", String(page), pdf, `${dir}/pic${page}`]).status).toBe(0);
      const file = fs.readdirSync(dir).find((f) => f.startsWith(`pic${page}`) && f.endsWith(".ppm"))!;
      const [w, h, px] = ppm(fs.readFileSync(`${dir}/${file}`));
      // Rows crossed by a long run of the block's grey (text's anti-aliasing gives short ones).
      let rows = 0;
      let widest = 0;
      for (let y = 0; y < h; y++) {
        let runLength = 0;
        let longest = 0;
        for (let x = 0; x < w; x++) {
          const i = (y * w + x) * 3;
          runLength = Math.abs(px[i] - 0x88) < 8 && Math.abs(px[i + 1] - 0x88) < 8 && Math.abs(px[i + 2] - 0x88) < 8 ? runLength + 1 : 0;
          longest = Math.max(longest, runLength);
        }
        if (longest >= 20) {
          rows++;
          widest = Math.max(widest, longest);
        }
      }
      if (rows) box = { w: widest, h: rows };
    }
    expect(box).not.toBeNull();
    // Twice as wide as it is high, as drawn, and far taller than a line of text (about 8 px here).
    expect(box!.w / box!.h).toBeGreaterThan(1.8);
    expect(box!.w / box!.h).toBeLessThan(2.2);
    expect(box!.h).toBeGreaterThan(40);
  }, 240_000);

  it("PDF's lists of figures and tables give the page each is on, as its contents does", async () => {
    const path = save("lists.pdf", await buildPdf(buildExportModel({ ...handbook(), purpose: "print" }), await liberationFonts()));
    const sheets = run("pdftotext", ["-layout", path, "-"]).stdout.split("\f");
    const listed = (title: string, entry: string) => {
      const sheet = sheets.find((t) => t.includes(title))!;
      return new RegExp(`^${entry}.*?\\s(\\d+)\\s*$`, "m").exec(sheet.slice(sheet.indexOf(title)))?.[1];
    };
    // The number is the one printed at the foot of the page the figure or table is on.
    const footOf = (words: string) => sheets.filter((t, i) => i > 0 && t.includes(words) && !t.includes("List of")).map((t) => t.trim().split("\n").at(-1)!.trim())[0];
    expect(listed("List of Figures", "Figure 1\\.")).toBe(footOf("Figure 1. The lamp"));
    expect(listed("List of Tables", "Table 1\\.")).toBe(footOf("Table 1. High water"));
  }, 240_000);

  it("Word's index gives the page each entry is on, as LibreOffice lays the document out", async () => {
    const { manifest, scenes } = novel(3000);
    const ids = (manifest.structure as { scenes: { id: string }[] }[]).map((c) => c.scenes[0].id);
    const last = scenes.get(ids[ids.length - 1]) as { content: unknown[] };
    last.content.push({ type: "paragraph", content: [{ type: "text", text: "The " }, { type: "text", text: "lighthouse", marks: [{ type: "indexEntry", attrs: { term: "Lighthouse" } }] }, { type: "text", text: " stands on the point." }] });
    const matter = readBookMatter(JSON.stringify({ enabled: { index: true } }));
    const model = buildExportModel({ manifest: { ...manifest, bookType: "nonfiction" }, scenes, matter, purpose: "publish", pictures: new Map(), year: 2026 });
    const bytes = await buildDocx(model);
    const pages = run("pdftotext", ["-layout", libreOfficePdf(save("index.docx", bytes)), "-"]).stdout.split("\f");
    const entry = pages.map((t) => /Lighthouse, (.+?), (\d+)\s*$/m.exec(t)).find(Boolean);
    expect(entry, pages.at(-2)).toBeTruthy();
    expect(entry![1]).toBe(model.chapters.at(-1)!.title);
    // The number is the one printed at the foot of the page holding the word.
    const page = pages.find((t) => t.includes("lighthouse stands on the point"))!;
    expect(page.trim().split("\n").at(-1)!.trim()).toBe(entry![2]);
  }, 240_000);

  it("Word's contents gives the page each chapter and section is on, as LibreOffice lays the document out", async () => {
    const { manifest, scenes } = novel(12000);
    // A section far into the second chapter, so its page is neither the chapter's first nor the next chapter's.
    const deep = scenes.get("sc-5") as { content: unknown[] };
    deep.content.splice(Math.floor(deep.content.length / 2), 0, { type: "heading", attrs: { level: 2 }, content: [{ type: "text", text: "The far reach" }] });
    const matter = readBookMatter(JSON.stringify({ enabled: { titlePage: true, contents: true } }));
    const model = buildExportModel({ manifest: { ...manifest, bookType: "nonfiction", document: { contentsDepth: 2 } } as typeof manifest, scenes, matter, purpose: "publish", pictures: new Map(), year: 2026 });
    const pages = run("pdftotext", ["-layout", libreOfficePdf(save("contents.docx", await buildDocx(model, estimatePageNumbersWith, undefined, quickPagesWith(layoutDocument, await liberationFonts())))), "-"]).stdout.split("\f");
    const contents = pages.find((t) => t.includes("Contents"))!;
    // The number printed at the foot of the first page, after the contents, whose text holds the words.
    const footOf = (words: string) => pages.slice(pages.indexOf(contents) + 1).find((t) => t.includes(words))!.trim().split("\n").at(-1)!.trim();
    const entries = [...contents.matchAll(/^\s*(.+?)\s?\.{3,}\s*(\d+)\s*$/gm)].map((m) => [m[1].trim(), m[2]]);
    expect(entries.map((e) => e[0])).toEqual(["Chapter 1", "Chapter 2", "The far reach", "Chapter 3"]);
    for (const [title, page] of entries) expect(page, title).toBe(footOf(title));
    // The section does not start its chapter's page.
    expect(entries[2][1]).not.toBe(entries[1][1]);
  }, 240_000);

  describe("a novel with messages, a letter, a song and a chapter opener", () => {

    it("EPUB passes epubcheck with the handwriting and message faces inside", async () => {
      const model = buildExportModel(await setApartNovel("publish"));
      expect(model.deliveredFonts.map((f) => f.id).sort()).toEqual(["caveat", "source-sans"]);
      const bytes = await buildEpub(model);
      expect(epubcheck(save("letters.epub", bytes))).toEqual([]);
    }, 240_000);

    it("PDF draws their bubbles on the left and mine on the right, the faces embedded", async () => {
      const model = buildExportModel(await setApartNovel("print"));
      const path = save("letters.pdf", await buildPdf(model, await liberationFonts()));
      const fonts = run("pdffonts", [path]).stdout;
      expect(fonts).toMatch(/Caveat/);
      expect(fonts).toMatch(/SourceSans3/);
      const text = run("pdftotext", ["-layout", path, "-"]).stdout;
      for (const words of ["SUMMER, 1969", "The sea remembers", "— Old saying", "Dear Ruth,", "Harbour Song", "Chorus", "— Tom"]) expect(text).toContain(words);
      expect(run("pdftoppm", ["-r", "50", "-f", "1", "-l", "1", path, `${dir}/letters`]).status).toBe(0);
      const file = fs.readdirSync(dir).find((f) => f.startsWith("letters") && f.endsWith(".ppm"))!;
      const [w, h, px] = ppm(fs.readFileSync(`${dir}/${file}`));
      const count = (r: number, g: number, b: number) => {
        const out = { left: 0, right: 0 };
        for (let y = 0; y < h; y++)
          for (let x = 0; x < w; x++) {
            const i = (y * w + x) * 3;
            if (Math.abs(px[i] - r) < 6 && Math.abs(px[i + 1] - g) < 6 && Math.abs(px[i + 2] - b) < 6) out[x < w / 2 ? "left" : "right"]++;
          }
        return out;
      };
      const theirs = count(0xe6, 0xe8, 0xec);
      const mine = count(0x1d, 0x5f, 0xbf);
      expect(theirs.left).toBeGreaterThan(50);
      expect(theirs.left).toBeGreaterThan(theirs.right * 3);
      expect(mine.right).toBeGreaterThan(50);
      expect(mine.right).toBeGreaterThan(mine.left * 3);
    }, 240_000);

    it.skipIf(!existsSoffice())("Word converts in LibreOffice with the messages' sides and the song's lines intact", async () => {
      const model = buildExportModel(await setApartNovel("print"));
      const docx = save("letters.docx", await buildDocx(model));
      const r = run("soffice", ["--headless", `-env:UserInstallation=file://${dir}/lo`, "--convert-to", "pdf", "--outdir", `${dir}/lo-letters`, docx]);
      expect(r.status).toBe(0);
      const text = run("pdftotext", ["-layout", `${dir}/lo-letters/letters.pdf`, "-"]).stdout;
      const column = (words: string) => {
        const line = text.split("\n").find((l) => l.includes(words));
        expect(line, words).toBeDefined();
        return line!.indexOf(words);
      };
      // Theirs start at the margin, mine two thirds over, the note in between.
      const theirs = column("Are you coming tonight");
      const mine = column("Westward on my way");
      const note = column("Tuesday 9:41 PM");
      expect(mine).toBeGreaterThan(theirs + 10);
      expect(note).toBeGreaterThan(theirs + 5);
      // Each verse line is its own line, the inset ones further in, in order.
      expect(column("Leaning on the rail")).toBeGreaterThan(column("Come in slow") + 2);
      expect(column("Under silver sail")).toBeGreaterThan(column("Go out fast") + 2);
      const order = ["Come in slow", "Leaning on the rail", "Go out fast", "Under silver sail"].map((w) => text.indexOf(w));
      expect([...order].sort((a, b) => a - b)).toEqual(order);
    }, 600_000);
  });

  describe.skipIf(!INVOKE_BIN)("the tutorial sample, read through the back end", () => {
    let be: RealBackEnd;
    beforeAll(async () => {
      be = await startRealBackEnd("vernaco-export-sample-");
    });
    afterAll(() => be?.dispose());

    it("passes epubcheck", async () => {
      const folder = be.invoke("ensure_sample_project", {}).ok as string;
      const book = await loadBook(folder);
      const model = modelOf(book, { purpose: "publish" });
      expect(model.chapters.length).toBeGreaterThan(0);
      expect(epubcheck(save("sample.epub", await buildEpub(model)))).toEqual([]);
    }, 240_000);
  });
});
