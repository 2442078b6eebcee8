// One entry for drawing any figure node: the SVG and its size, or null when drawing fails.
import { drawChart } from "./chart";
import { drawFlowchart } from "./flowchart";
import { drawShape } from "./shape";
import type { Drawing } from "./draw";
import { DRAWN_TYPES } from "../../shared/nodeKinds";

export type FigureType = "chart" | "flowchart" | "shape";

export const isFigureType = (t: unknown): t is FigureType => typeof t === "string" && DRAWN_TYPES.has(t);

const DRAW: Record<FigureType, (design: unknown) => Drawing> = { chart: drawChart, flowchart: drawFlowchart, shape: drawShape };

export function drawFigure(type: FigureType, design: unknown): Drawing | null {
  try {
    const d = DRAW[type](design);
    return d.width > 0 && d.height > 0 && Number.isFinite(d.width) && Number.isFinite(d.height) ? d : null;
  } catch {
    return null;
  }
}

export type { Drawing } from "./draw";
export { naturalShare, exportScale } from "./draw";
