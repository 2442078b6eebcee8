// A figure block's width in the page: its share of the text width.
import { naturalShare } from "../../../document/figures/draw";
import { flowOf, readPlacement } from "../../../document/page/placement";

/**
 * The share a figure takes: its own; half the text width when placed freely or with text beside
 * it; else its natural share.
 */
export function figureShare(attrs: Record<string, unknown>, width: number): number {
  const place = readPlacement(attrs);
  if (place.share !== null) return place.share;
  return place.free || flowOf(place).beside ? 0.5 : naturalShare(width);
}

/** The share one step (0.1) narrower or wider, kept to 0.15 … 1 and three decimals. */
export const stepShare = (share: number, dir: -1 | 1): number => Math.round(Math.max(0.15, Math.min(1, share + dir * 0.1)) * 1000) / 1000;
