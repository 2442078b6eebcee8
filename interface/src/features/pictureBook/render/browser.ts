// The renderer as the web view (or a worker) runs it: real canvases and the book's pictures read
// through the back end, decoded once per renderer.
import { readProjectImage } from "../../../bridge/commands";
import type { Format } from "../document/types";
import { createRenderer, type DrawCanvas, type PictureImage, type Renderer } from "./render";

type AnyCanvas = DrawCanvas & (OffscreenCanvas | HTMLCanvasElement);

function makeCanvas(width: number, height: number): AnyCanvas {
  if (typeof OffscreenCanvas !== "undefined") return new OffscreenCanvas(width, height) as AnyCanvas;
  const c = document.createElement("canvas");
  c.width = width;
  c.height = height;
  return c as AnyCanvas;
}

async function decode(url: string): Promise<PictureImage> {
  const blob = await (await fetch(url)).blob();
  return (await createImageBitmap(blob)) as PictureImage;
}

/** A renderer for one book, drawing on real canvases. */
export function browserRenderer(folderName: string, format: Format, read: (folder: string, path: string) => Promise<string> = readProjectImage): Renderer<AnyCanvas> {
  return createRenderer<AnyCanvas>({ format, createCanvas: makeCanvas, loadPicture: async (path) => decode(await read(folderName, path)) });
}
