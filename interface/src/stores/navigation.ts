import { create } from "zustand";
import type { BookManifest } from "../bridge/commands";
import { bindActions, type SettingsSection } from "./actions";

export type Screen =
  | { name: "home" }
  | { name: "settings"; section?: SettingsSection }
  | { name: "todos" }
  | { name: "notes" }
  | { name: "covers"; kind?: "ebook" | "paperback"; folderName?: string }
  | { name: "create"; merge?: string[] }
  | { name: "edit"; folderName: string; manifest: BookManifest; from?: "writing" }
  | { name: "writing"; folderName: string };

interface NavigationStore {
  screen: Screen;
  go: (screen: Screen) => void;
  goHome: () => void;
  /** A book is gone: a screen showing it goes home. */
  bookRemoved: (folderName: string) => void;
}

export const useNavigation = create<NavigationStore>((set, get) => ({
  screen: { name: "home" },
  go: (screen) => set({ screen }),
  goHome: () => set({ screen: { name: "home" } }),
  bookRemoved: (folderName) => {
    const s = get().screen;
    if ((s.name === "writing" || s.name === "edit") && s.folderName === folderName) set({ screen: { name: "home" } });
  },
}));

/** The actions that move between screens; returns the function that unbinds them. */
export function installNavigationEvents(): () => void {
  const nav = () => useNavigation.getState();
  return bindActions({
    "root:home": () => nav().goHome(),
    "root:create": () => nav().go({ name: "create" }),
    "root:settings": (a) => nav().go({ name: "settings", section: a?.section }),
    "root:todos": () => nav().go({ name: "todos" }),
    "root:notes": () => nav().go({ name: "notes" }),
    "root:cover-ebook": () => nav().go({ name: "covers", kind: "ebook" }),
    "root:cover-paperback": () => nav().go({ name: "covers", kind: "paperback" }),
  });
}
