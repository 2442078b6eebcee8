// The interface's actions: palette entries, keys, toolbar buttons and one feature asking another
// (open the history, split the scene) are one kind of thing. Each has an id from the typed table
// below, a label, keywords, a shortcut and the keys it answers; the screen that owns it binds what
// it does (and when it applies) while the screen is shown.
import { usePalette, type PaletteEntry } from "../shared/palette";
import { topModal } from "../shared/modal";

/** The sections of the settings screen, which "root:settings" may open at. */
export type SettingsSection = "appearance" | "writing" | "backup" | "cloud" | "help";

/** Every action, with what it takes. */
export interface ActionArgs {
  "root:home": undefined;
  "root:create": undefined;
  "root:settings": { section?: SettingsSection } | undefined;
  "root:todos": undefined;
  "root:notes": undefined;
  "root:cover-ebook": undefined;
  "root:cover-paperback": undefined;
  "root:fullscreen": undefined;
  "root:shortcuts": undefined;
  "app:save": undefined;
  "app:palette": undefined;
  "app:shortcut-sheet": undefined;
  "ws:add-chapter": undefined;
  "ws:find": undefined;
  "ws:focus": undefined;
  "ws:sprint-25": undefined;
  "ws:sprint-45": undefined;
  "ws:details": undefined;
  "ws:timer": undefined;
  /** A scene's version history; without one, the open scene's (a chapter's first). */
  "ws:history": { sceneId?: string } | undefined;
  "ws:split": undefined;
  /** Puts back the newest deleted chapter or scene whose undo has not been used. */
  "ws:undo-delete": undefined;
  "ws:add-picture-page": { sceneId: string; path: string; caption: string };
  /** The open book's exchange files: partners, making and opening files. */
  "ws:share-file": undefined;
  "export:publish": undefined;
  "export:print": undefined;
  "export:submission": undefined;
  "export:audiobook": undefined;
  /** Selected words of the manuscript become a new character, linked to it. */
  "cast:new-from-words": { from: number; to: number };
  "cast:show": { characterId: string };
  /** The characters side panel beside the manuscript (fiction). */
  "ws:characters-panel": undefined;
  /** The book notes panel beside the open scene or chapter. */
  "ws:notes": undefined;
  /** The cover designer for the open book. */
  "ws:cover-ebook": undefined;
  "ws:cover-paperback": undefined;
  /** The guided tour moves the settings screen to the section a step talks about. */
  "settings:tour-step": { step: string };
}

export type ActionId = keyof ActionArgs;

/** A key chord: `key` as KeyboardEvent.key gives it (letters in lower case). */
export interface KeyChord {
  key: string;
  ctrl?: boolean;
  shift?: boolean;
  alt?: boolean;
  /** Not while typing in a text field. */
  notInText?: boolean;
  /** With any modifiers. */
  anyMods?: boolean;
}

/** What every action shows of itself; the editor's tools share it. */
export interface ActionShape {
  label: string;
  keywords?: string[];
  /** How the shortcut is shown. */
  shortcut?: string;
}

export interface ActionInfo extends ActionShape {
  group: string;
  /** Offered in the command palette while it is bound and applies. */
  palette?: boolean;
  keys?: KeyChord[];
}

export const ACTIONS: { readonly [K in ActionId]: ActionInfo } = {
  "root:home": { label: "Go to the home screen", group: "Go to", palette: true },
  "root:create": { label: "Create a new book", group: "Books", keywords: ["new"], palette: true },
  "root:settings": { label: "Open Settings", group: "Go to", keywords: ["preferences", "theme"], palette: true },
  "root:todos": { label: "Open To-Do", group: "Go to", keywords: ["tasks"], palette: true },
  "root:notes": { label: "Open Notes", group: "Go to", palette: true },
  "root:cover-ebook": { label: "Design an eBook cover", group: "Covers", palette: true },
  "root:cover-paperback": { label: "Design a paperback cover", group: "Covers", palette: true },
  "root:fullscreen": { label: "Toggle full screen", group: "Window", shortcut: "F11", palette: true, keys: [{ key: "F11", anyMods: true }] },
  "root:shortcuts": { label: "Keyboard shortcuts", group: "Help", shortcut: "?", palette: true },
  "app:save": { label: "Save now", group: "Window", shortcut: "Ctrl + S", keys: [{ key: "s", ctrl: true }] },
  "app:palette": { label: "Command palette", group: "Window", shortcut: "Ctrl + K", keys: [{ key: "k", ctrl: true }] },
  "app:shortcut-sheet": { label: "Show or hide the keyboard shortcuts", group: "Help", shortcut: "?", keys: [{ key: "?", notInText: true }] },
  "ws:add-chapter": { label: "Add a chapter", group: "This book", palette: true },
  "ws:find": { label: "Find and replace", group: "This book", shortcut: "Ctrl + F", palette: true, keys: [{ key: "f", ctrl: true }] },
  "ws:focus": { label: "Toggle Focus mode", group: "This book", palette: true },
  "ws:sprint-25": { label: "Start a 25-minute writing sprint", group: "This book", palette: true },
  "ws:sprint-45": { label: "Start a 45-minute writing sprint", group: "This book", palette: true },
  "ws:details": { label: "Edit book details", group: "This book", palette: true },
  "ws:timer": { label: "Timer", group: "This book" },
  "ws:history": { label: "Version history", group: "This book" },
  "ws:split": { label: "Split the scene here", group: "This book" },
  "ws:undo-delete": { label: "Undo the last deletion", group: "This book", shortcut: "Ctrl + Z", keys: [{ key: "z", ctrl: true, notInText: true }] },
  "ws:add-picture-page": { label: "Add a picture page", group: "This book" },
  "ws:share-file": { label: "Share this book as a file", group: "This book", keywords: ["exchange", "send", "partner", "vernacoshare"], palette: true },
  "export:publish": {
    label: "Export: print, eBook & Kindle",
    group: "This book",
    keywords: ["export", "print", "ebook kindle epub word pdf"],
    shortcut: "Ctrl + P",
    palette: true,
    keys: [{ key: "p", ctrl: true }],
  },
  "export:print": { label: "Export: advanced", group: "This book", keywords: ["export", "print", "designs themes presets pdf"], palette: true },
  "export:submission": { label: "Export: agents & publishers", group: "This book", keywords: ["export", "print", "manuscript agents publishers"], palette: true },
  "export:audiobook": { label: "Export: audiobook", group: "This book", keywords: ["export", "audio", "narrate mp3 wav listen"], palette: true },
  "cast:new-from-words": { label: "New character", group: "This book" },
  "cast:show": { label: "Show in Characters", group: "This book" },
  "ws:characters-panel": { label: "Show or hide the Characters sidebar", group: "This book", keywords: ["cast", "panel", "names"], palette: true },
  "ws:notes": { label: "Show or hide notes", group: "This book", keywords: ["sticky", "book notes", "panel"], palette: true },
  "ws:cover-ebook": { label: "Design this book's eBook cover", group: "This book", keywords: ["cover", "ebook"], palette: true },
  "ws:cover-paperback": { label: "Design this book's paperback cover", group: "This book", keywords: ["cover", "print", "paperback"], palette: true },
  "settings:tour-step": { label: "Show the tour's settings section", group: "Help" },
};

export const ACTION_IDS = Object.keys(ACTIONS) as ActionId[];

type Args<K extends ActionId> = undefined extends ActionArgs[K] ? [args?: ActionArgs[K]] : [args: ActionArgs[K]];

export interface ActionHandler<K extends ActionId> {
  run: (...args: Args<K>) => void;
  /** Whether it applies now (always when missing). */
  when?: () => boolean;
}

export type ActionHandlers = { [K in ActionId]?: ActionHandler<K> | ActionHandler<K>["run"] };

interface Bound {
  run: (args?: unknown) => void;
  when?: () => boolean;
}

// The newest binding of an id answers; an older one answers again once the newer goes.
const bound = new Map<ActionId, Bound[]>();

/**
 * Binds what actions do while their owner is shown; returns the function that unbinds them.
 * Bound actions marked for the palette are offered there.
 */
export function bindActions(handlers: ActionHandlers): () => void {
  const mine: [ActionId, Bound][] = [];
  const entries: PaletteEntry[] = [];
  for (const id of Object.keys(handlers) as ActionId[]) {
    const h = handlers[id] as ActionHandler<ActionId> | ActionHandler<ActionId>["run"] | undefined;
    if (!h) continue;
    const b: Bound = typeof h === "function" ? { run: h as Bound["run"] } : { run: h.run as Bound["run"], when: h.when };
    bound.set(id, [...(bound.get(id) ?? []), b]);
    mine.push([id, b]);
    const info = ACTIONS[id];
    if (info.palette) {
      entries.push({
        id,
        title: info.label,
        group: info.group,
        ...(info.keywords ? { keywords: info.keywords } : {}),
        ...(info.shortcut ? { shortcut: info.shortcut } : {}),
        action: () => void runBound(id),
      });
    }
  }
  const unregister = entries.length ? usePalette.getState().register(entries) : () => {};
  return () => {
    unregister();
    for (const [id, b] of mine) {
      const rest = (bound.get(id) ?? []).filter((x) => x !== b);
      if (rest.length) bound.set(id, rest);
      else bound.delete(id);
    }
  };
}

function current(id: ActionId): Bound | null {
  const list = bound.get(id);
  return list?.length ? list[list.length - 1] : null;
}

/** Whether something answers this action now. */
export function hasHandler(id: ActionId): boolean {
  return current(id) !== null;
}

/** Whether the action is bound and applies now. */
export function actionApplies(id: ActionId): boolean {
  const b = current(id);
  return !!b && (b.when?.() ?? true);
}

function runBound(id: ActionId, args?: unknown): boolean {
  const b = current(id);
  if (!b || !(b.when?.() ?? true)) return false;
  b.run(args);
  return true;
}

/** Runs an action; false when nothing answers it or it does not apply now. */
export function runAction<K extends ActionId>(id: K, ...args: Args<K>): boolean {
  return runBound(id, args[0]);
}

/** Whether typing goes into this element (a key like "?" is then the text's). */
export function isTextField(el: EventTarget | null): boolean {
  if (typeof HTMLElement === "undefined" || !(el instanceof HTMLElement)) return false;
  if (el.isContentEditable) return true;
  if (el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement) return true;
  if (el instanceof HTMLInputElement) {
    return !["button", "checkbox", "radio", "range", "submit", "reset", "color", "file", "image"].includes(el.type);
  }
  return false;
}

/** Whether a key press is this chord (Ctrl and Cmd count alike; a chord's modifiers must match exactly). */
export function matchesChord(e: KeyboardEvent, c: KeyChord): boolean {
  const k = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  const ctrl = e.ctrlKey || e.metaKey;
  if (k !== c.key) return false;
  if (c.key === "?") {
    // "?" is typed with Shift on most layouts: only Ctrl and Alt must be off.
    if (ctrl || e.altKey) return false;
  } else if (!c.anyMods && (ctrl !== !!c.ctrl || e.shiftKey !== !!c.shift || e.altKey !== !!c.alt)) return false;
  return !(c.notInText && isTextField(e.target));
}

/** The keys that still act while a modal window is open: nothing behind it changes by them. */
const OVER_WINDOWS: ReadonlySet<ActionId> = new Set<ActionId>(["app:save", "root:fullscreen"]);
/** Keys the top window answers itself (the palette's own key closes it), named on its box. */
const ownKeys = (top: HTMLElement): string[] => (top.dataset.modalKeys ?? "").split(" ");

/** The first of these actions whose keys match the press and that applies now; null when none. */
export function actionForKey(e: KeyboardEvent, ids: readonly ActionId[]): ActionId | null {
  const top = topModal();
  for (const id of ids) {
    if (top && !OVER_WINDOWS.has(id) && !ownKeys(top).includes(id)) continue;
    const keys = ACTIONS[id].keys;
    if (keys?.some((c) => matchesChord(e, c)) && actionApplies(id)) return id;
  }
  return null;
}
