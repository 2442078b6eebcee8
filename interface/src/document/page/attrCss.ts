// How stored attributes show on the writing page, as style text. Only checked values reach the
// page: a colour is "#" and six hexadecimal digits, numbers stay in their ranges.
import { INDENT_STEP_PT, shapeCss, shapeOf } from "./shape";
import { readShare } from "./placement";
import { normaliseCellColour } from "./table";
import { mixColour } from "./callout";

type Css = Record<string, (v: unknown) => string | null>;

const one = (name: string) => (v: unknown) => shapeCss(shapeOf({ [name]: v })) || null;

export const SHAPE_CSS: Css = {
  lineSpacing: one("lineSpacing"),
  spaceBefore: one("spaceBefore"),
  spaceAfter: one("spaceAfter"),
  indent: one("indent"),
  firstLine: one("firstLine"),
};

export const LAYOUT_CSS: Css = {
  share: (v) => {
    const s = readShare(v);
    return s === null ? null : `--vn-share: ${s}`;
  },
};

const hex6 = (v: unknown) => (typeof v === "string" && /^#[0-9a-f]{6}$/i.test(v) ? v.toLowerCase() : null);

export const CELL_CSS: Css = {
  backgroundColor: (v) => {
    const c = normaliseCellColour(v);
    return c ? `background-color: ${c}` : null;
  },
};

export const CALLOUT_CSS: Css = {
  fill: (v) => {
    const c = hex6(v);
    return c ? `--vn-box-ground: ${c}` : null;
  },
  // A bar box's own edge colour also gives its title colour.
  edge: (v) => {
    const c = hex6(v);
    return c ? `--vn-box-edge: ${c}; --vn-box-title: ${mixColour(c, 0, 0.35)}` : null;
  },
};

export { INDENT_STEP_PT };
