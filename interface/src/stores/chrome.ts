import { create } from "zustand";

export type Platform = "mac" | "windows" | "linux";

interface ChromeStore {
  inShell: boolean;
  platform: Platform;
  focused: boolean;
  maximized: boolean;
  fullscreen: boolean;
  set: (p: Partial<Omit<ChromeStore, "set">>) => void;
}

export const useChrome = create<ChromeStore>((set) => ({
  inShell: false,
  platform: "linux",
  focused: true,
  maximized: false,
  fullscreen: false,
  set: (p) => set(p),
}));
