// Changes the flowchart editor makes to a description.
import { boxSize, type BoxShape, type FlowchartSpec } from "./flowchart";

const NEW_TEXT: Record<BoxShape, string> = { step: "Step", decision: "Question?", end: "End" };

function freshId(taken: Set<string>, prefix: string): string {
  let i = taken.size;
  while (taken.has(`${prefix}${i}`)) i++;
  return `${prefix}${i}`;
}

/**
 * A new box 46 below the picked box (or the lowest), centred under it and moved 220 to the
 * right while another box lies within 150 across and 60 down, joined to it by an arrow.
 */
export function addBox(spec: FlowchartSpec, shape: BoxShape, pickedId: string | null): { spec: FlowchartSpec; id: string } {
  const text = NEW_TEXT[shape];
  const size = boxSize({ text, shape });
  const id = freshId(new Set(spec.boxes.map((b) => b.id)), "b");
  const anchor = spec.boxes.find((b) => b.id === pickedId) ?? [...spec.boxes].sort((a, b) => b.y - a.y)[0];
  let x = 0;
  let y = 0;
  if (anchor) {
    const a = boxSize(anchor);
    y = anchor.y + a.h + 46;
    x = anchor.x + a.w / 2 - size.w / 2;
    while (spec.boxes.some((b) => Math.abs(b.x - x) < 150 && b.y - y >= -60 && b.y - y < 60)) x += 220;
  }
  const box = { id, text, shape, x, y };
  const arrows = anchor ? [...spec.arrows, { id: freshId(new Set(spec.arrows.map((a) => a.id)), "a"), from: anchor.id, to: id, label: "" }] : spec.arrows;
  return { spec: { ...spec, boxes: [...spec.boxes, box], arrows }, id };
}

/** Joins two boxes, never a box to itself and never twice the same pair. */
export function connect(spec: FlowchartSpec, from: string, to: string): FlowchartSpec {
  if (from === to || spec.arrows.some((a) => a.from === from && a.to === to)) return spec;
  if (!spec.boxes.some((b) => b.id === from) || !spec.boxes.some((b) => b.id === to)) return spec;
  return { ...spec, arrows: [...spec.arrows, { id: freshId(new Set(spec.arrows.map((a) => a.id)), "a"), from, to, label: "" }] };
}

/** A box goes with every arrow to or from it. */
export const deleteBox = (spec: FlowchartSpec, id: string): FlowchartSpec => ({
  ...spec,
  boxes: spec.boxes.filter((b) => b.id !== id),
  arrows: spec.arrows.filter((a) => a.from !== id && a.to !== id),
});

export const deleteArrow = (spec: FlowchartSpec, id: string): FlowchartSpec => ({ ...spec, arrows: spec.arrows.filter((a) => a.id !== id) });

/** Saving keeps whole-number positions. */
export const rounded = (spec: FlowchartSpec): FlowchartSpec => ({ ...spec, boxes: spec.boxes.map((b) => ({ ...b, x: Math.round(b.x), y: Math.round(b.y) })) });
