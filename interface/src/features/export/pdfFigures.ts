// Pictures on the PDF's pages: a figure at its share of the column with its caption, on a page
// of its own, set to one side or placed by hand; formulas set as pictures.
import type { RGB } from "pdf-lib";
import type { Block, Picture } from "./blocks";
import type { FloatSetter } from "./pdfFloats";
import type { PageFlow } from "./pdfPageFlow";
import type { PdfPictures } from "./pdfPictures";
import type { TextSetter } from "./pdfText";
import type { PdfType } from "./pdfType";

export class FigureSetter {
  constructor(
    private readonly type: PdfType,
    private readonly flow: PageFlow,
    private readonly text: TextSetter,
    private readonly pictures: PdfPictures,
    private readonly floats: FloatSetter,
  ) {}

  async picture(p: Picture | null, maxW: number, maxH: number, align: "left" | "center" | "right" = "center", border?: { pt: number; color: RGB }, x0 = 0, width = this.flow.width) {
    const flow = this.flow;
    const img = p ? await this.pictures.embed(p) : null;
    if (!img) {
      await this.text.paragraph([{ text: "[Picture missing]", italic: true }], { align: "center", x: x0, width });
      return;
    }
    const scale = Math.min(maxW / img.width, maxH / img.height, 1.5);
    const w = img.width * scale;
    const h = img.height * scale;
    flow.ensure(h);
    // Inside a quotation, a box or a column the picture keeps to that block's width.
    const x = flow.left + x0 + (align === "center" ? (width - w) / 2 : align === "right" ? width - w : 0);
    flow.page!.drawImage(img, { x, y: flow.y - h, width: w, height: h });
    if (border && border.pt > 0) flow.page!.drawRectangle({ x, y: flow.y - h, width: w, height: h, borderWidth: border.pt, borderColor: border.color });
    flow.y -= h + 6;
  }

  /** A figure block: its picture (or the note that it is missing) and its numbered caption. */
  async figure(b: Extract<Block, { kind: "image" | "imageMissing" }>, x: number, width: number) {
    const flow = this.flow;
    const noteSize = this.type.noteSize;
    if (b.fullPage) flow.newPage();
    const maxH = (b.fullPage ? flow.textHeight : flow.textHeight * 0.6) - (b.caption ? 30 : 0);
    const share = b.kind === "image" ? (b.share ?? (b.fullPage ? 1 : Math.min(1, (b.picture.width ?? 624) / 624))) : 1;
    const caption = async (cx: number, cw: number) => {
      // The page the picture stands on, for the list of figures.
      if (b.anchor) flow.found(b.anchor);
      if (b.caption) await this.text.paragraph([...(b.number ? [{ text: `Figure ${b.number}. `, bold: true }] : []), { text: b.caption, italic: true }], { align: "center", size: noteSize, after: 6, x: cx, width: cw });
    };
    const img = b.kind === "image" && (b.flow || b.free) && !b.fullPage ? await this.pictures.embed(b.picture) : null;
    const withCaption = async (bx: number, bw: number) => {
      await this.picture(b.kind === "image" ? b.picture : null, bw, maxH, "left", undefined, bx, bw);
      await caption(bx, bw);
    };
    if (img && b.kind === "image" && b.free) {
      const w = width * share;
      const h = img.height * Math.min(w / img.width, maxH / img.height, 1.5) + (b.caption ? noteSize * 2.6 + 6 : 0);
      await this.floats.freeBlock(b.free, b.flow, w, x, width, h, withCaption);
      return;
    }
    if (img && b.kind === "image" && b.flow) {
      // The picture and its caption on their side, the text running beside them.
      const w = width * share;
      const h = img.height * Math.min(w / img.width, maxH / img.height, 1.5) + (b.caption ? noteSize * 2.6 + 6 : 0);
      await this.floats.floatBlock(b.flow, w, x, width, h, async (bx, bw) => {
        await this.picture(b.picture, bw, maxH, "left", undefined, bx, bw);
        await caption(bx, bw);
      });
      return;
    }
    await this.picture(b.kind === "image" ? b.picture : null, width * share, maxH, b.kind === "image" ? b.align : "center", undefined, x, width);
    await caption(x, width);
  }

  /** A formula block: its picture centred, or its source where it has none. */
  async equation(b: Extract<Block, { kind: "equation" }>, x: number, width: number) {
    if (b.art?.picture) {
      this.flow.y -= 4;
      await this.picture(b.art.picture, b.art.widthEm * this.type.size, b.art.heightEm * this.type.size, "center");
      return;
    }
    await this.text.paragraph([{ text: b.tex, italic: true }], { align: "center", x, width });
  }
}
