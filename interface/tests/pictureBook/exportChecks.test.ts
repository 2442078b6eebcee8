// Picture-book products checked by outside tools: epubcheck for the Kindle EPUB, pdfinfo for the
// print PDF (trim plus bleed) and the plain PDF (the trim), and the page pictures' zip. Pages are
// made by ffmpeg at the size the page geometry gives, so only the packaging is ours here.
// Run by the CTest case interface_export_checks (VERNACO_EXPORT_CHECKS=1).
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import JSZip from "jszip";
import { kindleEpub, pagePicturesZip, picturePdf } from "../../src/features/pictureBook/export/products";
import type { Rasterise } from "../../src/features/pictureBook/export/raster";
import { readAlongEpub, clock, type FontFile } from "../../src/features/pictureBook/export/readAlong";
import { pageSentences } from "../../src/features/pictureBook/document/sentences";
import { INVOKE_BIN } from "../realBackend";
import { pageGeometry } from "../../src/features/pictureBook/render/render";
import { newPage } from "../../src/features/pictureBook/document/normalise";
import type { Format, Page } from "../../src/features/pictureBook/document/types";

const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const CHECKS = env.VERNACO_EXPORT_CHECKS === "1";
interface Fs {
  mkdtempSync(p: string): string;
  readFileSync(p: string): Uint8Array;
  writeFileSync(p: string, d: Uint8Array): void;
  existsSync(p: string): boolean;
  rmSync(p: string, o: object): void;
}
type Run = (cmd: string, args: string[], o: object) => { status: number | null; stdout: string; stderr: string; error?: { code?: string } };
const load = <T,>(name: string) => import(/* @vite-ignore */ name) as Promise<T>;

let fs: Fs;
let spawnSync: Run;
let dir = "";
const run = (cmd: string, args: string[]) => {
  const r = spawnSync(cmd, args, { encoding: "utf8", maxBuffer: 64 * 1024 * 1024 });
  if (r.error?.code === "ENOENT") throw new Error(`${cmd} is missing: scripts/install-deps.sh installs it`);
  expect(r.status, r.stderr).toBe(0);
  return r.stdout;
};

const square: Format = { presetId: "8.5x8.5", widthIn: 8.5, heightIn: 8.5 };
const pages: Page[] = ["The moon rose.", "A fox & a hare <ran>.", "Goodnight."].map((text) => {
  const p = newPage("full", "s");
  return { ...p, textBoxes: p.textBoxes.map((b) => ({ ...b, text })) };
});

/** A page picture of the size the renderer would draw, encoded by ffmpeg. */
const rasterise: Rasterise = async (_page, index, o) => {
  const g = pageGeometry(square, o.dpi, o.bleed, index);
  const ext = o.type === "image/png" ? "png" : "jpg";
  const out = `${dir}/r-${index}-${o.dpi}-${o.bleed}.${ext}`;
  run("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", `color=c=teal:s=${g.width}x${g.height}`, "-frames:v", "1", out]);
  return { bytes: new Uint8Array(fs.readFileSync(out)), width: g.width, height: g.height };
};

describe.skipIf(!CHECKS)("picture-book products checked by outside tools", () => {
  beforeAll(async () => {
    fs = await load<Fs>("node:fs");
    spawnSync = (await load<{ spawnSync: Run }>("node:child_process")).spawnSync;
    dir = fs.mkdtempSync((env.TMPDIR || "/tmp") + "/vernaco-pb-export-");
  });
  afterAll(() => dir && fs.rmSync(dir, { recursive: true, force: true }));

  it("the Kindle EPUB passes epubcheck", async () => {
    const bytes = await kindleEpub(pages, rasterise, { title: "Moon & Fox", author: "Ada", uuid: "0f8fad5b-d9cb-469f-a165-70867728950e", modified: new Date("2026-12-16T01:02:03.456Z") });
    const path = `${dir}/kindle.epub`;
    fs.writeFileSync(path, bytes);
    const r = spawnSync("java", ["-jar", "/usr/share/java/epubcheck.jar", "--quiet", path], { encoding: "utf8", maxBuffer: 16 * 1024 * 1024 });
    const problems = (r.stdout + "\n" + r.stderr).split("\n").filter((l) => /^(ERROR|FATAL)/.test(l));
    expect(problems).toEqual([]);
    const zip = await JSZip.loadAsync(bytes);
    expect(Object.keys(zip.files)[0]).toBe("mimetype");
    const opf = await zip.file("OEBPS/content.opf")!.async("string");
    expect(opf).toContain("<meta property=\"dcterms:modified\">2026-12-16T01:02:03Z</meta>");
    expect(opf).toContain('href="images/p001.jpg" media-type="image/jpeg" properties="cover-image"');
    expect(await zip.file("OEBPS/p002.xhtml")!.async("string")).toContain('alt="A fox &amp; a hare &lt;ran&gt;."');
    expect(await zip.file("OEBPS/p002.xhtml")!.async("string")).toContain('content="width=1870, height=1870"');
  }, 240_000);

  it.each([
    // Boxes as x1 y1 x2 y2 of the first two pages: the bleed lies on the outer side, right then left.
    ["print, with bleed: trim plus one bleed wide and two high", true, "621 x 630 pts", ["0.00 9.00 612.00 621.00", "9.00 9.00 621.00 621.00"], "0.00 0.00 621.00 630.00"],
    ["plain, the trim", false, "612 x 612 pts", ["0.00 0.00 612.00 612.00", "0.00 0.00 612.00 612.00"], "0.00 0.00 612.00 612.00"],
  ])("the %s", async (_, bleed, size, trims, bleedBox) => {
    const path = `${dir}/book-${bleed}.pdf`;
    fs.writeFileSync(path, await picturePdf(pages, rasterise, { title: "Moon & Fox", dpi: 72, bleed }));
    const info = run("pdfinfo", [path]);
    expect(info).toMatch(new RegExp(`Page size:\\s+${size}`));
    expect(info).toMatch(/Pages:\s+3/);
    expect(info).toMatch(/Title:\s+Moon & Fox/);
    expect(info).toMatch(/Producer:\s+Vernaco/);
    // A printer's preflight reads the trim and the bleed from each page.
    const boxes = run("pdfinfo", ["-box", "-f", "1", "-l", "2", path]);
    const box = (page: number, name: string) => (boxes.match(new RegExp(`Page\\s+${page} ${name}:\\s+([\\d. ]+)`))?.[1] ?? "").trim().split(/\s+/).join(" ");
    expect([box(1, "TrimBox"), box(2, "TrimBox")]).toEqual(trims);
    expect([box(1, "BleedBox"), box(2, "BleedBox")]).toEqual([bleedBox, bleedBox]);
    expect(box(1, "MediaBox")).toBe(bleedBox);
  }, 120_000);

  it("the read-along EPUB, with an MP3 and a media overlay per page and its faces embedded, passes epubcheck", async () => {
    const rate = 24000;
    const clips = pages.map((p) => {
      const sentences = pageSentences(p).map((s, k) => ({ index: s.index, start: 0.25 + k, end: 0.25 + k + 0.8 }));
      const seconds = 0.25 + sentences.length + 0.75;
      return { samples: new Float32Array(Math.round(seconds * rate)).map((_, i) => 0.1 * Math.sin(i / 7)), seconds, sentences };
    });
    const cp = await load<{ execFileSync(f: string, a: string[], o: object): Uint8Array }>("node:child_process");
    // The back end's MP3 encoder, one harness process per page.
    const mp3 = async (pcm: Int16Array, sampleRate: number) => {
      const line = JSON.stringify({ cmd: "encode_mp3", args: { pcm: [...new Uint8Array(pcm.buffer, pcm.byteOffset, pcm.byteLength)], sampleRate } });
      const out = cp.execFileSync(INVOKE_BIN, [], { input: line + "\n", env: { ...env, HOME: dir }, maxBuffer: 256 * 1024 * 1024 }).toString();
      // Bytes come back as Base64.
      const reply = JSON.parse(out.trim().split("\n").pop()!) as { ok_bytes?: string };
      expect(typeof reply.ok_bytes, out.slice(0, 200)).toBe("string");
      return Uint8Array.from(atob(reply.ok_bytes!), (c) => c.charCodeAt(0));
    };
    const fonts = async (family: string): Promise<FontFile[]> => {
      const id = family.toLowerCase().replace(/ /g, "-");
      return ["400-normal", "700-normal"].map((st) => ({
        family,
        bold: st.startsWith("700"),
        italic: false,
        format: "woff2" as const,
        bytes: new Uint8Array(fs.readFileSync(`node_modules/@fontsource/${id}/files/${id}-latin-${st}.woff2`)),
      }));
    };
    const bytes = await readAlongEpub({ format: square, pages, clips, rate, rasterise, mp3, fonts, meta: { title: "Moon & Fox", author: "Ada", uuid: "0f8fad5b-d9cb-469f-a165-70867728950f", modified: new Date("2026-12-16T01:02:03Z") } });
    const path = `${dir}/read-along.epub`;
    fs.writeFileSync(path, bytes);
    const r = spawnSync("java", ["-jar", "/usr/share/java/epubcheck.jar", "--quiet", path], { encoding: "utf8", maxBuffer: 16 * 1024 * 1024 });
    expect((r.stdout + "\n" + r.stderr).split("\n").filter((l) => /^(ERROR|FATAL)/.test(l))).toEqual([]);
    const zip = await JSZip.loadAsync(bytes);
    const smil = await zip.file("OEBPS/p002.smil")!.async("string");
    expect(smil).toContain('<text src="p002.xhtml#p2s1"/><audio src="audio/p002.mp3" clipBegin="0.250s" clipEnd="1.050s"/>');
    expect(await zip.file("OEBPS/p002.xhtml")!.async("string")).toContain('<span id="p2s1">A fox &amp; a hare &lt;ran&gt;.</span>');
    const opf = await zip.file("OEBPS/content.opf")!.async("string");
    expect(opf).toContain(`<meta property="media:duration">${clock(clips.reduce((n, c) => n + c.seconds, 0))}</meta>`);
    expect(opf).toContain('media-type="font/woff2"');
    const mp3File = `${dir}/p002.mp3`;
    fs.writeFileSync(mp3File, await zip.file("OEBPS/audio/p002.mp3")!.async("uint8array"));
    expect(run("ffprobe", ["-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", mp3File]).trim()).toBe("mp3");
  }, 240_000);

  it("the page pictures' zip holds page-01.png …", async () => {
    const zip = await JSZip.loadAsync(await pagePicturesZip(pages, rasterise, 30));
    expect(Object.keys(zip.files)).toEqual(["page-01.png", "page-02.png", "page-03.png"]);
    const png = await zip.file("page-01.png")!.async("uint8array");
    expect([...png.subarray(1, 4)].map((c) => String.fromCharCode(c)).join("")).toBe("PNG");
  }, 120_000);
});
