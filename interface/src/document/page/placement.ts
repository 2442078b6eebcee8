// Where a picture, figure or box sits among the text: its share of the text width, its side,
// whether text flows beside it, and the hand-placed (free) position. One set of rules for the
// writing page and every export.
import { LAYOUT, readWith } from "../attrValues";

export type BlockAlign = "left" | "center" | "right";

export interface Placement {
  share: number | null;
  align: BlockAlign;
  wrap: boolean;
  free: boolean;
  fx: number;
  fy: number;
  over: boolean;
}

const round3 = (v: number) => Math.round(v * 1000) / 1000;
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** A share as stored: 0.15 to 1, three decimals; anything else is the natural width (null). */
export const readShare = (v: unknown): number | null => LAYOUT.share(v);

/**
 * A block's placement from its stored attributes, each read by its rule; a block that is not
 * free keeps no position, and a free one's left edge leaves room for its width.
 */
export function readPlacement(a: Record<string, unknown> | undefined): Placement {
  const r = readWith(LAYOUT, a);
  const share = r.share as number | null;
  const free = r.free as boolean;
  return {
    share,
    align: r.align as BlockAlign,
    wrap: r.wrap as boolean,
    free,
    fx: free ? round3(clamp(r.fx as number, 0, Math.max(0, 1 - (share ?? 0.5)))) : 0,
    fy: free ? (r.fy as number) : 0,
    over: free && (r.over as boolean),
  };
}

/** A picture's natural share: its pixel width over 624, at most 1. */
export const naturalShare = (widthPx: number | null | undefined) => (typeof widthPx === "number" && widthPx > 0 ? Math.min(1, widthPx / 624) : null);

export interface Flow {
  /** Text flows beside the block. */
  beside: boolean;
  side: "left" | "right";
  /** The share the block takes (null: natural width). */
  share: number | null;
}

/** Whether text flows beside the block, on which side, and at what share. */
export function flowOf(p: Placement): Flow {
  let beside = (p.free && !p.over) || (p.wrap && p.align !== "center");
  let share = p.share;
  if (beside && share === null) share = 0.5;
  // Too wide to leave room for text: a plain aligned block.
  if (beside && share !== null && share > 0.85) beside = false;
  const side = p.free ? (p.fx + (share ?? 0.5) / 2 <= 0.5 ? "left" : "right") : p.align === "right" ? "right" : "left";
  return { beside, side, share };
}

/** Choosing an alignment: the block is no longer free; centring also stops the flow. */
export function chooseAlign(align: BlockAlign): Partial<Placement> {
  return { align, free: false, over: false, fx: 0, fy: 0, ...(align === "center" ? { wrap: false } : {}) };
}

/** "Wrap" toggles between flowing text beside the block and a plain block. */
export function toggleWrap(p: Placement): Partial<Placement> {
  if (p.wrap) return { wrap: false };
  return { wrap: true, ...(p.align === "center" ? { align: "left" as const } : {}), ...(p.share !== null && p.share > 0.8 ? { share: 0.5 } : {}), free: false, over: false, fx: 0, fy: 0 };
}

/** Making a block free keeps its share (at least 0.15) and its left position; it starts at the top. */
export function makeFree(p: Placement, leftFraction: number): Partial<Placement> {
  const share = Math.max(0.15, p.share ?? 0.5);
  return { free: true, share: round3(share), fx: round3(clamp(leftFraction, 0, 1 - share)), fy: 0 };
}

/** A dragged free block's new position. */
export function dragTo(p: Placement, fx: number, fy: number): Partial<Placement> {
  const share = p.share ?? 0.5;
  return { fx: round3(clamp(fx, 0, 1 - share)), fy: Math.round(clamp(fy, 0, 600)) };
}

/** The width an export gives the block, as a fraction of the text width. */
export function exportShare(p: Placement, naturalFraction: number | null): number {
  if (p.share !== null) return p.share;
  const nat = naturalFraction ?? 1;
  return flowOf(p).beside ? Math.min(0.6, nat) : nat;
}

/** On the writing page one pixel counts 0.75 point. */
export const PT_PER_PX = 0.75;

/**
 * A free block dropped at a pixel position: its left edge from the text's left edge over the
 * text width, and its top below the top of the block it now stands before, in points.
 */
export function dropAt(p: Placement, leftPx: number, textWidthPx: number, topPx: number, blockTopPx: number | null): Partial<Placement> {
  const fx = textWidthPx > 0 ? leftPx / textWidthPx : p.fx;
  const fy = blockTopPx === null ? 0 : (topPx - blockTopPx) * PT_PER_PX;
  return dragTo(p, fx, fy);
}
