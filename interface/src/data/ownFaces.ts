// The program's own decorative faces, drawn in code and built into WOFF files by
// scripts/build-data.mjs (scripts/ownFaces/): capitals on ornamented tiles, and display
// capitals. Each face has the capitals A–Z (the small letters show the same capitals) and
// a single regular style. The typeface catalogue (typefaces.ts) lists them as its decorative
// category and knows their files.

export interface OwnFace {
  id: string;
  /** The family name the file carries, and the name shown and given to Word. */
  family: string;
  /** "tile": a capital on an ornamented square; "display": a decorated letter. */
  kind: "tile" | "display";
}

export const OWN_FACES: OwnFace[] = [
  { id: "vernaco-floral", family: "Vernaco Floral", kind: "tile" },
  { id: "vernaco-ornate", family: "Vernaco Ornate", kind: "tile" },
  { id: "vernaco-monsters", family: "Vernaco Monsters", kind: "tile" },
  { id: "vernaco-ships", family: "Vernaco Ships", kind: "tile" },
  { id: "floral-nouveau", family: "Floral Nouveau", kind: "display" },
  { id: "kindred", family: "Kindred", kind: "display" },
  { id: "mountain-king", family: "Mountain King", kind: "display" },
  { id: "ransom", family: "Ransom", kind: "display" },
  { id: "royal", family: "Royal", kind: "display" },
  { id: "royal-shaded", family: "Royal Shaded", kind: "display" },
];

export const ownFaceOf = (id: unknown): OwnFace | undefined => OWN_FACES.find((f) => f.id === id);
