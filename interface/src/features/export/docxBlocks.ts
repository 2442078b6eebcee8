// The Word export's blocks: paragraphs, headings, pictures, tables, boxes, lists and the rest,
// and a chapter's runs of columns.
import {
  AlignmentType,
  Bookmark,
  DropCapType,
  FrameAnchorType,
  FrameWrap,
  HeightRule,
  BorderStyle,
  ColumnBreak,
  HeadingLevel,
  HorizontalPositionAlign,
  HorizontalPositionRelativeFrom,
  ImageRun,
  LineRuleType,
  PageBreak,
  Paragraph,
  ShadingType,
  Table,
  TableAnchorType,
  TableCell,
  TableOfContents,
  TableRow,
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
  type ParagraphChild,
} from "docx";
import { wordFontName } from "../../document/page/fonts";
import type { BlockShape } from "../../document/page/exportLook";
import { setApartDocx } from "./setApartDocx";
import { orderedDefinition } from "./docxNumbering";
import { WORD_LABEL_STYLE } from "../../shared/wordLabels";
import { columnGapEm, columnRuns } from "./columnRuns";
import { headingNumberRuns, splitInitial, type Block, type FreePlace, type Picture, type Run } from "./blocks";
import { ALIGN, type Child, type Ctx, DISPLAYED, TWIP, bookmark, hex, mathOf, runs } from "./docxRuns";

/** The gap between a block set to one side and the text beside it, in points. */
const FLOAT_GAP_PT = 12;
const EMU = 12700; // per point

export function picturePara(p: Picture, ctx: Ctx, share: number | undefined, maxHeightPt: number, align: "left" | "center" | "right", flow?: "left" | "right", frame?: IFrameOptions, free?: FreePlace): Paragraph | null {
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
export const CAPTION = "Caption";
export const CAPTION_STYLE = { id: CAPTION, name: "caption", basedOn: "Normal", next: "Normal", quickFormat: true };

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
export function chapterParts(list: Block[], ctx: Ctx, pageHeightPt: number): Part[] {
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
      // Two tables with nothing between them are one table to Word and LibreOffice.
      if (part.children[part.children.length - 1] instanceof Table && out[0] instanceof Table) part.children.push(new Paragraph({ spacing: { before: 0, after: 0 } }));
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

export function block(b: Block, ctx: Ctx, pageHeightPt: number, first: boolean): Child[] {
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
