// A chapter's first letter on the PDF's pages: sunk into the first lines as a drop cap, or
// raised on the first line, in the drop cap's own face where the export carries it.
import type { PDFFont } from "pdf-lib";
import type { Run } from "./blocks";
import type { ChapterLook } from "./themes";
import { pdfFamilyOf } from "../../document/page/fonts";
import type { FaceStyle } from "./pdfFaces";
import type { Line, LineBreaker } from "./pdfLineBreak";
import type { PageFlow } from "./pdfPageFlow";
import type { TextSetter } from "./pdfText";
import type { PdfTokens } from "./pdfTokens";
import type { Family, PdfType } from "./pdfType";
import { BLACK, parseHex } from "./pdfColours";

/** A face's capital height as a share of its size (from the font's own tables when it has them). */
function capHeight(font: PDFFont): number {
  const f = (font as unknown as { embedder?: { font?: { capHeight?: number; unitsPerEm?: number } } }).embedder?.font;
  const h = f?.capHeight && f.unitsPerEm ? f.capHeight / f.unitsPerEm : 0;
  return h > 0.3 && h < 1 ? h : 0.66;
}

export class InitialSetter {
  constructor(
    private readonly type: PdfType,
    private readonly tokens: PdfTokens,
    private readonly breaker: LineBreaker,
    private readonly flow: PageFlow,
    private readonly text: TextSetter,
  ) {}

  /** A raised initial: the first letter set large on the first line. */
  async raised(initial: Run[], rest: Run[], align: Line["align"], x: number, width: number, look: ChapterLook) {
    const accent = parseHex(look.accent);
    const font = look.dropCapFont && pdfFamilyOf(look.dropCapFont) ? { font: look.dropCapFont } : {};
    await this.text.paragraph([...initial.map((r) => ({ ...r, size: this.type.size * 2.4, ...font, ...(accent ? { color: look.accent } : {}) })), ...rest], { align, x, width });
  }

  /**
   * A drop cap: the initial sunk into the first three lines, its top at the first line's
   * capitals and its foot on the third line's baseline; those lines are held in by its width.
   */
  async dropCap(initial: Run[], rest: Run[], align: Line["align"], x: number, width: number, look: ChapterLook) {
    const DEPTH = 3;
    const type = this.type;
    const flow = this.flow;
    const head = initial[0];
    const style: FaceStyle = head.bold && head.italic ? "boldItalic" : head.bold ? "bold" : head.italic ? "italic" : "regular";
    // The initial in the first face that has its letter: a decorative face holds capitals only.
    const family = this.familyOf(look);
    const letter = await type.pieces(family, style, type.strip(initial.map((r) => r.text).join("")));
    const face = letter[0]?.face ?? (await type.face(family, style));
    const cap = capHeight(face.font);
    const lead = type.leading;
    const size = ((DEPTH - 1) * lead + cap * type.size) / cap;
    const letterW = type.piecesWidth(letter, size) + type.size * 0.25;
    const toks = await this.tokens.tokens(rest, {});
    const lines = this.breaker.lines(toks, width, 0, align, lead, { lines: DEPTH, indent: letterW });
    // The initial and its lines stay on one page.
    flow.ensure(Math.min(DEPTH, Math.max(1, lines.length)) * lead);
    const top = flow.y;
    const page = flow.page!;
    const frame = flow.frame;
    flow.ink.drawPieces(page, letter, flow.left + x, top - lead * 0.8 - (DEPTH - 1) * lead - look.dropCapNudge, size, parseHex(look.accent) ?? BLACK);
    await flow.place(lines, x, width);
    // A short paragraph still leaves room for the whole initial.
    if (flow.frame === frame) flow.y = Math.min(flow.y, top - DEPTH * lead);
  }

  /** The drop cap's face: its own when the export carries it, else the text's. */
  private familyOf(look: ChapterLook): Family {
    const id = look.dropCapFont;
    const model = this.type.model;
    if (!id) return this.type.family;
    if (model.userFont && id === model.userFont.id) return "user";
    return (pdfFamilyOf(id) as Family | null) ?? this.type.family;
  }
}
