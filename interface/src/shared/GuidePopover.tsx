// The "?" button that ends a toolbar and its "Guide & quick settings" pop-over: the manuscript's
// toolbar and the picture-book editor fill it with their own sections.
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { useKeepInWindow } from "./keepInWindow";
import { useOutsideClose } from "./useOutsideClose";

export function GuidePopover({ open, setOpen, children }: { open: boolean; setOpen: (v: boolean) => void; children: ReactNode }) {
  const btn = useRef<HTMLButtonElement>(null);
  const pop = useRef<HTMLDivElement>(null);
  const [leftAnchored, setLeftAnchored] = useState(false);
  useOutsideClose(pop, () => setOpen(false), btn);
  useKeepInWindow(pop, open);
  // Normally aligned to the button's right edge; anchored left when that would reach the window's left edge.
  useLayoutEffect(() => {
    if (!open || !btn.current || !pop.current) return;
    const b = btn.current.getBoundingClientRect();
    const width = pop.current.offsetWidth;
    setLeftAnchored(b.right - width < 8);
  }, [open]);
  return (
    <span className="vn-guide-wrap">
      <button
        ref={btn}
        type="button"
        className="vn-guide-button"
        data-testid="toolbar-guide"
        data-tour-id="editor-toolbar-guide"
        aria-label="Guide and quick settings"
        title="Guide and quick settings"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        ?
      </button>
      {open ? (
        <div ref={pop} className={`vn-guide${leftAnchored ? " vn-guide-left" : ""}`} role="dialog" aria-label="Guide & quick settings" data-testid="toolbar-guide-pop">
          <h3>Guide &amp; quick settings</h3>
          {children}
        </div>
      ) : null}
    </span>
  );
}

/** The guide's "Getting around" section: the keys every editor shares, then the editor's own lines. */
export function GettingAround({ children }: { children?: ReactNode }) {
  return (
    <section>
      <h4>Getting around</h4>
      <ul>
        <li>Ctrl + K opens the command palette</li>
        <li>? shows every keyboard shortcut</li>
        <li>Ctrl + F searches and replaces across the book</li>
        {children}
      </ul>
    </section>
  );
}
