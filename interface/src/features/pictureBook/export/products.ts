// The picture book's still products from its rendered pages: page pictures zipped, the print PDF
// with bleed and the plain PDF, and the fixed-layout EPUB for Kindle. Pages come from `rasterise`,
// which draws one page with the one page renderer and encodes it.
import JSZip from "jszip";
import { escapeXml as esc } from "../../../shared/escape";
import { epubModified, epubPage } from "../../../shared/epubPage";
import { epubPackage, navPage, PACKAGE_DOCUMENT } from "../../../shared/epubPackage";
import { pageSentences } from "../document/sentences";
import type { Page } from "../document/types";
import { stopIfCancelled } from "../../../shared/cancelled";
import { pdfWriter, type MakePdfWriter } from "./pdfWriter";
import type { PageRaster, RasterOptions, Rasterise } from "./raster";

export type Progress = (share: number) => void;

const pad = (n: number, width: number) => String(n).padStart(width, "0");

/** One PNG per page, "page-01.png" …, at the chosen quality, without bleed. */
export async function pagePicturesZip(pages: readonly Page[], rasterise: Rasterise, dpi: number, progress?: Progress, cancelled?: () => boolean): Promise<Uint8Array> {
  const zip = new JSZip();
  for (let i = 0; i < pages.length; i++) {
    stopIfCancelled(cancelled);
    const r = await rasterise(pages[i], i, { dpi, bleed: false, type: "image/png" });
    zip.file(`page-${pad(i + 1, 2)}.png`, r.bytes, { createFolders: false });
    progress?.((i + 1) / pages.length);
  }
  return zip.generateAsync({ type: "uint8array", compression: "STORE" });
}

/**
 * The pages' pictures in page order, with up to `ahead` of them being made at once (drawers
 * beside the interface thread work while earlier pages are written).
 */
export async function* pagesInOrder(pages: readonly Page[], rasterise: Rasterise, o: RasterOptions, ahead = 1, cancelled?: () => boolean): AsyncGenerator<PageRaster> {
  const asked: Promise<PageRaster>[] = [];
  let next = 0;
  try {
    for (let i = 0; i < pages.length; i++) {
      stopIfCancelled(cancelled);
      while (next < pages.length && asked.length < Math.max(1, ahead)) {
        const p = rasterise(pages[next], next, o);
        // Pages asked for ahead and never awaited (a failure, a cancel) must not be reported as unhandled.
        p.catch(() => undefined);
        asked.push(p);
        next++;
      }
      yield await asked.shift()!;
    }
  } finally {
    await Promise.allSettled(asked);
  }
}

/**
 * A PDF of page pictures (JPEG 0.95), each on a page of its pixels ÷ dpi × 72 points, put
 * together by `writer` (on this thread unless told) as the pages come.
 */
export async function picturePdf(
  pages: readonly Page[],
  rasterise: Rasterise,
  o: { title: string; dpi: number; bleed: boolean },
  progress?: Progress,
  cancelled?: () => boolean,
  ahead = 1,
  writer: MakePdfWriter = pdfWriter,
): Promise<Uint8Array> {
  const pdf = await writer({ title: o.title, dpi: o.dpi, bleed: o.bleed });
  try {
    let i = 0;
    for await (const r of pagesInOrder(pages, rasterise, { dpi: o.dpi, bleed: o.bleed, type: "image/jpeg", quality: 0.95 }, ahead, cancelled)) {
      await pdf.add(r);
      progress?.(++i / pages.length);
    }
    return await pdf.save();
  } finally {
    pdf.release();
  }
}

export const KINDLE_DPI = 220;

/** The modification time as EPUB wants it: UTC, whole seconds. */

export const pageWords = (page: Page) =>
  pageSentences({ ...page, noNarration: false })
    .map((s) => s.text)
    .join(" ");

export interface EpubMeta {
  title: string;
  author: string;
  uuid: string;
  modified: Date;
}

/** The package document of a fixed-layout book; `extraMeta` and `manifest` are its own lines. */
export function fixedLayoutOpf(meta: EpubMeta, extraMeta: string[], manifest: string[], spine: string[]): string {
  return `<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="bookid" xml:lang="en">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
    <dc:identifier id="bookid">urn:uuid:${esc(meta.uuid)}</dc:identifier>
    <dc:title>${esc(meta.title || "Picture book")}</dc:title>
    <dc:language>en</dc:language>
${meta.author.trim() ? `    <dc:creator>${esc(meta.author)}</dc:creator>\n` : ""}    <meta property="dcterms:modified">${epubModified(meta.modified)}</meta>
    <meta property="rendition:layout">pre-paginated</meta>
    <meta property="rendition:orientation">auto</meta>
    <meta property="rendition:spread">none</meta>
${extraMeta.join("\n")}
  </metadata>
  <manifest>
    <item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
    <item id="css" href="styles.css" media-type="text/css"/>
${manifest.join("\n")}
  </manifest>
  <spine>
${spine.join("\n")}
  </spine>
</package>
`;
}

/** The navigation page of a fixed-layout book: one line per page. */
export const pagesNav = (count: number, name: (i: number) => string): string =>
  navPage({ title: "Contents", entries: Array.from({ length: count }, (_, i) => ({ text: `Page ${i + 1}`, href: `${name(i)}.xhtml` })) });

/** A fixed-layout page of `width` × `height` pixels. */
export const fixedPage = (title: string, width: number, height: number, body: string) =>
  epubPage({ title, body, stylesheet: "styles.css", meta: [`<meta name="viewport" content="width=${width}, height=${height}"/>`] });

export const pageName = (i: number) => `p${pad(i + 1, 3)}`;

/** The fixed-layout EPUB 3 for Kindle: one picture per page at 220 dpi, its words as the alternative text. */
export async function kindleEpub(pages: readonly Page[], rasterise: Rasterise, meta: EpubMeta, progress?: Progress, cancelled?: () => boolean): Promise<Uint8Array> {
  const { add, bytes } = epubPackage();
  const manifest: string[] = [];
  const spine: string[] = [];
  let first = { width: 0, height: 0 };
  for (let i = 0; i < pages.length; i++) {
    stopIfCancelled(cancelled);
    const r = await rasterise(pages[i], i, { dpi: KINDLE_DPI, bleed: false, type: "image/jpeg", quality: 0.92 });
    if (i === 0) first = { width: r.width, height: r.height };
    const n = pageName(i);
    add(`OEBPS/images/${n}.jpg`, r.bytes);
    add(`OEBPS/${n}.xhtml`, fixedPage(`Page ${i + 1}`, r.width, r.height, `<div class="page"><img src="images/${n}.jpg" alt="${esc(pageWords(pages[i]))}" width="${r.width}" height="${r.height}"/></div>`));
    manifest.push(`    <item id="img-${n}" href="images/${n}.jpg" media-type="image/jpeg"${i === 0 ? ' properties="cover-image"' : ""}/>`);
    manifest.push(`    <item id="${n}" href="${n}.xhtml" media-type="application/xhtml+xml"/>`);
    spine.push(`    <itemref idref="${n}"/>`);
    progress?.((i + 1) / pages.length);
  }
  add("OEBPS/styles.css", "html, body { margin: 0; padding: 0; }\n.page { margin: 0; padding: 0; }\nimg { display: block; width: 100%; height: 100%; }\n");
  add("OEBPS/nav.xhtml", pagesNav(pages.length, pageName));
  add(PACKAGE_DOCUMENT, fixedLayoutOpf(meta, [`    <meta name="original-resolution" content="${first.width}x${first.height}"/>`], manifest, spine));
  return bytes();
}
