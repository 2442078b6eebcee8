// Drawing one frame of the read-aloud video from its plan: the backdrop (wide shape), the page
// with its motion and its words as the narration reaches them, and the turn to the next page.
import { drawText, type DrawCanvas, type DrawContext, type PictureImage } from "../render/render";
import type { LaidBox } from "../render/layout";
import { FLIP_STRIPS, ease, flipStrip, motionAt, pageAt, popRoom, wordLook, type Box, type Captions, type Motion, type Transition, type WordTime } from "./videoPlan";

/** A page picture is a canvas in the window, an ImageBitmap in the frame worker. */
export interface PlanPage<C extends PictureImage = DrawCanvas> {
  start: number;
  seconds: number;
  /** The page without its text, at the box's size. */
  picture: C;
  boxes: LaidBox[];
  times: Map<number, WordTime>;
  sentenceStarts: Map<number, number>;
  motion: Exclude<Motion, "auto">;
  /** Wide shape: the page picture scaled down and darkened, drawn enlarged behind the box. */
  backdrop?: C;
}

export interface VideoPlan<C extends PictureImage = DrawCanvas> {
  width: number;
  height: number;
  box: Box;
  duration: number;
  rate: number;
  samples: Float32Array;
  transition: Transition;
  captions: Captions;
  pages: PlanPage<C>[];
}

/** What frame drawing needs of a 2D context beyond the renderer's. */
export interface FrameContext extends DrawContext {
  clearRect(x: number, y: number, w: number, h: number): void;
  drawImage(image: never, ...args: number[]): void;
  createLinearGradient(x0: number, y0: number, x1: number, y1: number): CanvasGradient;
}

const ctxOf = (c: DrawCanvas) => c.getContext("2d") as FrameContext;

/** Draws page i at its own time `local` into `ctx` with the box's corner at (x, y); `full` shows every word. */
function drawPageAt(plan: VideoPlan<PictureImage>, i: number, local: number, full: boolean, ctx: FrameContext, x: number, y: number): void {
  const page = plan.pages[i];
  const { w, h } = plan.box;
  ctx.save();
  ctx.translate(x, y);
  ctx.beginPath();
  ctx.rect(0, 0, w, h);
  ctx.clip();
  const m = motionAt(page.motion, page.seconds > 0 ? local / page.seconds : 1);
  ctx.translate(w / 2 + m.shiftX * w, h / 2);
  ctx.scale(m.scale, m.scale);
  ctx.translate(-w / 2, -h / 2);
  ctx.drawImage(page.picture as never, 0, 0, w, h);
  for (const lb of page.boxes) {
    const room = popRoom(lb);
    const look = (word: { index: number; sentence: number }) =>
      full ? { opacity: 1, scale: 1, lift: 0, tint: 0 } : wordLook(plan.captions, page.times.get(word.index), page.sentenceStarts.get(word.sentence), local, lb.fontPx, room.get(word.index) ?? 0);
    const first = lb.lines[0]?.words[0];
    ctx.save();
    // A box's backing comes in with its first word.
    ctx.globalAlpha = first ? Math.min(1, look(first).opacity) : 1;
    drawText(ctx, [lb], look as never);
    ctx.restore();
  }
  ctx.restore();
}

/** Draws page i into a scratch canvas of the box's size, for a turn that cuts or fades it. */
function drawPage(plan: VideoPlan<PictureImage>, i: number, local: number, full: boolean, scratch: DrawCanvas): void {
  const ctx = ctxOf(scratch);
  ctx.clearRect(0, 0, plan.box.w, plan.box.h);
  drawPageAt(plan, i, local, full, ctx, 0, 0);
}

/** Draws the frame at time t (seconds) onto `out` (the plan's size); `scratch` and `second` are box-sized canvases. */
export function drawFrame(plan: VideoPlan<PictureImage>, t: number, out: DrawCanvas, scratch: DrawCanvas, second: DrawCanvas): void {
  const ctx = ctxOf(out);
  const { box } = plan;
  const at = pageAt(
    plan.pages.map((p) => p.start),
    plan.pages.map((p) => p.seconds),
    plan.transition,
    t,
  );
  ctx.save();
  ctx.globalAlpha = 1;
  ctx.fillStyle = "#000000";
  ctx.fillRect(0, 0, plan.width, plan.height);
  const shownBackdrop = plan.pages[at.turn > 0.5 ? at.page + 1 : at.page]?.backdrop;
  if (shownBackdrop) ctx.drawImage(shownBackdrop as never, 0, 0, plan.width, plan.height);
  const page = plan.pages[at.page];
  if (!page) {
    ctx.restore();
    return;
  }
  if (at.turn <= 0) {
    // Most frames: the page straight onto the frame, without a scratch copy.
    drawPageAt(plan, at.page, at.local, false, ctx, box.x, box.y);
    ctx.restore();
    return;
  }
  const e = ease(at.turn);
  // The outgoing page is shown whole, as it ended; the incoming one at its own start.
  drawPage(plan, at.page, page.seconds, true, scratch);
  drawPage(plan, at.page + 1, 0, false, second);
  if (plan.transition === "fade") {
    ctx.drawImage(scratch as never, box.x, box.y, box.w, box.h);
    ctx.globalAlpha = e;
    ctx.drawImage(second as never, box.x, box.y, box.w, box.h);
    ctx.restore();
    return;
  }
  ctx.drawImage(second as never, box.x, box.y, box.w, box.h);
  const shade = ctx.createLinearGradient(box.x, 0, box.x + box.w * 0.35, 0);
  shade.addColorStop(0, `rgba(0,0,0,${0.45 * (1 - e)})`);
  shade.addColorStop(1, "rgba(0,0,0,0)");
  ctx.fillStyle = shade;
  ctx.fillRect(box.x, box.y, box.w, box.h);
  for (let i = 0; i < FLIP_STRIPS; i++) {
    const s = flipStrip(i, e, box.w);
    if (s.w <= 0) continue;
    const sw = box.w / FLIP_STRIPS;
    const dh = box.h * s.heighten;
    const dy = box.y - (dh - box.h) / 2;
    ctx.drawImage(scratch as never, i * sw, 0, sw, box.h, box.x + s.x, dy, s.w + 0.5, dh);
    ctx.fillStyle = `rgba(0,0,0,${s.darken})`;
    ctx.fillRect(box.x + s.x, dy, s.w + 0.5, dh);
  }
  ctx.restore();
}
