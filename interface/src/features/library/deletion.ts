import { restoreProject } from "../../bridge/commands";
import { notify, useNotices } from "../../stores/notices";
import { useLibrary } from "../../stores/library";

const CONTENTS: Record<string, string> = {
  nonfiction: "every chapter, research source, and key argument",
  children: "every page, picture, and character",
};

export const DELETED_FADE_MS = 450;
let justDeleted: string | null = null;

/** Remembers the book just deleted, so the home screen fades its tile out. */
export function markJustDeleted(folderName: string): void {
  justDeleted = folderName;
}

/** The book deleted just now (once), or null. */
export function takeJustDeleted(): string | null {
  const f = justDeleted;
  justDeleted = null;
  return f;
}

/** The notice after a book went to the library's trash, with "Undo". */
export function showBookDeleted(title: string, bookType: string, trashEntry: string): void {
  const name = title ? `"${title}"` : "The book";
  const contents = CONTENTS[bookType] ?? "every chapter, scene, character, and lore entry";
  const id = useNotices.getState().push({
    kind: "warning",
    title: "Book deleted",
    body: `${name} was removed, with ${contents} in it.`,
    centered: false,
    duration: 15_000,
    action: {
      label: "Undo",
      run: () => {
        useNotices.getState().dismiss(id);
        void (async () => {
          try {
            await restoreProject(trashEntry);
            await useLibrary.getState().refresh();
            notify.success("Book restored", `${title ? `"${title}"` : "The book"} is back on your shelf.`);
          } catch (e) {
            notify.error("Couldn't undo", e);
          }
        })();
      },
    },
  });
}
