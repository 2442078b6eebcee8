// The web view's own context menu is always suppressed; the interface shows its
// own (Cut, Copy, Paste, Select all) for text fields and selections.
import { create } from "zustand";
import { menuProviders, type MenuItem } from "../shared/contextMenuItems";

interface MenuStore {
  open: { x: number; y: number; items: MenuItem[] } | null;
  set: (open: MenuStore["open"]) => void;
}
export const useContextMenu = create<MenuStore>((set) => ({ open: null, set: (open) => set({ open }) }));

function editableOf(el: Element | null): HTMLElement | null {
  if (!el) return null;
  const field = el.closest("input, textarea, [contenteditable='true'], [contenteditable='']");
  if (!(field instanceof HTMLElement)) return null;
  if (field instanceof HTMLInputElement && ["button", "checkbox", "radio", "range", "submit", "reset", "color", "file", "image"].includes(field.type)) return null;
  return field;
}

async function pasteInto(field: HTMLElement) {
  field.focus();
  try {
    const text = await navigator.clipboard.readText();
    if (text) document.execCommand("insertText", false, text);
  } catch {
    document.execCommand("paste");
  }
}

export function menuItemsFor(target: Element): MenuItem[] {
  const items: MenuItem[] = [];
  for (const p of menuProviders()) {
    try {
      items.push(...p(target));
    } catch {
      // a failing provider adds nothing
    }
  }
  const field = editableOf(target);
  const selected = (window.getSelection()?.toString() ?? "").length > 0;
  if (field) {
    const readOnly = (field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement) && (field.readOnly || field.disabled);
    const ranged = field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement ? field.selectionStart !== field.selectionEnd : selected;
    if (!readOnly && ranged) items.push({ label: "Cut", shortcut: "Ctrl + X", run: () => document.execCommand("cut") });
    if (ranged) items.push({ label: "Copy", shortcut: "Ctrl + C", run: () => document.execCommand("copy") });
    if (!readOnly) items.push({ label: "Paste", shortcut: "Ctrl + V", run: () => void pasteInto(field) });
    items.push({
      label: "Select all",
      shortcut: "Ctrl + A",
      run: () => {
        field.focus();
        if (field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement) field.select();
        else document.execCommand("selectAll");
      },
    });
  } else if (selected) {
    items.push({ label: "Copy", shortcut: "Ctrl + C", run: () => document.execCommand("copy") });
  }
  return items;
}

export function installContextMenu(): () => void {
  const onMenu = (e: MouseEvent) => {
    e.preventDefault();
    const target = e.target instanceof Element ? e.target : null;
    const items = target ? menuItemsFor(target) : [];
    useContextMenu.getState().set(items.length ? { x: e.clientX, y: e.clientY, items } : null);
  };
  const close = () => useContextMenu.getState().open && useContextMenu.getState().set(null);
  const onDown = (e: MouseEvent) => {
    if (e.target instanceof Element && e.target.closest(".context-menu")) return;
    close();
  };
  // Escape closes the menu first (a window under it stays open), so it is seen before anything else.
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "Escape" || !useContextMenu.getState().open) return;
    e.preventDefault();
    e.stopPropagation();
    close();
  };
  window.addEventListener("contextmenu", onMenu);
  window.addEventListener("mousedown", onDown, true);
  window.addEventListener("keydown", onKey, true);
  window.addEventListener("blur", close);
  return () => {
    window.removeEventListener("contextmenu", onMenu);
    window.removeEventListener("mousedown", onDown, true);
    window.removeEventListener("keydown", onKey, true);
    window.removeEventListener("blur", close);
  };
}
