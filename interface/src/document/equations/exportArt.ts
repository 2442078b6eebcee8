// Every formula of a book typeset once for an export: MathML (EPUB), the SVG (web page) and a
// PNG (PDF); Word takes the MathML as its own maths.
import { svgToPng, type RasterPicture } from "../figures/raster";
import { cacheKey, placeAt, withMathml, type Typeset } from "./typeset";
import { formulasIn } from "./formulasIn";

export interface EquationArt extends Typeset {
  picture: RasterPicture | null;
}

/** Pixels per em of the export pictures: sharp at print sizes. */
const PICTURE_EM = 48;

export const equationKey = cacheKey;

/** Formula key → its art; formulas that cannot be typeset are left out. */
export async function equationArts(docs: Iterable<unknown>): Promise<Map<string, EquationArt>> {
  const wanted = new Map<string, [string, boolean]>();
  for (const d of docs) formulasIn(d, (tex, display) => wanted.set(cacheKey(tex, display), [tex, display]));
  const out = new Map<string, EquationArt>();
  for (const [key, [tex, display]] of wanted) {
    const t = await withMathml(tex, display);
    if ("error" in t) continue;
    const svg = placeAt(t, PICTURE_EM, "#000000");
    out.set(key, { ...t, picture: await svgToPng(svg, t.widthEm * PICTURE_EM, t.heightEm * PICTURE_EM, 1) });
  }
  return out;
}
