import { create } from "zustand";
import { writeKey } from "../shared/storage";
import {
  applyMotion,
  applyTheme,
  MOTION_KEY,
  readStoredMotion,
  readStoredTheme,
  THEME_KEY,
  type MotionPref,
  type ThemeId,
} from "../shared/theme";
import {
  readAuthorName,
  readHomeButtons,
  readSpellLocale,
  readStatsDisplay,
  readToolbarPins,
  writeAuthorName,
  writeHomeButtons,
  writeSpellLocale,
  writeStatsDisplay,
  writeToolbarPins,
  type HomeButtons,
  type SpellLocale,
  type StatsDisplay,
  type ToolbarPins,
  type ToolbarTool,
} from "./prefs";

export interface SettingsState {
  theme: ThemeId;
  motion: MotionPref;
  homeButtons: HomeButtons;
  statsDisplay: StatsDisplay;
  spellLocale: SpellLocale;
  authorName: string;
  toolbarPins: ToolbarPins;
}

interface SettingsStore extends SettingsState {
  /** Reads every preference again from local storage. */
  reload: () => void;
  setTheme: (t: ThemeId) => void;
  setMotion: (m: MotionPref) => void;
  setHomeButtons: (v: HomeButtons) => void;
  setStatsDisplay: (v: StatsDisplay) => void;
  setSpellLocale: (v: SpellLocale) => void;
  setAuthorName: (v: string) => void;
  setToolbarPin: (tool: ToolbarTool, pinned: boolean) => void;
}

function readAll(): SettingsState {
  return {
    theme: readStoredTheme(),
    motion: readStoredMotion(),
    homeButtons: readHomeButtons(),
    statsDisplay: readStatsDisplay(),
    spellLocale: readSpellLocale(),
    authorName: readAuthorName(),
    toolbarPins: readToolbarPins(),
  };
}

export const useSettings = create<SettingsStore>((set, get) => ({
  ...readAll(),
  reload: () => set(readAll()),
  setTheme: (theme) => {
    writeKey(THEME_KEY, theme);
    applyTheme(theme, true);
    set({ theme });
  },
  setMotion: (motion) => {
    writeKey(MOTION_KEY, motion);
    applyMotion(motion);
    set({ motion });
  },
  setHomeButtons: (homeButtons) => {
    writeHomeButtons(homeButtons);
    set({ homeButtons });
  },
  setStatsDisplay: (statsDisplay) => {
    writeStatsDisplay(statsDisplay);
    set({ statsDisplay });
  },
  setSpellLocale: (spellLocale) => {
    writeSpellLocale(spellLocale);
    set({ spellLocale });
  },
  setAuthorName: (name) => set({ authorName: writeAuthorName(name) }),
  setToolbarPin: (tool, pinned) => {
    const toolbarPins = { ...get().toolbarPins, [tool]: pinned };
    writeToolbarPins(toolbarPins);
    set({ toolbarPins });
  },
}));
