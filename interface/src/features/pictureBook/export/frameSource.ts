// Where the encoder path's JPEG frames come from: the frame worker when the web view can draw
// there (OffscreenCanvas, ImageBitmap, fonts in workers), else the window itself. The worker gets
// its own ImageBitmap copy of every page picture, so the cached plan stays whole for the preview.
import type { PictureImage } from "../render/render";
import type { FrameReply, FrameRequest } from "./frameMessages";
import type { PlanPage, VideoPlan } from "./videoFrame";

export const FRAME_DRAW_FAILED = "A video frame couldn't be drawn.";

export interface JpegFrames {
  /** "worker" or "window": where the frames are drawn. */
  where: "worker" | "window";
  /** How many frames can be drawn at once. */
  ahead: number;
  jpeg(t: number): Promise<Uint8Array>;
  release(): void;
}

/** The part of a Worker the frames need; a MessagePort serves as well. */
export interface FrameWorker {
  postMessage(message: FrameRequest, transfer?: Transferable[]): void;
  onmessage: ((ev: MessageEvent<FrameReply>) => void) | null;
  onerror?: ((ev: unknown) => void) | null;
  terminate?(): void;
  close?(): void;
}

export interface WorkerDeps {
  start(): FrameWorker | null;
  /** A copy of a plan picture that can be moved to the worker. */
  bitmap(picture: PictureImage): Promise<PictureImage>;
}

export const BROWSER_WORKER: WorkerDeps = {
  start: () => {
    if (typeof Worker !== "function" || typeof OffscreenCanvas === "undefined" || typeof createImageBitmap !== "function") return null;
    try {
      return new Worker(new URL("./frameWorker.ts", import.meta.url), { type: "module" }) as unknown as FrameWorker;
    } catch {
      return null;
    }
  },
  bitmap: (picture) => createImageBitmap(picture as unknown as ImageBitmapSource),
};

function stop(w: FrameWorker) {
  w.onmessage = null;
  if (w.terminate) w.terminate();
  else w.close?.();
}

/**
 * One frame worker: on two cores the encoder needs the other one, and two workers measured slower
 * than one. It is asked for one frame more than it is drawing, so it never waits for the window.
 */
export const FRAME_WORKERS = 1;

/**
 * Frames drawn in workers (taking turns), or null when no worker can draw this plan (then the
 * window draws). A worker that fails mid-way fails the frames asked of it.
 */
export async function workerFrames(plan: VideoPlan, deps: WorkerDeps = BROWSER_WORKER, count = FRAME_WORKERS): Promise<JpegFrames | null> {
  const started = await Promise.all(Array.from({ length: count }, () => oneWorker(plan, deps)));
  const workers = started.filter((w): w is NonNullable<typeof w> => w !== null);
  if (!workers.length) return null;
  let turn = 0;
  return {
    where: "worker",
    ahead: workers.length + 1,
    jpeg: (t) => workers[turn++ % workers.length].jpeg(t),
    release: () => workers.forEach((w) => w.release()),
  };
}

async function oneWorker(plan: VideoPlan, deps: WorkerDeps): Promise<Pick<JpegFrames, "jpeg" | "release"> | null> {
  const w = deps.start();
  if (!w) return null;
  const waiting = new Map<number, { resolve(b: Uint8Array): void; reject(e: Error): void }>();
  let ready: ((ok: boolean) => void) | null = null;
  let broken = false;
  const fail = () => {
    broken = true;
    ready?.(false);
    for (const p of waiting.values()) p.reject(new Error(FRAME_DRAW_FAILED));
    waiting.clear();
  };
  w.onmessage = (ev) => {
    const m = ev.data;
    if (m.kind === "ready" || m.kind === "failed") ready?.(m.kind === "ready");
    else {
      const p = waiting.get(m.id);
      waiting.delete(m.id);
      if (m.bytes) p?.resolve(new Uint8Array(m.bytes));
      else p?.reject(new Error(FRAME_DRAW_FAILED));
    }
  };
  if ("onerror" in w) w.onerror = fail;
  try {
    const transfer: Transferable[] = [];
    const copy = async (pic: PictureImage) => {
      const b = await deps.bitmap(pic);
      // Moved, not copied, where the picture is a real bitmap.
      if (typeof ImageBitmap !== "undefined" && b instanceof ImageBitmap) transfer.push(b);
      return b;
    };
    const pages: PlanPage<PictureImage>[] = [];
    for (const p of plan.pages) pages.push({ ...p, picture: await copy(p.picture), backdrop: p.backdrop ? await copy(p.backdrop) : undefined });
    // The narration stays here: the worker only draws.
    const sent: VideoPlan<PictureImage> = { ...plan, samples: new Float32Array(0), pages };
    const ok = await new Promise<boolean>((resolve) => {
      ready = resolve;
      w.postMessage({ kind: "plan", plan: sent }, transfer);
    });
    ready = null;
    if (!ok || broken) throw new Error("refused");
  } catch {
    stop(w);
    return null;
  }
  let next = 1;
  return {
    jpeg: (t) =>
      new Promise<Uint8Array>((resolve, reject) => {
        if (broken) return reject(new Error(FRAME_DRAW_FAILED));
        const id = next++;
        waiting.set(id, { resolve, reject });
        w.postMessage({ kind: "frame", id, t });
      }),
    release: () => {
      w.postMessage({ kind: "release" });
      fail();
      stop(w);
    },
  };
}
