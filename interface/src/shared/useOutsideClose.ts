// Closes a pop-over on a press outside it (and outside its button: a ref, or a selector for a
// button the pop-over does not own) or on Escape.
import { useEffect, useRef } from "react";

export function useOutsideClose(ref: React.RefObject<HTMLElement | null>, onClose: () => void, except?: React.RefObject<HTMLElement | null> | string) {
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node | null;
      if (t && ref.current?.contains(t)) return;
      if (typeof except === "string" ? t instanceof Element && t.closest(except) : t && except?.current?.contains(t)) return;
      close.current();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") close.current();
    };
    window.addEventListener("mousedown", onDown, true);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("mousedown", onDown, true);
      window.removeEventListener("keydown", onKey);
    };
  }, [ref, except]);
}
