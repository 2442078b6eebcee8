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

type Read = (folder: string, path: string) => Promise<string>;

/** A book picture's file, undecoded. */
export const pictureFile =
  (folderName: string, read: Read = readProjectImage) =>
  async (path: string): Promise<Blob> =>
    (await fetch(await read(folderName, path))).blob();

/** A renderer for one book, drawing on real canvases. */
export function browserRenderer(folderName: string, format: Format, read: Read = readProjectImage): Renderer<AnyCanvas> {
  const file = pictureFile(folderName, read);
  return createRenderer<AnyCanvas>({ format, createCanvas: makeCanvas, loadPicture: async (path) => (await createImageBitmap(await file(path))) as PictureImage });
}
