import { readChoice } from "./storage";

export const THEME_KEY = "tamsu:theme";
export const MOTION_KEY = "tamsu:motion";

export type ResolvedTheme = "vernaco" | "dark" | "light" | "winter" | "summer" | "autumn" | "spring";
export type ThemeId = ResolvedTheme | "auto" | "seasonal";
export type MotionPref = "system" | "full" | "reduced";

export interface ThemeInfo {
  id: ThemeId;
  label: string;
  logo: "white" | "blue";
}

export const THEMES: readonly ThemeInfo[] = [
  { id: "vernaco", label: "Vernaco", logo: "white" },
  { id: "dark", label: "Dark", logo: "white" },
  { id: "light", label: "Light", logo: "blue" },
  { id: "winter", label: "Winter", logo: "blue" },
  { id: "summer", label: "Summer", logo: "white" },
  { id: "autumn", label: "Autumn", logo: "white" },
  { id: "spring", label: "Spring", logo: "blue" },
  { id: "auto", label: "Match my computer (light or dark)", logo: "white" },
  { id: "seasonal", label: "Follow the seasons", logo: "white" },
];

export const THEME_IDS = THEMES.map((t) => t.id) as readonly ThemeId[];
export const MOTION_PREFS: readonly MotionPref[] = ["system", "full", "reduced"];

const LIGHT_THEMES: readonly ResolvedTheme[] = ["light", "winter", "spring"];

export function readStoredTheme(): ThemeId {
  return readChoice(THEME_KEY, THEME_IDS, "vernaco");
}

export function readStoredMotion(): MotionPref {
  return readChoice(MOTION_KEY, MOTION_PREFS, "system");
}

/** The season's theme for a local month (0 = January). */
export function seasonalTheme(month: number): ResolvedTheme {
  if (month === 11 || month <= 1) return "winter";
  if (month <= 4) return "spring";
  if (month <= 7) return "summer";
  return "autumn";
}

function systemPrefersLight(): boolean {
  try {
    return window.matchMedia("(prefers-color-scheme: light)").matches;
  } catch {
    return false;
  }
}

export function resolveTheme(id: string, now: Date = new Date(), prefersLight: () => boolean = systemPrefersLight): ResolvedTheme {
  if (id === "auto") return prefersLight() ? "light" : "vernaco";
  if (id === "seasonal") return seasonalTheme(now.getMonth());
  return (THEME_IDS as readonly string[]).includes(id) ? (id as ResolvedTheme) : "vernaco";
}

/** Whether a resolved theme shows the blue logo (light backgrounds). */
export function logoFor(theme: ResolvedTheme): "white" | "blue" {
  return LIGHT_THEMES.includes(theme) ? "blue" : "white";
}

let fadeTimer: ReturnType<typeof setTimeout> | undefined;

/** Sets `data-theme`; with `fade`, colours change over 600 ms. */
export function applyResolvedTheme(theme: ResolvedTheme, fade = false): void {
  const root = document.documentElement;
  if (root.getAttribute("data-theme") === theme) return;
  if (fade) {
    root.classList.add("theme-fade");
    clearTimeout(fadeTimer);
    fadeTimer = setTimeout(() => root.classList.remove("theme-fade"), 600);
  }
  root.setAttribute("data-theme", theme);
  root.style.colorScheme = LIGHT_THEMES.includes(theme) ? "light" : "dark";
}

export function applyTheme(id: ThemeId, fade = false): ResolvedTheme {
  const resolved = resolveTheme(id);
  applyResolvedTheme(resolved, fade);
  return resolved;
}

export function applyMotion(pref: MotionPref): void {
  const root = document.documentElement;
  if (pref === "system") root.removeAttribute("data-motion");
  else root.setAttribute("data-motion", pref);
}

/** Whether animations may run now: the setting, else the system's reduced-motion wish. */
export function motionAllowed(): boolean {
  const pref = readStoredMotion();
  if (pref === "full") return true;
  if (pref === "reduced") return false;
  try {
    return !window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  } catch {
    return true;
  }
}

/** Keeps "auto" and "seasonal" current: system scheme changes, page shown again, hourly. */
export function watchTheme(): () => void {
  const refresh = () => {
    try {
      const id = readStoredTheme();
      if (id === "auto" || id === "seasonal") applyTheme(id, true);
    } catch {
      // background work: ignored
    }
  };
  let mq: MediaQueryList | null = null;
  try {
    mq = window.matchMedia("(prefers-color-scheme: light)");
    mq.addEventListener("change", refresh);
  } catch {
    mq = null;
  }
  const onVisible = () => {
    if (document.visibilityState === "visible") refresh();
  };
  document.addEventListener("visibilitychange", onVisible);
  const hourly = setInterval(refresh, 60 * 60 * 1000);
  return () => {
    mq?.removeEventListener("change", refresh);
    document.removeEventListener("visibilitychange", onVisible);
    clearInterval(hourly);
  };
}

/**
 * Calls `cb` whenever the page's theme changes, and again once its colours have faded in, for
 * what is painted from the page's colours on a bitmap. Returns the unsubscribe.
 */
export function onThemeChange(cb: () => void): () => void {
  let frame = 0;
  const observer = new MutationObserver(() => {
    if (!frame) frame = requestAnimationFrame(() => ((frame = 0), cb()));
  });
  // The fade's class leaves once the new colours are in: a second call paints them.
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme", "class"] });
  return () => {
    observer.disconnect();
    if (frame) cancelAnimationFrame(frame);
  };
}
