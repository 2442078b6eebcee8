// Every drawn figure of a book, drawn once for an export: its SVG (for the web page) and a PNG
// at the export scale (for Word, PDF and EPUB).
import { drawFigure, isFigureType, type FigureType } from ".";
import { exportScale } from "./draw";
import { svgToPng, type RasterPicture } from "./raster";
import { DESIGN_ATTR } from "./designAttr";

export interface FigureArt {
  svg: string;
  width: number;
  height: number;
  picture: RasterPicture | null;
}

export const figureKey = (type: FigureType, design: unknown): string => `${type} ${JSON.stringify(design ?? null)}`;

function walk(n: unknown, fn: (type: FigureType, design: unknown) => void) {
  if (!n || typeof n !== "object") return;
  const node = n as { type?: unknown; attrs?: Record<string, unknown>; content?: unknown };
  if (isFigureType(node.type)) fn(node.type, node.attrs?.[DESIGN_ATTR] ?? null);
  if (Array.isArray(node.content)) for (const c of node.content) walk(c, fn);
}

/** Figure key → its art (null when it cannot be drawn), for every figure in the documents. */
export async function figureArts(docs: Iterable<unknown>): Promise<Map<string, FigureArt | null>> {
  const wanted = new Map<string, [FigureType, unknown]>();
  for (const d of docs) walk(d, (type, design) => wanted.set(figureKey(type, design), [type, design]));
  const out = new Map<string, FigureArt | null>();
  for (const [key, [type, design]] of wanted) {
    const d = drawFigure(type, design);
    out.set(key, d ? { ...d, picture: await svgToPng(d.svg, d.width, d.height, exportScale(d.width, d.height)) } : null);
  }
  return out;
}
