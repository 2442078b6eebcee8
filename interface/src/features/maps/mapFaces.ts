// The map's hand-lettered faces on the page: registered once, then loaded, so a canvas drawn
// after the promise settles sets its words in them rather than in a system face.
import { MAP_FACES, mapFacePath } from "../../data/mapFaces";

let loading: Promise<void> | null = null;

/** Loads every map face; settles (never fails) once each is loaded or has failed. */
export function loadMapFaces(): Promise<void> {
  if (loading) return loading;
  if (typeof FontFace === "undefined" || typeof document === "undefined" || !document.fonts) return (loading = Promise.resolve());
  loading = Promise.all(
    MAP_FACES.map(async (f) => {
      const face = new FontFace(f.family, `url("${mapFacePath(f)}") format("woff")`, { style: f.style, weight: "400" });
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
