// The PDF's standard faces: families, styles and their file names.
import { STANDARD_FACES } from "../../data/typefaces";
export type FaceStyle = "regular" | "bold" | "italic" | "boldItalic";
export type FaceFamily = "serif" | "sans" | "mono";
/** TrueType files of the standard faces: family → style → bytes. */
export type PdfFontFiles = Record<FaceFamily, Record<FaceStyle, Uint8Array>>;

/** Each standard family's file stem, from the one table of faces. */
export const FACE_FILES = Object.fromEntries(STANDARD_FACES.map((f) => [f.pdf, f.file])) as Record<FaceFamily, string>;
export const STYLE_FILES: Record<FaceStyle, string> = { regular: "Regular", bold: "Bold", italic: "Italic", boldItalic: "BoldItalic" };
