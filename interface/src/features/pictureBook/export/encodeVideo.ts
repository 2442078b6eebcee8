// The video plan made into a file by the back end's encoder: the narration first, then every
// frame as a JPEG, strictly in order, with one frame travelling while the next is drawn (or the
// next few, when frame workers draw side by side). A stop,
// a failure or closing the window cancels the encoder, which leaves no file behind.
import { videoEncodeAudio, videoEncodeCancel, videoEncodeFinish, videoEncodeFrame, videoEncodeStart } from "../../../bridge/commands";
import { registerRunningExport } from "../../../shared/runningExports";
import { toInt16 } from "./pcm";
import { FPS, frameCount, frameTime } from "./videoPlan";
import { Cancelled } from "../../../shared/cancelled";

export const FRAME_FAILED = "A video frame couldn't be drawn.";
export const MAKING = "Making the video";

export interface EncoderCalls {
  audio(samples: Int16Array, rate: number): Promise<unknown>;
  start(path: string, fps: number): Promise<unknown>;
  frame(jpeg: Uint8Array): Promise<unknown>;
  finish(): Promise<unknown>;
  cancel(): Promise<unknown>;
}

export const ENCODER: EncoderCalls = {
  audio: videoEncodeAudio,
  start: videoEncodeStart,
  frame: videoEncodeFrame,
  finish: videoEncodeFinish,
  cancel: videoEncodeCancel,
};


export interface EncodeJob {
  duration: number;
  rate: number;
  samples: Float32Array;
  /** The frame at time t as JPEG bytes. */
  drawJpeg(t: number): Promise<Uint8Array>;
  /** How many frames may be being drawn at once (frame workers side by side); 1 when left out. */
  drawAhead?: number;
  cancelled(): boolean;
  progress(share: number, label: string): void;
}

export async function encodeVideo(job: EncodeJob, path: string, calls: EncoderCalls = ENCODER): Promise<void> {
  let stopped = false;
  let ended: () => void = () => {};
  const over = new Promise<void>((r) => (ended = r));
  const unregister = registerRunningExport(async () => {
    stopped = true;
    await over;
  });
  const check = () => {
    if (stopped || job.cancelled()) throw new Cancelled();
  };
  let inFlight: Promise<unknown> | null = null;
  // Frames being drawn, in order; each is sent only once the one before it has gone.
  const drawing: Promise<Uint8Array>[] = [];
  try {
    const frames = frameCount(job.duration);
    const ahead = Math.max(1, Math.floor(job.drawAhead ?? 1));
    let asked = 0;
    job.progress(0, MAKING);
    await calls.audio(toInt16(job.samples), job.rate);
    await calls.start(path, FPS);
    for (let i = 0; i < frames; i++) {
      check();
      while (asked < frames && asked < i + ahead) {
        const p = job.drawJpeg(frameTime(asked++, job.duration));
        // Met in order below; one dropped by a stop must not be reported as unhandled.
        p.catch(() => undefined);
        drawing.push(p);
      }
      let jpeg: Uint8Array;
      try {
        jpeg = await drawing.shift()!;
      } catch {
        throw new Error(FRAME_FAILED);
      }
      if (inFlight) await inFlight;
      check();
      inFlight = calls.frame(jpeg);
      // A failure of this frame is met when the next one waits for it, or at the end.
      inFlight.catch(() => undefined);
      if (i % 8 === 0) job.progress(i / frames, MAKING);
    }
    if (inFlight) await inFlight;
    check();
    job.progress(1, MAKING);
    await calls.finish();
  } catch (e) {
    await Promise.allSettled(drawing);
    if (inFlight) await inFlight.catch(() => undefined);
    await calls.cancel().catch(() => undefined);
    throw e;
  } finally {
    unregister();
    ended();
  }
}
