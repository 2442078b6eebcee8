// The typefaces the Font tool offers and how each is named on the page, in Word, in the PDF
// and in web pages. On the page a font is the family "vernaco-page-" and its name.
import { HAND_FONTS } from "../setApart";
import { shippedFontPath } from "../../data/staticData";
import { OWN_FACES } from "../../data/ownFaces";
import { isFontName } from "./styles";

export interface PageFont {
  id: string;
  label: string;
  /** Word's name for it. */
  word: string;
  /** The local faces or the shipped files the page draws it from. */
  local?: string[];
  script?: boolean;
  /** The program's own decorative faces (capitals only): offered for initials, not for text. */
  category?: "decorative";
}

export const PAGE_FONTS: PageFont[] = [
  { id: "times", label: "Times New Roman", word: "Times New Roman", local: ["Times New Roman", "Liberation Serif"] },
  { id: "helvetica", label: "Arial", word: "Arial", local: ["Arial", "Liberation Sans"] },
  { id: "courier", label: "Courier New", word: "Courier New", local: ["Courier New", "Liberation Mono"] },
  ...HAND_FONTS.map((f) => ({ id: f.id, label: f.label, word: f.label, script: true })),
  ...OWN_FACES.map((f) => ({ id: f.id, label: f.family, word: f.family, script: true, category: "decorative" as const })),
];

export const pageFontOf = (id: unknown): PageFont | undefined => PAGE_FONTS.find((f) => f.id === id);

/** Word's font name for a font of a mark or a style. */
export const wordFontName = (id: string) => pageFontOf(id)?.word ?? id;

/** The PDF family of a font: the standard faces, a shipped script face, or null (the book's own). */
export function pdfFamilyOf(id: string | undefined): "serif" | "sans" | "mono" | `script:${string}` | null {
  if (!id) return null;
  if (id === "times") return "serif";
  if (id === "helvetica") return "sans";
  if (id === "courier") return "mono";
  return pageFontOf(id)?.script ? `script:${id}` : null;
}

/** The families a web page or an EPUB names for a font, its own face first. */
export function cssFontStack(id: string): string {
  const f = pageFontOf(id);
  if (!f) return "serif";
  if (f.local) return f.local.map((n) => `'${n}'`).join(", ") + (id === "courier" ? ", monospace" : id === "helvetica" ? ", sans-serif" : ", serif");
  return `'${f.label}', ${f.category === "decorative" ? "serif" : "cursive"}`;
}

const STYLES: { weight: string; style: string; file: "regular" | "bold" | "italic" }[] = [
  { weight: "normal", style: "normal", file: "regular" },
  { weight: "bold", style: "normal", file: "bold" },
  { weight: "normal", style: "italic", file: "italic" },
];

/** The @font-face rules that give every offered font its page family. */
export function pageFontFaces(): string {
  const rules: string[] = [];
  for (const f of PAGE_FONTS) {
    if (!isFontName(f.id)) continue;
    const family = `vernaco-page-${f.id}`;
    if (f.local) {
      for (const [weight, style, suffix] of [["normal", "normal", ""], ["bold", "normal", " Bold"], ["normal", "italic", " Italic"], ["bold", "italic", " Bold Italic"]]) {
        rules.push(`@font-face { font-family: "${family}"; font-weight: ${weight}; font-style: ${style}; src: ${f.local.map((n) => `local("${n}${suffix}")`).join(", ")}; }`);
      }
    } else {
      for (const s of STYLES) {
        const url = shippedFontPath(f.id, s.file);
        if (url) rules.push(`@font-face { font-family: "${family}"; font-weight: ${s.weight}; font-style: ${s.style}; src: url("${url}") format("woff"); }`);
      }
    }
  }
  return rules.join("\n");
}
