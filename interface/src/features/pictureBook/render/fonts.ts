// The nine picture-book faces ship with the program (public/assets/fonts/picturebook); they are
// added to the page's (or the worker's) font set on first use, so a page is measured and drawn
// with the faces it names, never with whatever the system has.
import { FONTS, type Page } from "../document/types";

const FILES: Record<(typeof FONTS)[number], string[]> = {
  Lora: ["400-normal", "700-normal", "400-italic", "700-italic"],
  Merriweather: ["400-normal", "700-normal", "400-italic", "700-italic"],
  Montserrat: ["400-normal", "700-normal", "400-italic", "700-italic"],
  Raleway: ["400-normal", "700-normal", "400-italic", "700-italic"],
  Bangers: ["400-normal"],
  Pacifico: ["400-normal"],
  Lobster: ["400-normal"],
  "Dancing Script": ["400-normal", "700-normal"],
  "Permanent Marker": ["400-normal"],
};

/** The styles ("400-normal", "700-italic" …) shipped for a family; none for a family not shipped. */
export const shippedStyles = (family: string): readonly string[] => (FILES as Record<string, string[] | undefined>)[family] ?? [];

export const fontFile = (family: string, style: string) => `/assets/fonts/picturebook/${family.toLowerCase().replace(/ /g, "-")}-${style}.woff`;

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
  families: Iterable<string> = Object.keys(FILES),
): Promise<void> {
  if (!fonts || typeof FontFace === "undefined") return Promise.resolve();
  const waits: Promise<void>[] = [];
  for (const family of new Set(families)) {
    let p = loading.get(family);
    if (!p) {
      p = Promise.all(
        shippedStyles(family).map(async (st) => {
          const [weight, style] = st.split("-");
          const face = new FontFace(family, `url(${fontFile(family, st)})`, { weight, style });
          try {
            await face.load();
            fonts.add(face);
          } catch {
            // The browser falls back to another face; the text is still drawn.
          }
        }),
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
