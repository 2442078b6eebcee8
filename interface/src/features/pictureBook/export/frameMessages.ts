// What the window and the frame worker say to each other: the video's frames, and the still
// products' page pictures (each page with the pictures it shows, moved to the worker).
import type { Format, Page } from "../document/types";
import type { PictureImage } from "../render/render";
import type { VideoPlan } from "./videoFrame";

export interface PageRequest {
  kind: "page";
  id: number;
  format: Format;
  page: Page;
  index: number;
  dpi: number;
  bleed: boolean;
  textless?: boolean;
  quality: number;
  /** The pictures the page shows, by path, as the worker decodes them (the files' bytes, in the browser). */
  pictures: [string, unknown][];
}

/** `faces`: the families the pages to come name, loaded before the first page arrives. */
export type FrameRequest = { kind: "plan"; plan: VideoPlan<PictureImage> } | { kind: "frame"; id: number; t: number } | PageRequest | { kind: "faces"; families: string[] } | { kind: "release" };

/** A page the worker can't draw as the window would (a face missing there) comes back `refused`. */
export type PageReply = { kind: "page"; id: number; bytes?: ArrayBuffer; width?: number; height?: number; refused?: boolean; error?: string };

export type FrameReply = { kind: "ready" } | { kind: "failed"; error: string } | { kind: "frame"; id: number; bytes?: ArrayBuffer; error?: string } | PageReply;
