// Pop-overs, pickers and menus are placed next to what opened them; at a small window that place
// can lie partly outside it. One helper moves any of them back inside, with a margin, and caps
// its size to the window so that nothing it holds is ever out of reach.
import { useLayoutEffect, type RefObject } from "react";

export const WINDOW_MARGIN = 8;

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/**
 * How far a box must move to lie inside a window of the given size, keeping the margin: the
 * right and bottom edges first, then the left and top (a box wider than the window keeps its
 * left edge in, and is capped by `fitInWindow`).
 */
export function shiftIntoWindow(box: Box, width: number, height: number, margin = WINDOW_MARGIN): { dx: number; dy: number } {
  const along = (lo: number, hi: number, size: number) => {
    let d = 0;
    if (hi > size - margin) d = size - margin - hi;
    if (lo + d < margin) d = margin - lo;
    return Math.round(d);
  };
  return { dx: along(box.left, box.right, width), dy: along(box.top, box.bottom, height) };
}

/** Moves the element inside the window now (its earlier shift undone first); caps its size. */
export function fitInWindow(el: HTMLElement): void {
  el.style.translate = "";
  const room = { w: window.innerWidth - 2 * WINDOW_MARGIN, h: window.innerHeight - 2 * WINDOW_MARGIN };
  const size = el.getBoundingClientRect();
  // Only a box larger than the window is capped (and then scrolls): a cap on every box would
  // clip the submenus some of them hold.
  if (size.width > room.w) el.style.maxWidth = `${room.w}px`;
  if (size.height > room.h) {
    el.style.maxHeight = `${room.h}px`;
    el.style.overflowY = "auto";
  }
  const { dx, dy } = shiftIntoWindow(el.getBoundingClientRect(), window.innerWidth, window.innerHeight);
  if (dx || dy) el.style.translate = `${dx}px ${dy}px`;
}

/**
 * Keeps the element of `ref` inside the window while `shown` is truthy: placed before it is
 * painted, again whenever `shown` changes (a menu opened at another point), and when it or the
 * window changes size.
 */
export function useKeepInWindow(ref: RefObject<HTMLElement | null>, shown: unknown = true): void {
  useLayoutEffect(() => {
    const el = ref.current;
    if (!shown || !el) return;
    const place = () => fitInWindow(el);
    place();
    const seen = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(place);
    seen?.observe(el);
    window.addEventListener("resize", place);
    return () => {
      seen?.disconnect();
      window.removeEventListener("resize", place);
    };
  }, [ref, shown]);
}
