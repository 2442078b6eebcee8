// Where plain lines go on a Word document's pages, as the Word library lays out a small document
// of a section's heading and filler lines: the quick contents page estimate's measure of a page.
import { Document, Paragraph, SectionType, TextRun, type ISectionOptions } from "docx";
import type { layoutDocument } from "docx/layout";
import { type Measure, type SectionProbe } from "./docxPages";
import { TWIP } from "./docxRuns";

/** What lets the contents' pages be worked out quickly: the layout of a small document, and text widths. */
export interface QuickPages {
  layoutDocument: typeof layoutDocument;
  measure: Measure;
  /** The fonts `measure` knows exactly. */
  fonts: readonly string[];
  /** How many pages of plain chapters make a book long enough to hand them to the layout shortened. */
  shortenFrom?: number;
}

const PX = 72 / 96; // points per pixel

/**
 * Where plain lines go in each section asked for, after its first `head` blocks, as the library
 * lays out a small document of those blocks and lines (with the document's own styles and the
 * section's pages); and how a page of the first such section holds them, checked against the page
 * size. Undefined when the small document does not lay out as expected.
 */
export function probeSections(
  layout: typeof layoutDocument,
  options: Omit<ConstructorParameters<typeof Document>[0], "sections">,
  sections: ISectionOptions[],
  wanted: { section: number; head: number }[],
  lineTwips: number,
  sizePt: number,
): (SectionProbe | undefined)[] | undefined {
  const filler = () => new Paragraph({ children: [new TextRun("x")] });
  const first = sections[wanted[0].section];
  const pageOf = (o: ISectionOptions) => o.properties?.page;
  const size = pageOf(first)?.size;
  const margin = pageOf(first)?.margin;
  const heightPt = Number(size?.height) / TWIP;
  const topPt = Number(margin?.top) / TWIP;
  const bottomPt = heightPt - Number(margin?.bottom) / TWIP;
  if (!Number.isFinite(bottomPt) || !Number.isFinite(topPt) || bottomPt <= topPt) return undefined;
  // Enough lines for two pages and some of a third: a line is at least as tall as its type.
  const fillers = Math.ceil((2 * (bottomPt - topPt)) / sizePt) + 3;
  const probed: ISectionOptions[] = [];
  const starts: number[] = [];
  let blocks = 0;
  for (const { section, head } of wanted) {
    const s = sections[section];
    starts.push(blocks + head);
    probed.push({ ...s, properties: { ...s.properties, type: SectionType.NEXT_PAGE }, children: [...s.children.slice(0, head), filler()] });
    blocks += head + 1;
  }
  const geometry = blocks;
  probed.push({ ...first, properties: { ...first.properties, type: SectionType.NEXT_PAGE }, children: Array.from({ length: fillers }, filler) });
  let pages: ReturnType<typeof layoutDocument>["pages"];
  try {
    const laid = layout(new Document({ ...options, sections: probed }), { guess: true });
    if (laid.stoppedAt) return undefined;
    pages = laid.pages;
  } catch {
    return undefined;
  }
  const lineAt = (index: number) => {
    for (const [p, page] of pages.entries()) {
      const b = page.body.find((x) => x.type === "paragraph" && x.index === index);
      if (b && b.type === "paragraph" && b.lines.length === 1 && b.lines[0].text === "x") return { page: p, section: page.section, y: b.lines[0].y * PX, height: b.lines[0].height * PX };
    }
    return undefined;
  };
  // The page: where its first line goes and how many fit, on two pages, as the foot says.
  const geo = Array.from({ length: fillers }, (_, i) => lineAt(geometry + i));
  if (geo.some((g) => !g)) return undefined;
  const firstPage = geo[0]!.page;
  const onPage = (p: number) => geo.filter((g) => g!.page === p);
  const [one, two] = [onPage(firstPage), onPage(firstPage + 1)];
  if (!one.length || !two.length || onPage(firstPage + 2).length === 0) return undefined;
  const line = geo[0]!.height;
  const below = line - line / (lineTwips / 240);
  const top = one[0]!.y;
  const fitting = (from: number) => {
    let n = 0;
    while (from + n * line + line - below <= bottomPt + 0.01) n++;
    return n;
  };
  if (Math.abs(two[0]!.y - top) > 1e-6 || one.length !== fitting(top) || two.length !== fitting(top)) return undefined;
  return wanted.map((_, k) => {
    const a = lineAt(starts[k]);
    if (!a || Math.abs(a.height - line) > 1e-9 || a.section !== k) return undefined;
    const sectionPage = pages.findIndex((pg) => pg.section === k);
    return { firstTop: a.page === sectionPage ? a.y : undefined, top, bottom: bottomPt, line, below };
  });
}
