// The video's frames drawn by the frame worker's own code on the far side of a real message
// channel (structured clone, as between the window and a worker): the same frames as the window
// draws, in order; a worker that can't load a face is refused so the window draws; a worker that
// fails mid-way fails the frame, and the encoder path cancels.
import { afterEach, describe, expect, it } from "vitest";
import { MessageChannel, type MessagePort } from "node:worker_threads";
import { createRenderer } from "../../src/features/pictureBook/render/render";
import { newDocument, newPage } from "../../src/features/pictureBook/document/normalise";
import type { Page } from "../../src/features/pictureBook/document/types";
import { buildPlan } from "../../src/features/pictureBook/export/buildPlan";
import { drawFrame, type VideoPlan } from "../../src/features/pictureBook/export/videoFrame";
import { serveFrames, type FramePort } from "../../src/features/pictureBook/export/frameServer";
import { FRAME_DRAW_FAILED, workerFrames, type FrameWorker } from "../../src/features/pictureBook/export/frameSource";
import { encodeVideo, FRAME_FAILED, type EncoderCalls } from "../../src/features/pictureBook/export/encodeVideo";
import { frameCount, frameTime } from "../../src/features/pictureBook/export/videoPlan";
import { RasterCanvas, solidPicture } from "./raster";

const format = newDocument().format;
const PICTURES: Record<string, ReturnType<typeof solidPicture>> = { "red.png": solidPicture(100, 100, "red"), "blue.png": solidPicture(100, 100, "blue") };

const page = (path: string, text: string): Page => {
  const p = newPage("full", "s");
  return {
    ...p,
    image: { path, fit: "fill", frame: { x: 0, y: 0, w: 100, h: 100 }, naturalW: 100, naturalH: 100 },
    textBoxes: p.textBoxes.map((b) => ({ ...b, text })),
  };
};

async function plan(): Promise<VideoPlan<RasterCanvas>> {
  const renderer = createRenderer<RasterCanvas>({ format, createCanvas: (w, h) => new RasterCanvas(w, h), loadPicture: async (p) => PICTURES[p] });
  const clip = (seconds: number) => ({ samples: new Float32Array(Math.round(seconds * 100)), seconds, sentences: [{ index: 0, start: 0.25, end: seconds - 0.5 }] });
  return buildPlan<RasterCanvas>({
    format,
    pages: [page("red.png", "A fox ran."), page("blue.png", "The moon rose.")],
    clips: [clip(2), clip(1.5)],
    rate: 100,
    options: { shape: "wide", height: 72 as 720, motion: "auto", transition: "flip", captions: "words" },
    renderer,
    createCanvas: (w, h) => new RasterCanvas(w, h),
  });
}

/** A frame's "JPEG": its pixels and the text drawn on it since the last one, so frames compare exactly. */
const bytesOf = (c: RasterCanvas) => {
  const bytes = new TextEncoder().encode(JSON.stringify([c.pixels.map(String), c.texts]));
  c.texts = [];
  return bytes;
};

/** What a picture looks like once it has crossed to the worker: plain data of the same size and look. */
const asBitmap = async (pic: { width: number; height: number }) => {
  const c = pic as RasterCanvas & { colour?: string };
  return { width: c.width, height: c.height, colour: c.colour ?? "picture" };
};

const ports: MessagePort[] = [];
afterEach(() => {
  for (const p of ports.splice(0)) p.close();
});

/** Each worker started is the worker's code on the far end of a real channel of its own. */
function channel(opts: { faces?: (font: string) => boolean; breakAfter?: number } = {}) {
  let drawn = 0;
  const start = (): FrameWorker => {
    const { port1, port2 } = new MessageChannel();
    ports.push(port1, port2);
    serveFrames<RasterCanvas>(port2 as unknown as FramePort, {
      createCanvas: (w, h) => new RasterCanvas(w, h),
      jpeg: async (c) => {
        if (opts.breakAfter !== undefined && drawn++ >= opts.breakAfter) throw new Error("out of memory");
        return bytesOf(c).buffer as ArrayBuffer;
      },
      fonts: { add: () => undefined, check: opts.faces ?? (() => true) },
    });
    return port1 as unknown as FrameWorker;
  };
  return { start, bitmap: asBitmap };
}

describe("frames drawn in the worker", () => {
  it("are the frames the window draws, at every moment asked, in the order asked", async () => {
    const p = await plan();
    const frames = await workerFrames(p as unknown as VideoPlan, channel());
    expect(frames?.where).toBe("worker");
    // The worker always has the next frame asked of it.
    expect(frames?.ahead).toBe(2);
    const out = new RasterCanvas(p.width, p.height);
    const scratch = new RasterCanvas(p.box.w, p.box.h);
    const second = new RasterCanvas(p.box.w, p.box.h);
    // The start, a word popping, the middle of the flip, the second page, the held end.
    const times = [0, 0.4, 2.5, 3.2, p.duration - 0.001];
    const got = await Promise.all(times.map((t) => frames!.jpeg(t)));
    times.forEach((t, i) => {
      drawFrame(p, t, out, scratch, second);
      expect(new TextDecoder().decode(got[i])).toBe(new TextDecoder().decode(bytesOf(out)));
    });
    // The flip and the second page look unlike the first, so the comparison means something.
    expect(new Set(got.map((b) => new TextDecoder().decode(b))).size).toBeGreaterThan(1);
    frames!.release();
  });

  it("workers side by side take turns", async () => {
    const p = await plan();
    const frames = await workerFrames(p as unknown as VideoPlan, channel(), 3);
    expect(frames?.ahead).toBe(4);
    const times = [0, 0.4, 2.5, 3.2];
    const got = await Promise.all(times.map((t) => frames!.jpeg(t)));
    const out = new RasterCanvas(p.width, p.height);
    const scratch = new RasterCanvas(p.box.w, p.box.h);
    const second = new RasterCanvas(p.box.w, p.box.h);
    times.forEach((t, i) => {
      drawFrame(p, t, out, scratch, second);
      expect(new TextDecoder().decode(got[i])).toBe(new TextDecoder().decode(bytesOf(out)));
    });
    frames!.release();
  });

  it("a worker without the book's faces is refused, so the window draws", async () => {
    const p = await plan();
    expect(await workerFrames(p as unknown as VideoPlan, channel({ faces: (f) => !f.includes("Lora") }))).toBeNull();
    expect(await workerFrames(p as unknown as VideoPlan, { start: () => null, bitmap: asBitmap })).toBeNull();
  });

  it("a worker that fails mid-way fails the frame, and the encoder is cancelled", async () => {
    const p = await plan();
    const frames = await workerFrames(p as unknown as VideoPlan, channel({ breakAfter: 5 }));
    const sent: string[] = [];
    const calls: EncoderCalls = {
      audio: async () => sent.push("audio"),
      start: async () => sent.push("start"),
      frame: async () => sent.push("frame"),
      finish: async () => sent.push("finish"),
      cancel: async () => sent.push("cancel"),
    };
    const job = { duration: p.duration, rate: p.rate, samples: p.samples, drawJpeg: frames!.jpeg, drawAhead: frames!.ahead, cancelled: () => false, progress: () => undefined };
    await expect(encodeVideo(job, "/tmp/never.mp4", calls)).rejects.toThrow(FRAME_FAILED);
    expect(sent).toEqual(["audio", "start", "frame", "frame", "frame", "frame", "frame", "cancel"]);
    await expect(frames!.jpeg(frameTime(frameCount(p.duration) - 1, p.duration))).rejects.toThrow(FRAME_DRAW_FAILED);
    frames!.release();
  });
});
