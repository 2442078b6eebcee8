// Text widths for the Word document's page estimate, from the standard faces' own files: Times New
// Roman, Arial and Courier New are as wide as the Liberation faces, letter for letter.
import fontkit from "@pdf-lib/fontkit";
import type { FaceFamily, FaceStyle, PdfFontFiles } from "./pdfFaces";
import type { Measure } from "./docxPages";
import type { QuickPages } from "./docxProbe";

/** The Word fonts measured exactly; any other font is measured as the face most like it. */
export const MEASURED_FONTS: Record<string, FaceFamily> = { "Times New Roman": "serif", Arial: "sans", "Courier New": "mono" };

const familyOf = (name: string): FaceFamily =>
  MEASURED_FONTS[name] ?? (/mono|courier|consol|code/i.test(name) ? "mono" : /sans|arial|helvet|verdana|tahoma|calibri|gothic|grotesk/i.test(name) ? "sans" : "serif");

const STYLES: FaceStyle[] = ["regular", "italic", "bold", "boldItalic"];

interface Face {
  em: number;
  glyph: (cp: number) => number;
  words: Map<string, number>;
}

/** Measures text in points as the layout asks for it (a word, part of one, or spaces). */
export function measureWith(files: PdfFontFiles): Measure {
  const faces = new Map<string, Face>();
  const faceOf = (family: FaceFamily, style: FaceStyle): Face => {
    const key = family + style;
    let face = faces.get(key);
    if (!face) {
      const font = fontkit.create(files[family][style]);
      const widths = new Map<number, number>();
      face = {
        em: font.unitsPerEm,
        glyph: (cp) => {
          let w = widths.get(cp);
          if (w === undefined) widths.set(cp, (w = font.glyphForCodePoint(cp).advanceWidth));
          return w;
        },
        words: new Map(),
      };
      faces.set(key, face);
    }
    return face;
  };
  // The faces by font name and style, so that measuring a word looks its face up once.
  const byName = new Map<string, (Face | undefined)[]>();
  return (text, { name, size, bold, italic }) => {
    let styles = byName.get(name);
    if (!styles) byName.set(name, (styles = []));
    const k = (bold ? 2 : 0) + (italic ? 1 : 0);
    const face = (styles[k] ??= faceOf(familyOf(name), STYLES[k]));
    let units = face.words.get(text);
    if (units === undefined) {
      units = 0;
      for (const ch of text) units += face.glyph(ch.codePointAt(0)!);
      face.words.set(text, units);
    }
    return (units / face.em) * size;
  };
}

/** The quick page estimate's parts, with the standard faces' files. */
export function quickPagesWith(layoutDocument: QuickPages["layoutDocument"], files: PdfFontFiles): QuickPages {
  return { layoutDocument, measure: measureWith(files), fonts: Object.keys(MEASURED_FONTS) };
}
