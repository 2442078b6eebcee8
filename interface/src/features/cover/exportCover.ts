// Finished covers: the eBook picture, the paperback's print PDF and the picture handed to the book.
import { liberationFontPath } from "../../data/staticData";
import { cleanFileTitle } from "./checks";
import { BLEED } from "./geometry";

export function canvasBytes(c: HTMLCanvasElement, type: "image/jpeg" | "image/png", quality?: number): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    c.toBlob(
      (b) => {
        if (!b) reject(new Error("The cover could not be drawn."));
        else void b.arrayBuffer().then((a) => resolve(new Uint8Array(a)), reject);
      },
      type,
      quality,
    );
  });
}

export function ebookFileName(title: string, format: "jpeg" | "png"): string {
  return `${cleanFileTitle(title)} - ebook cover.${format === "png" ? "png" : "jpg"}`;
}

export function paperbackFileName(title: string): string {
  // An untitled design would otherwise be saved as "cover - cover.pdf".
  const name = cleanFileTitle(title);
  return `${name === "cover" && title.trim().toLowerCase() !== "cover" ? "Untitled" : name} - cover.pdf`;
}

export interface PdfText {
  text: string;
  /** Position and size in inches from the top left. */
  x: number;
  y: number;
  size: number;
}

/**
 * One PDF page of the cover's size in points holding the 300 dpi picture. The words of the
 * cover ride along invisibly in an embedded face, so the file stays searchable.
 */
export async function paperbackPdf(png: Uint8Array, widthIn: number, heightIn: number, title: string, texts: PdfText[]): Promise<Uint8Array> {
  const { PDFDocument } = await import("pdf-lib");
  const fontkit = (await import("@pdf-lib/fontkit")).default;
  const pdf = await PDFDocument.create();
  pdf.registerFontkit(fontkit);
  pdf.setTitle(`${title} – paperback cover`);
  pdf.setCreator("Vernaco");
  const W = widthIn * 72, H = heightIn * 72;
  const page = pdf.addPage([W, H]);
  const img = await pdf.embedPng(png);
  page.drawImage(img, { x: 0, y: 0, width: W, height: H });
  // The wrap is the trim with a bleed all round; a printer's preflight reads both from the page.
  const bleed = BLEED * 72;
  page.setBleedBox(0, 0, W, H);
  page.setTrimBox(bleed, bleed, W - 2 * bleed, H - 2 * bleed);
  if (texts.length > 0) {
    const res = await fetch(liberationFontPath("Liberation Serif", "normal"));
    if (res.ok) {
      const font = await pdf.embedFont(new Uint8Array(await res.arrayBuffer()), { subset: true });
      for (const t of texts) {
        const line = t.text.replace(/\s+/g, " ").trim();
        if (!line) continue;
        try {
          page.drawText(line, { x: t.x * 72, y: H - (t.y * 72 + t.size * 72), size: Math.max(1, t.size * 72), font, opacity: 0 });
        } catch {
          // A character the face lacks only leaves that line out of the search text.
        }
      }
    }
  }
  return pdf.save();
}
