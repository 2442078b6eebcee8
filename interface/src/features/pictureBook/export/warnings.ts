// What the export dialog warns about before a picture book is made: soft pictures, blank pages,
// the print rules (page count, even pages, pictures that stop just short of the edge) and a
// read-aloud product with nothing to read.
import { SAFE_IN } from "../document/geometry";
import { pageSentences } from "../document/sentences";
import type { Format, Page, Picture } from "../document/types";
import type { ExportKind } from "./kinds";

export const MIN_PRINT_PAGES = 24;
export const SOFT_DPI = 120;

const picturesOf = (page: Page): Picture[] => [...(page.image ? [page.image] : []), ...(page.extraImages ?? [])].filter((p) => p.frame.w > 0 && p.frame.h > 0);

/** A picture's resolution at print size, or null when its size is not known. */
export function pictureDpi(p: Picture, format: Format): number | null {
  if (!(p.naturalW > 0 && p.naturalH > 0)) return null;
  const fw = (p.frame.w / 100) * format.widthIn;
  const fh = (p.frame.h / 100) * format.heightIn;
  if (!(fw > 0 && fh > 0)) return null;
  switch (p.fit) {
    case "stretch":
      return Math.min(p.naturalW / fw, p.naturalH / fh);
    case "fit":
      return 1 / Math.min(fw / p.naturalW, fh / p.naturalH);
    case "center":
      return 300;
    default:
      return 1 / Math.max(fw / p.naturalW, fh / p.naturalH);
  }
}

/** The page's lowest picture resolution, or null without a picture of known size. */
export function pageDpi(page: Page, format: Format): number | null {
  const all = picturesOf(page)
    .map((p) => pictureDpi(p, format))
    .filter((d): d is number => d !== null);
  return all.length ? Math.min(...all) : null;
}

const blank = (p: Page) => !p.isMatter && picturesOf(p).length === 0 && p.textBoxes.every((b) => b.text.trim() === "");

const numbers = (ns: number[]) => ns.join(", ");

/** Each page's number as the strip shows it: story pages counted from 1, matter pages left out (0). */
function stripNumbers(pages: readonly Page[]): number[] {
  let n = 0;
  return pages.map((p) => (p.isMatter ? 0 : ++n));
}

/**
 * Whether a picture stops short of a trim edge but inside the safe margin on a side that is not
 * the spine. Pages alternate: the first is a right-hand page, whose spine is on its left.
 */
function shortOfEdge(page: Page, index: number, format: Format): boolean {
  const mx = (SAFE_IN / format.widthIn) * 100;
  const my = (SAFE_IN / format.heightIn) * 100;
  const spineLeft = index % 2 === 0;
  return picturesOf(page).some((p) => {
    const { x, y, w, h } = p.frame;
    const gap = (d: number, m: number) => d > 0.01 && d < m;
    return gap(y, my) || gap(100 - (y + h), my) || (!spineLeft && gap(x, mx)) || (spineLeft && gap(100 - (x + w), mx));
  });
}

/**
 * The warnings for the pages to export (matter pages round the story). Story pages are named by
 * their number in the strip and the storyboard, not by where they print; matter pages by what
 * they are.
 */
export function exportWarnings(pages: readonly Page[], format: Format, kind: ExportKind): string[] {
  const out: string[] = [];
  const strip = stripNumbers(pages);
  pages.forEach((p, i) => {
    const d = pageDpi(p, format);
    const name = p.isMatter ? p.matterName ?? "A page of the book's matter" : `Page ${strip[i]}`;
    if (d !== null && d < SOFT_DPI) out.push(`${name}: the picture is quite small for this page (about ${Math.round(d)} dpi) and may print soft.`);
  });
  const blanks = pages.flatMap((p, i) => (blank(p) ? [strip[i]] : []));
  if (blanks.length === 1) out.push(`Page ${blanks[0]} is blank.`);
  else if (blanks.length > 1) out.push(`Pages ${numbers(blanks)} are blank.`);
  if (kind === "print") {
    if (pages.length < MIN_PRINT_PAGES) out.push(`Only ${pages.length} pages — Amazon KDP needs at least ${MIN_PRINT_PAGES}.`);
    if (pages.length % 2 === 1) out.push("An odd number of pages — printed books need an even number.");
    // Which side is the spine's follows where the page prints.
    const short = pages.flatMap((p, i) => (!p.isMatter && shortOfEdge(p, i, format) ? [strip[i]] : []));
    if (short.length)
      out.push(
        `${short.length === 1 ? "Page" : "Pages"} ${numbers(short)}: a picture stops short of the page edge but inside Amazon's 0.375 inch margin, which Amazon rejects. Use "Fit to margin" or "Full bleed" on ${short.length === 1 ? "it" : "them"}.`,
      );
  }
  if ((kind === "ebook" || kind === "video") && pages.every((p) => pageSentences(p).length === 0)) out.push("There are no words to read aloud yet.");
  return out;
}
