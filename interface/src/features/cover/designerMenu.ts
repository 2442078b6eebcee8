// The right-click menu of the design surface: the same commands as the designer's keys,
// each shown with its key, offered only when it would do something.
import type { MenuItem } from "../../shared/contextMenuItems";
import type { DesignEditing } from "./designEditing";

export function designerMenuItems(e: DesignEditing, after: () => void): MenuItem[] {
  const d = e.design;
  const active = d.canvas.getActiveObject() as { isEditing?: boolean } | undefined;
  // Text being typed in keeps the text field's own menu.
  if (active?.isEditing) return [];
  const run = (f: () => void | Promise<void>) => () => void Promise.resolve(f()).then(after);
  const removable = e.selected().some((o) => o.role !== "template");
  const movable = e.selected().some((o) => !o.lockMovementX);
  const items: MenuItem[] = [];
  if (d.history.canUndo) items.push({ label: "Undo", shortcut: "Ctrl + Z", run: run(() => d.undo()) });
  if (d.history.canRedo) items.push({ label: "Redo", shortcut: "Ctrl + Y", run: run(() => d.redo()) });
  if (removable) {
    items.push({ label: "Cut", shortcut: "Ctrl + X", run: run(() => e.cut()) });
    items.push({ label: "Copy", shortcut: "Ctrl + C", run: run(() => e.copy()) });
  }
  if (e.canPaste) items.push({ label: "Paste", shortcut: "Ctrl + V", run: run(() => e.paste()) });
  if (removable) {
    items.push({ label: "Duplicate", shortcut: "Ctrl + D", run: run(() => e.duplicate()) });
    items.push({ label: "Delete", shortcut: "Delete", run: run(() => e.deleteSelected()) });
  }
  if (movable) {
    items.push({ label: "Nudge left", shortcut: "←", run: run(() => e.nudge(-1, 0)) });
    items.push({ label: "Nudge right", shortcut: "→", run: run(() => e.nudge(1, 0)) });
    items.push({ label: "Nudge up", shortcut: "↑", run: run(() => e.nudge(0, -1)) });
    items.push({ label: "Nudge down", shortcut: "↓", run: run(() => e.nudge(0, 1)) });
  }
  if (d.objects().some((o) => o.selectable !== false)) items.push({ label: "Select all", shortcut: "Ctrl + A", run: run(() => e.selectAll()) });
  return items;
}
