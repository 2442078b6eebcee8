// The export's drawing in the window: the one page renderer on real canvases, pages and frames
// encoded as PNG or JPEG, and the shipped faces read for the read-along EPUB.
import { loadPictureBookFonts, fontFiles, shippedStyles } from "../render/fonts";
import type { DrawCanvas, Renderer } from "../render/render";
import type { Rasterise } from "./raster";
import type { FontFile } from "./readAlong";

export const PAGE_PICTURE_FAILED = "Could not make a page picture.";

export function makeCanvas(width: number, height: number): HTMLCanvasElement {
  const c = document.createElement("canvas");
  c.width = width;
  c.height = height;
  return c;
}

/** A canvas as encoded bytes; `failure` is the error's text when the browser cannot encode it. */
export function canvasBytes(c: DrawCanvas, type: string, quality?: number, failure = PAGE_PICTURE_FAILED): Promise<Uint8Array> {
  if (typeof OffscreenCanvas !== "undefined" && c instanceof OffscreenCanvas)
    return c.convertToBlob({ type, quality }).then(
      async (blob) => new Uint8Array(await blob.arrayBuffer()),
      () => {
        throw new Error(failure);
      },
    );
  const el = c as HTMLCanvasElement;
  return new Promise((resolve, reject) => {
    try {
      el.toBlob(
        (blob) => {
          if (!blob) reject(new Error(failure));
          else blob.arrayBuffer().then((b) => resolve(new Uint8Array(b)), () => reject(new Error(failure)));
        },
        type,
        quality,
      );
    } catch {
      reject(new Error(failure));
    }
  });
}

export function rasteriser(renderer: Renderer<DrawCanvas>): Rasterise {
  return async (page, index, o) => {
    await loadPictureBookFonts();
    const c = await renderer.render(page, { dpi: o.dpi, bleed: o.bleed, pageIndex: index, textless: o.textless });
    const bytes = await canvasBytes(c, o.type, o.quality);
    const out = { bytes, width: c.width, height: c.height };
    // The page's pixels go with the file; the canvas is given back at once.
    c.width = c.height = 0;
    return out;
  };
}

/** A family's shipped upright faces (regular, and bold where it has one), each script subset with its letters. */
export async function shippedFaces(family: string): Promise<FontFile[]> {
  const out: FontFile[] = [];
  for (const style of shippedStyles(family).filter((st) => st === "regular" || st === "bold"))
    for (const file of fontFiles(family, style)) {
      try {
        const r = await fetch(file.path);
        if (r.ok) out.push({ family, bold: style === "bold", italic: false, format: "woff", bytes: new Uint8Array(await r.arrayBuffer()), ...(file.range ? { subset: file.subset, range: file.range } : {}) });
      } catch {
        // Left out: the reader falls back to another face.
      }
    }
  return out;
}
