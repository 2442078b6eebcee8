// Keys that apply on every screen.
import { flushPendingSaves } from "../shared/pendingSaves";
import { notify } from "../stores/notices";
import { useOverlays } from "../stores/overlays";
import { actionForKey, bindActions, isTextField, runAction, type ActionId } from "../stores/actions";

export { isTextField };

/** The actions whose keys work on every screen. */
export const GLOBAL_KEY_ACTIONS: readonly ActionId[] = ["app:save", "app:palette", "root:fullscreen", "app:shortcut-sheet", "export:publish"];

/** Keys the web view must never act on: reloading and developer tools. */
export function isBlockedKey(e: KeyboardEvent): boolean {
  const k = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  const ctrl = e.ctrlKey || e.metaKey;
  if (k === "F5" || k === "F12") return true;
  if (ctrl && !e.shiftKey && (k === "r" || k === "u")) return true;
  if (ctrl && e.shiftKey && ["i", "j", "c", "r"].includes(k)) return true;
  return false;
}

export async function saveNow(): Promise<void> {
  const failures = await flushPendingSaves();
  if (failures.length) notify.error("Couldn't save", failures[0]);
  else notify.success("Saved", undefined, 1400);
}

export function handleGlobalKey(e: KeyboardEvent): void {
  if (isBlockedKey(e)) {
    e.preventDefault();
    e.stopPropagation();
    return;
  }
  const k = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  const ctrl = e.ctrlKey || e.metaKey;
  const id = actionForKey(e, GLOBAL_KEY_ACTIONS);
  if (id) {
    e.preventDefault();
    runAction(id);
  } else if ((ctrl && !e.shiftKey && !e.altKey && k === "p") || (e.altKey && e.shiftKey && k === "m")) {
    // Printing and dictation: kept from the web view for the features that will take them.
    e.preventDefault();
  } else if (e.key === "Escape") {
    const o = useOverlays.getState();
    if (o.shortcuts) o.set({ shortcuts: false });
    else if (o.palette) o.set({ palette: false });
  }
}

export function installGlobalKeys(): () => void {
  const onKey = (e: KeyboardEvent) => handleGlobalKey(e);
  const unbind = bindActions({
    "app:save": () => void saveNow(),
    "app:palette": () => useOverlays.getState().togglePalette(),
    "app:shortcut-sheet": () => useOverlays.getState().toggleShortcuts(),
  });
  window.addEventListener("keydown", onKey, true);
  return () => {
    window.removeEventListener("keydown", onKey, true);
    unbind();
  };
}
