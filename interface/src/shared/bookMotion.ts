// Opening a book grows it from its tile on the shelf into the whole window, and going home
// shrinks it back into its cover (or the archive box), through the web view's view
// transitions. Without motion, or where the view has none, the screen just changes.
import { flushSync } from "react-dom";
import { motionAllowed } from "./theme";

/** The name the moving book carries while a transition captures it. */
export const BOOK_NAME = "vn-book";
/** How long the book takes to move. */
export const BOOK_MOTION_MS = 480;

interface ViewTransition {
  finished: Promise<void>;
}
type Starter = (update: () => void) => ViewTransition;

function starter(): Starter | null {
  const d = document as Document & { startViewTransition?: Starter };
  return motionAllowed() && typeof d.startViewTransition === "function" ? d.startViewTransition.bind(d) : null;
}

const screen = () => document.querySelector<HTMLElement>("main.screen");
const coverOf = (folderName: string) =>
  document.querySelector<HTMLElement>(`[data-testid="book-tile"][data-folder="${CSS.escape(folderName)}"] .tile-cover`);
const archiveBox = () => document.querySelector<HTMLElement>('[data-testid="archive-box"]');

function name(el: HTMLElement | null | undefined, on: boolean) {
  if (el) el.style.setProperty("view-transition-name", on ? BOOK_NAME : "");
}

/** Runs `change` (the screen switch) between two captures: from `from` to whatever `to` finds after it. */
function move(from: () => HTMLElement | null, change: () => void, to: () => HTMLElement | null, half: boolean) {
  const start = starter();
  const first = start ? from() : null;
  if (!start || !first) {
    change();
    return;
  }
  const root = document.documentElement;
  name(first, true);
  let last: HTMLElement | null = null;
  const t = start(() => {
    name(first, false);
    flushSync(change);
    last = to();
    name(last, true);
    // Nowhere to go back to: the book shrinks to half its size where it is.
    if (half && !last) root.classList.add("vn-book-half");
  });
  void t.finished
    .catch(() => undefined)
    .then(() => {
      name(first, false);
      name(last, false);
      root.classList.remove("vn-book-half");
    });
}

/** Opens a book from its tile. */
export function openBookFromShelf(folderName: string, change: () => void) {
  move(() => coverOf(folderName), change, screen, false);
}

/** Goes home from a book: into its cover on the shelf, the archive box when archived, else to half size. */
export function closeBookToShelf(folderName: string, archived: boolean, change: () => void) {
  move(screen, change, () => (archived ? archiveBox() : coverOf(folderName)), true);
}
