// PDF: the export model laid out on pages of the chosen trim with pdf-lib, fonts embedded.
// Footnotes sit at the foot of the page that calls them (at most 40 % of the text height;
// notes that do not fit move on to the next page); contents are laid out twice when they
// carry page numbers so the numbers are right. Runs of columns are set in equal columns
// filled one after the other, a balanced run ending with its columns even.
import fontkit from "@pdf-lib/fontkit";
import { PDFDocument } from "pdf-lib";
import { headingStyleOf } from "../../document/bookMatter";
import { runsText, type Run } from "./blocks";
import { roundedWordCount, submissionRunningHead } from "./modelHelpers";
import { type ExportModel, type LeadPage, type MatterPage } from "./model";
import { drawOpener } from "./setApartPdf";
import type { PdfFontFiles } from "./pdfFaces";
import { BLACK, parseHex } from "./pdfColours";
import { BlockSetter, type BlockParts } from "./pdfBlocks";
import { FigureSetter } from "./pdfFigures";
import { FloatSetter } from "./pdfFloats";
import { Footnotes } from "./pdfFootnotes";
import { InitialSetter } from "./pdfInitials";
import { LineBreaker } from "./pdfLineBreak";
import { PageFlow } from "./pdfPageFlow";
import { PdfPictures } from "./pdfPictures";
import { TableSetter } from "./pdfTables";
import { TextSetter } from "./pdfText";
import { PdfTokens } from "./pdfTokens";
import { PdfType } from "./pdfType";
import { ART_H, ART_W, artColours, chapterArtOf } from "./chapterArt";

export type { FaceFamily, FaceStyle, PdfFontFiles } from "./pdfFaces";
export { FACE_FILES, STYLE_FILES } from "./pdfFaces";

/** A new document, named for the book. */
async function newDocument(model: ExportModel): Promise<PDFDocument> {
  const pdf = await PDFDocument.create();
  pdf.registerFontkit(fontkit);
  pdf.setTitle(model.title);
  if (model.revaro) pdf.setAuthor(model.revaro);
  pdf.setCreator("Vernaco");
  return pdf;
}

/** The whole book: titles, matter and lead pages, contents and index, and the chapters between. */
class BookLayout {
  private readonly type: PdfType;
  private readonly tokens: PdfTokens;
  private readonly breaker: LineBreaker;
  private readonly flow: PageFlow;
  private readonly text: TextSetter;
  private readonly figures: FigureSetter;
  private readonly footnotes: Footnotes;
  private readonly blocks: BlockSetter;
  private readonly parts: BlockParts;

  constructor(
    private readonly pdf: PDFDocument,
    private readonly model: ExportModel,
    fonts: PdfFontFiles,
    private readonly knownPages: Map<string, number> | null,
    emoji: Record<string, string>,
  ) {
    const type = (this.type = new PdfType(pdf, model, fonts));
    const pictures = new PdfPictures(pdf);
    const tokens = (this.tokens = new PdfTokens(type, pictures, emoji));
    const breaker = (this.breaker = new LineBreaker(type));
    const st = model.style;
    this.footnotes = new Footnotes(tokens, breaker, st.widthPt - st.insidePt - st.outsidePt, type.noteSize);
    const flow = (this.flow = new PageFlow(pdf, model, type, this.footnotes));
    const text = (this.text = new TextSetter(type, tokens, breaker, flow));
    const floats = new FloatSetter(flow);
    this.figures = new FigureSetter(type, flow, text, pictures, floats);
    this.parts = {
      type,
      tokens,
      breaker,
      flow,
      text,
      pictures,
      figures: this.figures,
      tables: new TableSetter(type, tokens, breaker, flow, text, floats),
      initials: new InitialSetter(type, tokens, breaker, flow, text),
    };
    this.blocks = new BlockSetter(this.parts, model.look);
  }

  /** Page numbers of the anchors met. */
  get anchorPages(): Map<string, number> {
    return this.flow.anchorPages;
  }

  private get look() {
    return this.blocks.look;
  }

  private async chapterTitle(title: string) {
    const { type, flow, text } = this;
    const submission = this.model.purpose === "submission";
    const h = headingStyleOf(this.look.headingStyle);
    const accent = submission ? undefined : parseHex(this.look.accent);
    const art = submission ? undefined : chapterArtOf(this.look.art);
    const before = submission ? flow.textHeight / 3 : Math.min(h.before, flow.textHeight / 3);
    flow.y -= art ? before / 2 : before;
    if (art) {
      // The theme's picture, centred over the title, a little over a third of the text's width.
      const w = Math.min(flow.width * 0.6, 2.4 * 72);
      const scale = w / ART_W;
      const colours = artColours(this.look.accent);
      const left = flow.left + (flow.width - w) / 2;
      for (const shape of art.shapes) flow.page!.drawSvgPath(shape.d, { x: left, y: flow.y, scale, color: parseHex(colours[shape.tone]) ?? BLACK, borderWidth: 0 });
      flow.y -= ART_H * scale + type.leading;
    }
    // The book's own chapter-title style, over the heading style's look.
    const own = submission ? undefined : this.model.styles?.title;
    await text.paragraph([{ text: title, ...(own?.font ? { font: own.font } : {}), ...(own?.italic !== undefined ? { italic: own.italic } : {}) }], {
      size: submission ? 12 : (own?.size ?? h.size),
      bold: !submission && (own?.bold ?? h.bold),
      caps: !submission && h.caps,
      align: own?.align ?? (submission || h.align === "center" ? "center" : "left"),
      color: parseHex(own?.color) ?? accent,
      line: own?.line,
    });
    if (!submission && h.rule !== "none") {
      const w = h.rule === "full" ? flow.width : flow.width * 0.2;
      const lx = flow.left + (h.rule === "full" ? 0 : (flow.width - w) / 2);
      flow.page!.drawLine({ start: { x: lx, y: flow.y - 4 }, end: { x: lx + w, y: flow.y - 4 }, thickness: 0.75, color: accent ?? BLACK });
      flow.y -= 8;
    }
    flow.y -= submission ? type.leading : h.after;
  }

  private async matterPage(p: MatterPage) {
    const { type, flow, text } = this;
    flow.newPage();
    flow.numbered = false;
    if (p.kind === "titlePage") {
      flow.y -= flow.textHeight / 4;
      await text.paragraph([{ text: p.title }], { size: type.size * 2.4, bold: true, align: "center", after: 18 });
    } else if (p.showTitle && p.title) {
      flow.y -= 36;
      await text.paragraph([{ text: p.title }], { size: type.size * 1.5, align: "center", after: 18 });
    } else if (p.centered) flow.y -= flow.textHeight / 3;
    if (p.picture !== undefined) await this.figures.picture(p.picture, flow.width, flow.textHeight * 0.6);
    if (p.kind === "contents") {
      for (const c of this.model.chapters) {
        await this.contentsEntry(c.title, c.anchor, 0, type.size);
        if (this.model.contentsDepth > 1) for (const h of c.headings) await this.contentsEntry(h.text, h.anchor, 12 * (h.level - 1), type.size - 1);
      }
      return;
    }
    if (p.kind === "listOfFigures" || p.kind === "listOfTables") {
      // Each entry with its page, as the contents gives them.
      for (const b of p.blocks) if (b.kind === "paragraph") await this.contentsEntry(runsText(b.runs), b.runs[0]?.link?.slice(1) ?? "", 0, type.size);
      return;
    }
    for (const b of p.blocks) {
      if (b.kind === "paragraph") await text.paragraph(this.located(b.runs), { align: p.centered ? "center" : (b.align ?? "left"), after: type.size * 0.6 });
      else await this.blocks.block(b, 0, flow.width, false);
    }
  }

  /** The page an anchor was found on in the pass before; none in the first pass. */
  private pageOf(anchor: string): number | undefined {
    return this.knownPages?.get(anchor);
  }

  /** A line of the contents: its words, and the page it starts on at the right edge. */
  private async contentsEntry(text: string, anchor: string, x: number, size: number) {
    const { type, flow } = this;
    const page = this.model.style.printedContentsPages ? this.pageOf(anchor) : undefined;
    const label = page === undefined ? "" : String(page);
    const face = await type.face(type.family, "regular");
    const room = label ? type.measure(face, label, size) + size * 1.5 : 0;
    const lineH = type.leadingOf(size);
    const lines = this.breaker.lines(await this.tokens.tokens([{ text }], { size }), flow.width - x - room, 0, "left", lineH);
    await flow.place(lines, x, flow.width - x - room);
    if (!label || flow.dry) return;
    const last = lines[lines.length - 1];
    flow.ink.drawTextIn(flow.page!, face, label, { x: flow.left + flow.width - type.measure(face, label, size), y: flow.y + last.height - last.base, size });
  }

  /**
   * An index entry's locators as page numbers once the pages are known, one number for
   * references on the same page; before that, as the model gives them.
   */
  private located(runs: Run[]): Run[] {
    if (!runs.some((r) => r.locator)) return runs;
    const out: Run[] = [];
    const seen = new Set<string>();
    for (const r of runs) {
      const page = r.locator ? this.pageOf(r.locator.anchor) : undefined;
      if (!r.locator || page === undefined) {
        out.push(r);
        continue;
      }
      const text = r.locator.prefix + page;
      if (seen.has(text)) {
        out.pop(); // its separator
        continue;
      }
      seen.add(text);
      // Page numbers follow one another after commas, as printed indexes set them.
      const sep = out[out.length - 1];
      if (sep && !r.locator.prefix && (sep.text === "; " || sep.text === ", ")) out[out.length - 1] = { ...sep, text: ", " };
      out.push({ ...r, text });
    }
    return out;
  }

  private async leadPage(p: LeadPage) {
    const { type, flow, text } = this;
    flow.newPage();
    flow.numbered = false;
    if (p.kind === "part") {
      flow.y -= flow.textHeight / 3;
      await text.paragraph([{ text: p.heading }], { size: type.size * 2, bold: true, align: "center", after: 12 });
      if (p.title.trim()) await text.paragraph([{ text: p.title }], { size: type.size * 1.4, align: "center", after: 18 });
      if (p.epigraph.trim()) await text.paragraph([{ text: p.epigraph, italic: true }], { align: "center" });
      if (p.epigraphSource.trim()) await text.paragraph([{ text: "— " + p.epigraphSource }], { align: "center", after: 12 });
      for (const t of p.contents) await text.paragraph([{ text: t }], { align: "center" });
      return;
    }
    const x = p.insert;
    // A map kept on a left-hand page gets a blank page first when it would fall on the right.
    if (x.left && flow.pageNo % 2 === 1) flow.newPage();
    if (x.heading.trim()) await text.paragraph([{ text: x.heading }], { size: x.headingSize, align: "center", after: 8 });
    const share = x.fit === "fit" ? x.size / 100 : 1;
    const maxW = x.fit === "custom" ? Math.min(flow.width, x.customW * 72) : x.fit === "full" ? flow.width : (flow.width - 2 * x.margin * 72) * share;
    const maxH = x.fit === "custom" ? Math.min(flow.textHeight, x.customH * 72) : (flow.textHeight - (x.caption ? 30 : 0) - (x.heading ? 30 : 0)) * (x.fit === "fit" ? share : 1);
    if (x.vAlign !== "top") flow.y -= Math.max(0, (flow.y - flow.textBottom - maxH) / (x.vAlign === "middle" ? 2 : 1) - 20);
    await this.figures.picture(p.picture, maxW, maxH, x.hAlign, { pt: x.borderPt, color: parseHex(x.borderColor) ?? BLACK });
    if (x.caption.trim()) await text.paragraph([{ text: x.caption, italic: true }], { align: "center" });
  }

  private async submissionTitle() {
    const { type, flow, text } = this;
    const m = this.model;
    const s = m.submission;
    const st = m.style;
    flow.newPage();
    flow.numbered = false;
    const name = s.contactName.trim() || m.revaro;
    const contact = [name, ...s.address.split("\n").map((l) => l.trim()).filter(Boolean), s.phone.trim(), s.email.trim(), s.extraLine.trim()].filter(Boolean);
    const f = await type.face("serif", "regular");
    const words = s.wordCount.trim() || roundedWordCount(m.wordCount);
    const wtext = type.clean(f, words);
    flow.ink.drawTextIn(flow.page!, f, wtext, { x: st.widthPt - st.outsidePt - type.measure(f, wtext, 12), y: flow.textTop - 12, size: 12 });
    for (const l of contact) await text.paragraph([{ text: l }], { size: 12, width: flow.width * 0.6 });
    flow.y = flow.textTop - flow.textHeight * 0.45;
    await text.paragraph([{ text: m.title.toUpperCase() }], { align: "center" });
    await text.paragraph([{ text: m.nonFiction ? "by" : "A Novel by" }], { align: "center" });
    await text.paragraph([{ text: m.revaro }], { align: "center" });
  }

  async build(): Promise<Uint8Array> {
    const { type, flow } = this;
    await type.face(type.family, "regular");
    const m = this.model;
    const submission = m.purpose === "submission";
    if (submission) await this.submissionTitle();
    for (const p of m.front) await this.matterPage(p);
    const head = m.runningHead || submission ? { left: m.revaro || m.title, right: m.title } : null;
    // The running heads' letters, each in a face that has it, found once for every page.
    if (submission) flow.headPieces = { left: await type.pieces(type.family, "regular", type.strip(submissionRunningHead(m.revaro, m.title))), right: [] };
    else if (head) flow.headPieces = { left: await type.pieces(type.family, "regular", type.strip(head.left.toUpperCase())), right: await type.pieces(type.family, "regular", type.strip(head.right.toUpperCase())) };
    let firstChapter = true;
    for (const c of m.chapters) {
      for (const lp of c.leadPages) await this.leadPage(lp);
      flow.newSheet(m.style.chapterStart === "recto" && !submission && !firstChapter);
      firstChapter = false;
      flow.anchorPages.set(c.anchor, flow.pageNo);
      flow.numbered = true;
      flow.headSuppressed = true;
      this.blocks.look = c.look;
      this.footnotes.chapter(c.blocks);
      await this.chapterTitle(c.title);
      await drawOpener(this.parts, c.opener, flow.width);
      await this.blocks.blocks(c.blocks);
      flow.clearFloat();
      // Notes still waiting at the chapter's end get pages of their own.
      while (flow.notesWaiting) {
        flow.newPage();
        flow.headSuppressed = false;
      }
      for (const tp of c.trailPages) await this.leadPage(tp);
    }
    this.blocks.look = m.look;
    for (const p of m.back) {
      await this.matterPage(p);
      flow.numbered = true;
    }
    if (!flow.page && flow.pageNo === 0) flow.newPage();
    flow.finishPage();
    return this.pdf.save({ useObjectStreams: true });
  }
}

/** One pass over the book on a new document: its bytes and the pages its anchors landed on. */
async function layOut(model: ExportModel, fonts: PdfFontFiles, known: Map<string, number> | null, emoji: Record<string, string>) {
  const layout = new BookLayout(await newDocument(model), model, fonts, known, emoji);
  const bytes = await layout.build();
  return { bytes, anchorPages: layout.anchorPages };
}

/** The PDF of an export model; `emoji` holds the archive's pictures (SVG text) by name. */
export async function buildPdf(model: ExportModel, fonts: PdfFontFiles, emoji: Record<string, string> = {}): Promise<Uint8Array> {
  const needsNumbers = (model.style.printedContentsPages && model.front.some((p) => p.kind === "contents" || p.kind === "listOfFigures" || p.kind === "listOfTables")) || model.back.some((p) => p.kind === "index");
  if (!needsNumbers) return (await layOut(model, fonts, null, emoji)).bytes;
  // Laid out again while the pages found move: the first pass finds where chapters, headings
  // and index marks land, and a contents grown by its numbers may move them once more.
  let known = new Map<string, number>();
  for (let pass = 0; ; pass++) {
    const layout = await layOut(model, fonts, known, emoji);
    const bytes = layout.bytes;
    const same = pass > 0 && layout.anchorPages.size === known.size && [...layout.anchorPages].every(([k, v]) => known.get(k) === v);
    if (same || pass === 3) return bytes;
    known = layout.anchorPages;
  }
}
