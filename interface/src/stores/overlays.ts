import { create } from "zustand";

interface OverlayStore {
  palette: boolean;
  shortcuts: boolean;
  credits: boolean;
  set: (p: Partial<Pick<OverlayStore, "palette" | "shortcuts" | "credits">>) => void;
  togglePalette: () => void;
  toggleShortcuts: () => void;
}

export const useOverlays = create<OverlayStore>((set, get) => ({
  palette: false,
  shortcuts: false,
  credits: false,
  set: (p) => set(p),
  togglePalette: () => set({ palette: !get().palette }),
  toggleShortcuts: () => set({ shortcuts: !get().shortcuts }),
}));
