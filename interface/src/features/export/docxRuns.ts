// The run writers of the Word export, and the state a document is written with: its text's runs,
// links, notes and formulas.
import {
  AlignmentType,
  Bookmark,
  ExternalHyperlink,
  FootnoteReferenceRun,
  ImportedXmlComponent,
  InternalHyperlink,
  PageReference,
  Paragraph,
  ShadingType,
  Table,
  TableOfContents,
  TextRun,
  type ParagraphChild,
} from "docx";
import { wordFontName } from "../../document/page/fonts";
import type { ChapterLook } from "./themes";
import type { ArtPicture } from "./docxChapterArt";
import { type DocxRunExtra } from "./setApartDocx";
import { ommlOf } from "./omml";
import { WORD_LABEL_STYLE } from "../../shared/wordLabels";
import { outsideLink, type Run } from "./blocks";
import { type ExportModel } from "./model";

export const TWIP = 20; // per point
export const hex = (c: string | undefined) => (c && /^#[0-9a-fA-F]{6}$/.test(c) ? c.slice(1) : undefined);
/** A Word bookmark name: letters, digits and "_", starting with a letter, at most 40 characters. */
export const bookmark = (anchor: string) => ("b" + anchor.replace(/[^A-Za-z0-9_]/g, "_")).slice(0, 40);

export type Child = Paragraph | Table | TableOfContents;

export interface Ctx {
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

export function textRun(r: Run, ctx: Ctx, extra: DocxRunExtra = {}): TextRun {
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

export function runs(list: Run[], ctx: Ctx, extra: Parameters<typeof textRun>[2] = {}): ParagraphChild[] {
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
export const DISPLAYED = new WeakSet<object>();
/**
 * A section's break goes in its last paragraph: never in a displayed formula's, which word
 * processors would then draw on the next section's first line (and save as one paragraph with it).
 */
export const breakable = (children: Child[]): Child[] => (DISPLAYED.has(children[children.length - 1] ?? {}) ? [...children, new Paragraph({ spacing: { before: 0, after: 0 }, children: [] })] : children);
export const mathOf = (mathml: string, tex: string, display: boolean) => ImportedXmlComponent.fromXmlString(ommlOf(mathml, tex, display)) as unknown as ParagraphChild;

export const ALIGN = { left: AlignmentType.LEFT, center: AlignmentType.CENTER, right: AlignmentType.RIGHT, justify: AlignmentType.JUSTIFIED } as const;
