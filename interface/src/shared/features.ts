// Which of the studio's features this version ships. Every way into a feature (a screen, a
// toolbar pin, a palette entry, a tutorial button) asks here; one that is not built is not
// shown, never does nothing. A feature that lands is added to BUILT.

export type FeatureId =
  | "todos"
  | "notes"
  | "covers"
  | "shared-file"
  | "picture-book"
  | "lore"
  | "maps"
  | "outline"
  | "boards"
  | "freeform"
  | "cloud-backup"
  | "collaboration"
  | "narration"
  | "audiobook"
  | "dictation";

const BUILT: ReadonlySet<FeatureId> = new Set<FeatureId>([
  "todos",
  "covers",
  "notes",
  "lore",
  "maps",
  "outline",
  "boards",
  "freeform",
  "collaboration",
  "narration",
  "shared-file",
  "cloud-backup",
  "audiobook",
  "dictation",
  "picture-book",
]);

/** Whether this version ships the feature. */
export function isBuilt(id: FeatureId): boolean {
  return BUILT.has(id);
}
