// The map's hand-lettered faces on the page: registered once, then loaded, so a canvas drawn
// after the promise settles sets its words in them rather than in a system face. The faces and
// their files come from the one table of faces.
import { MAP_FACES, typefaceFiles } from "../../data/typefaces";

/** The CSS families of the map's hand, its title face and its scratched hand, each before the system's faces. */
export const MAP_HAND = `'${MAP_FACES.hand.label}', Georgia, 'DejaVu Serif', serif`;
export const MAP_TITLE = `'${MAP_FACES.title.label}', '${MAP_FACES.hand.label}', Georgia, serif`;
export const MAP_SCRATCHED = `'${MAP_FACES.scratched.label}', '${MAP_FACES.hand.label}', cursive`;

let loading: Promise<void> | null = null;

/** Loads every file of every map face; settles (never fails) once each is loaded or has failed. */
export function loadMapFaces(): Promise<void> {
  if (loading) return loading;
  if (typeof FontFace === "undefined" || typeof document === "undefined" || !document.fonts) return (loading = Promise.resolve());
  const files = Object.values(MAP_FACES).flatMap((t) =>
    t.styles.flatMap((style) => typefaceFiles(t, style).map((f) => ({ family: t.label, style, path: f.path, range: f.range }))),
  );
  loading = Promise.all(
    files.map(async (f) => {
      const italic = f.style === "italic" || f.style === "boldItalic";
      const bold = f.style === "bold" || f.style === "boldItalic";
      const face = new FontFace(f.family, `url("${f.path}") format("woff")`, { style: italic ? "italic" : "normal", weight: bold ? "700" : "400", ...(f.range ? { unicodeRange: f.range } : {}) });
      document.fonts.add(face);
      try {
        await face.load();
      } catch {
        // A face that cannot be read leaves its words to the faces behind it.
      }
    }),
  ).then(() => undefined);
  return loading;
}
