// Runs cut into the PDF's tokens: words and spaces in their faces and sizes, emoji and formulas
// drawn from their pictures, with the notes, links and anchors they carry.
import type { RGB } from "pdf-lib";
import { emojiShapes, pictureNames, splitEmoji, type EmojiShape } from "./emoji";
import type { Token } from "./pdfLineBreak";
import type { Run } from "./blocks";
import { pdfFamilyOf } from "../../document/page/fonts";
import type { FaceStyle } from "./pdfFaces";
import { carries, type Family, type PdfType } from "./pdfType";
import type { PdfPictures } from "./pdfPictures";
import { parseHex } from "./pdfColours";

/** What a run takes from the text it is set in when it says nothing of its own. */
export interface TokenBase {
  size?: number;
  bold?: boolean;
  italic?: boolean;
  family?: Family;
  color?: RGB;
  caps?: boolean;
}

export class PdfTokens {
  private shapes = new Map<string, EmojiShape[][] | null>();

  constructor(
    private readonly type: PdfType,
    private readonly pictures: PdfPictures,
    private readonly emoji: Record<string, string>,
  ) {}

  /** The shapes of each picture that draws an emoji, or null when the archive lacks one. */
  emojiShapes(emoji: string): EmojiShape[][] | null {
    let shapes = this.shapes.get(emoji);
    if (shapes === undefined) {
      const names = pictureNames(emoji, (n) => this.emoji[n] !== undefined);
      shapes = names ? names.map((n) => emojiShapes(this.emoji[n])) : null;
      this.shapes.set(emoji, shapes);
    }
    return shapes;
  }

  async tokens(runs: Run[], base: TokenBase = {}): Promise<Token[]> {
    const type = this.type;
    const model = type.model;
    const out: Token[] = [];
    for (const r of runs) {
      const bold = r.bold || base.bold;
      const italic = r.italic || base.italic;
      const style: FaceStyle = bold && italic ? "boldItalic" : bold ? "bold" : italic ? "italic" : "regular";
      // A run's own font: the standard faces, or a shipped face the export carries the files of.
      const ownFamily = model.purpose === "submission" ? null : pdfFamilyOf(r.font);
      const usable = ownFamily && carries(model, ownFamily) ? (ownFamily as Family) : null;
      const family = r.code ? "mono" : (usable ?? base.family ?? type.family);
      const face = await type.face(family, style);
      let size = (model.purpose !== "submission" && r.size) || base.size || type.size;
      let rise = 0;
      if (r.superscript || r.subscript || r.note !== undefined) {
        rise = r.subscript ? -size * 0.2 : size * 0.35;
        size *= 0.65;
      }
      const color = parseHex(r.color) ?? base.color;
      const art = r.equation;
      const image = art?.picture ? await this.pictures.embed(art.picture) : null;
      if (art && image) {
        // Typeset at the line's size, its baseline on the line's.
        out.push({ text: "", space: false, face, size, rise: 0, width: art.widthEm * size, formula: { image, ascent: (art.heightEm - art.depthEm) * size, depth: art.depthEm * size }, link: r.link, anchor: r.anchor });
        continue;
      }
      if (r.note !== undefined) {
        const text = type.clean(face, r.text);
        out.push({ text, space: false, face, size, rise, width: type.measure(face, text, size), color, notes: [r.note] });
        continue;
      }
      // An anchor goes on the run's first word: the page it starts on.
      let anchored = false;
      for (const piece of r.text === "\n" ? [{ text: "\n", emoji: false }] : splitEmoji(r.text)) {
        const pictures = piece.emoji ? this.emojiShapes(piece.text) : null;
        if (pictures) {
          for (const shapes of pictures) out.push({ text: piece.text, space: false, face, size, rise, width: size * 1.05, shapes, link: r.link });
          continue;
        }
        let text = piece.text === "\n" ? "\n" : type.strip(piece.text);
        if (base.caps) text = text.toUpperCase();
        for (const part of text.split(/(\s+)/)) {
          if (!part) continue;
          if (part.includes("\n")) {
            out.push({ text: "\n", space: true, face, size, rise: 0, width: 0 });
            continue;
          }
          if (/^\s+$/.test(part)) {
            out.push({ text: " ", space: true, face, size, rise, color, width: type.measure(face, " ", size), link: r.link, underline: r.underline });
            continue;
          }
          // A word whose letters come from several faces is set as pieces glued together.
          for (const pc of await type.pieces(family, style, part)) {
            out.push({ text: pc.text, space: false, face: pc.face, size, rise, color, width: type.measure(pc.face, pc.text, size), link: r.link, underline: r.underline, ...(r.anchor && !anchored ? { anchor: r.anchor } : {}) });
            anchored = true;
          }
        }
      }
    }
    return out;
  }
}
