// The frame worker: the video's frames and the still products' pages drawn on OffscreenCanvases
// and encoded as JPEG beside the interface thread, so the window stays responsive and drawing
// overlaps sending. Page pictures arrive as their files' bytes and are decoded here.
import type { PictureImage } from "../render/render";
import { serveFrames, type FramePort } from "./frameServer";

const scope = self as unknown as FramePort & { fonts?: { add(face: FontFace): void; check(font: string): boolean } };

serveFrames(scope, {
  createCanvas: (w, h, opaque) => {
    const c = new OffscreenCanvas(w, h);
    // The first context asked for fixes its kind: the frame has no alpha, which JPEG drops anyway.
    if (opaque) c.getContext("2d", { alpha: false });
    return c;
  },
  jpeg: async (c, quality) => (await c.convertToBlob({ type: "image/jpeg", quality })).arrayBuffer(),
  fonts: typeof FontFace === "undefined" ? undefined : scope.fonts,
  decode: async (data) => (data instanceof Blob ? createImageBitmap(data) : (data as PictureImage)),
  reset: (c) => {
    const ctx = c.getContext("2d") as (OffscreenCanvasRenderingContext2D & { reset?(): void }) | null;
    if (!ctx || typeof ctx.reset !== "function") return false;
    ctx.reset();
    return true;
  },
});
