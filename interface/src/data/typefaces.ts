// The typefaces delivered with the interface: one list that every typeface choice, the writing
// page, the exports, the map painter and the data build read. Each published family ships as WOFF
// files, one per script subset and style it has (scripts/build-data.mjs copies them from its npm
// font package into the font folder); the program's own decorative faces (ownFaces.ts) are drawn
// by the build, regular only, one file each. The painted maps' hand-lettered faces are in the
// same list, under a category no book's list offers.
import LIST from "./typefaces.json";
import SUBSET_RANGES from "./fontSubsets.json";
import STANDARD from "./standardFaces.json";
import { OWN_FACES, ownFaceOf } from "./ownFaces";

/**
 * The three standard faces: drawn on the page from the system's faces, named in Word, and
 * embedded in the PDF as the Liberation files the build ships (regular, bold, italic, bold italic).
 */
export interface StandardFace {
  id: "times" | "helvetica" | "courier";
  label: string;
  word: string;
  local: string[];
  generic: string;
  pdf: "serif" | "sans" | "mono";
  /** The file name's stem: stem, "-", style ("Regular", "Bold", "Italic", "BoldItalic"), ".ttf". */
  file: string;
}

export const STANDARD_FACES = STANDARD as StandardFace[];

export const standardFaceOf = (id: unknown): StandardFace | undefined => STANDARD_FACES.find((f) => f.id === id);

export type TypefaceCategory = "serif" | "sans" | "display" | "script" | "decorative" | "map";
export type TypefaceStyle = "regular" | "bold" | "italic" | "boldItalic";

export interface Typeface {
  /** Letters, digits and hyphens: the id in page settings, marks and styles. */
  id: string;
  label: string;
  category: TypefaceCategory;
  /** The styles it has files for, the regular one always among them. */
  styles: TypefaceStyle[];
  /** The SPDX id of the family's licence (the credits show it); none for the program's own faces. */
  licence?: string;
  /** Its script subsets, latin first, each a file per style; none for a face shipped as one file. */
  subsets: string[];
}

/** What a map face sets on a painted map: labels (with its italic), the title and compass letter, or the scratched hand. */
export type MapPart = "hand" | "title" | "scratched";

interface Entry {
  id: string;
  label: string;
  category: TypefaceCategory;
  map?: MapPart;
  package?: string;
  lacks?: TypefaceStyle[];
  subsets: string[];
  licence: string;
}

export const TYPEFACE_STYLES: TypefaceStyle[] = ["regular", "bold", "italic", "boldItalic"];

const faceOfEntry = (e: Entry): Typeface => ({
  id: e.id,
  label: e.label,
  category: e.category,
  styles: TYPEFACE_STYLES.filter((s) => !e.lacks?.includes(s)),
  licence: e.licence,
  subsets: e.subsets,
});

const ENTRIES = LIST as Entry[];

/** The faces a book can be set in: the catalogue and the program's own decorative capitals. */
export const TYPEFACES: Typeface[] = [
  ...ENTRIES.filter((e) => e.category !== "map").map(faceOfEntry),
  // Capitals only, one style: offered for initials and display, never as a book's text face.
  ...OWN_FACES.map((f): Typeface => ({ id: f.id, label: f.family, category: "decorative", styles: ["regular"], subsets: [] })),
];

export const TYPEFACE_CATEGORIES: { id: TypefaceCategory; label: string }[] = [
  { id: "serif", label: "Serif" },
  { id: "sans", label: "Sans serif" },
  { id: "display", label: "Display" },
  { id: "script", label: "Script" },
  { id: "decorative", label: "Decorative capitals" },
];

/** The delivered typefaces by category, in the catalogue's order: the groups of every typeface list. */
export const TYPEFACE_GROUPS: { category: TypefaceCategory; label: string; faces: Typeface[] }[] = TYPEFACE_CATEGORIES.map((c) => ({
  category: c.id,
  label: c.label,
  faces: TYPEFACES.filter((t) => t.category === c.id),
}));

const BY_ID = new Map(TYPEFACES.map((t) => [t.id, t]));

export const typefaceOf = (id: unknown): Typeface | undefined => (typeof id === "string" ? BY_ID.get(id) : undefined);

/** The faces picture-book text is set in, catalogue faces in the order the picture-book editor offers them. */
export const PICTURE_BOOK_FACES: Typeface[] = ["lora", "merriweather", "montserrat", "raleway", "bangers", "pacifico", "lobster", "dancing-script", "permanent-marker"].map((id) => BY_ID.get(id)!);

/** The shipped file of one style and subset (latin unless named); call only for a style the face has. */
export const typefacePath = (id: string, style: TypefaceStyle, subset = "latin") =>
  ownFaceOf(id) ? `/assets/fonts/own/${encodeURIComponent(id)}.woff` : `/assets/fonts/faces/${encodeURIComponent(id)}-${encodeURIComponent(subset)}-${style}.woff`;

/** The letters a subset's file holds, as a CSS `unicode-range`; empty for one not known. */
export const subsetRange = (subset: string): string => (SUBSET_RANGES as Record<string, string>)[subset] ?? "";

/** A `unicode-range` read into code point ranges, low and high. */
export function parseUnicodeRange(range: string): [number, number][] {
  const out: [number, number][] = [];
  for (const part of range.split(",")) {
    const m = /^\s*U\+([0-9A-Fa-f]{1,6})(?:-([0-9A-Fa-f]{1,6}))?\s*$/.exec(part);
    if (m) out.push([parseInt(m[1], 16), parseInt(m[2] ?? m[1], 16)]);
  }
  return out;
}

export const inRanges = (ranges: readonly [number, number][], cp: number) => ranges.some(([lo, hi]) => cp >= lo && cp <= hi);

/** The files of one style of a face, each with the letters it holds: the latin one first. */
export function typefaceFiles(face: Typeface, style: TypefaceStyle): { subset: string; range: string; path: string }[] {
  if (!face.subsets.length) return [{ subset: "", range: "", path: typefacePath(face.id, style) }];
  return face.subsets.map((subset) => ({ subset, range: subsetRange(subset), path: typefacePath(face.id, style, subset) }));
}

/**
 * The style whose file stands in for one a face lacks: bold italic falls back to bold, then italic;
 * every other style to the regular file.
 */
export function typefaceStyleFor(face: { styles: readonly TypefaceStyle[] }, style: TypefaceStyle): TypefaceStyle {
  if (face.styles.includes(style)) return style;
  if (style === "boldItalic") return face.styles.includes("bold") ? "bold" : face.styles.includes("italic") ? "italic" : "regular";
  return "regular";
}

/** The generic CSS family that stands behind a face of a category. */
export const GENERIC_FAMILY: Record<TypefaceCategory, string> = { serif: "serif", sans: "sans-serif", display: "serif", script: "cursive", decorative: "serif", map: "serif" };

/** The painted maps' hand-lettered faces, by what each sets; no book's typeface list offers them. */
export const MAP_FACES = Object.fromEntries(ENTRIES.filter((e) => e.category === "map" && e.map).map((e) => [e.map, faceOfEntry(e)])) as Record<MapPart, Typeface>;
