// The one guided-tour state of the interface: which tour runs, at which step,
// the sample book it walks, a context tour asked for from the settings, and
// the book to come back to after a picture-book or painted-map tour.
import { create } from "zustand";
import { ensureSampleProject } from "../bridge/commands";
import { markTutorialSeen, readTutorialSeen } from "./prefs";

export type TourId =
  | "main"
  | "export-publish"
  | "export-advanced"
  | "export-submission"
  | "export-audiobook"
  | "covers-ebook"
  | "covers-paperback"
  | "children"
  | "painted-map";

export type TourVariant = "" | "welcome" | "editor";

export interface TourState {
  active: boolean;
  tourId: TourId;
  stepIndex: number;
  variant: TourVariant;
  sampleFolderName: string | null;
  pendingTour: TourId | null;
  returnFolderName: string | null;
  pendingReturn: string | null;
  start: () => Promise<void>;
  startContext: (tourId: TourId, variant?: TourVariant) => boolean;
  requestReplay: (tourId: TourId) => void;
  setReturnFolder: (folderName: string | null) => void;
  next: () => void;
  prev: () => void;
  finish: () => void;
  clearPendingReturn: () => void;
}

/** The seen flag; storage failures count as not seen and are never shown. */
export function tourSeen(tourId: TourId): boolean {
  try {
    return readTutorialSeen(tourId === "main" ? undefined : tourId);
  } catch {
    return false;
  }
}

export function markTourSeen(tourId: TourId): void {
  try {
    markTutorialSeen(tourId === "main" ? undefined : tourId);
  } catch {
    // a flag that could not be stored only means the tour may show again
  }
}

export const useTour = create<TourState>((set, get) => ({
  active: false,
  tourId: "main",
  stepIndex: 0,
  variant: "",
  sampleFolderName: null,
  pendingTour: null,
  returnFolderName: null,
  pendingReturn: null,
  start: async () => {
    let folderName: string;
    try {
      folderName = await ensureSampleProject();
    } catch {
      return; // no sample book, no tour
    }
    set({ active: true, tourId: "main", stepIndex: 0, sampleFolderName: folderName, variant: "" });
  },
  startContext: (tourId, variant = "") => {
    const s = get();
    if (s.active) return false;
    if (tourSeen(tourId) && s.pendingTour !== tourId) return false;
    set({ active: true, tourId, stepIndex: 0, variant, pendingTour: null });
    return true;
  },
  requestReplay: (tourId) => set({ pendingTour: tourId }),
  setReturnFolder: (folderName) => set({ returnFolderName: folderName }),
  next: () => set((s) => ({ stepIndex: s.stepIndex + 1 })),
  prev: () => set((s) => ({ stepIndex: Math.max(0, s.stepIndex - 1) })),
  finish: () => {
    const s = get();
    markTourSeen(s.tourId);
    const returning = (s.tourId === "children" || s.tourId === "painted-map") && s.returnFolderName ? s.returnFolderName : null;
    set({
      active: false,
      stepIndex: 0,
      tourId: "main",
      variant: "",
      returnFolderName: null,
      ...(returning ? { pendingReturn: returning } : {}),
    });
  },
  clearPendingReturn: () => set({ pendingReturn: null }),
}));
