// Letters outside plain Latin in the shipped typefaces: a book holding Polish, Czech, Greek,
// Russian and Vietnamese lines, each set in several shipped faces and opened by a decorative
// initial, prints every letter (poppler reads each line back) with every face embedded, and its
// EPUB carries the subsets those letters need, each with its unicode-range.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import fontkit from "@pdf-lib/fontkit";
import JSZip from "jszip";
import { PDFDocument } from "pdf-lib";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { buildEpub } from "../src/features/export/epub";
import { buildPdf } from "../src/features/export/pdf";
import { woffToSfnt } from "../src/features/export/woff";
import { FACES, LINES, MARKED, lettersBook, liberationFonts, deliveredFont } from "./exportFixtures";

let dir = "";
const save = (name: string, bytes: Uint8Array) => {
  const path = join(dir, name);
  writeFileSync(path, bytes);
  return path;
};

describe("every letter prints in the shipped faces", () => {
  beforeAll(() => void (dir = mkdtempSync(join(tmpdir(), "letters-"))));
  afterAll(() => rmSync(dir, { recursive: true, force: true }));

  it("the PDF gives back every line exactly, in embedded faces, with the decorative initial where it has the letter", async () => {
    const model = await lettersBook("print");
    expect(model.deliveredFonts.map((f) => f.id).sort()).toEqual([...FACES, "vernaco-floral"].sort());
    const path = save("letters.pdf", await buildPdf(model, await liberationFonts()));
    const text = execFileSync("pdftotext", ["-enc", "UTF-8", path, "-"], { encoding: "utf8" }).normalize("NFC").replace(/\s+/g, " ");
    expect(text).not.toContain("?");
    for (const [, line] of LINES) {
      // The line in the book's face loses its initial to the drop cap: its rest follows it.
      expect(text).toContain(line.slice(1));
      // Once in each marked face, and once more in capitals.
      expect(text.split(line).length - 1).toBeGreaterThanOrEqual(MARKED.length + 1);
      expect(text).toContain(line.toUpperCase());
    }
    // The running head: the author's name in capitals.
    expect(text).toContain("JAŹŃ ŁÓDŹ");

    // pdffonts: name, type, encoding, emb, sub, uni, object, generation.
    const rows = execFileSync("pdffonts", [path], { encoding: "utf8" }).split("\n").slice(2).filter((l) => l.trim());
    expect(rows.length).toBeGreaterThan(FACES.length);
    for (const row of rows) {
      const [emb, , uni] = row.trim().split(/\s+/).slice(-5, -2);
      expect([emb, uni], row).toEqual(["yes", "yes"]);
    }
    const names = rows.map((r) => r.split(/\s+/)[0]);
    for (const face of ["Lora", "NotoSerif", "EBGaramond", "OpenSans", "Merriweather", "VernacoFloral", "LiberationSerif", "DejaVuSans"]) expect(names.some((n) => n.includes(face)), face).toBe(true);

    // The initials: the floral capital for a letter it has, a face that has it for the rest.
    const bbox = execFileSync("pdftotext", ["-bbox", path, "-"], { encoding: "utf8" });
    const big = [...bbox.matchAll(/<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]*)<\/word>/g)].filter((m) => Number(m[2]) - Number(m[1]) > 30).map((m) => m[3].normalize("NFC"));
    expect(big).toEqual(LINES.map(([, line]) => line[0]));
  }, 120_000);

  it("the EPUB carries each used face's subsets for the book's letters, with their unicode-range, in the styles the book uses", async () => {
    const zip = await JSZip.loadAsync(await buildEpub(await lettersBook("publish")));
    const fonts = Object.keys(zip.files).filter((n) => n.startsWith("OEBPS/fonts/")).sort();
    const css = await zip.file("OEBPS/styles.css")!.async("string");
    // The book has no italic words: no italic file travels.
    expect(fonts.filter((n) => /italic/i.test(n))).toEqual([]);
    for (const sub of ["latin", "latin-ext", "cyrillic", "vietnamese"]) expect(fonts).toContain(`OEBPS/fonts/lora-${sub}-regular.woff`);
    expect(fonts).toContain("OEBPS/fonts/noto-serif-greek-regular.woff");
    expect(fonts).toContain("OEBPS/fonts/vernaco-floral-regular.woff");
    // No letter of the book is in Lora's cyrillic-ext or symbols subsets.
    expect(fonts).not.toContain("OEBPS/fonts/lora-cyrillic-ext-regular.woff");
    expect(fonts).not.toContain("OEBPS/fonts/lora-symbols-regular.woff");
    expect(css).toMatch(/@font-face \{ font-family: 'Lora'; font-weight: normal; font-style: normal; src: url\("fonts\/lora-cyrillic-regular\.woff"\); unicode-range: U\+0301,U\+0400-045F[^;]*; \}/);
    const opf = await zip.file("OEBPS/content.opf")!.async("string");
    for (const f of fonts) expect(opf).toContain(`href="${f.slice("OEBPS/".length)}"`);
  }, 120_000);

  it("each letter the faces' files hold is drawn with ink once embedded in a PDF", async () => {
    // One cell per letter and file; poppler's picture of each cell must have dark pixels.
    const letters = [...new Set([...LINES.map(([, l]) => l + l.toUpperCase()).join("")].filter((c) => /\p{L}/u.test(c)))];
    const cells: { what: string }[] = [];
    const pdf = await PDFDocument.create();
    pdf.registerFontkit(fontkit);
    const CELL = 24;
    const PER_ROW = 20;
    const ROWS = 25;
    let page = null as ReturnType<typeof pdf.addPage> | null;
    for (const id of FACES) {
      const face = await deliveredFont(id);
      for (const file of [face.files.regular!, ...(face.subsets?.regular ?? [])]) {
        const font = await pdf.embedFont(woffToSfnt(file.data), { subset: true });
        const has = new Set(font.getCharacterSet());
        for (const ch of letters.filter((c) => has.has(c.codePointAt(0)!))) {
          const n = cells.length % (PER_ROW * ROWS);
          if (n === 0) page = pdf.addPage([PER_ROW * CELL, ROWS * CELL]);
          page!.drawText(ch, { x: (n % PER_ROW) * CELL + 4, y: (ROWS - 1 - Math.floor(n / PER_ROW)) * CELL + 6, size: 16, font });
          cells.push({ what: `${ch} in ${id} ${file.subset}` });
        }
      }
    }
    const path = save("cells.pdf", await pdf.save());
    execFileSync("pdftoppm", ["-r", "72", "-gray", path, join(dir, "cells")]);
    const blank: string[] = [];
    const pages = Math.ceil(cells.length / (PER_ROW * ROWS));
    for (let p = 0; p < pages; p++) {
      const name = `cells-${String(p + 1).padStart(String(pages).length, "0")}.pgm`;
      const { width, pixels } = readPgm(join(dir, name));
      for (let n = 0; n < PER_ROW * ROWS && p * PER_ROW * ROWS + n < cells.length; n++) {
        const [cx, cy] = [(n % PER_ROW) * CELL, Math.floor(n / PER_ROW) * CELL];
        let ink = 0;
        for (let y = cy; y < cy + CELL; y++) for (let x = cx; x < cx + CELL; x++) if (pixels[y * width + x] < 128) ink++;
        if (ink < 4) blank.push(cells[p * PER_ROW * ROWS + n].what);
      }
    }
    expect(cells.length).toBeGreaterThan(200);
    expect(blank).toEqual([]);
  }, 120_000);
});

/** A binary greyscale picture poppler wrote: its width and one byte per pixel. */
function readPgm(path: string): { width: number; pixels: Uint8Array } {
  const bytes = new Uint8Array(readFileSync(path));
  const head = new TextDecoder().decode(bytes.subarray(0, 40)).match(/^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/);
  if (!head) throw new Error(`${path} is no greyscale picture`);
  return { width: Number(head[1]), pixels: bytes.subarray(head[0].length) };
}
