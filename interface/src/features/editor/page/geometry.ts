// The writing page: a book with a page of its own shows its trim, margins and type; any other
// book shows a standard manuscript page. The text width is the measure placed blocks take their share of.
import { readPageSettings, type PageSettings } from "../../../shared/pageSettings";

export interface PageGeometry {
  ownPage: boolean;
  /** Page width and height in inches (null: the manuscript page's plain width). */
  widthIn: number;
  heightIn: number;
  /** Margins as percentages of the page width, three decimals. */
  topPct: number;
  bottomPct: number;
  sidePct: number;
  fontId: string;
  sizePt: number;
  lineHeight: number;
  /** Heading sizes for levels 1 to 6, in points. */
  headingPt: number[];
  tablePt: number;
  /** Text width in points. */
  textWidthPt: number;
}

const HEADING_SCALE = [1.833, 1.5, 1.333, 1.208, 1.125, 1.083];
const MANUSCRIPT_HEADINGS = [22, 18, 16, 14.5, 13.5, 13];
const pct = (inches: number, widthIn: number) => Math.round((inches / widthIn) * 100 * 1000) / 1000;
const half = (v: number) => Math.round(v * 2) / 2;

/** The writing page of a book from its matter document's `bookPage` and `advanced` members. */
export function pageGeometry(bookPage: unknown, advanced: unknown): PageGeometry {
  if (bookPage !== true) {
    return {
      ownPage: false,
      widthIn: 8.5,
      heightIn: 11,
      topPct: pct(1, 8.5),
      bottomPct: pct(1, 8.5),
      sidePct: pct(1, 8.5),
      fontId: "times",
      sizePt: 12,
      lineHeight: 2,
      headingPt: MANUSCRIPT_HEADINGS,
      tablePt: 11,
      textWidthPt: 468,
    };
  }
  const s: PageSettings = readPageSettings(advanced);
  return {
    ownPage: true,
    widthIn: s.widthIn,
    heightIn: s.heightIn,
    topPct: pct(s.topIn, s.widthIn),
    bottomPct: pct(s.bottomIn, s.widthIn),
    sidePct: pct((s.insideIn + s.outsideIn) / 2, s.widthIn),
    fontId: s.fontId,
    sizePt: s.sizePt,
    lineHeight: Math.max(1.35, s.lineSpacing),
    headingPt: HEADING_SCALE.map((k) => half(s.sizePt * k)),
    tablePt: Math.max(6, s.sizePt - 1),
    textWidthPt: Math.round((s.widthIn - s.insideIn - s.outsideIn) * 72 * 1000) / 1000,
  };
}

const STANDARD_STACKS: Record<string, string> = {
  times: '"Times New Roman", "Liberation Serif", Times, serif',
  helvetica: 'Arial, "Liberation Sans", Helvetica, sans-serif',
  courier: '"Courier New", "Liberation Mono", Courier, monospace',
};

/** The font family text on the page for a typeface id. */
export function pageFontStack(fontId: string): string {
  return STANDARD_STACKS[fontId] ?? `"vernaco-page-${fontId.replace(/[^A-Za-z0-9_-]/g, "")}", ${STANDARD_STACKS.times}`;
}

/** CSS custom properties of the geometry for the page element. */
export function geometryVars(g: PageGeometry): Record<string, string> {
  return {
    "--vn-page-width": `${g.widthIn}in`,
    "--vn-page-min-height": `${g.heightIn}in`,
    // The height of the page's text, which columns that fill one after another take.
    "--vn-page-text-h": `${Math.round((g.heightIn - ((g.topPct + g.bottomPct) / 100) * g.widthIn) * 72 * 1000) / 1000}pt`,
    // Fractions of the page's own width (a padding percentage would count the window's).
    "--vn-pad-top": String(g.topPct / 100),
    "--vn-pad-bottom": String(g.bottomPct / 100),
    "--vn-pad-side": String(g.sidePct / 100),
    "--vn-page-font": pageFontStack(g.fontId),
    "--vn-page-size": `${g.sizePt}pt`,
    "--vn-page-line": String(g.lineHeight),
    "--vn-page-table-size": `${g.tablePt}pt`,
    ...Object.fromEntries(g.headingPt.map((p, i) => [`--vn-h${i + 1}`, `${p}pt`])),
  };
}
