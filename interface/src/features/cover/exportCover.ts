// Finished covers: the eBook picture, the paperback's print PDF and the picture handed to the book.
import { liberationFontPath, wideFontPath } from "../../data/staticData";
import { letterPieces, type LetterSource } from "../../shared/letterFaces";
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

/** The files the search text's letters are set in, in order: the standard serif, then the face of many scripts. */
async function searchTextFiles(): Promise<LetterSource[]> {
  const files = await Promise.all(
    [liberationFontPath("Liberation Serif", "normal"), wideFontPath("regular")].map(async (path) => {
      try {
        const res = await fetch(path);
        return res.ok ? new Uint8Array(await res.arrayBuffer()) : null;
      } catch {
        return null;
      }
    }),
  );
  return files.flatMap((bytes) => (bytes ? [{ bytes, ranges: null }] : []));
}

/** Search text without what no face draws: joiners and variation selectors go, other controls become spaces. */
const searchLine = (text: string) =>
  [...text]
    .map((ch) => {
      const cp = ch.codePointAt(0)!;
      return cp === 0x200d || (cp >= 0xfe00 && cp <= 0xfe0f) ? "" : cp < 32 || cp === 127 ? " " : ch;
    })
    .join("")
    .replace(/\s+/g, " ")
    .trim();

/**
 * One PDF page of the cover's size in points holding the 300 dpi picture. The words of the
 * cover ride along invisibly, each letter in the first embedded face that has it (as the book's
 * pages set theirs), so the file stays searchable in every script.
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
  const chain = texts.length > 0 ? await searchTextFiles() : [];
  if (chain.length) {
    type Face = { font: Awaited<ReturnType<typeof pdf.embedFont>>; chars: Set<number> };
    const faces = new Map<Uint8Array, Face>();
    const embed = async (src: LetterSource): Promise<Face> => {
      let f = faces.get(src.bytes);
      if (!f) {
        const font = await pdf.embedFont(src.bytes, { subset: true });
        faces.set(src.bytes, (f = { font, chars: new Set(font.getCharacterSet()) }));
      }
      return f;
    };
    const first = await embed(chain[0]);
    for (const t of texts) {
      const line = searchLine(t.text);
      if (!line) continue;
      const size = Math.max(1, t.size * 72);
      let x = t.x * 72;
      for (const p of await letterPieces(line, chain, embed, first)) {
        page.drawText(p.text, { x, y: H - (t.y * 72 + t.size * 72), size, font: p.face.font, opacity: 0 });
        x += p.face.font.widthOfTextAtSize(p.text, size);
      }
    }
  }
  return pdf.save();
}
