// Deleting pages from the editor: the deletion is one undo step, and its notice offers "Undo",
// which brings the kept pages back even after other edits.
import { plural } from "../../../shared/plural";
import { notify } from "../../../stores/notices";
import { deletionsOf, firstWords, restoreDeletion, type DeletedPages } from "../document/deleted";
import type { PictureBookDoc } from "../document/types";
import type { Ed } from "./context";

const TITLES: Record<DeletedPages["what"], string> = { page: "Page deleted", scene: "Scene deleted", section: "Section deleted" };

export function deletionBody(d: DeletedPages): string {
  if (d.what === "page") {
    // Two pages deleted one after the other both were "Page 5": their words tell them apart.
    const words = d.pages[0] ? firstWords(d.pages[0].page) : "";
    return words ? `${d.title} (“${words}”) was removed.` : `${d.title}, a page without words, was removed.`;
  }
  return d.pages.length ? `"${d.title}" and its ${plural(d.pages.length, "page", "pages")} were removed.` : `"${d.title}" was removed.`;
}

/** Shows `next`, made by one of the storyboard's deletions, and offers to undo it. */
export function deleteWithNotice(ed: Ed, next: PictureBookDoc): void {
  const entry = deletionsOf(next)[0];
  if (!entry || deletionsOf(ed.current())[0]?.id === entry.id) return;
  ed.change(next, false);
  if (ed.index >= next.pages.length) ed.go(next.pages.length - 1);
  notify.undo(TITLES[entry.what], deletionBody(entry), () => bringBack(ed, entry.id));
}

/** Puts a kept deletion back into the book. */
export function bringBack(ed: Ed, id: string): void {
  const now = ed.current();
  const back = restoreDeletion(now, id);
  if (back !== now) ed.change(back, false);
}
