// The read-along EPUB: fixed-layout pages whose picture is drawn without its words, the words laid
// over it as text at the same place and style, every sentence in a span of its own, and each
// page's narration as an MP3 with a media overlay (SMIL) that lights the sentence being read.
import { parseUnicodeRange } from "../../../data/typefaces";
import { escapeXml as esc } from "../../../shared/escape";
import { readableBoxes } from "../document/readable";
import { pageSentences, type PageSentence } from "../document/sentences";
import type { Format, Page, TextBox } from "../document/types";
import type { PageClip } from "../narration/pageClip";
import { toInt16 } from "./pcm";
import { epubPackage, PACKAGE_DOCUMENT } from "../../../shared/epubPackage";
import { fixedLayoutOpf, fixedPage, pagesNav, pageName, pageWords, type EpubMeta, type Progress } from "./products";
import type { Rasterise } from "./raster";
import { stopIfCancelled } from "../../../shared/cancelled";

export const READ_ALONG_DPI = 150;
export const ACTIVE_CLASS = "pb-active";

/** Seconds as a media overlay clock value: h:mm:ss.fff. */
export function clock(seconds: number): string {
  const ms = Math.max(0, Math.round(seconds * 1000));
  const h = Math.floor(ms / 3_600_000);
  const m = Math.floor((ms % 3_600_000) / 60_000);
  const s = Math.floor((ms % 60_000) / 1000);
  return `${h}:${String(m).padStart(2, "0")}:${String(s).padStart(2, "0")}.${String(ms % 1000).padStart(3, "0")}`;
}

export interface FontFile {
  family: string;
  bold: boolean;
  italic: boolean;
  bytes: Uint8Array;
  /** "woff2" or "woff". */
  format: "woff2" | "woff";
  /** For one script subset of a face: the letters it holds, as a CSS unicode-range. */
  subset?: string;
  range?: string;
}

export interface ReadAlongInputs {
  format: Format;
  pages: readonly Page[];
  clips: readonly PageClip[];
  rate: number;
  rasterise: Rasterise;
  /** 16-bit narration to MP3 bytes (the back end's encoder). */
  mp3(pcm: Int16Array, rate: number): Promise<Uint8Array>;
  /** The shipped faces of a family (regular and bold where it has one); empty when none. */
  fonts(family: string): Promise<FontFile[]>;
  meta: EpubMeta;
  progress?: Progress;
  cancelled?: () => boolean;
}

const sentenceId = (page: number, s: number) => `p${page + 1}s${s + 1}`;

/** A box's text as XHTML: sentences in spans with ids, line breaks kept. */
export function boxXhtml(box: TextBox, sentences: readonly PageSentence[], pageIndex: number): string {
  const own = sentences.filter((s) => s.boxId === box.id).sort((a, b) => a.start - b.start);
  const text = box.text;
  const line = (t: string) => esc(t).replace(/\n/g, "<br/>");
  let out = "";
  let at = 0;
  for (const s of own) {
    if (s.start > at) out += line(text.slice(at, s.start));
    out += `<span id="${sentenceId(pageIndex, s.index)}">${line(text.slice(s.start, s.end))}</span>`;
    at = s.end;
  }
  if (at < text.length) out += line(text.slice(at));
  return out;
}

const HEX = /^#[0-9a-f]{3,8}$/i;
const FAMILY = /^[A-Za-z0-9 ]{1,60}$/;

function boxCss(box: TextBox, dpi: number): string {
  const f = box.frame;
  const color = HEX.test(box.color) ? box.color : "#1f1f1f";
  const family = FAMILY.test(box.fontFamily) ? box.fontFamily : "serif";
  const justify = box.valign === "top" ? "flex-start" : box.valign === "bottom" ? "flex-end" : "center";
  const backing =
    box.backing === "light"
      ? "background: rgba(255,255,255,0.78); border-radius: 0.3em;"
      : box.backing === "dark"
        ? "background: rgba(0,0,0,0.55); border-radius: 0.3em;"
        : box.backing === "shadow"
          ? "text-shadow: 0 0.05em 0.18em rgba(0,0,0,0.75);"
          : box.backing === "outline"
            ? "text-shadow: 0 0 0.06em #000, 0 0 0.06em #000;"
            : "";
  const px = (box.fontSize * dpi) / 72;
  return [
    `left: ${f.x}%; top: ${f.y}%; width: ${f.w}%; height: ${f.h}%;`,
    `font-family: "${family}", serif; font-size: ${px.toFixed(2)}px; color: ${color};`,
    `text-align: ${box.align}; justify-content: ${justify};`,
    `font-weight: ${box.bold ? "bold" : "normal"}; font-style: ${box.italic ? "italic" : "normal"};`,
    backing,
  ].join(" ");
}

export async function readAlongEpub(p: ReadAlongInputs): Promise<Uint8Array> {
  const { add, bytes } = epubPackage();
  const manifest: string[] = [];
  const spine: string[] = [];
  const durations: string[] = [];
  let total = 0;
  const families = new Set<string>();
  for (let i = 0; i < p.pages.length; i++) {
    stopIfCancelled(p.cancelled);
    const page = p.pages[i];
    const clip = p.clips[i];
    const n = pageName(i);
    const r = await p.rasterise(page, i, { dpi: READ_ALONG_DPI, bleed: false, textless: true, type: "image/jpeg", quality: 0.9 });
    add(`OEBPS/images/${n}.jpg`, r.bytes);
    const sentences = pageSentences(page);
    for (const b of page.textBoxes) if (b.text.trim() && FAMILY.test(b.fontFamily)) families.add(b.fontFamily);
    const boxes = readableBoxes(page)
      .filter((b) => b.text.trim() !== "")
      .map((b) => `<div class="box" style="${esc(boxCss(b, READ_ALONG_DPI))}"><p>${boxXhtml(b, sentences, i)}</p></div>`)
      .join("\n");
    add(
      `OEBPS/${n}.xhtml`,
      fixedPage(`Page ${i + 1}`, r.width, r.height, `<div class="page" id="page" style="width: ${r.width}px; height: ${r.height}px;"><img src="images/${n}.jpg" alt="${esc(pageWords(page))}"/>\n${boxes}\n</div>`),
    );
    const narrated = clip && clip.sentences.length > 0;
    manifest.push(`    <item id="img-${n}" href="images/${n}.jpg" media-type="image/jpeg"${i === 0 ? ' properties="cover-image"' : ""}/>`);
    manifest.push(`    <item id="${n}" href="${n}.xhtml" media-type="application/xhtml+xml"${narrated ? ` media-overlay="smil-${n}"` : ""}/>`);
    spine.push(`    <itemref idref="${n}"/>`);
    if (narrated) {
      const mp3 = await p.mp3(toInt16(clip.samples), p.rate);
      add(`OEBPS/audio/${n}.mp3`, mp3);
      const pars = clip.sentences
        .map(
          (s, k) =>
            `    <par id="par${k + 1}"><text src="${n}.xhtml#${sentenceId(i, s.index)}"/><audio src="audio/${n}.mp3" clipBegin="${s.start.toFixed(3)}s" clipEnd="${s.end.toFixed(3)}s"/></par>`,
        )
        .join("\n");
      add(
        `OEBPS/${n}.smil`,
        `<?xml version="1.0" encoding="UTF-8"?>
<smil xmlns="http://www.w3.org/ns/SMIL" xmlns:epub="http://www.idpf.org/2007/ops" version="3.0">
  <body>
    <seq id="seq1" epub:textref="${n}.xhtml#page" epub:type="bodymatter">
${pars}
    </seq>
  </body>
</smil>
`,
      );
      manifest.push(`    <item id="smil-${n}" href="${n}.smil" media-type="application/smil+xml"/>`);
      manifest.push(`    <item id="mp3-${n}" href="audio/${n}.mp3" media-type="audio/mpeg"/>`);
      durations.push(`    <meta property="media:duration" refines="#smil-${n}">${clock(clip.seconds)}</meta>`);
      total += clip.seconds;
    }
    p.progress?.((i + 1) / p.pages.length);
  }
  const faces: string[] = [];
  let k = 0;
  // A subset travels only when the book has a letter in it; the latin one always.
  const letters = [...new Set([...p.pages.flatMap((pg) => pg.textBoxes.map((b) => b.text)).join("")].map((c) => c.codePointAt(0)!))];
  const wanted = (f: FontFile) => !f.range || f.subset === "latin" || parseUnicodeRange(f.range).some(([lo, hi]) => letters.some((cp) => cp >= lo && cp <= hi));
  for (const family of families) {
    for (const f of (await p.fonts(family)).filter(wanted)) {
      const name = `fonts/f${++k}.${f.format}`;
      add(`OEBPS/${name}`, f.bytes);
      manifest.push(`    <item id="font${k}" href="${name}" media-type="font/${f.format}"/>`);
      const range = f.range && /^[0-9A-Fa-fU+,\- ]+$/.test(f.range) ? ` unicode-range: ${f.range};` : "";
      faces.push(`@font-face { font-family: "${family}"; src: url("${name}") format("${f.format}"); font-weight: ${f.bold ? "bold" : "normal"}; font-style: ${f.italic ? "italic" : "normal"};${range} }`);
    }
  }
  add(
    "OEBPS/styles.css",
    `${faces.join("\n")}
html, body { margin: 0; padding: 0; }
.page { position: relative; overflow: hidden; margin: 0; }
.page img { position: absolute; left: 0; top: 0; width: 100%; height: 100%; }
.box { position: absolute; display: flex; flex-direction: column; box-sizing: border-box; padding: 0.2em; line-height: 1.3; }
.box p { margin: 0; }
.${ACTIVE_CLASS} { background-color: rgba(250,204,21,0.55); color: #1f1f1f; border-radius: 0.15em; }
`,
  );
  add("OEBPS/nav.xhtml", pagesNav(p.pages.length, pageName));
  add(PACKAGE_DOCUMENT, fixedLayoutOpf(p.meta, [`    <meta property="media:active-class">${ACTIVE_CLASS}</meta>`, ...durations, `    <meta property="media:duration">${clock(total)}</meta>`], manifest, spine));
  return bytes();
}
