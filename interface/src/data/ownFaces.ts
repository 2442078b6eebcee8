// The program's own decorative faces, drawn in code and built into WOFF files by
// scripts/build-data.mjs (scripts/ownFaces/): capitals on ornamented tiles, and display
// capitals. Each face has the capitals A–Z (the small letters show the same capitals) and
// a single regular style. The typeface catalogue (typefaces.ts) lists them as its decorative
// category and knows their files.
import LIST from "./ownFaces.json";

export interface OwnFace {
  id: string;
  /** The family name the file carries, and the name shown and given to Word. */
  family: string;
  /** "tile": a capital on an ornamented square; "display": a decorated letter. */
  kind: "tile" | "display";
}

/** The list the build draws from too (scripts/ownFaces/faces.mjs): one list for both. */
export const OWN_FACES = LIST as OwnFace[];

export const ownFaceOf = (id: unknown): OwnFace | undefined => OWN_FACES.find((f) => f.id === id);
