// The keys every card and panel answers: Escape closes it and, for a modal card, Tab and
// Shift + Tab go round its own buttons and fields instead of the screen behind it.
import { useEffect, useRef, type RefObject } from "react";

const FOCUSABLE = 'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function focusables(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(FOCUSABLE)];
}

function typing(el: EventTarget | null): boolean {
  if (!(el instanceof HTMLElement)) return false;
  return el.isContentEditable || el instanceof HTMLTextAreaElement || (el instanceof HTMLInputElement && el.type !== "button" && el.type !== "checkbox");
}

/** Escape closes; with `trap`, focus moves into the box when it opens and stays inside it. */
export function useDialogKeys(box: RefObject<HTMLElement | null>, close: () => void, opts: { trap?: boolean } = {}): void {
  const closeRef = useRef(close);
  closeRef.current = close;
  const trap = !!opts.trap;
  useEffect(() => {
    const el = box.current;
    if (trap && el && !el.contains(document.activeElement)) focusables(el)[0]?.focus();
    const onKey = (e: KeyboardEvent) => {
      const b = box.current;
      if (!b) return;
      if (e.key === "Escape") {
        // A side panel leaves Escape to the text being typed in (the editor's own uses of it).
        if (!trap && typing(e.target) && !b.contains(e.target as Node)) return;
        e.preventDefault();
        e.stopPropagation();
        closeRef.current();
      } else if (trap && e.key === "Tab") {
        const list = focusables(b);
        if (!list.length) return;
        const first = list[0];
        const last = list[list.length - 1];
        const inside = b.contains(document.activeElement);
        if (e.shiftKey && (!inside || document.activeElement === first)) {
          e.preventDefault();
          last.focus();
        } else if (!e.shiftKey && (!inside || document.activeElement === last)) {
          e.preventDefault();
          first.focus();
        }
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [box, trap]);
}
