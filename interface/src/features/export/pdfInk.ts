// Lines and text put on a PDF page: glyphs written straight into the page's drawing, each font
// named once on a page, emoji and formulas from their pictures, underlines and links.
import { ColorTypes, PDFHexString, PDFName, PDFOperator, PDFString, PDFOperatorNames as Ops, degrees, drawLinesOfText, rgb, type PDFDocument, type PDFFont, type PDFPage, type RGB } from "pdf-lib";
import { fillChannels } from "./emoji";
import type { Line } from "./pdfLineBreak";
import type { Face, Piece, PdfType } from "./pdfType";
import { BLACK } from "./pdfColours";

const NO_TURN = degrees(0);
/** A number as a PDF content stream writes it: at most four decimals, never in exponent form. */
const num = (v: number): string => String(Math.round(v * 1e4) / 1e4);

/** Where the ink goes: whether anything is drawn at all, and where an anchor met is kept. */
export interface InkTarget {
  /** While pages are only tried out: nothing is written and no anchor is kept. */
  readonly dry: boolean;
  /** An anchor drawn on the current page. */
  found(anchor: string): void;
}

export class PdfInk {
  private fontKeys = new WeakMap<PDFPage, Map<PDFFont, PDFName>>();
  /** The colour and size of the run before, as written: most runs repeat them. */
  private colorOf: { color: RGB; text: string } | null = null;
  private sizeOf: { size: number; text: string } | null = null;

  constructor(
    private readonly pdf: PDFDocument,
    private readonly type: PdfType,
    private readonly target: InkTarget,
  ) {}

  drawLine(p: PDFPage, l: Line, x0: number, baseline: number, lineWidth: number) {
    const dry = this.target.dry;
    // Beside a block at the side, the line is set in the room left to it.
    x0 += l.shift ?? 0;
    const width = lineWidth - (l.shift ?? 0) - (l.cut ?? 0);
    let x = x0 + l.indent;
    if (l.align === "center") x = x0 + (width - l.width) / 2;
    else if (l.align === "right") x = x0 + width - l.width;
    // Runs of one style are drawn together unless the line is stretched.
    let i = 0;
    while (i < l.tokens.length) {
      const t = l.tokens[i];
      if (t.space) {
        x += t.width + l.stretch;
        i++;
        continue;
      }
      if (t.anchor) this.target.found(t.anchor);
      if (t.formula) {
        p.drawImage(t.formula.image, { x, y: baseline - t.formula.depth, width: t.width, height: t.formula.ascent + t.formula.depth });
        x += t.width;
        i++;
        continue;
      }
      if (t.shapes) {
        // The picture's 36 units fill the em square, sitting on the baseline.
        const scale = t.size / 36;
        for (const sh of t.shapes) p.drawSvgPath(sh.d, { x: x + t.size * 0.025, y: baseline + t.rise + t.size * 0.85, scale, color: rgb(...fillChannels(sh.fill)), borderWidth: 0 });
        x += t.width;
        i++;
        continue;
      }
      // The run's glyphs, word by word: each word is shaped once for the whole book.
      let glyphs = dry ? "" : this.type.glyphsOf(t.face, t.text);
      let w = t.width;
      let j = i + 1;
      while (!l.stretch && j < l.tokens.length && !l.tokens[j].shapes && !l.tokens[j].formula && !l.tokens[j].anchor && l.tokens[j].face === t.face && l.tokens[j].size === t.size && l.tokens[j].rise === t.rise && l.tokens[j].color === t.color && l.tokens[j].link === t.link && !l.tokens[j].notes && !t.notes) {
        if (!dry) glyphs += this.type.glyphsOf(t.face, l.tokens[j].text);
        w += l.tokens[j].width + (l.tokens[j].space ? l.stretch : 0);
        j++;
      }
      if (glyphs) this.drawGlyphs(p, glyphs, t.face.font, x, baseline + t.rise, t.size, t.color ?? BLACK);
      if (t.underline) p.drawLine({ start: { x, y: baseline - 1.5 }, end: { x: x + w, y: baseline - 1.5 }, thickness: 0.5, color: t.color ?? BLACK });
      if (t.link && /^(https?:\/\/|mailto:)/i.test(t.link)) this.linkAnnot(p, x, baseline - 2, w, t.size, t.link);
      x += w;
      i = j;
    }
  }

  /**
   * Draws glyphs in a font at a baseline. The font is named once on each page: the PDF library's
   * own text drawing names it afresh on every call, and the page's font table grows with each run.
   */
  drawGlyphs(p: PDFPage, hex: string, font: PDFFont, x: number, y: number, size: number, color: RGB) {
    // The measuring pass draws on no page.
    if (typeof (p as { node?: unknown }).node !== "object") return;
    let keys = this.fontKeys.get(p);
    if (!keys) this.fontKeys.set(p, (keys = new Map()));
    let key = keys.get(font);
    if (!key) keys.set(font, (key = p.node.newFontDictionary(font.name, font.ref)));
    // Straight onto the page's content stream as one piece of text: the run's operators are made
    // here, so pdf-lib's check of each and its objects for every operator and number are left
    // out; the stream writes the text as it would have written the operators, a line each.
    const stream = (p as unknown as { getContentStream(): { push(...ops: PDFOperator[]): void } }).getContentStream();
    if (color.type !== ColorTypes.RGB) {
      stream.push(...drawLinesOfText([PDFHexString.of(hex)], { color, font: key, size, lineHeight: size, rotate: NO_TURN, xSkew: NO_TURN, ySkew: NO_TURN, x, y }));
      return;
    }
    if (this.colorOf?.color !== color) this.colorOf = { color, text: `${num(color.red)} ${num(color.green)} ${num(color.blue)}` };
    if (this.sizeOf?.size !== size) this.sizeOf = { size, text: num(size) };
    const run = `${Ops.PushGraphicsState}\n${Ops.BeginText}\n${this.colorOf.text} ${Ops.NonStrokingColorRgb}\n${key.toString()} ${this.sizeOf.text} ${Ops.SetFontAndSize}\n1 0 0 1 ${num(x)} ${num(y)} ${Ops.SetTextMatrix}\n<${hex}> ${Ops.ShowText}\n${Ops.EndText}\n${Ops.PopGraphicsState}`;
    stream.push(PDFOperator.of(run as Ops));
  }

  /** A line of text in one face (headers, page numbers, labels), named on the page as the body's text is. */
  drawTextIn(p: PDFPage, face: Face, text: string, at: { x: number; y: number; size: number; color?: RGB }) {
    if (this.target.dry || !text) return;
    let hex = "";
    for (const part of text.split(/(\s+)/)) if (part) hex += this.type.glyphsOf(face, /^\s+$/.test(part) ? " " : part);
    this.drawGlyphs(p, hex, face.font, at.x, at.y, at.size, at.color ?? BLACK);
  }

  /** Text cut into its faces' pieces, drawn from its left end. */
  drawPieces(page: PDFPage, pieces: Piece[], x: number, y: number, size: number, color: RGB = BLACK) {
    for (const p of pieces) {
      this.drawTextIn(page, p.face, p.text, { x, y, size, color });
      x += this.type.measure(p.face, p.text, size);
    }
  }

  linkAnnot(p: PDFPage, x: number, y: number, w: number, h: number, uri: string) {
    if (this.target.dry) return;
    const annot = this.pdf.context.obj({
      Type: "Annot",
      Subtype: "Link",
      Rect: [x, y, x + w, y + h],
      Border: [0, 0, 0],
      A: { Type: "Action", S: "URI", URI: PDFString.of(uri) },
    });
    const ref = this.pdf.context.register(annot);
    const annots = p.node.lookup(PDFName.of("Annots"));
    if (annots && "push" in annots) (annots as unknown as { push(r: unknown): void }).push(ref);
    else p.node.set(PDFName.of("Annots"), this.pdf.context.obj([ref]));
  }
}
