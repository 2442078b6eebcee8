// The pictures of illustrated chapter themes as the Word writer places them: SVG, with a PNG twin
// for Word versions without SVG. Only a page can draw the PNG, so a Word file built in a worker
// gets them drawn on the page beforehand (`drawnBeforehand`).
import { ART_H, ART_W, artSvg, chapterArtOf } from "./chapterArt";
import { svgToPng, type RasterPicture } from "../../document/figures/raster";
import type { ChapterLook } from "./themes";
import type { PdfFontFiles } from "./pdfFaces";
import type { ExportModel } from "./model";

/** What the Word worker is sent: the model and its chapter pictures drawn on the page. */
export interface DocxRequest {
  model: ExportModel;
  drawn: Map<string, RasterPicture>;
  /** The standard faces' files, for working out the contents' pages quickly. */
  fonts?: PdfFontFiles;
}

export interface ArtPicture {
  svg: Uint8Array;
  png: RasterPicture;
}

/** Draws SVG text to PNG at the given size in pixels; null where it cannot. */
export type Rasterise = (svg: string, width: number, height: number) => Promise<RasterPicture | null>;
export const pageRaster: Rasterise = (svg, width, height) => svgToPng(svg, width, height, 1);

export const artKey = (look: ChapterLook) => `${look.art} ${look.accent}`;
/** The chapter picture's width in Word, in pixels at 96 per inch: as in the PDF. */
export const artWidthPx = (textWidthPt: number) => Math.round((Math.min(textWidthPt * 0.6, 2.4 * 72) * 96) / 72);
export const textWidthOf = (model: ExportModel) => model.style.widthPt - model.style.insidePt - model.style.outsidePt;

/** Every illustrated look's picture, drawn once. Without a raster a chapter goes without it. */
export async function chapterArts(model: ExportModel, textWidthPt: number, raster: Rasterise): Promise<Map<string, ArtPicture>> {
  const out = new Map<string, ArtPicture>();
  if (model.purpose === "submission") return out;
  const w = artWidthPx(textWidthPt);
  const h = Math.round((w * ART_H) / ART_W);
  for (const c of model.chapters) {
    const art = chapterArtOf(c.look.art);
    const key = artKey(c.look);
    if (!art || out.has(key)) continue;
    const svg = artSvg(art, c.look.accent, { width: String(w * 2), height: String(h * 2) }, true);
    const png = await raster(svg, w * 2, h * 2);
    if (png) out.set(key, { svg: new TextEncoder().encode(svg), png });
  }
  return out;
}

/** The PNG twins a Word export of the model will ask for, drawn now by `raster`, by their SVG. */
export async function drawChapterArts(model: ExportModel, raster: Rasterise = pageRaster): Promise<Map<string, RasterPicture>> {
  const drawn = new Map<string, RasterPicture>();
  await chapterArts(model, textWidthOf(model), async (svg, w, h) => {
    const png = await raster(svg, w, h);
    if (png) drawn.set(svg, png);
    return png;
  });
  return drawn;
}

/** A raster that hands back the pictures drawn beforehand. */
export const drawnBeforehand =
  (drawn: Map<string, RasterPicture>): Rasterise =>
  async (svg) =>
    drawn.get(svg) ?? null;
