// Word documents, built with the docx library as one document: front matter pages, then
// the chapters (each from a new page, a right-hand one when chapters start recto), then
// the back matter; running heads and page numbers in headers and footers. A run of columns
// is a continuous section of its own within its chapter.
import {
  AlignmentType,
  BookmarkEnd,
  Document,
  Footer,
  FootnoteReferenceRun,
  Header,
  LineRuleType,
  Packer,
  PageBreak,
  PageNumber,
  Paragraph,
  SectionType,
  NoteNumberRestart,
  TextRun,
  type ISectionOptions,
} from "docx";
import JSZip from "jszip";
import type { estimatePageNumbersWith } from "docx/layout";
import { quickPageNumbers } from "./docxPages";
import { fontOf } from "../../shared/pageSettings";
import { isDeliveredFont, wordFontName } from "../../document/page/fonts";
import { chapterArts, pageRaster, textWidthOf, type Rasterise } from "./docxChapterArt";
import { openerDocx } from "./setApartDocx";
import { numberingConfig, orderedDefinitions } from "./docxNumbering";
import { WORD_LABEL_STYLE } from "../../shared/wordLabels";
import { editSettings, restartNotesEachSection } from "./docxSettings";
import { submissionRunningHead } from "./modelHelpers";
import { type ExportModel } from "./model";
import { CAPTION_STYLE, chapterParts } from "./docxBlocks";
import { CHAPTERS_MARK_ID, chapterArtPara, chapterTitle, labelled, leadChildren, matterChildren, pages, submissionTitlePage } from "./docxMatter";
import { type QuickPages, probeSections } from "./docxProbe";
import { type Child, type Ctx, TWIP, breakable, hex, runs } from "./docxRuns";

/** The Word library's page layout, which works out the pages of the contents' entries. */
export type PageEstimate = typeof estimatePageNumbersWith;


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
    return quickPageNumbers({ layout, measure: quick.measure, font, halfPoints: Math.round(sizePt * 2), lineTwips, pageParts, shortenFrom: quick.shortenFrom, probe: (wanted) => probeSections(quick.layoutDocument, shared, sections, wanted, lineTwips, sizePt) });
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
