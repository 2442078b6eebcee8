// Book designs for the advanced export: scene-break ornaments, themes (a heading style, a
// drop cap, an ornament, an accent colour and, for illustrated ones, a picture taken together), the book's own tweaks to its
// theme, themes of its own and per-chapter themes. Everything here is read defensively: the
// matter document is the user's file and may hold anything.
import { HEADING_STYLES, type BookMatter, type HeadingStyleId } from "../../document/bookMatter";
import { pageFontOf } from "../../document/page/fonts";
import { chapterArtOf, star as fourPointStar } from "./chapterArt";

/** A scene-break ornament: text for Word and readers without pictures, and shapes for print. */
export interface Ornament {
  id: string;
  label: string;
  /** The ornament as text (Word, screen readers, and wherever no shapes are drawn). */
  text: string;
  /** Filled SVG paths in a 120 × 24 box (y down), drawn centred on the line. */
  paths?: string[];
}

const star = (cx: number, cy: number, r: number) => fourPointStar(cx, cy, r, 0.3);

/** A thin wave across the middle, as one filled band. */
function wave(): string {
  const top: string[] = [];
  const bottom: string[] = [];
  for (let x = 20; x <= 100; x += 2.5) {
    const y = 12 + 3.2 * Math.sin(((x - 20) / 20) * Math.PI);
    top.push(`${x.toFixed(1)} ${(y - 0.8).toFixed(2)}`);
    bottom.unshift(`${x.toFixed(1)} ${(y + 0.8).toFixed(2)}`);
  }
  return `M${top.join("L")}L${bottom.join("L")}Z`;
}

export const ORNAMENTS: Ornament[] = [
  { id: "asterisks", label: "Three asterisks", text: "* * *" },
  { id: "dots", label: "Three dots", text: "• • •" },
  { id: "rule", label: "Short rule", text: "———", paths: ["M36 11.4H84V12.6H36Z"] },
  { id: "diamond", label: "Diamond between rules", text: "—— ♦ ——", paths: ["M14 11.4H50V12.6H14Z", "M70 11.4H106V12.6H70Z", "M60 5L67 12L60 19L53 12Z"] },
  { id: "stars", label: "Three stars", text: "✦ ✦ ✦", paths: [star(42, 12, 6), star(60, 12, 6), star(78, 12, 6)] },
  { id: "asterism", label: "Asterism", text: "⁂", paths: [star(60, 6, 5), star(53, 18, 5), star(67, 18, 5)] },
  {
    id: "fleuron",
    label: "Fleuron",
    text: "❦",
    paths: ["M60 21C47 13 49 3 55.5 3C58 3 59.6 4.8 60 7C60.4 4.8 62 3 64.5 3C71 3 73 13 60 21Z", "M60 21C64 23.5 71 23.5 76 19L77.2 20.2C71.5 25.2 63.5 25.2 59.2 22Z"],
  },
  { id: "wave", label: "Wave", text: "~ ~ ~", paths: [wave()] },
  { id: "space", label: "Extra space only", text: "" },
];

export const ornamentOf = (id: string) => ORNAMENTS.find((o) => o.id === id);

export type DropCapStyle = "drop" | "raised";

/** How a chapter looks: what themes decide. */
export interface ChapterLook {
  themeId: string;
  headingStyle: HeadingStyleId;
  dropCap: boolean;
  dropCapStyle: DropCapStyle;
  /** "#rrggbb" or empty: chapter titles and drop caps in this colour. */
  accent: string;
  ornament: Ornament;
  /** The drop cap's own typeface (a page font's id), or empty: the text's. */
  dropCapFont: string;
  /** Points the sunk initial is moved down (up when negative) from where it would stand. */
  dropCapNudge: number;
  /** The picture above the chapter's title (a chapter art's id), or empty: none. */
  art: string;
}

/** Plain themes set type only, flourished ones add colour and ornament, illustrated ones a picture. */
export type ThemeKind = "plain" | "flourished" | "illustrated";

export interface BookTheme {
  id: string;
  label: string;
  hint: string;
  headingStyle: HeadingStyleId;
  dropCap: boolean;
  dropCapStyle: DropCapStyle;
  sceneBreakId: string;
  accent: string;
  /** The picture above each chapter's title, or empty. */
  art: string;
}

export const themeKind = (t: BookTheme, builtIn = THEMES.includes(t)): ThemeKind => (t.art ? "illustrated" : builtIn && t.accent ? "flourished" : "plain");

export const THEMES: BookTheme[] = [
  { id: "classic", label: "Classic", hint: "Bold centred titles, a drop cap and a fleuron between scenes.", headingStyle: "classic", dropCap: true, dropCapStyle: "drop", sceneBreakId: "fleuron", accent: "", art: "" },
  { id: "literary", label: "Literary", hint: "Spaced capitals, a quiet raised initial and an asterism.", headingStyle: "elegant", dropCap: true, dropCapStyle: "raised", sceneBreakId: "asterism", accent: "", art: "" },
  { id: "modern", label: "Modern", hint: "Big left-aligned titles over a rule, no initial, a short rule between scenes.", headingStyle: "modern", dropCap: false, dropCapStyle: "drop", sceneBreakId: "rule", accent: "", art: "" },
  { id: "romance", label: "Romance", hint: "Elegant titles and initials in deep rose, a wave between scenes.", headingStyle: "elegant", dropCap: true, dropCapStyle: "drop", sceneBreakId: "wave", accent: "#9b2d4f", art: "" },
  { id: "adventure", label: "Adventure", hint: "Large titles in deep blue, a drop cap and a diamond between rules.", headingStyle: "classic", dropCap: true, dropCapStyle: "drop", sceneBreakId: "diamond", accent: "#1f4e79", art: "" },
  { id: "fairytale", label: "Fairy tale", hint: "Spaced capitals in forest green, a large initial and three stars.", headingStyle: "elegant", dropCap: true, dropCapStyle: "drop", sceneBreakId: "stars", accent: "#2e6b3a", art: "" },
  { id: "tall-ship", label: "Tall ship", hint: "A tall ship under sail over every chapter title, in sea blue, and a wave between scenes.", headingStyle: "classic", dropCap: true, dropCapStyle: "drop", sceneBreakId: "wave", accent: "#1f5f8b", art: "tall-ship" },
  { id: "castle", label: "Castle", hint: "A castle with its flags flying over every chapter title, in deep red, and a diamond between rules.", headingStyle: "elegant", dropCap: true, dropCapStyle: "drop", sceneBreakId: "diamond", accent: "#8a2f2f", art: "castle" },
  { id: "starry-night", label: "Starry night", hint: "A crescent moon and stars over every chapter title, in midnight blue, and three stars between scenes.", headingStyle: "elegant", dropCap: true, dropCapStyle: "raised", sceneBreakId: "stars", accent: "#34467f", art: "starry-night" },
];

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const HEADING_IDS = HEADING_STYLES.map((h) => h.id);
const hexColour = (v: unknown) => (typeof v === "string" && /^#[0-9a-fA-F]{6}$/.test(v) ? v.toLowerCase() : undefined);

/** A scene break of the user's own: any text. */
export interface CustomSceneBreak {
  id: string;
  text: string;
}

export function customSceneBreaks(advanced: Record<string, unknown>): CustomSceneBreak[] {
  const list = Array.isArray(advanced.customSceneBreaks) ? advanced.customSceneBreaks : [];
  return list.filter(isRecord).flatMap((r) => (typeof r.id === "string" && r.id && typeof r.text === "string" ? [{ id: r.id, text: r.text }] : []));
}

/** A theme from stored values, or null when it is not one. */
export function readTheme(r: unknown): BookTheme | null {
  if (!isRecord(r) || typeof r.id !== "string" || !r.id) return null;
  return {
    id: r.id,
    label: typeof r.label === "string" && r.label.trim() ? r.label : "My theme",
    hint: typeof r.hint === "string" ? r.hint : "",
    headingStyle: HEADING_IDS.includes(r.headingStyle as HeadingStyleId) ? (r.headingStyle as HeadingStyleId) : "standard",
    dropCap: r.dropCap === true,
    dropCapStyle: r.dropCapStyle === "raised" ? "raised" : "drop",
    sceneBreakId: typeof r.sceneBreakId === "string" ? r.sceneBreakId : "asterisks",
    accent: hexColour(r.accent) ?? "",
    art: chapterArtOf(r.art)?.id ?? "",
  };
}

/** The book's own themes (kept in its page settings). */
export function customThemes(advanced: Record<string, unknown>): BookTheme[] {
  const list = Array.isArray(advanced.customThemes) ? advanced.customThemes : [];
  return list.map(readTheme).filter((t): t is BookTheme => !!t && !THEMES.some((b) => b.id === t.id));
}

/** Every theme the book can use: the built-in ones, then its own. */
export const themesOf = (advanced: Record<string, unknown>) => [...THEMES, ...customThemes(advanced)];

/** The ornament a scene-break id names, among the built-in and the book's own. */
function ornamentById(id: string, advanced: Record<string, unknown>): Ornament | undefined {
  const known = ornamentOf(id);
  if (known) return known;
  const own = customSceneBreaks(advanced).find((c) => c.id === id);
  return own ? { id: own.id, label: own.text, text: own.text.trim() } : undefined;
}

/** The scene break chosen without a theme: an ornament by id, else the old free text, else asterisks. */
function plainOrnament(advanced: Record<string, unknown>): Ornament {
  const byId = typeof advanced.sceneBreakId === "string" ? ornamentById(advanced.sceneBreakId, advanced) : undefined;
  if (byId) return byId;
  const text = typeof advanced.sceneBreak === "string" ? advanced.sceneBreak.trim() : "";
  return text ? { id: "text", label: text, text } : ORNAMENTS[0];
}

/** What of a theme the book changed: heading style, drop cap, its style, ornament and accent. */
export type ThemeTweaks = Partial<Pick<BookTheme, "headingStyle" | "dropCap" | "dropCapStyle" | "sceneBreakId" | "accent">>;

export function themeTweaks(advanced: Record<string, unknown>): ThemeTweaks {
  const r = isRecord(advanced.themeTweaks) ? advanced.themeTweaks : {};
  const out: ThemeTweaks = {};
  if (HEADING_IDS.includes(r.headingStyle as HeadingStyleId)) out.headingStyle = r.headingStyle as HeadingStyleId;
  if (typeof r.dropCap === "boolean") out.dropCap = r.dropCap;
  if (r.dropCapStyle === "drop" || r.dropCapStyle === "raised") out.dropCapStyle = r.dropCapStyle;
  if (typeof r.sceneBreakId === "string") out.sceneBreakId = r.sceneBreakId;
  if (r.accent === "" || hexColour(r.accent)) out.accent = r.accent === "" ? "" : hexColour(r.accent);
  return out;
}

/** Furthest a drop cap is nudged either way, in points. */
export const DROP_CAP_NUDGE_MAX = 12;

/** The drop cap's face and nudge: the book's own, whatever the theme. */
function dropCapSetting(advanced: Record<string, unknown>): Pick<ChapterLook, "dropCapFont" | "dropCapNudge"> {
  const id = advanced.dropCapFontId;
  const n = advanced.dropCapNudge;
  return {
    dropCapFont: typeof id === "string" && isDropCapFont(id) ? id : "",
    dropCapNudge: typeof n === "number" && Number.isFinite(n) ? Math.round(Math.max(-DROP_CAP_NUDGE_MAX, Math.min(DROP_CAP_NUDGE_MAX, n)) * 2) / 2 : 0,
  };
}

/** A face a drop cap may take: one of the page fonts, or the user's own font by its id. */
export const isDropCapFont = (id: string) => !!pageFontOf(id) || /^user-[A-Za-z0-9-]{1,40}$/.test(id);

function lookOfTheme(t: BookTheme, advanced: Record<string, unknown>, tweaks: ThemeTweaks = {}): ChapterLook {
  const th = { ...t, ...tweaks };
  return {
    ...dropCapSetting(advanced),
    themeId: t.id,
    headingStyle: th.headingStyle,
    dropCap: th.dropCap,
    dropCapStyle: th.dropCapStyle,
    accent: th.accent,
    ornament: ornamentById(th.sceneBreakId, advanced) ?? ORNAMENTS[0],
    art: t.art,
  };
}

const themeById = (id: unknown, advanced: Record<string, unknown>) => (typeof id === "string" && id ? themesOf(advanced).find((t) => t.id === id) : undefined);

/**
 * The book's look. Without a theme it is the matter document's own heading style and drop cap
 * with the chosen scene break; with one, the theme with the book's tweaks over it. Themes are
 * a design choice, so the caller says whether they apply (not in a submission).
 */
export function bookLook(matter: BookMatter, themed: boolean): ChapterLook {
  const adv = matter.advanced as Record<string, unknown>;
  const theme = themed ? themeById(adv.themeId, adv) : undefined;
  if (theme) return lookOfTheme(theme, adv, themeTweaks(adv));
  const heading = HEADING_IDS.includes(matter.headingStyle as HeadingStyleId) ? (matter.headingStyle as HeadingStyleId) : "standard";
  return {
    themeId: "",
    headingStyle: heading,
    dropCap: matter.dropCap,
    dropCapStyle: adv.dropCapStyle === "raised" ? "raised" : "drop",
    accent: hexColour(adv.dropCapColor) ?? "",
    ornament: plainOrnament(adv),
    art: "",
    ...dropCapSetting(adv),
  };
}

/** The chapter's look: its own theme when it has one, else the book's. */
export function chapterLook(matter: BookMatter, chapterId: string, themed: boolean, book: ChapterLook = bookLook(matter, themed)): ChapterLook {
  if (!themed) return book;
  const adv = matter.advanced as Record<string, unknown>;
  const map = isRecord(adv.chapterThemes) ? adv.chapterThemes : {};
  const theme = themeById(map[chapterId], adv);
  return theme ? lookOfTheme(theme, adv) : book;
}

/** The book's current look kept as a theme of its own. */
export function themeFromLook(id: string, label: string, look: ChapterLook): BookTheme {
  return { id, label, hint: "", headingStyle: look.headingStyle, dropCap: look.dropCap, dropCapStyle: look.dropCapStyle, sceneBreakId: look.ornament.id, accent: look.accent, art: look.art };
}
