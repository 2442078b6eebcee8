// The interface's preferences in local storage: one reader and writer per key,
// each with its default and validation.
import { isRecord, readChoice, readJson, readKey, writeJson, writeKey } from "../shared/storage";
import { newUuid } from "../shared/ids";

export const KEYS = {
  theme: "tamsu:theme",
  motion: "tamsu:motion",
  homeButtons: "tamsu:home-buttons",
  statsDisplay: "tamsu:stats-display",
  spellcheckLocale: "tamsu:spellcheckLocale",
  authorName: "tamsu:author-name",
  authorId: "tamsu:author-id",
  toolbarPins: "tamsu:toolbar-pins",
  ribbonTab: "tamsu:ribbon-tab",
  ribbonFolded: "tamsu:ribbon-folded",
  pageView: "tamsu:page-view",
  pageZoom: "tamsu:page-zoom",
  charactersOpen: "tamsu:characters-open",
  notesOpen: "tamsu:notes-open",
  navCollapsed: "vernaco-nav-collapsed",
  writingSessionPrefs: "tamsu:writing-session-prefs",
  writingGoals: "tamsu:writing-goals",
  recentEmoji: "tamsu:recent-emoji",
  recentSymbols: "tamsu:recent-symbols",
  todoView: "tamsu:todo-view",
  todoCardV2: "tamsu:todo-card-v2",
  todoCard: "tamsu:todo-card",
  themeLibrary: "tamsu.themeLibrary.v1",
  loreHistoryView: "tamsu.lore.historyView",
  loreExportHistoryOrder: "tamsu.lore.exportHistoryOrder",
  dailyWords: "tamsu:daily-words",
  streakCelebrated: "tamsu:streak-celebrated",
  tutorialSeen: "tamsu:tutorialSeen",
  backupReminderDismissed: "tamsu:backup-reminder-dismissed",
  caretPlaces: "tamsu:caret-places",
  deletedScenes: "tamsu:deleted-scenes",
} as const;

export type HomeButtons = "mixed" | "icons" | "text";
export type StatsDisplay = "header" | "corner" | "off";
export type SpellLocale = "en_US" | "en_GB";
export type BookKind = "fiction" | "nonfiction";

export const HOME_BUTTONS: readonly HomeButtons[] = ["mixed", "icons", "text"];
export const STATS_DISPLAYS: readonly StatsDisplay[] = ["header", "corner", "off"];
export const SPELL_LOCALES: readonly SpellLocale[] = ["en_US", "en_GB"];

export const TOOLBAR_TOOLS = ["find", "analyze", "timer", "focus", "dictate", "readAloud", "notes"] as const;
export type ToolbarTool = (typeof TOOLBAR_TOOLS)[number];
export type ToolbarPins = Record<ToolbarTool, boolean>;

export const readHomeButtons = () => readChoice(KEYS.homeButtons, HOME_BUTTONS, "mixed");
export const writeHomeButtons = (v: HomeButtons) => writeKey(KEYS.homeButtons, v);
export const readStatsDisplay = () => readChoice(KEYS.statsDisplay, STATS_DISPLAYS, "corner");
export const writeStatsDisplay = (v: StatsDisplay) => writeKey(KEYS.statsDisplay, v);
export const readSpellLocale = () => readChoice(KEYS.spellcheckLocale, SPELL_LOCALES, "en_US");
export const writeSpellLocale = (v: SpellLocale) => writeKey(KEYS.spellcheckLocale, v);

export function readAuthorName(): string {
  const v = readKey(KEYS.authorName);
  return v !== null && v.trim() !== "" ? v : "Me";
}

/** Stores the trimmed name; an empty entry stores "Me". Returns what was stored. */
export function writeAuthorName(name: string): string {
  const v = name.trim() === "" ? "Me" : name.trim();
  writeKey(KEYS.authorName, v);
  return v;
}

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

let authorIdInMemory: string | null = null;

/** The author id, made and stored on first use. */
export function authorId(): string {
  const v = readKey(KEYS.authorId);
  if (v !== null && UUID_V4.test(v)) return v;
  // Storage may refuse the write; keep one id for the session anyway.
  authorIdInMemory ??= newUuid();
  writeKey(KEYS.authorId, authorIdInMemory);
  return authorIdInMemory;
}

export function readToolbarPins(): ToolbarPins {
  const pins = Object.fromEntries(TOOLBAR_TOOLS.map((t) => [t, false])) as ToolbarPins;
  return readJson(KEYS.toolbarPins, pins, (v) => {
    if (!isRecord(v)) return undefined;
    const out = { ...pins };
    for (const t of TOOLBAR_TOOLS) out[t] = v[t] === true;
    return out;
  });
}

export const writeToolbarPins = (pins: ToolbarPins) => writeJson(KEYS.toolbarPins, pins);

const readFlag = (key: string) => readKey(key) === "1";
const writeFlag = (key: string, on: boolean) => writeKey(key, on ? "1" : "0");

export const readRibbonFolded = () => readFlag(KEYS.ribbonFolded);
export const writeRibbonFolded = (v: boolean) => writeFlag(KEYS.ribbonFolded, v);
export const readCharactersOpen = () => readFlag(KEYS.charactersOpen);
export const writeCharactersOpen = (v: boolean) => writeFlag(KEYS.charactersOpen, v);
export const readNotesOpen = () => readFlag(KEYS.notesOpen);
export const writeNotesOpen = (v: boolean) => writeFlag(KEYS.notesOpen, v);
export const readNavCollapsed = () => readFlag(KEYS.navCollapsed);
export const writeNavCollapsed = (v: boolean) => writeFlag(KEYS.navCollapsed, v);

export const readRibbonTab = (kind: BookKind): string | null => readKey(`${KEYS.ribbonTab}:${kind}`);
export const writeRibbonTab = (kind: BookKind, tab: string) => writeKey(`${KEYS.ribbonTab}:${kind}`, tab);

export function readPageView(): Record<BookKind, boolean> {
  const def = { fiction: false, nonfiction: true };
  return readJson(KEYS.pageView, def, (v) =>
    isRecord(v)
      ? {
          fiction: typeof v.fiction === "boolean" ? v.fiction : def.fiction,
          nonfiction: typeof v.nonfiction === "boolean" ? v.nonfiction : def.nonfiction,
        }
      : undefined,
  );
}

export const writePageView = (v: Record<BookKind, boolean>) => writeJson(KEYS.pageView, v);

export const PAGE_ZOOM_MIN = 50;
export const PAGE_ZOOM_MAX = 200;

export function readPageZoom(): number {
  const v = readKey(KEYS.pageZoom);
  if (v === null || !/^\d+$/.test(v.trim())) return 100;
  const n = Number(v.trim());
  return n >= PAGE_ZOOM_MIN && n <= PAGE_ZOOM_MAX ? n : 100;
}

/** Stores the zoom in steps of 5, kept within 50..200 so it always reads back. Returns the stored value. */
export function writePageZoom(zoom: number): number {
  const n = Number.isFinite(zoom) ? Math.round(zoom / 5) * 5 : 100;
  const v = Math.min(PAGE_ZOOM_MAX, Math.max(PAGE_ZOOM_MIN, n));
  writeKey(KEYS.pageZoom, String(v));
  return v;
}

const isCount = (x: unknown): x is number => typeof x === "number" && Number.isFinite(x) && x >= 0;

export function readWritingSessionPrefs(): { minutes: number; goalWords: number } {
  const def = { minutes: 30, goalWords: 0 };
  return readJson(KEYS.writingSessionPrefs, def, (v) =>
    isRecord(v) ? { minutes: isCount(v.minutes) ? v.minutes : 30, goalWords: isCount(v.goalWords) ? v.goalWords : 0 } : undefined,
  );
}

export const writeWritingSessionPrefs = (v: { minutes: number; goalWords: number }) => writeJson(KEYS.writingSessionPrefs, v);

export interface WritingGoals {
  dailyTarget: number;
  deadlines: Record<string, string>;
}

export function readWritingGoals(): WritingGoals {
  return readJson<WritingGoals>(KEYS.writingGoals, { dailyTarget: 0, deadlines: {} }, (v) => {
    if (!isRecord(v)) return undefined;
    const deadlines: Record<string, string> = {};
    if (isRecord(v.deadlines)) for (const [k, d] of Object.entries(v.deadlines)) if (typeof d === "string") deadlines[k] = d;
    return { dailyTarget: isCount(v.dailyTarget) ? v.dailyTarget : 0, deadlines };
  });
}

export const writeWritingGoals = (v: WritingGoals) => writeJson(KEYS.writingGoals, v);

const RECENT_LIMIT = 16;

function readTextList(key: string): string[] {
  return readJson<string[]>(key, [], (v) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : undefined));
}

/** Moves the item to the front, removes duplicates and keeps 16. */
export function pushRecent(list: readonly string[], item: string): string[] {
  return [item, ...list.filter((x) => x !== item)].slice(0, RECENT_LIMIT);
}

export const readRecentEmoji = () => readTextList(KEYS.recentEmoji);
export function noteRecentEmoji(e: string): string[] {
  const next = pushRecent(readRecentEmoji(), e);
  writeJson(KEYS.recentEmoji, next);
  return next;
}
export const readRecentSymbols = () => readTextList(KEYS.recentSymbols);
export function noteRecentSymbol(s: string): string[] {
  const next = pushRecent(readRecentSymbols(), s);
  writeJson(KEYS.recentSymbols, next);
  return next;
}

export const readTodoView = () => readChoice(KEYS.todoView, ["all", "boards"] as const, "all");
export const writeTodoView = (v: "all" | "boards") => writeKey(KEYS.todoView, v);

export interface TodoCardChoice {
  everything: boolean;
  due: boolean;
  pinned: boolean;
  boards: string[];
}

/** What the home screen's to-do card shows; falls back to the older single-choice key. */
export function readTodoCard(): TodoCardChoice {
  const def: TodoCardChoice = { everything: false, due: false, pinned: false, boards: [] };
  if (readKey(KEYS.todoCardV2) !== null) {
    return readJson(KEYS.todoCardV2, def, (v) =>
      isRecord(v)
        ? {
            everything: v.everything === true,
            due: v.due === true,
            pinned: v.pinned === true,
            boards: Array.isArray(v.boards) ? v.boards.filter((b): b is string => typeof b === "string") : [],
          }
        : undefined,
    );
  }
  const old = readKey(KEYS.todoCard);
  if (old === "due" || old === "today") return { ...def, due: true };
  if (old !== null && old.startsWith("board:") && old.length > "board:".length) return { ...def, boards: [old.slice("board:".length)] };
  return def;
}

export const writeTodoCard = (v: TodoCardChoice) => writeJson(KEYS.todoCardV2, v);

export const readTutorialSeen = (tourId?: string) =>
  readKey(tourId ? `${KEYS.tutorialSeen}:${tourId}` : KEYS.tutorialSeen) === "true";
export const markTutorialSeen = (tourId?: string) => writeKey(tourId ? `${KEYS.tutorialSeen}:${tourId}` : KEYS.tutorialSeen, "true");

/** Where the caret stood in a book's open text: the selection it was in and its place there. */
export interface CaretPlace {
  selection: string;
  pos: number;
}
const CARET_BOOKS = 50;

function readCaretPlaces(): Record<string, CaretPlace> {
  return readJson(KEYS.caretPlaces, {}, (v) => {
    if (!isRecord(v)) return undefined;
    const out: Record<string, CaretPlace> = {};
    for (const [id, p] of Object.entries(v)) {
      if (isRecord(p) && typeof p.selection === "string" && typeof p.pos === "number" && Number.isInteger(p.pos) && p.pos >= 0) {
        out[id] = { selection: p.selection, pos: p.pos };
      }
    }
    return out;
  });
}

export const readCaretPlace = (bookId: string): CaretPlace | null => readCaretPlaces()[bookId] ?? null;

/** Kept for the most recent books only, so the key never grows without end. */
export function writeCaretPlace(bookId: string, place: CaretPlace): void {
  const all = readCaretPlaces();
  delete all[bookId];
  const kept = Object.entries(all).slice(-(CARET_BOOKS - 1));
  writeJson(KEYS.caretPlaces, Object.fromEntries([...kept, [bookId, place]]));
}

/**
 * A scene deleted from a book, so its last text (kept in its history on disk) can be brought back
 * from version history once the deletion's Undo has gone. `chapter` is its chapter as it stood,
 * without its scenes, so a scene of a deleted chapter can bring the chapter back with it.
 */
export interface DeletedScene {
  scene: { id: string; title: string; [key: string]: unknown };
  chapter: { id: string; title: string; [key: string]: unknown };
  deletedAt: string;
}
const DELETED_BOOKS = 30;
const DELETED_PER_BOOK = 100;

const isNamed = (v: unknown): v is { id: string; title: string } => isRecord(v) && typeof v.id === "string" && v.id !== "" && typeof v.title === "string";

function readDeletedAll(): Record<string, DeletedScene[]> {
  return readJson(KEYS.deletedScenes, {}, (v) => {
    if (!isRecord(v)) return undefined;
    const out: Record<string, DeletedScene[]> = {};
    for (const [id, list] of Object.entries(v)) {
      if (!Array.isArray(list)) continue;
      out[id] = list.filter((d): d is DeletedScene => isRecord(d) && isNamed(d.scene) && isNamed(d.chapter) && typeof d.deletedAt === "string");
    }
    return out;
  });
}

/** A book's deleted scenes, newest first. */
export const readDeletedScenes = (bookId: string): DeletedScene[] => readDeletedAll()[bookId] ?? [];

/** Replaces a book's list; kept for the most recent books and scenes only, so the key never grows without end. */
export function writeDeletedScenes(bookId: string, list: DeletedScene[]): void {
  const all = readDeletedAll();
  delete all[bookId];
  const kept = Object.entries(all).slice(-(DELETED_BOOKS - 1));
  writeJson(KEYS.deletedScenes, Object.fromEntries(list.length ? [...kept, [bookId, list.slice(0, DELETED_PER_BOOK)]] : kept));
}
