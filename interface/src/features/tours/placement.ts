// Where the tooltip goes beside its target, and the highlighted rectangle.
import type { TourStep } from "./steps";

export const TOOLTIP_WIDTH = 320;
export const TOOLTIP_HEIGHT = 220; // taken as this for placing
export const GAP = 16;
export const EDGE = 12;
export const PAD = 8;

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, v));

/** Where the tooltip goes on one side of the target, kept inside the window. */
function besideTarget(target: Box, side: TourStep["placement"], winW: number, winH: number, tipH: number): { left: number; top: number } {
  const right = target.left + target.width;
  const bottom = target.top + target.height;
  const centreX = target.left + target.width / 2;
  const middleY = target.top + target.height / 2;
  const horizontal = clamp(centreX - TOOLTIP_WIDTH / 2, EDGE, winW - TOOLTIP_WIDTH - EDGE);
  const below = { left: horizontal, top: Math.min(bottom + GAP, winH - tipH) };
  switch (side) {
    case "top":
      if (target.top - GAP - tipH >= EDGE) return { left: horizontal, top: target.top - GAP - tipH };
      return below;
    case "left":
    case "right": {
      const top = clamp(middleY - tipH / 2, 122, winH - 170);
      if (side === "left") return { left: Math.max(EDGE, target.left - GAP - TOOLTIP_WIDTH), top };
      return { left: Math.min(right + GAP, winW - TOOLTIP_WIDTH - EDGE), top };
    }
    default:
      return below;
  }
}

/** The sides tried after the step's own, nearest first. */
const OTHER_SIDES: Record<TourStep["placement"], TourStep["placement"][]> = {
  left: ["right", "bottom", "top"],
  right: ["left", "bottom", "top"],
  top: ["bottom", "right", "left"],
  bottom: ["top", "right", "left"],
  center: ["top", "right", "left"],
};

/** How much of the ringed target a tooltip at `at` would cover, in square pixels. */
export function coveredArea(at: { left: number; top: number }, target: Box, height = TOOLTIP_HEIGHT): number {
  const ring = padded(target);
  const w = Math.min(at.left + TOOLTIP_WIDTH, ring.left + ring.width) - Math.max(at.left, ring.left);
  const h = Math.min(at.top + height, ring.top + ring.height) - Math.max(at.top, ring.top);
  return w > 0 && h > 0 ? w * h : 0;
}

/**
 * The top-left corner of the tooltip; without a target, the middle of the window. The tooltip
 * goes on the step's side, or when there it would cover the element it explains (a window too
 * narrow, an element at the edge), on the nearest side where it does not; with no such side,
 * where it covers least. `tipH` is the tooltip's height as drawn, when known.
 */
export function placeTooltip(target: Box | null, placement: TourStep["placement"], winW: number, winH: number, tipH = TOOLTIP_HEIGHT): { left: number; top: number } {
  if (!target) return { left: (winW - TOOLTIP_WIDTH) / 2, top: (winH - tipH) / 2 };
  let best = besideTarget(target, placement, winW, winH, tipH);
  let least = coveredArea(best, target, tipH);
  for (const side of OTHER_SIDES[placement]) {
    if (least === 0) break;
    const at = besideTarget(target, side, winW, winH, tipH);
    const area = coveredArea(at, target, tipH);
    if (area < least) [best, least] = [at, area];
  }
  return best;
}

/** The target's rectangle enlarged on every side, as the ring and the bars draw it. */
export function padded(r: Box): Box {
  return { left: r.left - PAD, top: r.top - PAD, width: r.width + 2 * PAD, height: r.height + 2 * PAD };
}

/** The four dimming bars around a highlighted box: above, below, left and right of it. */
export function dimmingBars(h: Box, winW: number, winH: number): Box[] {
  const top = Math.max(0, h.top);
  const bottom = Math.min(winH, h.top + h.height);
  const left = Math.max(0, h.left);
  const right = Math.min(winW, h.left + h.width);
  return [
    { left: 0, top: 0, width: winW, height: top },
    { left: 0, top: bottom, width: winW, height: Math.max(0, winH - bottom) },
    { left: 0, top, width: left, height: Math.max(0, bottom - top) },
    { left: right, top, width: Math.max(0, winW - right), height: Math.max(0, bottom - top) },
  ];
}
