// The pages of a Word document the export adds around the book's text: the chapters' titles and
// pictures, the matter pages, part pages and inserts, and the submission's title page.
import {
  AlignmentType,
  Bookmark,
  BookmarkStart,
  BorderStyle,
  HeadingLevel,
  ImageRun,
  InternalHyperlink,
  PageBreak,
  PageReference,
  Paragraph,
  TableOfContents,
  TabStopType,
  LeaderType,
  TextRun,
} from "docx";
import { headingStyleOf } from "../../document/bookMatter";
import { wordFontName } from "../../document/page/fonts";
import { ART_H, ART_W, chapterArtOf } from "./chapterArt";
import { artKey, artWidthPx } from "./docxChapterArt";
import { WORD_LABEL_STYLE } from "../../shared/wordLabels";
import { roundedWordCount } from "./modelHelpers";
import { type Chapter, type ExportModel, type LeadPage, type MatterPage } from "./model";
import { CAPTION, block, picturePara } from "./docxBlocks";
import { ALIGN, type Child, type Ctx, TWIP, bookmark, hex, runs, textRun } from "./docxRuns";

/** The illustrated theme's picture over the chapter's title, when there is one. */
export function chapterArtPara(ctx: Ctx): Paragraph[] {
  const pic = ctx.submission ? undefined : ctx.arts.get(artKey(ctx.look));
  if (!pic) return [];
  const width = artWidthPx(ctx.textWidthPt);
  const transformation = { width, height: Math.round((width * ART_H) / ART_W) };
  return [
    new Paragraph({
      alignment: AlignmentType.CENTER,
      keepNext: true,
      spacing: { before: 0, after: 12 * TWIP },
      children: [new ImageRun({ type: "svg", data: pic.svg, fallback: { type: "png", data: pic.png.data }, transformation, altText: { name: "Chapter picture", title: chapterArtOf(ctx.look.art)?.label ?? "", description: chapterArtOf(ctx.look.art)?.label ?? "" } })],
    }),
  ];
}


/**
 * The bookmark that spans the chapters' titles: the contents field lists the Heading 1 paragraphs
 * inside it, so the matter pages' own titles stay out of it.
 */
const CHAPTERS_MARK = "_VernacoChapters";
export const CHAPTERS_MARK_ID = 900_001;

export function chapterTitle(c: Chapter, ctx: Ctx, first = false): Paragraph {
  const h = headingStyleOf(ctx.look.headingStyle);
  const submission = ctx.submission;
  const accent = submission ? undefined : hex(ctx.look.accent);
  // The book's own chapter-title style, over the heading style's look.
  const own = submission ? undefined : ctx.model.styles?.title;
  return new Paragraph({
    heading: HeadingLevel.HEADING_1,
    alignment: !submission && own?.align ? ALIGN[own.align] : submission || h.align === "center" ? AlignmentType.CENTER : AlignmentType.LEFT,
    spacing: { before: (submission ? 24 * 12 : (own?.before ?? h.before)) * TWIP, after: (submission ? 24 : (own?.after ?? h.after)) * TWIP, ...(own?.line ? { line: Math.round(240 * own.line) } : {}) },
    border: h.rule === "full" && !submission ? { bottom: { style: BorderStyle.SINGLE, size: 8, color: accent ?? "333333", space: 4 } } : undefined,
    children: [
      ...(first ? [new BookmarkStart(CHAPTERS_MARK, CHAPTERS_MARK_ID) as unknown as TextRun] : []),
      new Bookmark({
        id: bookmark(c.anchor),
        children: [
          new TextRun({
            text: c.title,
            bold: submission ? false : (own?.bold ?? h.bold),
            italics: submission ? undefined : own?.italic,
            size: Math.round((submission ? 12 : (own?.size ?? h.size)) * 2),
            allCaps: !submission && h.caps,
            characterSpacing: h.tracking ? h.tracking * TWIP : undefined,
            font: !submission && own?.font ? wordFontName(own.font) : ctx.font,
            color: (!submission && hex(own?.color)) || (accent ?? "000000"),
          }),
        ],
      }),
    ],
  });
}

/** A run of words the export adds around the book's own (matter pages, part pages, the submission's title page). */
const labelRun = (o: string | (ConstructorParameters<typeof TextRun>[0] & object)) => new TextRun({ ...(typeof o === "string" ? { text: o } : o), style: WORD_LABEL_STYLE });

/** What `make` writes, as pages the export adds; `pageFields` for the index. */
export function labelled<T>(ctx: Ctx, make: () => T, pageFields = false): T {
  ctx.label = true;
  ctx.pageFields = pageFields;
  try {
    return make();
  } finally {
    ctx.label = false;
    ctx.pageFields = false;
  }
}

export function matterChildren(p: MatterPage, ctx: Ctx, pageHeightPt: number): Child[] {
  const out: Child[] = [];
  if (p.kind === "titlePage") {
    out.push(new Paragraph({ alignment: AlignmentType.CENTER, spacing: { before: 200 * TWIP, after: 24 * TWIP }, children: [labelRun({ text: p.title, bold: true, size: 56 })] }));
  } else if (p.showTitle && p.title) {
    out.push(new Paragraph({ heading: HeadingLevel.HEADING_1, alignment: AlignmentType.CENTER, spacing: { before: 48 * TWIP, after: 24 * TWIP }, children: [labelRun({ text: p.title, color: "000000", font: ctx.font })] }));
  } else if (p.centered) {
    out.push(new Paragraph({ spacing: { before: 160 * TWIP }, children: [] }));
  }
  if (p.picture) {
    const pic = picturePara(p.picture, ctx, 1, pageHeightPt * 0.7, "center");
    if (pic) out.push(pic);
  }
  if (p.kind === "contents" && ctx.model.chapters.length) {
    // A contents field of the chapters and their sections to the book's contents depth, with
    // their pages as the PDF gives them (unless the book leaves them out); written with each
    // entry, and marked for Word and LibreOffice to fill again as they lay the document out.
    const levels = `1-${Math.min(6, Math.max(1, ctx.model.contentsDepth))}`;
    out.push(new TableOfContents("Contents", { hyperlink: true, headingStyleRange: levels, entriesFromBookmark: CHAPTERS_MARK, ...(ctx.model.style.printedContentsPages ? {} : { pageNumbersEntryLevelsRange: levels }) }));
    return out;
  }
  if ((p.kind === "listOfFigures" || p.kind === "listOfTables") && ctx.model.style.printedContentsPages) {
    // Each entry ends in the page its figure or table is on, as the contents' entries do: a field
    // Word and LibreOffice fill in as they lay the document out.
    const right = Math.round(ctx.textWidthPt * TWIP);
    for (const b of p.blocks) {
      if (b.kind !== "paragraph") continue;
      const link = b.runs.find((r) => r.link?.startsWith("#"))?.link;
      const page = link ? [textRun({ text: "\t" }, ctx), new PageReference(bookmark(link.slice(1))) as unknown as TextRun] : [];
      out.push(new Paragraph({ tabStops: [{ type: TabStopType.RIGHT, position: right, leader: LeaderType.DOT }], children: [...runs(b.runs, ctx), ...page] }));
    }
    return out;
  }
  if (p.kind === "contents") {
    for (const c of ctx.model.chapters) out.push(new Paragraph({ children: [new InternalHyperlink({ anchor: bookmark(c.anchor), children: [labelRun(c.title)] })] }));
    return out;
  }
  for (const b of p.blocks) {
    if (b.kind === "paragraph" && p.centered) out.push(new Paragraph({ alignment: AlignmentType.CENTER, spacing: { after: 120 }, children: runs(b.runs, ctx) }));
    else out.push(...block(b, ctx, pageHeightPt, false));
  }
  return out;
}

export function leadChildren(p: LeadPage, ctx: Ctx, pageHeightPt: number): Child[] {
  if (p.kind === "part") {
    const out: Child[] = [
      new Paragraph({ alignment: AlignmentType.CENTER, spacing: { before: 180 * TWIP, after: 12 * TWIP }, children: [labelRun({ text: p.heading, size: 40, bold: true })] }),
    ];
    if (p.title.trim()) out.push(new Paragraph({ alignment: AlignmentType.CENTER, spacing: { after: 24 * TWIP }, children: [labelRun({ text: p.title, size: 32 })] }));
    if (p.epigraph.trim()) out.push(new Paragraph({ alignment: AlignmentType.CENTER, children: [labelRun({ text: p.epigraph, italics: true })] }));
    if (p.epigraphSource.trim()) out.push(new Paragraph({ alignment: AlignmentType.CENTER, children: [labelRun("— " + p.epigraphSource)] }));
    for (const t of p.contents) out.push(new Paragraph({ alignment: AlignmentType.CENTER, children: [labelRun(t)] }));
    return out;
  }
  const x = p.insert;
  const out: Child[] = [];
  if (x.heading.trim()) out.push(new Paragraph({ alignment: AlignmentType.CENTER, children: [labelRun({ text: x.heading, size: Math.round(x.headingSize * 2) })] }));
  const share = x.fit === "fit" ? x.size / 100 : 1;
  const pic = p.picture ? picturePara(p.picture, ctx, share, pageHeightPt * 0.75, x.hAlign) : null;
  out.push(pic ?? new Paragraph({ alignment: AlignmentType.CENTER, children: [labelRun({ text: "[Picture missing]", italics: true, style: WORD_LABEL_STYLE })] }));
  if (x.caption.trim()) out.push(new Paragraph({ style: CAPTION, alignment: AlignmentType.CENTER, children: [labelRun({ text: x.caption, italics: true })] }));
  return out;
}

/** Puts a page break before the first paragraph of every page but the first of a section. */
export function pages(groups: Child[][]): Child[] {
  const out: Child[] = [];
  groups.forEach((g, i) => {
    if (i > 0) out.push(new Paragraph({ children: [new PageBreak()] }));
    out.push(...g);
  });
  return out;
}

export function submissionTitlePage(model: ExportModel): Child[] {
  const s = model.submission;
  const name = s.contactName.trim() || model.revaro;
  const contact = [name, ...s.address.split("\n").map((l) => l.trim()).filter(Boolean), s.phone.trim(), s.email.trim(), s.extraLine.trim()].filter(Boolean);
  const words = s.wordCount.trim() || roundedWordCount(model.wordCount);
  const by = model.nonFiction ? "by" : "A Novel by";
  return [
    new Paragraph({ children: [labelRun(contact[0] ?? ""), labelRun({ text: "\t" + words })], tabStops: [{ type: "right", position: 9360 }], spacing: { line: 240 } }),
    ...contact.slice(1).map((l) => new Paragraph({ spacing: { line: 240 }, children: [labelRun(l)] })),
    new Paragraph({ alignment: AlignmentType.CENTER, spacing: { before: 200 * TWIP }, children: [labelRun({ text: model.title.toUpperCase() })] }),
    new Paragraph({ alignment: AlignmentType.CENTER, children: [labelRun(by)] }),
    new Paragraph({ alignment: AlignmentType.CENTER, children: [labelRun(model.revaro)] }),
  ];
}
