// Opening the book for its workspace: the open book's manifest, or why it can't be opened; once it
// is open, the outline page's code is fetched a moment later.
import { startTransition, useEffect, useState } from "react";
import type { BookManifest } from "../../bridge/commands";
import { bookFor } from "../../stores/book";
import { openingSelection } from "../../stores/bookStructure";
import { errorText } from "../../stores/notices";
import { BookPage } from "./BookPage";

// A pause after the book opens before the outline page's code is fetched, so the editor comes first.
const PAGE_PRELOAD_MS = 300;

export type Loaded = { state: "loading" } | { state: "error"; error: string } | { state: "ready"; manifest: BookManifest };

export function useOpenedBook(folderName: string): Loaded {
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });
  useEffect(() => {
    let live = true;
    bookFor(folderName)
      .open()
      .then(
        // Drawn as a transition: React draws the workspace a slice at a time and the page keeps
        // answering meanwhile, where one update would hold it for the whole first draw.
        (manifest) => {
          if (!live) return;
          // The opening scene is asked for at once, ahead of what the screen asks as it is drawn.
          const sel = openingSelection(manifest);
          if (manifest.bookType !== "children") bookFor(folderName).readAhead(sel.kind === "scene" ? [sel.sceneId] : sel.kind === "chapter" ? sel.sceneIds : []);
          startTransition(() => setLoaded({ state: "ready", manifest }));
        },
        (e) => live && setLoaded({ state: "error", error: errorText(e) }),
      );
    return () => {
      live = false;
    };
  }, [folderName]);
  const ready = loaded.state === "ready";
  useEffect(() => {
    if (!ready) return;
    const t = setTimeout(BookPage.preload, PAGE_PRELOAD_MS);
    return () => clearTimeout(t);
  }, [ready]);
  return loaded;
}
