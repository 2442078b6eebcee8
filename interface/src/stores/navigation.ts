import { create } from "zustand";
import type { BookManifest } from "../bridge/commands";

export type SettingsSection = "appearance" | "writing" | "backup" | "cloud" | "help";

export type Screen =
  | { name: "home" }
  | { name: "settings"; section?: SettingsSection }
  | { name: "todos" }
  | { name: "notes" }
  | { name: "covers"; kind: "ebook" | "paperback" }
  | { name: "create"; merge?: string[] }
  | { name: "edit"; folderName: string; manifest: BookManifest; from?: "writing" }
  | { name: "writing"; folderName: string };

interface NavigationStore {
  screen: Screen;
  go: (screen: Screen) => void;
  goHome: () => void;
}

export const useNavigation = create<NavigationStore>((set) => ({
  screen: { name: "home" },
  go: (screen) => set({ screen }),
  goHome: () => set({ screen: { name: "home" } }),
}));

/** In-page events that move between screens. */
export function installNavigationEvents(): () => void {
  const onRemoved = (e: Event) => {
    const folder = (e as CustomEvent<{ folder?: string }>).detail?.folder;
    const s = useNavigation.getState().screen;
    if ((s.name === "writing" || s.name === "edit") && s.folderName === folder) useNavigation.getState().goHome();
  };
  const onSettings = (e: Event) => {
    const section = (e as CustomEvent<{ section?: SettingsSection } | undefined>).detail?.section;
    useNavigation.getState().go({ name: "settings", section });
  };
  window.addEventListener("tamsu:book-removed", onRemoved);
  window.addEventListener("tamsu:open-settings", onSettings);
  return () => {
    window.removeEventListener("tamsu:book-removed", onRemoved);
    window.removeEventListener("tamsu:open-settings", onSettings);
  };
}
