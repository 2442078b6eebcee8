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

/** The top-left corner of the tooltip; without a target, the middle of the window. */
export function placeTooltip(target: Box | null, placement: TourStep["placement"], winW: number, winH: number): { left: number; top: number } {
  if (!target) return { left: (winW - TOOLTIP_WIDTH) / 2, top: (winH - TOOLTIP_HEIGHT) / 2 };
  const right = target.left + target.width;
  const bottom = target.top + target.height;
  const centreX = target.left + target.width / 2;
  const middleY = target.top + target.height / 2;
  const horizontal = clamp(centreX - TOOLTIP_WIDTH / 2, EDGE, winW - TOOLTIP_WIDTH - EDGE);
  const below = { left: horizontal, top: Math.min(bottom + GAP, winH - TOOLTIP_HEIGHT) };
  switch (placement) {
    case "top":
      if (target.top - GAP - TOOLTIP_HEIGHT >= EDGE) return { left: horizontal, top: target.top - GAP - TOOLTIP_HEIGHT };
      return below;
    case "left":
    case "right": {
      const top = clamp(middleY - TOOLTIP_HEIGHT / 2, 122, winH - 170);
      if (placement === "left") return { left: Math.max(EDGE, target.left - GAP - TOOLTIP_WIDTH), top };
      return { left: Math.min(right + GAP, winW - TOOLTIP_WIDTH - EDGE), top };
    }
    default:
      return below;
  }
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
