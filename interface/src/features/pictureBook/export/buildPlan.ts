// Building the read-aloud video's plan once per key: every page picture drawn once, without its
// text, at the box's resolution, its text laid out, its words timed from the page's narration,
// and the narration joined along the same timeline. Frames are composed from it afterwards.
import type { Format, Page } from "../document/types";
import type { DrawCanvas, Renderer } from "../render/render";
import type { PageClip } from "../narration/pageClip";
import type { PlanPage, VideoPlan } from "./videoFrame";
import { TAIL_S, TURN_S, frameGeometry, motionFor, renderDpi, timeline, wordTimes, wordsOf, type VideoOptions } from "./videoPlan";
import { stopIfCancelled } from "../../../shared/cancelled";

export interface PlanInputs<C extends DrawCanvas> {
  format: Format;
  pages: readonly Page[];
  /** One narration clip per page, at `rate`. */
  clips: readonly PageClip[];
  rate: number;
  options: VideoOptions;
  renderer: Renderer<C>;
  createCanvas(width: number, height: number): C;
  /** Called after each page is drawn (0..1). */
  progress?(share: number): void;
  cancelled?(): boolean;
}

/** The narration of every page on one timeline: a second of silence between pages (none for a cut), 1.2 s after. */
export function joinNarration(clips: readonly PageClip[], rate: number, withTurns: boolean): Float32Array {
  const gap = withTurns ? Math.round(TURN_S * rate) : 0;
  const tail = Math.round(TAIL_S * rate);
  const length = clips.reduce((n, c, i) => n + Math.round(c.seconds * rate) + (i < clips.length - 1 ? gap : 0), 0) + tail;
  const out = new Float32Array(Math.max(1, length));
  let at = 0;
  clips.forEach((c, i) => {
    const n = Math.round(c.seconds * rate);
    out.set(c.samples.subarray(0, Math.min(n, c.samples.length)), at);
    at += n + (i < clips.length - 1 ? gap : 0);
  });
  return out;
}

export async function buildPlan<C extends DrawCanvas>(p: PlanInputs<C>): Promise<VideoPlan<C>> {
  const geo = frameGeometry(p.format, p.options.shape, p.options.height);
  const dpi = renderDpi(p.format, geo.box);
  const seconds = p.clips.map((c) => c.seconds);
  const { starts, duration } = timeline(seconds, p.options.transition);
  const pages: PlanPage<C>[] = [];
  for (let i = 0; i < p.pages.length; i++) {
    stopIfCancelled(p.cancelled);
    const page = p.pages[i];
    const clip = p.clips[i];
    const picture = await p.renderer.render(page, { dpi, pageIndex: i, textless: true });
    const boxes = p.renderer.layoutText(page, dpi);
    let backdrop: C | undefined;
    if (p.options.shape === "wide") {
      const bw = Math.max(1, Math.round(geo.width / 16));
      const bh = Math.max(1, Math.round(geo.height / 16));
      backdrop = p.createCanvas(bw, bh);
      const ctx = backdrop.getContext("2d") as CanvasRenderingContext2D;
      const cover = Math.max(bw / picture.width, bh / picture.height);
      const w = picture.width * cover;
      const h = picture.height * cover;
      ctx.drawImage(picture as unknown as CanvasImageSource, (bw - w) / 2, (bh - h) / 2, w, h);
      ctx.fillStyle = "rgba(0,0,0,0.35)";
      ctx.fillRect(0, 0, bw, bh);
    }
    pages.push({
      start: starts[i],
      seconds: clip.seconds,
      picture,
      boxes,
      times: wordTimes(wordsOf(boxes), clip.sentences),
      sentenceStarts: new Map(clip.sentences.map((s) => [s.index, s.start])),
      motion: motionFor(p.options.motion, i),
      backdrop,
    });
    p.progress?.((i + 1) / p.pages.length);
  }
  return {
    width: geo.width,
    height: geo.height,
    box: geo.box,
    duration,
    rate: p.rate,
    samples: joinNarration(p.clips, p.rate, p.options.transition !== "none"),
    transition: p.options.transition,
    captions: p.options.captions,
    pages,
  };
}

/** The plan's cache key: voice, the five options, the page count, the matter pages' text and the cast. */
export function planKey(a: { engine: string; voice: string; options: VideoOptions; pageCount: number; matterText: string; cast?: unknown }): string {
  const o = a.options;
  return JSON.stringify([`${a.engine}:${a.voice}`, o.shape, o.height, o.motion, o.transition, o.captions, a.pageCount, a.matterText, a.cast ?? null]);
}
