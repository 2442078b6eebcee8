import { afterEach, describe, expect, it, vi } from "vitest";
import { availableRecordingFormat, NO_VIDEO_ENCODER, recordVideo } from "../src/features/pictureBook/export/recordVideo";
import type { VideoPlan } from "../src/features/pictureBook/export/videoFrame";

const job = { cancelled: () => false, progress: () => {} };
const frames = { canvas: document.createElement("canvas"), draw: () => {} };
const plan = { samples: new Float32Array(10), rate: 24000, height: 720, duration: 1 } as unknown as VideoPlan;

describe("the read-along video without the encoder", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("says in words that the video needs the encoder when the web view can't record", async () => {
    vi.stubGlobal("MediaRecorder", undefined);
    expect(availableRecordingFormat()).toBeNull();
    await expect(recordVideo(plan, frames, "/tmp/book.mp4", job)).rejects.toThrow(NO_VIDEO_ENCODER);
  });

  it("takes the first format a recorder supports, and none when it supports none", () => {
    vi.stubGlobal("MediaRecorder", { isTypeSupported: (t: string) => t.startsWith("video/webm") });
    expect(availableRecordingFormat()).toBe('video/webm; codecs="vp9, opus"');
    vi.stubGlobal("MediaRecorder", { isTypeSupported: () => false });
    expect(availableRecordingFormat()).toBeNull();
    expect(NO_VIDEO_ENCODER).toContain("ffmpeg");
  });
});
