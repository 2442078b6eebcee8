// The PDF's standard faces: families, styles and their file names.
import { STANDARD_FACES } from "../../data/typefaces";
import { WIDE_FONT_FILES } from "../../data/staticData";
export type FaceStyle = "regular" | "bold" | "italic" | "boldItalic";
export type FaceFamily = "serif" | "sans" | "mono";
/**
 * TrueType files of the standard faces: family → style → bytes; and under `wide` a face of many
 * scripts (regular and bold) for letters the standard faces lack.
 */
export type PdfFontFiles = Record<FaceFamily, Record<FaceStyle, Uint8Array>> & { wide?: Partial<Record<"regular" | "bold", Uint8Array>> };

/** The wide face's files, shipped beside the standard faces. */
export const WIDE_FILES = WIDE_FONT_FILES;

/** Each standard family's file stem, from the one table of faces. */
export const FACE_FILES = Object.fromEntries(STANDARD_FACES.map((f) => [f.pdf, f.file])) as Record<FaceFamily, string>;
export const STYLE_FILES: Record<FaceStyle, string> = { regular: "Regular", bold: "Bold", italic: "Italic", boldItalic: "BoldItalic" };
