// Word documents, built with the docx library as one document: front matter pages, then
// the chapters (each from a new page, a right-hand one when chapters start recto), then
// the back matter; running heads and page numbers in headers and footers. A run of columns
// is a continuous section of its own within its chapter.
import {
  AlignmentType,
  Bookmark,
  BookmarkEnd,
  BookmarkStart,
  DropCapType,
  FrameAnchorType,
  FrameWrap,
  HeightRule,
  BorderStyle,
  ColumnBreak,
  Document,
  ExternalHyperlink,
  Footer,
  FootnoteReferenceRun,
  Header,
  HeadingLevel,
  HorizontalPositionAlign,
  HorizontalPositionRelativeFrom,
  ImageRun,
  ImportedXmlComponent,
  InternalHyperlink,
  LineRuleType,
  Packer,
  PageBreak,
  PageNumber,
  PageReference,
  Paragraph,
  SectionType,
  NoteNumberRestart,
  ShadingType,
  Table,
  TableAnchorType,
  TableCell,
  TableOfContents,
  TableRow,
  TabStopType,
  LeaderType,
  TextRun,
  TextWrappingSide,
  TextWrappingType,
  VerticalPositionAlign,
  VerticalPositionRelativeFrom,
  WidthType,
  RelativeHorizontalPosition,
  OverlapType,
  WpsShapeRun,
  type IFrameOptions,
  type ISectionOptions,
  type ParagraphChild,
} from "docx";
import JSZip from "jszip";
import type { estimatePageNumbersWith, layoutDocument } from "docx/layout";
import { quickPageNumbers, type Measure, type SectionProbe } from "./docxPages";
import { outsideLink } from "./blocks";
import { splitInitial } from "./blocks";
import { headingStyleOf } from "../../document/bookMatter";
import { fontOf } from "../../shared/pageSettings";
import { isDeliveredFont, wordFontName } from "../../document/page/fonts";
import type { BlockShape } from "../../document/page/exportLook";
import type { ChapterLook } from "./themes";
import { ART_H, ART_W, chapterArtOf } from "./chapterArt";
import { artKey, artWidthPx, chapterArts, pageRaster, textWidthOf, type ArtPicture, type Rasterise } from "./docxChapterArt";
import { openerDocx, setApartDocx, type DocxRunExtra } from "./setApartDocx";
import { ommlOf } from "./omml";
import { numberingConfig, orderedDefinition, orderedDefinitions } from "./docxNumbering";
import { WORD_LABEL_STYLE } from "../../shared/wordLabels";
import { editSettings, restartNotesEachSection } from "./docxSettings";
import { columnGapEm, columnRuns } from "./columnRuns";
import { headingNumberRuns, type Block, type FreePlace, type Picture, type Run } from "./blocks";
import { roundedWordCount, submissionRunningHead } from "./modelHelpers";
import { type Chapter, type ExportModel, type LeadPage, type MatterPage } from "./model";

const TWIP = 20; // per point
const hex = (c: string | undefined) => (c && /^#[0-9a-fA-F]{6}$/.test(c) ? c.slice(1) : undefined);
/** A Word bookmark name: letters, digits and "_", starting with a letter, at most 40 characters. */
const bookmark = (anchor: string) => ("b" + anchor.replace(/[^A-Za-z0-9_]/g, "_")).slice(0, 40);

type Child = Paragraph | Table | TableOfContents;

interface Ctx {
  model: ExportModel;
  font: string;
  sizePt: number;
  textWidthPt: number;
  /** Inside a run of columns: blocks set to one side keep to their column. */
  inColumns: boolean;
  /** Footnotes of the whole document by their global id. */
  footnotes: Record<string, { children: Paragraph[] }>;
  noteBase: number;
  orderedLists: number;
  submission: boolean;
  /** The look of the chapter being written (the book's on matter pages). */
  look: ChapterLook;
  /** Writing pages the export adds (matter, part pages): their words are labels, not the book's text. */
  label: boolean;
  /** Writing the index: each place an entry points to gets its page, as a page field. */
  pageFields: boolean;
  /** The pictures of illustrated themes by artKey: SVG, with a PNG for Word without SVG. */
  arts: Map<string, ArtPicture>;
}

/** The illustrated theme's picture over the chapter's title, when there is one. */
function chapterArtPara(ctx: Ctx): Paragraph[] {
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

function textRun(r: Run, ctx: Ctx, extra: DocxRunExtra = {}): TextRun {
  return new TextRun({
    text: r.text,
    bold: r.bold || extra.bold || undefined,
    italics: r.italic || extra.italics || undefined,
    underline: r.underline ? {} : undefined,
    strike: r.strike || undefined,
    superScript: r.superscript || undefined,
    subScript: r.subscript || undefined,
    color: hex(r.color) ?? extra.color,
    shading: hex(r.highlight) ? { type: ShadingType.CLEAR, fill: hex(r.highlight)!, color: "auto" } : undefined,
    font: r.code ? "Courier New" : r.font && !ctx.submission ? wordFontName(r.font) : extra.font,
    size: r.size && !ctx.submission ? Math.round(r.size * 2) : extra.size,
    allCaps: extra.allCaps,
    style: ctx.label ? WORD_LABEL_STYLE : undefined,
  });
}

function runs(list: Run[], ctx: Ctx, extra: Parameters<typeof textRun>[2] = {}): ParagraphChild[] {
  const out: ParagraphChild[] = [];
  for (const r of list) {
    if (r.text === "\n") {
      out.push(new TextRun({ break: 1 }));
      continue;
    }
    if (r.note !== undefined) {
      out.push(new FootnoteReferenceRun(ctx.noteBase + r.note));
      continue;
    }
    if (r.formula || r.equation) {
      out.push(mathOf(r.equation?.mathml ?? "", r.text, false));
      continue;
    }
    let child: ParagraphChild = textRun(r, ctx, extra);
    if (r.link) {
      if (r.link.startsWith("#")) child = new InternalHyperlink({ anchor: bookmark(r.link.slice(1)), children: [textRun(r, ctx, extra)] });
      else if (outsideLink(r.link)) child = new ExternalHyperlink({ link: outsideLink(r.link)!, children: [new TextRun({ text: r.text, style: ctx.label ? WORD_LABEL_STYLE : "Hyperlink", bold: r.bold, italics: r.italic })] });
    }
    if (r.anchor) child = new Bookmark({ id: bookmark(r.anchor), children: [child as TextRun] });
    out.push(child);
    if (ctx.pageFields && r.link?.startsWith("#")) {
      // The page the place is on, filled in by Word and LibreOffice as they lay the document out.
      const id = bookmark(r.link.slice(1));
      out.push(textRun({ text: ", " }, ctx), new InternalHyperlink({ anchor: id, children: [new PageReference(id, { hyperlink: true }) as unknown as TextRun] }));
    }
  }
  return out;
}

/**
 * A formula as Word maths, which Word and LibreOffice show and edit as a formula and which reads
 * back as one when the file is compared with the book.
 */
/** Paragraphs holding a displayed formula. */
const DISPLAYED = new WeakSet<object>();
/**
 * A section's break goes in its last paragraph: never in a displayed formula's, which word
 * processors would then draw on the next section's first line (and save as one paragraph with it).
 */
const breakable = (children: Child[]): Child[] => (DISPLAYED.has(children[children.length - 1] ?? {}) ? [...children, new Paragraph({ spacing: { before: 0, after: 0 }, children: [] })] : children);
const mathOf = (mathml: string, tex: string, display: boolean) => ImportedXmlComponent.fromXmlString(ommlOf(mathml, tex, display)) as unknown as ParagraphChild;

const ALIGN = { left: AlignmentType.LEFT, center: AlignmentType.CENTER, right: AlignmentType.RIGHT, justify: AlignmentType.JUSTIFIED } as const;

/** The gap between a block set to one side and the text beside it, in points. */
const FLOAT_GAP_PT = 12;
const EMU = 12700; // per point

function picturePara(p: Picture, ctx: Ctx, share: number | undefined, maxHeightPt: number, align: "left" | "center" | "right", flow?: "left" | "right", frame?: IFrameOptions, free?: FreePlace): Paragraph | null {
  if (!["png", "jpg", "gif"].includes(p.ext)) return null;
  const w = p.width ?? 600;
  const h = p.height ?? 400;
  // Sizes in pixels at 96 per inch, as the docx library takes them.
  const maxW = ((share ?? Math.min(1, w / 624)) * ctx.textWidthPt * 96) / 72;
  const maxH = (maxHeightPt * 96) / 72;
  const scale = Math.min(maxW / w, maxH / h);
  const transformation = { width: Math.max(1, Math.round(w * scale)), height: Math.max(1, Math.round(h * scale)) };
  if (free) {
    // Placed by hand: anchored at its left edge in the column and its distance below this
    // paragraph; over the text without wrapping, else the text wraps square on its side.
    const gap = FLOAT_GAP_PT * EMU;
    const widthPt = (transformation.width * 72) / 96;
    const leftPt = Math.max(0, Math.min(free.fx * ctx.textWidthPt, ctx.textWidthPt - widthPt));
    const floating = {
      horizontalPosition: { relative: HorizontalPositionRelativeFrom.COLUMN, offset: Math.round(leftPt * EMU) },
      verticalPosition: { relative: VerticalPositionRelativeFrom.PARAGRAPH, offset: Math.round(free.fy * EMU) },
      allowOverlap: true,
      wrap: free.over ? { type: TextWrappingType.NONE } : { type: TextWrappingType.SQUARE, side: flow === "right" ? TextWrappingSide.LEFT : TextWrappingSide.RIGHT },
      margins: free.over ? {} : { left: flow === "right" ? gap : 0, right: flow === "right" ? 0 : gap, top: 0, bottom: gap / 2 },
    };
    return new Paragraph({ spacing: { before: 0, after: 0 }, children: [new ImageRun({ type: p.ext as "png" | "jpg" | "gif", data: p.data, transformation, floating })] });
  }
  if (flow) {
    // Anchored at the margin on its side, the text wrapping square around it from the next line on.
    const gap = FLOAT_GAP_PT * EMU;
    const floating = {
      horizontalPosition: { relative: ctx.inColumns ? HorizontalPositionRelativeFrom.COLUMN : HorizontalPositionRelativeFrom.MARGIN, align: flow === "left" ? HorizontalPositionAlign.LEFT : HorizontalPositionAlign.RIGHT },
      verticalPosition: { relative: VerticalPositionRelativeFrom.PARAGRAPH, offset: 0 },
      wrap: { type: TextWrappingType.SQUARE, side: flow === "left" ? TextWrappingSide.RIGHT : TextWrappingSide.LEFT },
      margins: { left: flow === "right" ? gap : 0, right: flow === "left" ? gap : 0, top: 0, bottom: gap / 2 },
    };
    return new Paragraph({ spacing: { before: 0, after: 0 }, children: [new ImageRun({ type: p.ext as "png" | "jpg" | "gif", data: p.data, transformation, floating })] });
  }
  return new Paragraph({
    alignment: ALIGN[align],
    keepNext: true,
    ...(frame ? { frame } : {}),
    children: [new ImageRun({ type: p.ext as "png" | "jpg" | "gif", data: p.data, transformation })],
  });
}

const NO_BORDERS = () => ({ top: NO_LINE, bottom: NO_LINE, left: NO_LINE, right: NO_LINE, insideHorizontal: NO_LINE, insideVertical: NO_LINE });

/**
 * A table or box set to one side with the text flowing beside it: what it is made of, in a
 * borderless floating one-cell table of its share of the text width at the margin on its side.
 * (LibreOffice up to 7.5 leaves such a table in the flow when the paragraph after it ends the
 * chapter's section; Word floats it.)
 */
function floatingBox(side: "left" | "right", share: number, children: Child[], ctx: Ctx, free?: FreePlace): Table {
  const widthTw = Math.round(ctx.textWidthPt * TWIP * share);
  // A cell ends with a paragraph.
  const inner = children.filter((c): c is Paragraph | Table => !(c instanceof TableOfContents));
  if (!inner.length || !(inner[inner.length - 1] instanceof Paragraph)) inner.push(new Paragraph({ spacing: { before: 0, after: 0 }, children: [] }));
  return new Table({
    rows: [new TableRow({ children: [new TableCell({ children: inner, borders: { top: NO_LINE, bottom: NO_LINE, left: NO_LINE, right: NO_LINE }, margins: { top: 0, bottom: 0, left: 0, right: 0 } })] })],
    width: { size: widthTw, type: WidthType.DXA },
    columnWidths: [widthTw],
    borders: NO_BORDERS(),
    float: free
      ? {
          // Placed by hand: at its left edge in the column and its distance below here. Word
          // wraps text around a floating table; over the text it may at least overlap others.
          horizontalAnchor: TableAnchorType.TEXT,
          absoluteHorizontalPosition: Math.round(Math.max(0, Math.min(free.fx, 1 - share)) * ctx.textWidthPt * TWIP),
          verticalAnchor: TableAnchorType.TEXT,
          absoluteVerticalPosition: Math.round(free.fy * TWIP),
          ...(free.over ? { overlap: OverlapType.OVERLAP } : {}),
          leftFromText: free.over || side === "left" ? 0 : FLOAT_GAP_PT * TWIP,
          rightFromText: free.over || side === "right" ? 0 : FLOAT_GAP_PT * TWIP,
          bottomFromText: free.over ? 0 : (FLOAT_GAP_PT / 2) * TWIP,
        }
      : {
      horizontalAnchor: ctx.inColumns ? TableAnchorType.TEXT : TableAnchorType.MARGIN,
      relativeHorizontalPosition: side === "left" ? RelativeHorizontalPosition.LEFT : RelativeHorizontalPosition.RIGHT,
      verticalAnchor: TableAnchorType.TEXT,
      leftFromText: side === "right" ? FLOAT_GAP_PT * TWIP : 0,
      rightFromText: side === "left" ? FLOAT_GAP_PT * TWIP : 0,
      bottomFromText: (FLOAT_GAP_PT / 2) * TWIP,
        },
  });
}

/**
 * A box placed by hand over the text: a text box anchored at its left edge in the column and
 * its distance below this paragraph, the text not wrapping round it. Word sizes a text box by
 * what it is told, not by its words, so its height is reckoned from them, with room to spare.
 * Null when the box holds more than paragraphs (a text box here holds only those).
 */
function overBox(b: Extract<Block, { kind: "callout" }>, free: FreePlace, ctx: Ctx, pageHeightPt: number): Paragraph | null {
  const share = Math.max(0.15, Math.min(1, b.share ?? 0.5));
  const widthPt = share * ctx.textWidthPt;
  const inner = block({ ...b, free: undefined, flow: undefined, share: 1, align: undefined }, { ...ctx, textWidthPt: widthPt - 24 }, pageHeightPt, false);
  if (!inner.length || !inner.every((c): c is Paragraph => c instanceof Paragraph)) return null;
  const perLine = Math.max(1, Math.floor((widthPt - 24) / (ctx.sizePt * 0.5)));
  const texts = [...(b.label ? [b.label] : []), ...b.blocks.map((x) => (x.kind === "paragraph" ? x.runs.map((r) => r.text).join("") : " "))];
  const lines = texts.reduce((n, t) => n + Math.max(1, Math.ceil(t.length / perLine)), 0);
  const heightPt = lines * ctx.sizePt * 1.15 * ctx.model.style.lineSpacing * 1.25 + 16;
  const leftPt = Math.max(0, Math.min(free.fx * ctx.textWidthPt, ctx.textWidthPt - widthPt));
  const ground = hex(b.ground) ?? "FFFFFF";
  return new Paragraph({
    spacing: { before: 0, after: 0 },
    children: [
      new WpsShapeRun({
        type: "wps",
        children: inner,
        transformation: { width: Math.round((widthPt * 96) / 72), height: Math.round((Math.min(heightPt, pageHeightPt) * 96) / 72) },
        floating: {
          horizontalPosition: { relative: HorizontalPositionRelativeFrom.COLUMN, offset: Math.round(leftPt * EMU) },
          verticalPosition: { relative: VerticalPositionRelativeFrom.PARAGRAPH, offset: Math.round(free.fy * EMU) },
          allowOverlap: true,
          wrap: { type: TextWrappingType.NONE },
        },
        solidFill: { type: "rgb", value: ground },
        bodyProperties: { margins: { top: 4 * EMU, bottom: 4 * EMU, left: 6 * EMU, right: 6 * EMU } },
      }),
    ],
  });
}

const captionRuns = (label: string, number: string, text: string): TextRun[] => [...(number ? [new TextRun({ text: `${label} ${number}. `, bold: true, size: 18 })] : []), new TextRun({ text, italics: true, size: 18 })];

/** Word's own caption style: the comparison with the book, and Word's list of figures, know captions by it. */
const CAPTION = "Caption";
const CAPTION_STYLE = { id: CAPTION, name: "caption", basedOn: "Normal", next: "Normal", quickFormat: true };

function caption(label: string, number: string, text: string): Paragraph {
  return new Paragraph({ style: CAPTION, alignment: AlignmentType.CENTER, spacing: { after: 160 }, children: captionRuns(label, number, text) });
}

/**
 * A picture with its caption (or its anchor) set to one side: both in one frame at the margin
 * on that side, the text wrapping around it.
 */
function framedPicture(p: Picture, side: "left" | "right", share: number, captionChildren: TextRun[], anchor: string | undefined, ctx: Ctx, maxHeightPt: number): Paragraph[] | null {
  const pic = picturePara(p, ctx, share, maxHeightPt, "left");
  if (!pic) return null;
  const widthTw = Math.round(ctx.textWidthPt * TWIP * share);
  const frame = {
    type: "alignment" as const,
    alignment: { x: side === "left" ? HorizontalPositionAlign.LEFT : HorizontalPositionAlign.RIGHT, y: VerticalPositionAlign.TOP },
    anchor: { horizontal: ctx.inColumns ? FrameAnchorType.TEXT : FrameAnchorType.MARGIN, vertical: FrameAnchorType.TEXT },
    width: widthTw,
    wrap: FrameWrap.AROUND,
    space: { horizontal: FLOAT_GAP_PT * TWIP, vertical: (FLOAT_GAP_PT / 2) * TWIP },
  };
  const framedPic = picturePara(p, ctx, share, maxHeightPt, "left", undefined, frame)!;
  const under: ParagraphChild[] = [...captionChildren];
  const mark = anchor ? [new Bookmark({ id: bookmark(anchor), children: [new TextRun("")] })] : [];
  return [framedPic, new Paragraph({ style: CAPTION, frame, alignment: AlignmentType.CENTER, spacing: { before: 60, after: 0 }, children: [...under, ...mark] })];
}

/** A stretch of a chapter: set across the page, or a run of columns in a section of its own. */
interface Part {
  columns?: { count: number; space: number; rule: boolean };
  children: Child[];
}

/**
 * A chapter's blocks in parts: a run of columns between a part before it and a part after
 * (both set across the page, either maybe empty). Inside a run the blocks keep to a column's
 * width, and a column break starts the paragraph that follows it.
 */
function chapterParts(list: Block[], ctx: Ctx, pageHeightPt: number): Part[] {
  const parts: Part[] = [{ children: [] }];
  const fullWidth = ctx.textWidthPt;
  let first = true;
  for (const run of columnRuns(list)) {
    let part = parts[parts.length - 1];
    if (run.columns) {
      // Two runs in a row share the break between them.
      if (parts.length > 1 && !part.columns && !part.children.length) parts.pop();
      const gapPt = ctx.sizePt * columnGapEm(run.columns.count);
      part = { columns: { count: run.columns.count, space: Math.round(gapPt * TWIP), rule: run.columns.rule }, children: [] };
      parts.push(part);
      ctx.textWidthPt = (fullWidth - gapPt * (run.columns.count - 1)) / run.columns.count;
      ctx.inColumns = true;
    }
    // A break is held back to open the next paragraph or heading; before anything else it
    // stands in a paragraph of its own.
    let breakNext = false;
    const standAlone = () => part.children.push(...block({ kind: "columnBreak" }, ctx, pageHeightPt, false));
    for (const b of run.blocks) {
      if (b.kind === "columnBreak") {
        if (!run.columns) continue;
        if (breakNext) standAlone();
        breakNext = true;
        continue;
      }
      const out = block(b, ctx, pageHeightPt, first);
      if (b.kind === "paragraph" || b.kind === "sceneBreak") first = false;
      if (!out.length) continue;
      if (breakNext && (b.kind === "paragraph" || b.kind === "heading") && out.length === 1 && out[0] instanceof Paragraph) out[0].addRunToFront(new ColumnBreak());
      else if (breakNext) standAlone();
      breakNext = false;
      part.children.push(...out);
    }
    if (breakNext) standAlone();
    ctx.textWidthPt = fullWidth;
    ctx.inColumns = false;
    if (run.columns) parts.push({ children: [] });
  }
  return parts;
}

/** Word's spacing and indent of a block shape (twentieths of a point; lines in 240ths). */
function shapeDocx(s: BlockShape | undefined): { spacing?: { line?: number; before?: number; after?: number }; indent?: { left?: number; firstLine?: number; hanging?: number } } {
  if (!s) return {};
  const spacing = {
    ...(s.line !== undefined ? { line: Math.round(240 * s.line) } : {}),
    ...(s.before !== undefined ? { before: Math.round(s.before * TWIP) } : {}),
    ...(s.after !== undefined ? { after: Math.round(s.after * TWIP) } : {}),
  };
  const left = (s.indentPt ?? 0) + (s.firstLine === "hanging" ? 36 : 0);
  const indent = {
    ...(left ? { left: Math.round(left * TWIP) } : {}),
    ...(s.firstLine === "first" ? { firstLine: 36 * TWIP } : s.firstLine === "hanging" ? { hanging: 36 * TWIP } : {}),
  };
  return { spacing: Object.keys(spacing).length ? spacing : undefined, indent: Object.keys(indent).length ? indent : undefined };
}

const NO_LINE = { style: BorderStyle.NONE, size: 0, color: "FFFFFF" };
const line = (size: number, color = "55606E") => ({ style: BorderStyle.SINGLE, size, color });

/** The lines of a table style: a grid draws every cell; the others rule the rows (minimal only its header and foot). */
function tableBorders(style: string | undefined) {
  switch (style) {
    case "grid":
      return { top: line(6), bottom: line(6), left: line(6), right: line(6), insideHorizontal: line(6), insideVertical: line(6) };
    case "minimal":
      return { top: NO_LINE, bottom: line(6), left: NO_LINE, right: NO_LINE, insideHorizontal: NO_LINE, insideVertical: NO_LINE };
    case "shaded":
      return { top: NO_LINE, bottom: line(4, "BBBBBB"), left: NO_LINE, right: NO_LINE, insideHorizontal: line(4, "BBBBBB"), insideVertical: NO_LINE };
    default:
      return { top: line(12, "333333"), bottom: line(12, "333333"), left: NO_LINE, right: NO_LINE, insideHorizontal: line(4, "999999"), insideVertical: NO_LINE };
  }
}

/** Word's name for the drop cap's own face; none while it takes the text's. */
function dropCapWordFont(ctx: Ctx): string | undefined {
  const id = ctx.look.dropCapFont;
  if (!id) return undefined;
  const own = ctx.model.userFont;
  if (own && id === own.id) return own.label;
  return id.startsWith("user-") ? undefined : wordFontName(id);
}

function block(b: Block, ctx: Ctx, pageHeightPt: number, first: boolean): Child[] {
  const indentTwips = ctx.submission ? 720 : 360;
  switch (b.kind) {
    case "paragraph": {
      const indent = ctx.submission ? b.align === undefined && b.style === undefined : b.indent;
      const children = runs(b.runs, ctx);
      const initial = first && ctx.look.dropCap && !ctx.submission ? splitInitial(b.runs) : null;
      if (initial) {
        const head = initial[0][0];
        const color = hex(ctx.look.accent);
        const text = initial[0].map((r) => r.text).join("");
        const alignment = b.align ? ALIGN[b.align] : undefined;
        const font = dropCapWordFont(ctx);
        if (ctx.look.dropCapStyle === "raised") {
          // A raised initial: the first letter larger, in the text's own line.
          const letter = new TextRun({ text, size: Math.round(ctx.sizePt * 2 * 2.2), bold: head.bold, italics: head.italic, color, font });
          return [new Paragraph({ children: [letter, ...runs(initial[1], ctx)], alignment })];
        }
        // Word's own drop cap: the initial in a frame of its own, sunk three lines into the
        // paragraph that follows, which Word then wraps around it.
        const lines = 3;
        const lineTwips = Math.round(240 * ctx.model.style.lineSpacing * (ctx.sizePt / 12) * 1.15);
        const cap = new Paragraph({
          frame: { type: "absolute", position: { x: 0, y: 0 }, anchor: { horizontal: FrameAnchorType.TEXT, vertical: FrameAnchorType.TEXT }, dropCap: DropCapType.DROP, lines, wrap: FrameWrap.AROUND, rule: HeightRule.AUTO },
          spacing: { line: lineTwips * lines, lineRule: LineRuleType.EXACT, before: 0, after: 0 },
          // Word lowers a run by a negative position: the nudge moves the initial further down.
          children: [new TextRun({ text, size: Math.round(ctx.sizePt * 2 * lines * 1.25), bold: head.bold, italics: head.italic, color, font, position: `${-Math.round(ctx.sizePt * 0.5) - ctx.look.dropCapNudge}pt` })],
        });
        return [cap, new Paragraph({ children: runs(initial[1], ctx), alignment })];
      }
      const shaped = shapeDocx(b.shape);
      return [new Paragraph({ children, indent: shaped.indent ?? (indent ? { firstLine: indentTwips } : b.style === "verse" || b.style === "letter" ? { left: 720 } : undefined), spacing: shaped.spacing, alignment: b.align ? ALIGN[b.align] : undefined })];
    }
    case "heading": {
      const levels = [HeadingLevel.HEADING_2, HeadingLevel.HEADING_3, HeadingLevel.HEADING_4, HeadingLevel.HEADING_5, HeadingLevel.HEADING_6, HeadingLevel.HEADING_6];
      const children: ParagraphChild[] = [...runs(headingNumberRuns(b), ctx), ...runs(b.runs, ctx)];
      const shaped = shapeDocx(b.shape);
      return [new Paragraph({ heading: levels[Math.min(5, Math.max(0, b.level - 2))], keepNext: true, alignment: b.align ? ALIGN[b.align] : undefined, indent: shaped.indent, spacing: shaped.spacing, children: b.anchor ? [new Bookmark({ id: bookmark(b.anchor), children: children as TextRun[] })] : children })];
    }
    case "sceneBreak":
      return [new Paragraph({ alignment: AlignmentType.CENTER, spacing: { before: 120, after: 120 }, children: [new TextRun(ctx.submission ? "#" : ctx.look.ornament.text)] })];
    case "image":
    case "imageMissing": {
      if (b.kind === "image" && b.free && !b.fullPage) {
        const pic = picturePara(b.picture, ctx, b.share ?? 0.5, pageHeightPt * 0.6, "left", b.flow, undefined, b.free);
        if (pic) {
          const out: Child[] = [pic];
          if (b.caption) out.push(caption("Figure", b.number, b.caption));
          if (b.anchor) out.push(new Paragraph({ children: [new Bookmark({ id: bookmark(b.anchor), children: [new TextRun("")] })] }));
          return out;
        }
      }
      if (b.kind === "image" && b.flow && !b.fullPage) {
        const share = b.share ?? 0.5;
        // A picture alone floats itself; with its caption or anchor it shares a frame with them.
        if (!b.caption && !b.anchor) {
          const pic = picturePara(b.picture, ctx, share, pageHeightPt * 0.6, "left", b.flow);
          if (pic) return [pic];
        }
        const framed = framedPicture(b.picture, b.flow, share, b.caption ? captionRuns("Figure", b.number, b.caption) : [], b.anchor, ctx, pageHeightPt * 0.6);
        if (framed) return framed;
      }
      const out: Child[] = [];
      const pic = b.kind === "image" ? picturePara(b.picture, ctx, b.fullPage ? 1 : b.share, b.fullPage ? pageHeightPt * 0.8 : pageHeightPt * 0.6, b.kind === "image" ? b.align : "center") : null;
      if (b.fullPage) out.push(new Paragraph({ children: [new PageBreak()] }));
      out.push(pic ?? new Paragraph({ alignment: AlignmentType.CENTER, children: [new TextRun({ text: "[Picture missing]", italics: true, style: WORD_LABEL_STYLE })] }));
      if (b.caption) out.push(caption("Figure", b.number, b.caption));
      if (b.anchor) out.push(new Paragraph({ children: [new Bookmark({ id: bookmark(b.anchor), children: [new TextRun("")] })] }));
      return out;
    }
    case "notes":
      // Word sets its own footnotes at the foot of the page.
      return [];
    case "list": {
      const out: Child[] = [];
      const instance = ++ctx.orderedLists;
      for (const item of b.items) {
        item.forEach((inner, i) => {
          if (inner.kind === "paragraph" && i === 0) {
            out.push(new Paragraph({ children: runs(inner.runs, ctx), numbering: { reference: b.ordered ? orderedDefinition(b).reference : "bullets", level: 0, instance: b.ordered ? instance : undefined } }));
          } else out.push(...block(inner, ctx, pageHeightPt, false));
        });
      }
      return out;
    }
    case "quote":
      return b.blocks.flatMap((x) =>
        x.kind === "paragraph" ? [new Paragraph({ indent: { left: 720, right: 720 }, children: runs(x.runs, ctx) })] : block(x, ctx, pageHeightPt, false),
      );
    case "code":
      return b.text.split("\n").map((line) => new Paragraph({ shading: { type: ShadingType.CLEAR, fill: "F3F4F6", color: "auto" }, children: [new TextRun({ text: line, font: "Courier New", size: Math.round((ctx.sizePt - 1) * 2) })] }));
    case "callout": {
      const over = b.free?.over ? overBox(b, b.free, ctx, pageHeightPt) : null;
      if (over) return [over];
      if (b.flow || b.free) return [floatingBox(b.flow ?? "left", b.share ?? 0.5, block({ ...b, flow: undefined, free: undefined, share: 1, align: undefined }, ctx, pageHeightPt, false), ctx, b.free)];
      const border = { left: { style: BorderStyle.SINGLE, size: 24, color: hex(b.edge) ?? "5B8DEF", space: 8 } };
      const shading = hex(b.ground) ? { type: ShadingType.CLEAR, fill: hex(b.ground)!, color: "auto" } : undefined;
      const out: Child[] = [];
      if (b.label) out.push(new Paragraph({ border, shading, keepNext: true, children: [new TextRun({ text: b.label, bold: true, color: hex(b.titleColor) })] }));
      for (const inner of b.blocks) {
        if (inner.kind === "paragraph") out.push(new Paragraph({ border, shading, children: runs(inner.runs, ctx) }));
        else out.push(...block(inner, ctx, pageHeightPt, false));
      }
      return out;
    }
    case "table": {
      if (b.flow || b.free) return [floatingBox(b.flow ?? "left", b.share ?? 0.5, block({ ...b, flow: undefined, free: undefined, share: b.share ?? 0.5, align: undefined }, ctx, pageHeightPt, false), ctx, b.free)];
      const widthTw = ctx.textWidthPt * TWIP;
      const rows = b.rows.filter((r) => r.length).map(
        (r) =>
          new TableRow({
            tableHeader: r.every((c) => c.header) || undefined,
            children: r.map(
              (c) =>
                new TableCell({
                  // A minimal table rules only under its header row.
                  borders: b.style === "minimal" && c.header ? { bottom: line(6) } : undefined,
                  columnSpan: c.colspan > 1 ? c.colspan : undefined,
                  rowSpan: c.rowspan > 1 ? c.rowspan : undefined,
                  shading: hex(c.shade) ? { type: ShadingType.CLEAR, fill: hex(c.shade)!, color: "auto" } : undefined,
                  children: (() => {
                    const inner = c.blocks.flatMap((x) => block(x, ctx, pageHeightPt, false)).filter((x): x is Paragraph => x instanceof Paragraph);
                    const paras = inner.length ? inner : [new Paragraph("")];
                    if (c.decimalPad === undefined && !c.header) return paras;
                    return c.blocks
                      .filter((x) => x.kind === "paragraph")
                      .map((x) => new Paragraph({ alignment: c.decimalPad !== undefined ? AlignmentType.RIGHT : undefined, indent: c.decimalPad ? { right: Math.round(c.decimalPad * ctx.sizePt * TWIP) } : undefined, children: runs((x as { runs: Run[] }).runs, ctx, { bold: c.header }) }))
                      .concat(c.blocks.some((x) => x.kind === "paragraph") ? [] : paras);
                  })(),
                }),
            ),
          }),
      );
      const out: Child[] = [];
      if (b.anchor) out.push(new Paragraph({ keepNext: true, children: [new Bookmark({ id: bookmark(b.anchor), children: [new TextRun("")] })] }));
      const tableTw = Math.round(widthTw * (b.share ?? 1));
      if (rows.length) out.push(new Table({ rows, width: { size: tableTw, type: WidthType.DXA }, columnWidths: b.widths.map((w) => Math.round(w * tableTw)), borders: tableBorders(b.style), alignment: b.align === "center" ? AlignmentType.CENTER : b.align === "right" ? AlignmentType.RIGHT : undefined }));
      if (b.caption) out.push(caption("Table", b.number, b.caption));
      return out;
    }
    case "equation": {
      const para = new Paragraph({ alignment: AlignmentType.CENTER, spacing: { before: 120, after: 120 }, children: [mathOf(b.art?.mathml ?? "", b.tex, true)] });
      DISPLAYED.add(para);
      return [para];
    }
    case "pageBreak":
      return [new Paragraph({ children: [new PageBreak()] })];
    case "rule":
      return [new Paragraph({ border: { bottom: { style: BorderStyle.SINGLE, size: 6, color: "999999", space: 1 } }, children: [] })];
    case "messages":
    case "letter":
    case "verse":
      return setApartDocx(b, { runs: (list, extra) => runs(list, ctx, extra), sizePt: ctx.sizePt, textWidthPt: ctx.textWidthPt });
    case "columnBreak":
      // Outside columns Word would take it for a page break.
      return ctx.inColumns ? [new Paragraph({ children: [new ColumnBreak()] })] : [];
    case "columnsStart":
    case "columnsEnd":
      // Runs of columns are sections of their own (chapterParts).
      return [];
  }
}

/**
 * The bookmark that spans the chapters' titles: the contents field lists the Heading 1 paragraphs
 * inside it, so the matter pages' own titles stay out of it.
 */
const CHAPTERS_MARK = "_VernacoChapters";
const CHAPTERS_MARK_ID = 900_001;

function chapterTitle(c: Chapter, ctx: Ctx, first = false): Paragraph {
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
function labelled<T>(ctx: Ctx, make: () => T, pageFields = false): T {
  ctx.label = true;
  ctx.pageFields = pageFields;
  try {
    return make();
  } finally {
    ctx.label = false;
    ctx.pageFields = false;
  }
}

function matterChildren(p: MatterPage, ctx: Ctx, pageHeightPt: number): Child[] {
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

function leadChildren(p: LeadPage, ctx: Ctx, pageHeightPt: number): Child[] {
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
function pages(groups: Child[][]): Child[] {
  const out: Child[] = [];
  groups.forEach((g, i) => {
    if (i > 0) out.push(new Paragraph({ children: [new PageBreak()] }));
    out.push(...g);
  });
  return out;
}

function submissionTitlePage(model: ExportModel): Child[] {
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

/** The Word library's page layout, which works out the pages of the contents' entries. */
export type PageEstimate = typeof estimatePageNumbersWith;

/** What lets the contents' pages be worked out quickly: the layout of a small document, and text widths. */
export interface QuickPages {
  layoutDocument: typeof layoutDocument;
  measure: Measure;
  /** The fonts `measure` knows exactly. */
  fonts: readonly string[];
}

const PX = 72 / 96; // points per pixel

/**
 * Where plain lines go in each section asked for, after its first `head` blocks, as the library
 * lays out a small document of those blocks and lines (with the document's own styles and the
 * section's pages); and how a page of the first such section holds them, checked against the page
 * size. Undefined when the small document does not lay out as expected.
 */
function probeSections(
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

/**
 * The Word document of an export model; with `pageEstimate` (the layout is large, so it is
 * handed in by whoever loaded it) its contents field is written with its entries' pages, and
 * `raster` draws the PNG twin of each chapter picture.
 */
export async function buildDocx(model: ExportModel, pageEstimate?: PageEstimate, raster: Rasterise = pageRaster, quick?: QuickPages): Promise<Uint8Array> {
  const submission = model.purpose === "submission";
  const st = model.style;
  // The user's own font or a delivered face is named; Word uses it where it is installed.
  const font = submission ? "Times New Roman" : model.userFont ? model.userFont.label : isDeliveredFont(st.fontId) ? wordFontName(st.fontId) : fontOf(st.fontId).word;
  const sizePt = submission ? 12 : st.sizePt;
  const textWidthPt = textWidthOf(model);
  const arts = await chapterArts(model, textWidthPt, raster);
  const ctx: Ctx = { model, font, sizePt, textWidthPt, inColumns: false, footnotes: {}, noteBase: 0, orderedLists: 0, submission, look: model.look, label: false, pageFields: false, arts };
  const pageHeightPt = st.heightPt - st.topPt - st.bottomPt;
  const page = {
    size: { width: Math.round(st.widthPt * TWIP), height: Math.round(st.heightPt * TWIP) },
    margin: { top: Math.round(st.topPt * TWIP), bottom: Math.round(st.bottomPt * TWIP), left: Math.round(st.insidePt * TWIP), right: Math.round(st.outsidePt * TWIP), header: 720, footer: 720 },
  };
  const numberFooter = () => new Footer({ children: [new Paragraph({ alignment: AlignmentType.CENTER, children: [new TextRun({ children: [PageNumber.CURRENT] })] })] });
  const headText = (t: string) => new Header({ children: [new Paragraph({ alignment: AlignmentType.CENTER, children: [new TextRun({ text: t.toUpperCase(), size: Math.round((sizePt - 2) * 2) })] })] });
  const runningHead = model.runningHead;
  const bodyHeaders = submission
    ? { default: new Header({ children: [new Paragraph({ alignment: AlignmentType.RIGHT, children: [new TextRun(submissionRunningHead(model.revaro, model.title) + " / "), new TextRun({ children: [PageNumber.CURRENT] })] })] }) }
    : runningHead
      ? { default: headText(model.title), even: headText(model.revaro || model.title) }
      : undefined;
  const bodyFooters = submission ? undefined : { default: numberFooter(), even: numberFooter() };

  const sections: ISectionOptions[] = [];
  if (submission) sections.push({ properties: { page }, children: submissionTitlePage(model) });
  if (model.front.length) sections.push({ properties: { page, type: sections.length ? SectionType.NEXT_PAGE : undefined }, children: pages(model.front.map((p) => labelled(ctx, () => matterChildren(p, ctx, pageHeightPt)))) });
  for (const [i, c] of model.chapters.entries()) {
    ctx.look = c.look;
    const head: Child[] = [];
    const lead = c.leadPages.map((p) => labelled(ctx, () => leadChildren(p, ctx, pageHeightPt)));
    if (lead.length) head.push(...pages(lead), new Paragraph({ children: [new PageBreak()] }));
    head.push(...chapterArtPara(ctx), chapterTitle(c, ctx, i === 0));
    head.push(...openerDocx(c.opener, ctx.sizePt));
    const parts = chapterParts(c.blocks, ctx, pageHeightPt);
    parts[0].children.unshift(...head);
    const notes = c.blocks.find((b) => b.kind === "notes");
    if (notes && notes.kind === "notes") for (const n of notes.notes) ctx.footnotes[String(ctx.noteBase + n.number)] = { children: [new Paragraph({ children: runs(n.runs, ctx).filter((x) => !(x instanceof FootnoteReferenceRun)) })] };
    // The contents field lists the headings inside this mark: every chapter's, none of the matter pages'.
    if (i === model.chapters.length - 1) parts[parts.length - 1].children.push(new Paragraph({ children: [new BookmarkEnd(CHAPTERS_MARK_ID) as unknown as TextRun] }));
    const trail = c.trailPages.map((p) => labelled(ctx, () => leadChildren(p, ctx, pageHeightPt)));
    if (trail.length) parts[parts.length - 1].children.push(new Paragraph({ children: [new PageBreak()] }), ...pages(trail));
    const start = sections.length ? (st.chapterStart === "recto" && !submission ? SectionType.ODD_PAGE : SectionType.NEXT_PAGE) : undefined;
    // A run of columns is a section of its own between continuous breaks, with the chapter's
    // page, headers and footers; only the chapter's first section starts a page.
    parts.forEach((part, k) =>
      sections.push({
        // Every chapter numbers its notes from 1, as the book's other formats do.
        properties: {
          page,
          type: k ? SectionType.CONTINUOUS : start,
          footnoteProperties: { restart: k ? NoteNumberRestart.CONTINUOUS : NoteNumberRestart.EACH_SECTION },
          ...(part.columns ? { column: { count: part.columns.count, space: part.columns.space, equalWidth: true, ...(part.columns.rule ? { separate: true } : {}) } } : {}),
        },
        headers: bodyHeaders,
        footers: bodyFooters,
        children: breakable(part.children),
      }),
    );
    ctx.noteBase += notes && notes.kind === "notes" ? notes.notes.length : 0;
  }
  ctx.look = model.look;
  if (model.back.length) sections.push({ properties: { page, type: sections.length ? SectionType.NEXT_PAGE : undefined }, footers: bodyFooters, children: pages(model.back.map((p) => labelled(ctx, () => matterChildren(p, ctx, pageHeightPt), p.kind === "index"))) });
  if (!sections.length) sections.push({ properties: { page }, children: [new Paragraph({ children: [new TextRun(model.title)] })] });

  const ordered = orderedDefinitions([...model.chapters, ...model.front, ...model.back].map((c) => c.blocks));

  const textColour = (!submission && hex(model.styles.text?.color)) || "000000";
  const lineTwips = Math.round(240 * (submission ? 2 : st.lineSpacing));
  const contentsPages = model.style.printedContentsPages && model.chapters.length > 0 && model.front.some((p) => p.kind === "contents");
  const styles = {
    paragraphStyles: [CAPTION_STYLE],
    characterStyles: [{ id: WORD_LABEL_STYLE, name: WORD_LABEL_STYLE, basedOn: "DefaultParagraphFont" }],
    default: {
      // Headings take the book's text colour, as on the page and in the other exports, not the
      // blue of Word's own heading styles.
      ...Object.fromEntries(["heading1", "heading2", "heading3", "heading4", "heading5", "heading6", "title"].map((h) => [h, { run: { color: textColour } }])),
      document: {
        run: { font, size: Math.round(sizePt * 2) },
        // "auto": the spacing is a multiple of each line's own height, so a picture in its own
        // line shows whole (LibreOffice takes a bare value as an exact height).
        paragraph: { spacing: { line: lineTwips, lineRule: LineRuleType.AUTO } },
      },
    },
  };
  const shared = { evenAndOddHeaderAndFooters: !submission && runningHead, styles, numbering: { config: numberingConfig(ordered) } };
  const estimate = () => {
    if (!pageEstimate) return undefined;
    if (!quick || !quick.fonts.includes(font)) return pageEstimate({ guess: true });
    const layout = pageEstimate({ guess: true, measureWidth: quick.measure });
    // Sections given the same header and footer objects show the same parts.
    const partIds = new Map<object, number>();
    const idOf = (part: object | undefined) => {
      if (!part) return "-";
      if (!partIds.has(part)) partIds.set(part, partIds.size);
      return String(partIds.get(part));
    };
    const pageParts = (section: number) => {
      const { headers, footers } = sections[section] ?? {};
      return [headers?.default, headers?.first, headers?.even, footers?.default, footers?.first, footers?.even].map(idOf).join(" ");
    };
    return quickPageNumbers({ layout, measure: quick.measure, font, halfPoints: Math.round(sizePt * 2), lineTwips, pageParts, probe: (wanted) => probeSections(quick.layoutDocument, shared, sections, wanted, lineTwips, sizePt) });
  };
  const doc = new Document({
    title: model.title,
    // The contents field's and the index's pages are filled again when the document is opened.
    ...(contentsPages || model.back.some((p) => p.kind === "index") || (model.style.printedContentsPages && model.front.some((p) => p.kind === "listOfFigures" || p.kind === "listOfTables")) ? { features: { updateFields: true } } : {}),
    // The contents field is written with the pages its entries fall on, as the document lays out
    // (a best guess where the layout can't follow it), so a reader that does not update fields
    // (LibreOffice's conversion to PDF) shows them.
    ...(contentsPages && pageEstimate ? { pageNumbers: estimate() } : {}),
    creator: model.revaro || undefined,
    footnotes: ctx.footnotes,
    ...shared,
    sections,
  });
  let bytes: Uint8Array = new Uint8Array(await Packer.toArrayBuffer(doc));
  // Every chapter numbers its notes from 1 in every reader, as the PDF and the e-book do.
  if (Object.keys(ctx.footnotes).length) bytes = await editSettings(bytes, restartNotesEachSection);
  return st.mirrored && !submission ? mirrorMargins(bytes) : bytes;
}

/**
 * Turns on Word's mirrored margins (the inside margin on the left of right-hand pages and on
 * the right of left-hand ones), which the docx library does not write: the setting goes into
 * word/settings.xml in its place in the schema's order, before every setting that follows it.
 */
export async function mirrorMargins(bytes: Uint8Array): Promise<Uint8Array> {
  const zip = await JSZip.loadAsync(bytes);
  const file = zip.file("word/settings.xml");
  if (!file) return bytes;
  let xml = await file.async("string");
  if (xml.includes("<w:mirrorMargins")) return bytes;
  const after = ["w:alignBordersAndEdges", "w:bordersDoNotSurroundHeader", "w:bordersDoNotSurroundFooter", "w:gutterAtTop", "w:hideSpellingErrors", "w:hideGrammaticalErrors", "w:activeWritingStyle", "w:proofState", "w:formsDesign", "w:attachedTemplate", "w:linkStyles", "w:stylePaneFormatFilter", "w:stylePaneSortMethod", "w:documentType", "w:mailMerge", "w:revisionView", "w:trackRevisions", "w:doNotTrackMoves", "w:doNotTrackFormatting", "w:documentProtection", "w:autoFormatOverride", "w:styleLockTheme", "w:styleLockQFSet", "w:defaultTabStop", "w:autoHyphenation", "w:consecutiveHyphenLimit", "w:hyphenationZone", "w:doNotHyphenateCaps", "w:showEnvelope", "w:summaryLength", "w:clickAndTypeStyle", "w:defaultTableStyle", "w:evenAndOddHeaders", "w:bookFoldRevPrinting", "w:bookFoldPrinting", "w:bookFoldPrintingSheets", "w:drawingGridHorizontalSpacing", "w:drawingGridVerticalSpacing", "w:displayHorizontalDrawingGridEvery", "w:displayVerticalDrawingGridEvery", "w:doNotUseMarginsForDrawingGridOrigin", "w:drawingGridHorizontalOrigin", "w:drawingGridVerticalOrigin", "w:doNotShadeFormData", "w:noPunctuationKerning", "w:characterSpacingControl", "w:printTwoOnOne", "w:strictFirstAndLastChars", "w:noLineBreaksAfter", "w:noLineBreaksBefore", "w:savePreviewPicture", "w:doNotValidateAgainstSchema", "w:saveInvalidXml", "w:ignoreMixedContent", "w:alwaysShowPlaceholderText", "w:doNotDemarcateInvalidXml", "w:saveXmlDataOnly", "w:useXSLTWhenSaving", "w:saveThroughXslt", "w:showXMLTags", "w:alwaysMergeEmptyNamespace", "w:updateFields", "w:hdrShapeDefaults", "w:footnotePr", "w:endnotePr", "w:compat", "w:docVars", "w:rsids", "m:mathPr", "w:attachedSchema", "w:themeFontLang", "w:clrSchemeMapping", "w:doNotIncludeSubdocsInStats", "w:doNotAutoCompressPictures", "w:forceUpgrade", "w:captions", "w:readModeInkLockDown", "w:smartTagType", "sl:schemaLibrary", "w:shapeDefaults", "w:doNotEmbedSmartTags", "w:decimalSymbol", "w:listSeparator"];
  const at = after.map((tag) => xml.search(new RegExp(`<${tag}[\\s/>]`))).filter((i) => i >= 0);
  const close = xml.lastIndexOf("</w:settings>");
  if (close < 0) return bytes;
  const pos = at.length ? Math.min(...at) : close;
  xml = xml.slice(0, pos) + "<w:mirrorMargins/>" + xml.slice(pos);
  zip.file("word/settings.xml", xml);
  return zip.generateAsync({ type: "uint8array", compression: "DEFLATE", compressionOptions: { level: 6 } });
}
