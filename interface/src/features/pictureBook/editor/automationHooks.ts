// What a test driver reaches of an open picture book (registered as the "pictureBook" hook):
// its pages, the real renderer's pixels of a page, and the video and print benchmarks.
import type { PictureBookDoc, Page } from "../document/types";
import { browserRenderer } from "../render/browser";
import type { RenderOptions } from "../render/render";

export function pictureBookHooks(folderName: string, session: { readonly current: PictureBookDoc | null }) {
  return {
    page: (i: number) => session.current?.pages[i] ?? null,
    pixels: async (page: Page, options: RenderOptions, points: [number, number][]) => {
      const doc = session.current;
      if (!doc) throw new Error("no document");
      const canvas = await browserRenderer(folderName, doc.format).render(page, options);
      const ctx = canvas.getContext("2d") as CanvasRenderingContext2D;
      return { width: canvas.width, height: canvas.height, points: points.map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data)) };
    },
    /** The video of the book's pages (repeated to `count`) through the encoder, timed by phase. */
    videoBench: async (path: string, count: number, height: 1080 | 720, inWindow = false) => {
      const doc = session.current;
      if (!doc) throw new Error("no document");
      const { benchVideo } = await import("./benchHooks");
      return benchVideo(folderName, doc.format, Array.from({ length: count }, (_, i) => doc.pages[i % doc.pages.length]), height, path, inWindow);
    },
    /** The print PDF of the book's pages (repeated to `count`), timed beside pdf-lib alone. */
    printBench: async (path: string, count: number, inWindow = false) => {
      const doc = session.current;
      if (!doc) throw new Error("no document");
      const { benchPrintPdf } = await import("./benchHooks");
      return benchPrintPdf(folderName, doc.format, Array.from({ length: count }, (_, i) => doc.pages[i % doc.pages.length]), path, inWindow);
    },
  };
}
