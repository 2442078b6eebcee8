// Opening a book grows it from its tile on the shelf into the whole window, and going home
// shrinks it back into its cover (or the archive box). The screen changes at once; only its
// picture moves, through the Web Animations API, so nothing waits for the motion and no click
// is ever taken by it. (The web view's view transitions take the whole program down under
// some displays, so they are not used.) Without motion the screen just changes.
import { flushSync } from "react-dom";
import { motionAllowed } from "./theme";

/** How long the book takes to move. */
export const BOOK_MOTION_MS = 480;

const screen = () => document.querySelector<HTMLElement>("main.screen");
const coverOf = (folderName: string) =>
  document.querySelector<HTMLElement>(`[data-testid="book-tile"][data-folder="${CSS.escape(folderName)}"] .tile-cover`);
const archiveBox = () => document.querySelector<HTMLElement>('[data-testid="archive-box"]');

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

const boxOf = (el: HTMLElement | null): Box | null => {
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return r.width >= 1 && r.height >= 1 ? { left: r.left, top: r.top, width: r.width, height: r.height } : null;
};
const windowBox = (): Box => ({ left: 0, top: 0, width: window.innerWidth, height: window.innerHeight });

/** The transform that lays `whole` (the window) over `part`, from the top left corner. */
const onto = (part: Box, whole: Box) =>
  `translate(${(part.left - whole.left).toFixed(1)}px, ${(part.top - whole.top).toFixed(1)}px) scale(${(part.width / whole.width).toFixed(4)}, ${(part.height / whole.height).toFixed(4)})`;

const canMove = () => motionAllowed() && typeof Element.prototype.animate === "function";

/** Opens a book from its tile: the new screen grows out of the tile's cover. */
export function openBookFromShelf(folderName: string, change: () => void) {
  const from = canMove() ? boxOf(coverOf(folderName)) : null;
  if (!from) {
    change();
    return;
  }
  flushSync(change);
  const el = screen();
  const whole = boxOf(el);
  if (!el || !whole) return;
  el.animate(
    [
      { transformOrigin: "0 0", transform: onto(from, whole), opacity: 0.35 },
      { transformOrigin: "0 0", transform: "none", opacity: 1 },
    ],
    { duration: BOOK_MOTION_MS, easing: "ease-in-out" },
  );
}

/**
 * Goes home from a book: a picture of the page, in the screen's own colours, shrinks into the
 * book's cover on the shelf, into the archive box when the book is archived, else to half its
 * size where it stands, fading as it goes.
 */
export function closeBookToShelf(folderName: string, archived: boolean, change: () => void) {
  const leaving = canMove() ? screen() : null;
  if (!leaving) {
    change();
    return;
  }
  const background = getComputedStyle(leaving).backgroundColor;
  flushSync(change);
  const whole = windowBox();
  const to = boxOf(archived ? archiveBox() : coverOf(folderName));
  const end = to ? onto(to, whole) : `translate(${(whole.width / 4).toFixed(1)}px, ${(whole.height / 4).toFixed(1)}px) scale(0.5)`;
  const ghost = document.createElement("div");
  ghost.className = "book-motion-ghost";
  ghost.setAttribute("aria-hidden", "true");
  const clear = (c: string) => !c || c === "rgba(0, 0, 0, 0)" || c === "transparent";
  ghost.style.background = clear(background) ? getComputedStyle(document.body).backgroundColor : background;
  document.body.appendChild(ghost);
  const a = ghost.animate(
    [
      { transformOrigin: "0 0", transform: "none", opacity: 0.9 },
      { transformOrigin: "0 0", transform: end, opacity: to ? 0.6 : 0 },
    ],
    { duration: BOOK_MOTION_MS, easing: "ease-in-out", fill: "forwards" },
  );
  const remove = () => ghost.remove();
  a.onfinish = remove;
  a.oncancel = remove;
}
