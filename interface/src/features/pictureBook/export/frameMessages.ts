// What the window and the video's frame worker say to each other.
import type { PictureImage } from "../render/render";
import type { VideoPlan } from "./videoFrame";

export type FrameRequest = { kind: "plan"; plan: VideoPlan<PictureImage> } | { kind: "frame"; id: number; t: number } | { kind: "release" };

export type FrameReply = { kind: "ready" } | { kind: "failed"; error: string } | { kind: "frame"; id: number; bytes?: ArrayBuffer; error?: string };
