// A face the exports embed: the user's own font or a delivered one, as files per style. The
// writers and the export model take it as it is; reading the files is the loaders' work.
import { typefaceStyleFor } from "../../data/typefaces";

export type ExportFontStyle = "regular" | "bold" | "italic" | "boldItalic";

export interface ExportFontFile {
  data: Uint8Array;
  /** "ttf", "otf", "woff" or "woff2", from the stored file's name. */
  ext: string;
  /** For one script subset of a shipped face: its name and the letters it holds (a CSS unicode-range). */
  subset?: string;
  range?: string;
}

export interface ExportFont {
  /** The manifest's id ("user-" and 8 characters), also the typeface's id in the page settings. */
  id: string;
  label: string;
  /** One file per style: a whole font, or a shipped face's latin subset. */
  files: Partial<Record<ExportFontStyle, ExportFontFile>>;
  /** A shipped face's other script subsets, per style: the letters its main file lacks. */
  subsets?: Partial<Record<ExportFontStyle, ExportFontFile[]>>;
}

/** A font's file for a style: bold stands in for a missing bold italic, the regular file for the rest. */
export const fontFileFor = (f: ExportFont, style: ExportFontStyle): ExportFontFile =>
  f.files[typefaceStyleFor({ styles: Object.keys(f.files) as ExportFontStyle[] }, style)] ?? f.files.regular!;
