// PDF: the export model laid out on pages of the chosen trim with pdf-lib, fonts embedded.
// Footnotes sit at the foot of the page that calls them (at most 40 % of the text height;
// notes that do not fit move on to the next page); contents are laid out twice when they
// carry page numbers so the numbers are right. Runs of columns are set in equal columns
// filled one after the other, a balanced run ending with its columns even.
import { headingStyleOf } from "../../document/bookMatter";
import { runsText, type Run } from "./blocks";
import { roundedWordCount, submissionRunningHead } from "./modelHelpers";
import { type ExportModel, type LeadPage, type MatterPage } from "./model";
import { drawOpener } from "./setApartPdf";
import type { PdfFontFiles } from "./pdfFaces";
import { BLACK, parseHex } from "./pdfLines";
import { BlockLayout } from "./pdfBlocks";
import { ART_H, ART_W, artColours, chapterArtOf } from "./chapterArt";

export type { FaceFamily, FaceStyle, PdfFontFiles } from "./pdfFaces";
export { FACE_FILES, STYLE_FILES } from "./pdfFaces";

/** The whole book: titles, matter and lead pages, contents and index, and the chapters between. */
class BookLayout extends BlockLayout {
  async chapterTitle(title: string) {
    const submission = this.model.purpose === "submission";
    const h = headingStyleOf(this.look.headingStyle);
    const accent = submission ? undefined : parseHex(this.look.accent);
    const art = submission ? undefined : chapterArtOf(this.look.art);
    const before = submission ? this.textHeight / 3 : Math.min(h.before, this.textHeight / 3);
    this.y -= art ? before / 2 : before;
    if (art) {
      // The theme's picture, centred over the title, a little over a third of the text's width.
      const w = Math.min(this.width * 0.6, 2.4 * 72);
      const scale = w / ART_W;
      const colours = artColours(this.look.accent);
      const left = this.left + (this.width - w) / 2;
      for (const shape of art.shapes) this.page!.drawSvgPath(shape.d, { x: left, y: this.y, scale, color: parseHex(colours[shape.tone]) ?? BLACK, borderWidth: 0 });
      this.y -= ART_H * scale + this.leading;
    }
    // The book's own chapter-title style, over the heading style's look.
    const own = submission ? undefined : this.model.styles?.title;
    await this.paragraph([{ text: title, ...(own?.font ? { font: own.font } : {}), ...(own?.italic !== undefined ? { italic: own.italic } : {}) }], {
      size: submission ? 12 : (own?.size ?? h.size),
      bold: !submission && (own?.bold ?? h.bold),
      caps: !submission && h.caps,
      align: own?.align ?? (submission || h.align === "center" ? "center" : "left"),
      color: parseHex(own?.color) ?? accent,
      line: own?.line,
    });
    if (!submission && h.rule !== "none") {
      const w = h.rule === "full" ? this.width : this.width * 0.2;
      const lx = this.left + (h.rule === "full" ? 0 : (this.width - w) / 2);
      this.page!.drawLine({ start: { x: lx, y: this.y - 4 }, end: { x: lx + w, y: this.y - 4 }, thickness: 0.75, color: accent ?? BLACK });
      this.y -= 8;
    }
    this.y -= submission ? this.leading : h.after;
  }


  async matterPage(p: MatterPage) {
    this.newPage();
    this.numbered = false;
    if (p.kind === "titlePage") {
      this.y -= this.textHeight / 4;
      await this.paragraph([{ text: p.title }], { size: this.size * 2.4, bold: true, align: "center", after: 18 });
    } else if (p.showTitle && p.title) {
      this.y -= 36;
      await this.paragraph([{ text: p.title }], { size: this.size * 1.5, align: "center", after: 18 });
    } else if (p.centered) this.y -= this.textHeight / 3;
    if (p.picture !== undefined) await this.picture(p.picture, this.width, this.textHeight * 0.6);
    if (p.kind === "contents") {
      for (const c of this.model.chapters) {
        await this.contentsEntry(c.title, c.anchor, 0, this.size);
        if (this.model.contentsDepth > 1) for (const h of c.headings) await this.contentsEntry(h.text, h.anchor, 12 * (h.level - 1), this.size - 1);
      }
      return;
    }
    if (p.kind === "listOfFigures" || p.kind === "listOfTables") {
      // Each entry with its page, as the contents gives them.
      for (const b of p.blocks) if (b.kind === "paragraph") await this.contentsEntry(runsText(b.runs), b.runs[0]?.link?.slice(1) ?? "", 0, this.size);
      return;
    }
    for (const b of p.blocks) {
      if (b.kind === "paragraph") await this.paragraph(this.located(b.runs), { align: p.centered ? "center" : (b.align ?? "left"), after: this.size * 0.6 });
      else await this.block(b, 0, this.width, false);
    }
  }


  /** The page an anchor was found on in the pass before; none in the first pass. */
  pageOf(anchor: string): number | undefined {
    return this.knownPages?.get(anchor);
  }


  /** A line of the contents: its words, and the page it starts on at the right edge. */
  async contentsEntry(text: string, anchor: string, x: number, size: number) {
    const page = this.st.printedContentsPages ? this.pageOf(anchor) : undefined;
    const label = page === undefined ? "" : String(page);
    const face = await this.face(this.family, "regular");
    const room = label ? this.measure(face, label, size) + size * 1.5 : 0;
    const lineH = this.leadingOf(size);
    const lines = this.lines(await this.tokens([{ text }], { size }), this.width - x - room, 0, "left", lineH);
    await this.place(lines, x, this.width - x - room);
    if (!label || this.dry) return;
    const last = lines[lines.length - 1];
    this.drawTextIn(this.page!, face, label, { x: this.left + this.width - this.measure(face, label, size), y: this.y + last.height - (last.base ?? last.height * 0.8), size });
  }


  /**
   * An index entry's locators as page numbers once the pages are known, one number for
   * references on the same page; before that, as the model gives them.
   */
  located(runs: Run[]): Run[] {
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


  async leadPage(p: LeadPage) {
    this.newPage();
    this.numbered = false;
    if (p.kind === "part") {
      this.y -= this.textHeight / 3;
      await this.paragraph([{ text: p.heading }], { size: this.size * 2, bold: true, align: "center", after: 12 });
      if (p.title.trim()) await this.paragraph([{ text: p.title }], { size: this.size * 1.4, align: "center", after: 18 });
      if (p.epigraph.trim()) await this.paragraph([{ text: p.epigraph, italic: true }], { align: "center" });
      if (p.epigraphSource.trim()) await this.paragraph([{ text: "— " + p.epigraphSource }], { align: "center", after: 12 });
      for (const t of p.contents) await this.paragraph([{ text: t }], { align: "center" });
      return;
    }
    const x = p.insert;
    // A map kept on a left-hand page gets a blank page first when it would fall on the right.
    if (x.left && this.pageNo % 2 === 1) this.newPage();
    if (x.heading.trim()) await this.paragraph([{ text: x.heading }], { size: x.headingSize, align: "center", after: 8 });
    const share = x.fit === "fit" ? x.size / 100 : 1;
    const maxW = x.fit === "custom" ? Math.min(this.width, x.customW * 72) : x.fit === "full" ? this.width : (this.width - 2 * x.margin * 72) * share;
    const maxH = x.fit === "custom" ? Math.min(this.textHeight, x.customH * 72) : (this.textHeight - (x.caption ? 30 : 0) - (x.heading ? 30 : 0)) * (x.fit === "fit" ? share : 1);
    if (x.vAlign !== "top") this.y -= Math.max(0, (this.y - this.textBottom - maxH) / (x.vAlign === "middle" ? 2 : 1) - 20);
    await this.picture(p.picture, maxW, maxH, x.hAlign, { pt: x.borderPt, color: parseHex(x.borderColor) ?? BLACK });
    if (x.caption.trim()) await this.paragraph([{ text: x.caption, italic: true }], { align: "center" });
  }


  async submissionTitle() {
    const m = this.model;
    const s = m.submission;
    this.newPage();
    this.numbered = false;
    const name = s.contactName.trim() || m.revaro;
    const contact = [name, ...s.address.split("\n").map((l) => l.trim()).filter(Boolean), s.phone.trim(), s.email.trim(), s.extraLine.trim()].filter(Boolean);
    const f = await this.face("serif", "regular");
    const words = s.wordCount.trim() || roundedWordCount(m.wordCount);
    const wtext = this.clean(f, words);
    this.drawTextIn(this.page!, f, wtext, { x: this.st.widthPt - this.st.outsidePt - this.measure(f, wtext, 12), y: this.textTop - 12, size: 12 });
    for (const l of contact) await this.paragraph([{ text: l }], { size: 12, width: this.width * 0.6 });
    this.y = this.textTop - this.textHeight * 0.45;
    await this.paragraph([{ text: m.title.toUpperCase() }], { align: "center" });
    await this.paragraph([{ text: m.nonFiction ? "by" : "A Novel by" }], { align: "center" });
    await this.paragraph([{ text: m.revaro }], { align: "center" });
  }


  async build(): Promise<Uint8Array> {
    await this.init();
    await this.face(this.family, "regular");
    const m = this.model;
    const submission = m.purpose === "submission";
    if (submission) await this.submissionTitle();
    for (const p of m.front) await this.matterPage(p);
    this.head = m.runningHead || submission ? { left: m.revaro || m.title, right: m.title } : null;
    // The running heads' letters, each in a face that has it, found once for every page.
    if (submission) this.headPieces = { left: await this.pieces(this.family, "regular", this.strip(submissionRunningHead(m.revaro, m.title))), right: [] };
    else if (this.head) this.headPieces = { left: await this.pieces(this.family, "regular", this.strip(this.head.left.toUpperCase())), right: await this.pieces(this.family, "regular", this.strip(this.head.right.toUpperCase())) };
    let firstChapter = true;
    for (const c of m.chapters) {
      for (const lp of c.leadPages) await this.leadPage(lp);
      this.newSheet(m.style.chapterStart === "recto" && !submission && !firstChapter);
      firstChapter = false;
      this.anchorPages.set(c.anchor, this.pageNo);
      this.numbered = true;
      this.headSuppressed = true;
      this.chapterKey++;
      this.look = c.look;
      const notes = c.blocks.find((b) => b.kind === "notes");
      this.notesOfChapter = new Map(notes && notes.kind === "notes" ? notes.notes.map((n) => [n.number, n.runs]) : []);
      await this.chapterTitle(c.title);
      await drawOpener(this, c.opener, this.width);
      await this.blocks(c.blocks);
      this.clearFloat();
      // Notes still waiting at the chapter's end get pages of their own.
      while (this.carried.length) {
        this.newPage();
        this.headSuppressed = false;
      }
      for (const tp of c.trailPages) await this.leadPage(tp);
    }
    this.look = m.look;
    for (const p of m.back) {
      await this.matterPage(p);
      this.numbered = true;
    }
    if (!this.page && this.pageNo === 0) this.newPage();
    this.finishPage();
    return this.pdf.save({ useObjectStreams: true });
  }
}

/** The PDF of an export model; `emoji` holds the archive's pictures (SVG text) by name. */
export async function buildPdf(model: ExportModel, fonts: PdfFontFiles, emoji: Record<string, string> = {}): Promise<Uint8Array> {
  const needsNumbers = (model.style.printedContentsPages && model.front.some((p) => p.kind === "contents" || p.kind === "listOfFigures" || p.kind === "listOfTables")) || model.back.some((p) => p.kind === "index");
  if (!needsNumbers) return new BookLayout(model, fonts, null, emoji).build();
  // Laid out again while the pages found move: the first pass finds where chapters, headings
  // and index marks land, and a contents grown by its numbers may move them once more.
  let known = new Map<string, number>();
  for (let pass = 0; ; pass++) {
    const layout = new BookLayout(model, fonts, known, emoji);
    const bytes = await layout.build();
    const same = pass > 0 && layout.anchorPages.size === known.size && [...layout.anchorPages].every(([k, v]) => known.get(k) === v);
    if (same || pass === 3) return bytes;
    known = layout.anchorPages;
  }
}
