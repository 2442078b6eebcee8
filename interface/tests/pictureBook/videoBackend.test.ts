// The encoder path against the real back end: its calls go to one command-harness process in
// order (the encoder keeps its state between them), and ffprobe reads the file it wrote.
import { afterEach, expect, test } from "vitest";
import { INVOKE_BIN, join } from "../realBackend";
import { encodeVideo, type EncoderCalls } from "../../src/features/pictureBook/export/encodeVideo";
import { Cancelled } from "../../src/shared/cancelled";
import { frameCount, frameGeometry } from "../../src/features/pictureBook/export/videoPlan";

interface Node {
  fs: { mkdtempSync(p: string): string; readFileSync(p: string): Uint8Array; existsSync(p: string): boolean; readdirSync(p: string): string[]; rmSync(p: string, o: object): void };
  cp: { execFileSync(file: string, args: string[], o?: object): Uint8Array };
}
const load = async (): Promise<Node> => ({
  fs: (await import(/* @vite-ignore */ "node:fs")) as Node["fs"],
  cp: (await import(/* @vite-ignore */ "node:child_process")) as Node["cp"],
});
const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const b64 = (bytes: Uint8Array) => {
  let s = "";
  for (const b of bytes) s += String.fromCharCode(b);
  return btoa(s);
};

let dir = "";
afterEach(async () => {
  if (dir) (await load()).fs.rmSync(dir, { recursive: true, force: true });
  dir = "";
});

/** Calls written as harness lines, sent in one process when the path ends (finish or cancel). */
function harness(n: Node, home: string) {
  const lines: string[] = [];
  const send = () => {
    const out = n.cp.execFileSync(INVOKE_BIN, [], { input: lines.join("\n") + "\n", env: { ...env, HOME: home } }).toString();
    return out.trim().split("\n").map((l) => JSON.parse(l) as { ok?: unknown; err?: unknown });
  };
  let replies: { ok?: unknown; err?: unknown }[] = [];
  const add = (line: object) => {
    lines.push(JSON.stringify(line));
    return Promise.resolve(null);
  };
  const calls: EncoderCalls = {
    audio: (s, rate) => add({ cmd: "video_encode_audio", raw: b64(new Uint8Array(s.buffer, s.byteOffset, s.byteLength)), headers: { "x-rate": String(rate) } }),
    start: (path, fps) => add({ cmd: "video_encode_start", args: { path, fps } }),
    frame: (jpeg) => add({ cmd: "video_encode_frame", raw: b64(jpeg) }),
    finish: async () => {
      await add({ cmd: "video_encode_finish", args: {} });
      replies = send();
    },
    cancel: async () => {
      await add({ cmd: "video_encode_cancel", args: {} });
      replies = send();
    },
  };
  return { calls, replies: () => replies };
}

test.skipIf(!INVOKE_BIN)("a wide 720p video of a square book is h264 and aac at the planned size, length and frame count", async () => {
  const n = await load();
  dir = n.fs.mkdtempSync(join(env.TMPDIR || "/tmp", "pb-video-"));
  const geo = frameGeometry({ presetId: "8.5x8.5", widthIn: 8.5, heightIn: 8.5 }, "wide", 720);
  const jpegPath = join(dir, "frame.jpg");
  n.cp.execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", `color=c=orange:s=${geo.width}x${geo.height}`, "-frames:v", "1", "-q:v", "3", jpegPath]);
  const jpeg = n.fs.readFileSync(jpegPath);
  const duration = 2.5;
  const rate = 24000;
  const samples = new Float32Array(duration * rate).map((_, i) => 0.2 * Math.sin(i / 10));
  const h = harness(n, dir);
  const out = join(dir, "Fox.mp4");
  await encodeVideo({ duration, rate, samples, drawJpeg: async () => jpeg, cancelled: () => false, progress: () => undefined }, out, h.calls);
  expect(h.replies()).toHaveLength(2 + frameCount(duration) + 1);
  expect(h.replies().filter((r) => "err" in r)).toEqual([]);
  const probe = JSON.parse(
    n.cp.execFileSync("ffprobe", ["-v", "error", "-count_frames", "-show_entries", "stream=codec_name,width,height,nb_read_frames:format=duration", "-of", "json", out]).toString(),
  ) as { streams: { codec_name: string; width?: number; height?: number; nb_read_frames?: string }[]; format: { duration: string } };
  const video = probe.streams.find((s) => s.codec_name === "h264");
  expect(video).toMatchObject({ width: 1280, height: 720 });
  expect(Number(video!.nb_read_frames)).toBe(frameCount(duration));
  expect(probe.streams.some((s) => s.codec_name === "aac")).toBe(true);
  expect(Math.abs(Number(probe.format.duration) - duration)).toBeLessThan(0.15);
  expect(n.fs.readdirSync(dir).filter((f) => f.endsWith(".part"))).toEqual([]);
});

test.skipIf(!INVOKE_BIN)("cancelling during encoding leaves no file", async () => {
  const n = await load();
  dir = n.fs.mkdtempSync(join(env.TMPDIR || "/tmp", "pb-video-"));
  const jpegPath = join(dir, "frame.jpg");
  n.cp.execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "color=c=blue:s=64x64", "-frames:v", "1", jpegPath]);
  const jpeg = n.fs.readFileSync(jpegPath);
  const h = harness(n, dir);
  let drawn = 0;
  const run = encodeVideo({ duration: 3, rate: 24000, samples: new Float32Array(72000), drawJpeg: async () => (drawn++, jpeg), cancelled: () => drawn > 10, progress: () => undefined }, join(dir, "Gone.mp4"), h.calls);
  await expect(run).rejects.toBeInstanceOf(Cancelled);
  expect(h.replies().length).toBeGreaterThan(10);
  expect(h.replies().filter((r) => "err" in r)).toEqual([]);
  expect(n.fs.readdirSync(dir).sort()).toEqual(["frame.jpg"]);
});
