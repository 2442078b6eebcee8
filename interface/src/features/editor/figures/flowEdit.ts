// Changes the flowchart editor makes to a description.
import { boxSize, type BoxShape, type FlowchartDesign } from "../../../document/figures/flowchart";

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
export function addBox(design: FlowchartDesign, shape: BoxShape, pickedId: string | null): { design: FlowchartDesign; id: string } {
  const text = NEW_TEXT[shape];
  const size = boxSize({ text, shape });
  const id = freshId(new Set(design.boxes.map((b) => b.id)), "b");
  const anchor = design.boxes.find((b) => b.id === pickedId) ?? [...design.boxes].sort((a, b) => b.y - a.y)[0];
  let x = 0;
  let y = 0;
  if (anchor) {
    const a = boxSize(anchor);
    y = anchor.y + a.h + 46;
    x = anchor.x + a.w / 2 - size.w / 2;
    while (design.boxes.some((b) => Math.abs(b.x - x) < 150 && b.y - y >= -60 && b.y - y < 60)) x += 220;
  }
  const box = { id, text, shape, x, y };
  const arrows = anchor ? [...design.arrows, { id: freshId(new Set(design.arrows.map((a) => a.id)), "a"), from: anchor.id, to: id, label: "" }] : design.arrows;
  return { design: { ...design, boxes: [...design.boxes, box], arrows }, id };
}

/** Joins two boxes, never a box to itself and never twice the same pair. */
export function connect(design: FlowchartDesign, from: string, to: string): FlowchartDesign {
  if (from === to || design.arrows.some((a) => a.from === from && a.to === to)) return design;
  if (!design.boxes.some((b) => b.id === from) || !design.boxes.some((b) => b.id === to)) return design;
  return { ...design, arrows: [...design.arrows, { id: freshId(new Set(design.arrows.map((a) => a.id)), "a"), from, to, label: "" }] };
}

/** A box goes with every arrow to or from it. */
export const deleteBox = (design: FlowchartDesign, id: string): FlowchartDesign => ({
  ...design,
  boxes: design.boxes.filter((b) => b.id !== id),
  arrows: design.arrows.filter((a) => a.from !== id && a.to !== id),
});

export const deleteArrow = (design: FlowchartDesign, id: string): FlowchartDesign => ({ ...design, arrows: design.arrows.filter((a) => a.id !== id) });

/** Saving keeps whole-number positions. */
export const rounded = (design: FlowchartDesign): FlowchartDesign => ({ ...design, boxes: design.boxes.map((b) => ({ ...b, x: Math.round(b.x), y: Math.round(b.y) })) });
