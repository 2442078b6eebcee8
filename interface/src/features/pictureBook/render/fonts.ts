// The picture-book faces are faces of the one table (data/typefaces.ts), shipped in every script
// subset; they are added to the page's (or the worker's) font set on first use, so a page is
// measured and drawn with the faces it names, never with whatever the system has.
import { PICTURE_BOOK_FACES, typefaceFiles, type Typeface, type TypefaceStyle } from "../../../data/typefaces";
import type { Page } from "../document/types";

const faceOf = (family: string): Typeface | undefined => PICTURE_BOOK_FACES.find((f) => f.label === family);

const STYLE_OF: Record<TypefaceStyle, { weight: string; style: string }> = {
  regular: { weight: "400", style: "normal" },
  bold: { weight: "700", style: "normal" },
  italic: { weight: "400", style: "italic" },
  boldItalic: { weight: "700", style: "italic" },
};

/** The styles a family has files for; none for a family that is no picture-book face. */
export const shippedStyles = (family: string): readonly TypefaceStyle[] => faceOf(family)?.styles ?? [];

/** The files of one style of a family: each script subset with the letters it holds, latin first. */
export const fontFiles = (family: string, style: TypefaceStyle) => {
  const face = faceOf(family);
  return face ? typefaceFiles(face, style) : [];
};

interface FontSetLike {
  add(face: FontFace): void;
}

const loading = new Map<string, Promise<void>>();

/**
 * Adds the shipped faces of `families` (every shipped family when none are named) to `fonts`,
 * each family once, and waits for them; a face that fails to load is left out. A family is
 * loaded whole, so its faces are matched as they are where every face is loaded.
 */
export function loadPictureBookFonts(
  fonts: FontSetLike | undefined = (globalThis as { document?: Document }).document?.fonts as unknown as FontSetLike,
  families: Iterable<string> = PICTURE_BOOK_FACES.map((f) => f.label),
): Promise<void> {
  if (!fonts || typeof FontFace === "undefined") return Promise.resolve();
  const waits: Promise<void>[] = [];
  for (const family of new Set(families)) {
    let p = loading.get(family);
    if (!p) {
      p = Promise.all(
        shippedStyles(family).flatMap((st) =>
          fontFiles(family, st).map(async (file) => {
            // Each subset is loaded, so a letter outside basic Latin is drawn in the face too.
            const face = new FontFace(family, `url(${file.path})`, { ...STYLE_OF[st], ...(file.range ? { unicodeRange: file.range } : {}) });
            try {
              await face.load();
              fonts.add(face);
            } catch {
              // The browser falls back to another face; the text is still drawn.
            }
          }),
        ),
      ).then(() => undefined);
      loading.set(family, p);
    }
    waits.push(p);
  }
  return Promise.all(waits).then(() => undefined);
}

/** The families the pages' text names: their boxes' and their styled ranges'. */
export function pageFamilies(pages: readonly Page[]): Set<string> {
  const out = new Set<string>();
  for (const page of pages)
    for (const box of page.textBoxes) {
      out.add(box.fontFamily);
      for (const span of box.spans ?? []) if (span.fontFamily) out.add(span.fontFamily);
    }
  return out;
}
