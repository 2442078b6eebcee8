// The PDF's type: the family and size the book is set in, the faces embedded once each, and
// text cut where its letters need another face.
import type { PDFDocument, PDFFont } from "pdf-lib";
import type { ExportModel } from "./model";
import { fontFileFor, type ExportFontFile, type ExportFontStyle } from "./exportFont";
import { parseUnicodeRange, typefaceOf, typefaceStyleFor } from "../../data/typefaces";
import { letterPieces, type LetterSource as Source } from "../../shared/letterFaces";
import { woffToSfnt } from "./woff";
import { pdfFamilyOf } from "../../document/page/fonts";
import type { FaceFamily, FaceStyle, PdfFontFiles } from "./pdfFaces";

/** The standard faces, the user's own font the book is set in, or a handwriting or message face. */
export type Family = FaceFamily | "user" | `face:${string}`;

export interface Face {
  font: PDFFont;
  chars: Set<number>;
  widths: Map<string, number>;
  /** The glyphs of each word drawn, as the PDF writes them (hex). */
  glyphs: Map<string, string>;
}

/** Text in one face. */
export interface Piece {
  face: Face;
  text: string;
}

/**
 * The shaping a face's words get: its substitutions (ligatures, local forms) but none of the
 * positioning features. The PDF sets each glyph by its own advance and never reads where the
 * shaper would move it, and a face with large kerning and mark tables spent most of its
 * measuring time working those out. The shaper writes the features it chose back into this
 * object; a fresh one for each face, deaf to those writes, keeps one word's choices (an Arabic
 * word's joining forms) from being forced on the next.
 */
const unpositioned = () => new Proxy({ kern: false, mark: false, mkmk: false, curs: false, dist: false, abvm: false, blwm: false }, { set: () => true });

/** Whether the export carries the files of a family (a shipped face needs its own). */
export function carries(model: ExportModel, family: string): boolean {
  return !family.startsWith("face:") || model.deliveredFonts.some((f) => "face:" + f.id === family);
}

/** The family the book's text is set in: the one table of faces says which a face id means. */
export function bookFamily(model: ExportModel): Family {
  if (model.purpose === "submission") return "serif";
  if (model.userFont && model.userFont.id === model.style.fontId) return "user";
  const named = pdfFamilyOf(model.style.fontId);
  return named && carries(model, named) ? (named as Family) : "serif";
}

/** The book's type: its family, sizes and leading, and every face embedded in its PDF. */
export class PdfType {
  readonly family: Family;
  readonly size: number;
  readonly leading: number;
  readonly noteSize: number;
  private faces = new Map<string, Face>();
  private byFile = new Map<Uint8Array, Face>();
  private chains = new Map<string, Source[]>();
  /** Each family and style's first face and the chain its other letters are looked for in. */
  private letters = new Map<string, { first: Face; chain: Source[] }>();

  constructor(
    readonly pdf: PDFDocument,
    readonly model: ExportModel,
    readonly files: PdfFontFiles,
  ) {
    const submission = model.purpose === "submission";
    this.family = bookFamily(model);
    this.size = submission ? 12 : model.style.sizePt;
    this.leading = this.size * 1.15 * (submission ? 2 : model.style.lineSpacing);
    this.noteSize = Math.max(8, this.size - 2);
  }

  /** The line height of text at a size: the book's leading at its own size. */
  leadingOf(size: number): number {
    return size === this.size ? this.leading : size * 1.25 * Math.max(1, this.model.style.lineSpacing * 0.85);
  }

  /**
   * The files a letter of a family and style is looked for in, in order: the face's own (a
   * shipped face's subsets, each with the letters it may hold), then the standard face that
   * stands behind it, so no letter the page shows is lost in print.
   */
  private chainOf(family: Family, style: FaceStyle): Source[] {
    const key = family + style;
    let chain = this.chains.get(key);
    if (chain) return chain;
    chain = [];
    const file = (f: ExportFontFile): Source => ({ bytes: f.data, ranges: f.range ? parseUnicodeRange(f.range) : null });
    let behind: FaceFamily | null = null;
    const delivered = family.startsWith("face:") ? this.model.deliveredFonts.find((f) => "face:" + f.id === family) : undefined;
    if (delivered) {
      chain.push(file(fontFileFor(delivered, style as ExportFontStyle)));
      const own = typefaceStyleFor({ styles: Object.keys(delivered.files) as FaceStyle[] }, style);
      for (const f of delivered.subsets?.[own] ?? []) chain.push(file(f));
      behind = typefaceOf(delivered.id)?.category === "sans" ? "sans" : "serif";
    } else if (family === "user") {
      chain.push({ ...file(fontFileFor(this.model.userFont!, style as ExportFontStyle)), user: true });
      behind = "serif";
    } else chain.push({ bytes: this.files[family as FaceFamily][style], ranges: null });
    if (behind) chain.push({ bytes: this.files[behind][style], ranges: null });
    // Last, a face of many scripts for what the standard faces lack (Armenian, Georgian …).
    const wide = style === "bold" || style === "boldItalic" ? (this.files.wide?.bold ?? this.files.wide?.regular) : this.files.wide?.regular;
    if (wide) chain.push({ bytes: wide, ranges: null });
    this.chains.set(key, chain);
    return chain;
  }

  /** A file's face, embedded once however many families and styles use it. */
  private async embedded(src: Source): Promise<Face> {
    const same = this.byFile.get(src.bytes);
    if (same) return same;
    let font: PDFFont;
    try {
      font = await this.pdf.embedFont(woffToSfnt(src.bytes), { subset: true, features: unpositioned() });
    } catch (e) {
      // A user's font that cannot be read fails the export with a plain reason.
      if (src.user) throw `The font “${this.model.userFont!.label}” couldn't be used: ${e instanceof Error ? e.message : String(e)}`;
      throw e;
    }
    const f: Face = { font, chars: new Set(font.getCharacterSet()), widths: new Map(), glyphs: new Map() };
    this.byFile.set(src.bytes, f);
    return f;
  }

  /** The main face of a family and style: its first file. */
  async face(family: Family, style: FaceStyle): Promise<Face> {
    const key = family + style;
    let f = this.faces.get(key);
    if (!f) {
      // A delivered face the export has no files for falls back to the book's own type.
      if (!carries(this.model, family)) return this.face(this.family, style);
      f = await this.embedded(this.chainOf(family, style)[0]);
      this.faces.set(key, f);
    }
    return f;
  }

  /** The book's regular face, embedded before anything is laid out. */
  get bodyFace(): Face {
    return this.faces.get(this.family + "regular")!;
  }

  /** Text without the characters no face draws: tabs become spaces. */
  strip(text: string): string {
    let out = "";
    for (const ch of text) {
      const cp = ch.codePointAt(0)!;
      if (cp === 9) out += " ";
      else if (cp < 32 || (cp >= 0xfe00 && cp <= 0xfe0f) || cp === 0x200d) continue;
      else out += ch;
    }
    return out;
  }

  /** Text the face can draw: characters it lacks become a question mark, tabs spaces. */
  clean(face: Face, text: string): string {
    let out = "";
    for (const ch of this.strip(text)) out += face.chars.has(ch.codePointAt(0)!) ? ch : "?";
    return out;
  }

  /**
   * Stripped text cut where the face changes: each letter in the family's first file that has it,
   * a combining mark with the letter before it where that face has the mark; a letter no file
   * has becomes a question mark.
   */
  async pieces(family: Family, style: FaceStyle, text: string): Promise<Piece[]> {
    // Found once for each family and style: every word of the book asks.
    const key = family + style;
    let set = this.letters.get(key);
    if (!set) {
      // A family without files of its own is drawn in the book's type.
      set = { first: await this.face(family, style), chain: this.chainOf(carries(this.model, family) ? family : this.family, style) };
      this.letters.set(key, set);
    }
    return letterPieces(text, set.chain, this.embed, set.first);
  }

  private embed = (src: Source) => this.embedded(src);

  measure(face: Face, text: string, size: number): number {
    let w = face.widths.get(text);
    if (w === undefined) {
      w = face.font.widthOfTextAtSize(text, 1000);
      face.widths.set(text, w);
    }
    return (w * size) / 1000;
  }

  /** The width of text cut into its faces' pieces. */
  piecesWidth(pieces: Piece[], size: number): number {
    return pieces.reduce((w, p) => w + this.measure(p.face, p.text, size), 0);
  }

  /** A word's (or a space's) glyphs as the PDF writes them; the font keeps them in its subset. */
  glyphsOf(face: Face, text: string): string {
    let hex = face.glyphs.get(text);
    if (hex === undefined) {
      hex = face.font.encodeText(text.replace(/\t|\u0085|\u2028|\u2029/g, "    ").replace(/[\b\v]/g, "")).toString().slice(1, -1);
      face.glyphs.set(text, hex);
    }
    return hex;
  }
}
