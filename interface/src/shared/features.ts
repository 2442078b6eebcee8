// Which of the studio's features this version ships. Every way into a feature (a screen, a
// toolbar pin, a palette entry, a tutorial button) asks here; one that is not built says
// NOT_AVAILABLE or is not shown, never does nothing. A feature that lands is added to BUILT.

/** What every way into an unbuilt feature says. */
export const NOT_AVAILABLE = "This feature is not available in this version of Vernaco.";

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
  | "book-notes"
  | "cloud-backup"
  | "collaboration"
  | "narration"
  | "audiobook"
  | "dictation";

const BUILT: ReadonlySet<FeatureId> = new Set<FeatureId>([
  "todos",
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
