import { useContextMenu } from "./contextMenu";

export function ContextMenu() {
  const open = useContextMenu((s) => s.open);
  const set = useContextMenu((s) => s.set);
  if (!open) return null;
  const x = Math.min(open.x, window.innerWidth - 220);
  const y = Math.min(open.y, window.innerHeight - open.items.length * 32 - 12);
  return (
    <div className="context-menu" role="menu" style={{ left: Math.max(0, x), top: Math.max(0, y) }} data-testid="context-menu">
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
