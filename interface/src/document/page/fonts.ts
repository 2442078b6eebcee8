// The typefaces the Font tool offers and how each is named on the page, in Word, in the PDF
// and in web pages. On the page a font is the family "vernaco-page-" and its name.
import { GENERIC_FAMILY, STANDARD_FACES, TYPEFACES, standardFaceOf, typefaceFiles, type TypefaceCategory } from "../../data/typefaces";
import { isFontName } from "./styles";

export interface PageFont {
  id: string;
  label: string;
  /** Word's name for it. */
  word: string;
  /** The local faces the page draws a standard font from. */
  local?: string[];
  /** A delivered typeface's category: its files ship with the interface. */
  category?: TypefaceCategory;
}

/** The three standard fonts, drawn from the system's faces and embedded as Liberation. */
export const STANDARD_PAGE_FONTS: PageFont[] = STANDARD_FACES.map((f) => ({ id: f.id, label: f.label, word: f.word, local: f.local }));

export const PAGE_FONTS: PageFont[] = [...STANDARD_PAGE_FONTS, ...TYPEFACES.map((t) => ({ id: t.id, label: t.label, word: t.label, category: t.category }))];

const BY_ID = new Map(PAGE_FONTS.map((f) => [f.id, f]));

export const pageFontOf = (id: unknown): PageFont | undefined => (typeof id === "string" ? BY_ID.get(id) : undefined);

/** Whether a font id names a delivered typeface, whose files the exports embed. */
export const isDeliveredFont = (id: unknown) => !!pageFontOf(id)?.category;

/** Word's font name for a font of a mark or a style. */
export const wordFontName = (id: string) => pageFontOf(id)?.word ?? id;

/** The PDF family of a font: the standard faces, a delivered face, or null (the book's own). */
export function pdfFamilyOf(id: string | undefined): "serif" | "sans" | "mono" | `face:${string}` | null {
  if (!id) return null;
  const standard = standardFaceOf(id);
  if (standard) return standard.pdf;
  return isDeliveredFont(id) ? `face:${id}` : null;
}

/** The families a web page or an EPUB names for a font, its own face first. */
export function cssFontStack(id: string): string {
  const f = pageFontOf(id);
  if (!f) return "serif";
  if (f.local) return f.local.map((n) => `'${n}'`).join(", ") + ", " + (standardFaceOf(id)?.generic ?? "serif");
  return `'${f.label}', ${GENERIC_FAMILY[f.category!]}`;
}

const STYLE_FACES = [
  { weight: "normal", style: "normal", file: "regular", suffix: "" },
  { weight: "bold", style: "normal", file: "bold", suffix: " Bold" },
  { weight: "normal", style: "italic", file: "italic", suffix: " Italic" },
  { weight: "bold", style: "italic", file: "boldItalic", suffix: " Bold Italic" },
] as const;

/** The @font-face rules that give every offered font its page family (files load only when drawn). */
export function pageFontFaces(): string {
  const rules: string[] = [];
  for (const f of STANDARD_PAGE_FONTS) {
    const family = `vernaco-page-${f.id}`;
    for (const s of STYLE_FACES) rules.push(`@font-face { font-family: "${family}"; font-weight: ${s.weight}; font-style: ${s.style}; src: ${f.local!.map((n) => `local("${n}${s.suffix}")`).join(", ")}; }`);
  }
  for (const t of TYPEFACES) {
    if (!isFontName(t.id)) continue;
    // A style a face lacks is left to the page, which slants or thickens the regular one.
    // One rule per script subset: the page loads a subset's file only when it draws one of its letters.
    for (const s of STYLE_FACES)
      if (t.styles.includes(s.file))
        for (const f of typefaceFiles(t, s.file))
          rules.push(`@font-face { font-family: "vernaco-page-${t.id}"; font-weight: ${s.weight}; font-style: ${s.style}; src: url("${f.path}") format("woff");${f.range ? ` unicode-range: ${f.range};` : ""} }`);
  }
  return rules.join("\n");
}
