// Keys that apply on every screen.
import { flushPendingSaves } from "../shared/pendingSaves";
import { notify } from "../stores/notices";
import { toggleFullscreen } from "./chrome";
import { useOverlays } from "../stores/overlays";

export function isTextField(el: EventTarget | null): boolean {
  if (!(el instanceof HTMLElement)) return false;
  if (el.isContentEditable) return true;
  if (el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement) return true;
  if (el instanceof HTMLInputElement) {
    return !["button", "checkbox", "radio", "range", "submit", "reset", "color", "file", "image"].includes(el.type);
  }
  return false;
}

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
  if (ctrl && !e.shiftKey && !e.altKey && k === "s") {
    e.preventDefault();
    void saveNow();
  } else if (ctrl && !e.shiftKey && !e.altKey && k === "p") {
    e.preventDefault();
    window.dispatchEvent(new CustomEvent("tamsu:print"));
  } else if (ctrl && !e.shiftKey && !e.altKey && k === "k") {
    e.preventDefault();
    useOverlays.getState().togglePalette();
  } else if (k === "F11") {
    e.preventDefault();
    void toggleFullscreen();
  } else if (e.key === "?" && !ctrl && !e.altKey && !isTextField(e.target)) {
    e.preventDefault();
    useOverlays.getState().toggleShortcuts();
  } else if (e.altKey && e.shiftKey && k === "m") {
    e.preventDefault();
    window.dispatchEvent(new CustomEvent("vernaco:toggle-dictation"));
  } else if (e.key === "Escape") {
    const o = useOverlays.getState();
    if (o.shortcuts) o.set({ shortcuts: false });
    else if (o.palette) o.set({ palette: false });
  }
}

export function installGlobalKeys(): () => void {
  const onKey = (e: KeyboardEvent) => handleGlobalKey(e);
  const onShow = () => useOverlays.getState().set({ shortcuts: true });
  window.addEventListener("keydown", onKey, true);
  window.addEventListener("tamsu:show-shortcuts", onShow);
  return () => {
    window.removeEventListener("keydown", onKey, true);
    window.removeEventListener("tamsu:show-shortcuts", onShow);
  };
}
