// The name a story-bible export (cast, lore) proposes for its file.

/** The chosen name as a file name: characters file systems refuse become spaces. */
export function exportFileName(name: string, fallback = "Cast"): string {
  const clean = name.replace(/[\\/:*?"<>|]/g, " ").trim();
  return clean || fallback;
}
