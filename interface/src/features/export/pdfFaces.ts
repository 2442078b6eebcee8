// The PDF's standard faces: families, styles and their file names.
export type FaceStyle = "regular" | "bold" | "italic" | "boldItalic";
export type FaceFamily = "serif" | "sans" | "mono";
/** TrueType files of the standard faces: family → style → bytes. */
export type PdfFontFiles = Record<FaceFamily, Record<FaceStyle, Uint8Array>>;

export const FACE_FILES: Record<FaceFamily, string> = { serif: "LiberationSerif", sans: "LiberationSans", mono: "LiberationMono" };
export const STYLE_FILES: Record<FaceStyle, string> = { regular: "Regular", bold: "Bold", italic: "Italic", boldItalic: "BoldItalic" };
