import { useRef } from "react";
import { useKeepInWindow } from "../shared/keepInWindow";
import { useContextMenu } from "./contextMenu";

export function ContextMenu() {
  const open = useContextMenu((s) => s.open);
  const set = useContextMenu((s) => s.set);
  const box = useRef<HTMLDivElement>(null);
  useKeepInWindow(box, open);
  if (!open) return null;
  return (
    <div ref={box} className="context-menu" role="menu" data-over-modals style={{ left: Math.max(0, open.x), top: Math.max(0, open.y) }} data-testid="context-menu">
      {open.items.map((it, i) => (
        <button
          key={i}
          type="button"
          role="menuitem"
          // Keep the focus and selection in the field the menu acts on.
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => {
            set(null);
            it.run();
          }}
        >
          <span>{it.label}</span>
          {it.shortcut ? <kbd>{it.shortcut}</kbd> : null}
        </button>
      ))}
    </div>
  );
}
