// Placement of a figure block in the page: its share of the text width and alignment.
import { naturalShare } from "./draw";

/** The share a figure takes: its own (kept to 0.15 … 1) or, unless placed freely, its natural one. */
export function figureShare(attrs: Record<string, unknown>, width: number): number {
  if (typeof attrs.share === "number" && Number.isFinite(attrs.share)) return Math.max(0.15, Math.min(1, attrs.share));
  return attrs.free === true ? 0.5 : naturalShare(width);
}

/** The share one step (0.1) narrower or wider, kept to 0.15 … 1 and three decimals. */
export const stepShare = (share: number, dir: -1 | 1): number => Math.round(Math.max(0.15, Math.min(1, share + dir * 0.1)) * 1000) / 1000;

/** Choosing an alignment clears free placement (centring also clears wrapping). */
export function alignAttrs(align: "left" | "center" | "right"): Record<string, unknown> {
  return { align, free: false, over: false, fx: 0, fy: 0, ...(align === "center" ? { wrap: false } : {}) };
}
