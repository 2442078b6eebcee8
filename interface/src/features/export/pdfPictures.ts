// The PDF's pictures: each embedded once, however often it is drawn.
import type { PDFDocument, PDFImage } from "pdf-lib";
import type { Picture } from "./blocks";

export class PdfPictures {
  private images = new Map<Picture, PDFImage | null>();

  constructor(private readonly pdf: PDFDocument) {}

  /** A picture embedded once; null when it cannot be drawn. */
  async embed(p: Picture): Promise<PDFImage | null> {
    let img = this.images.get(p);
    if (img === undefined) {
      try {
        img = p.ext === "png" ? await this.pdf.embedPng(p.data) : p.ext === "jpg" ? await this.pdf.embedJpg(p.data) : null;
      } catch {
        img = null;
      }
      this.images.set(p, img);
    }
    return img;
  }
}
