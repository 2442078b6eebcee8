// The video without the encoder: the frame canvas recorded with the narration while the plan
// plays in real time, in the first format the web view can record.
import { writeExportFile } from "../../../bridge/commands";
import type { VideoPlan } from "./videoFrame";
import { Cancelled } from "../../../shared/cancelled";

export const RECORDING = "Recording — keep this window open and in view";
const FORMATS = [
  'video/mp4; codecs="avc1.640028, mp4a.40.2"',
  'video/mp4; codecs="avc1, mp4a.40.2"',
  "video/mp4",
  'video/webm; codecs="vp9, opus"',
  'video/webm; codecs="vp8, opus"',
  "video/webm",
];

export const NO_VIDEO_ENCODER =
  "The read-along video needs the video encoder ffmpeg, which isn't installed on this computer. Install it (on Debian: apt install ffmpeg), then make the video again.";

export const recordingFormat = (supported: (t: string) => boolean): string => FORMATS.find(supported) ?? "video/webm";

/** The first format the web view records, or null when it records none (some engines have no recorder at all). */
export function availableRecordingFormat(): string | null {
  if (typeof MediaRecorder === "undefined" || typeof MediaRecorder.isTypeSupported !== "function") return null;
  return FORMATS.find((t) => MediaRecorder.isTypeSupported(t)) ?? null;
}
export const recordedPath = (path: string, type: string) => (type.startsWith("video/webm") ? path.replace(/\.mp4$/i, ".webm") : path);

/** The plan's narration as a source of this audio context, not yet started. */
export function narrationSource(audio: AudioContext, plan: Pick<VideoPlan, "samples" | "rate">): AudioBufferSourceNode {
  const buffer = audio.createBuffer(1, plan.samples.length, plan.rate);
  buffer.copyToChannel(plan.samples as Float32Array<ArrayBuffer>, 0);
  const source = audio.createBufferSource();
  source.buffer = buffer;
  return source;
}

export async function recordVideo(
  plan: VideoPlan,
  frames: { canvas: HTMLCanvasElement; draw(t: number): void },
  path: string,
  job: { cancelled(): boolean; progress(share: number, label: string): void },
): Promise<string> {
  const type = availableRecordingFormat();
  // Without a recorder the engine's own words ("mimeType is not supported") would be all the author sees.
  if (type === null) throw new Error(NO_VIDEO_ENCODER);
  const audio = new AudioContext({ sampleRate: plan.rate });
  try {
    const source = narrationSource(audio, plan);
    const sink = audio.createMediaStreamDestination();
    source.connect(sink);
    const stream = new MediaStream([...frames.canvas.captureStream(30).getVideoTracks(), ...sink.stream.getAudioTracks()]);
    const recorder = new MediaRecorder(stream, { mimeType: type, videoBitsPerSecond: plan.height >= 1080 ? 10_000_000 : 6_000_000 });
    const chunks: Blob[] = [];
    recorder.ondataavailable = (e) => e.data.size && chunks.push(e.data);
    const stopped = new Promise<void>((r) => (recorder.onstop = () => r()));
    frames.draw(0);
    recorder.start(1000);
    const start = audio.currentTime;
    source.start();
    let cancelled = false;
    await new Promise<void>((resolve) => {
      const poll = setInterval(() => {
        if (job.cancelled()) {
          cancelled = true;
          clearInterval(poll);
          resolve();
        }
      }, 300);
      const tick = () => {
        if (cancelled) return;
        const t = audio.currentTime - start;
        if (t >= plan.duration) {
          clearInterval(poll);
          resolve();
          return;
        }
        frames.draw(t);
        job.progress(t / plan.duration, RECORDING);
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    recorder.stop();
    source.stop();
    await stopped;
    if (cancelled) throw new Cancelled();
    const out = recordedPath(path, type);
    await writeExportFile(out, new Uint8Array(await new Blob(chunks, { type }).arrayBuffer()));
    return out;
  } finally {
    void audio.close();
  }
}
