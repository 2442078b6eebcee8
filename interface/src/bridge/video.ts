// The book video's encoder: audio once, then one JPEG frame at a time (raw bodies).
import { invoke } from "./ipc";

export function videoEncodeAudio(samples: Int16Array, rate: number): Promise<unknown> {
  const bytes = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
  return invoke("video_encode_audio", bytes, { headers: { "x-rate": String(Math.round(rate)) } });
}

export const videoEncodeFrame = (jpeg: Uint8Array) => invoke<unknown>("video_encode_frame", jpeg);
export const videoEncoderAvailable = () => invoke<boolean>("video_encoder_available").then((v) => v === true, () => false);
export const videoEncodeStart = (path: string, fps: number) => invoke<unknown>("video_encode_start", { path, fps });
export const videoEncodeFinish = () => invoke<unknown>("video_encode_finish");
export const videoEncodeCancel = () => invoke<unknown>("video_encode_cancel");
