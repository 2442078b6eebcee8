// The book's own names the command palette offers in a fiction book: its lore entries (read once
// when the book opens) and its characters.
import { useEffect, useMemo, useState } from "react";
import { listLoreEntries, type BookManifest } from "../../bridge/commands";
import { isNonFiction } from "../../stores/bookStructure";
import { loadCast, useCast } from "../characters/castStore";

export function usePaletteNames(folderName: string, initial: BookManifest, manifest: BookManifest) {
  // Fiction: the book's lore entries are offered too (read once when the book opens).
  const [lore, setLore] = useState<{ id: string; title: string }[]>([]);
  useEffect(() => {
    if (isNonFiction(initial)) return;
    let live = true;
    listLoreEntries(folderName).then(
      (list) => live && setLore(list.filter((e) => e && typeof e.id === "string").map((e) => ({ id: e.id, title: typeof e.title === "string" ? e.title : "" }))),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [folderName, initial]);

  // Fiction: every character is offered too, from the book's cast (the series' included).
  const cast = useCast((st) => (st.folderName === folderName ? st.cast : null));
  useEffect(() => {
    if (!isNonFiction(initial) && useCast.getState().folderName !== folderName) void loadCast(folderName);
  }, [folderName, initial]);
  const castNames = useMemo(() => {
    if (isNonFiction(manifest)) return [];
    const out = new Map((cast ?? []).map((c) => [c.id, c.name || "Unnamed"]));
    // The manifest's summary of the cast, for anyone the list has not brought (yet).
    for (const c of Array.isArray(manifest.characters) ? (manifest.characters as { id?: unknown; name?: unknown }[]) : []) {
      if (c && typeof c.id === "string" && typeof c.name === "string" && !out.has(c.id)) out.set(c.id, c.name);
    }
    return [...out].map(([id, name]) => ({ id, name }));
  }, [cast, manifest]);
  return { lore, castNames };
}
