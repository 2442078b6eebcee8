import { create } from "zustand";

export type NoticeKind = "info" | "success" | "warning" | "error";

export interface NoticeAction {
  label: string;
  run: () => void;
}

export interface Notice {
  id: number;
  kind: NoticeKind;
  title: string;
  body?: string;
  centered: boolean;
  action?: NoticeAction;
  duration: number;
  /** Fading out; removed 220 ms later. */
  leaving: boolean;
}

export const MAX_NOTICES = 4;
export const NOTICE_MS = 5000;
export const ERROR_NOTICE_MS = 8000;
export const CENTERED_MS = 3500;
export const CENTERED_ACTION_MS = 7000;
export const UNDO_MS = 10_000;
export const FADE_MS = 220;

interface NoticeStore {
  notices: Notice[];
  push: (n: Omit<Notice, "id" | "leaving">) => number;
  dismiss: (id: number) => void;
  clear: () => void;
}

let nextId = 1;
const timers = new Map<number, ReturnType<typeof setTimeout>>();

function clearTimer(id: number) {
  const t = timers.get(id);
  if (t !== undefined) clearTimeout(t);
  timers.delete(id);
}

export const useNotices = create<NoticeStore>((set, get) => ({
  notices: [],
  push: (n) => {
    const id = nextId++;
    const notice: Notice = { ...n, id, leaving: false };
    const all = [...get().notices, notice];
    // Only the newest notices stay.
    const dropped = all.slice(0, Math.max(0, all.length - MAX_NOTICES));
    for (const d of dropped) clearTimer(d.id);
    set({ notices: all.slice(-MAX_NOTICES) });
    timers.set(
      id,
      setTimeout(() => get().dismiss(id), n.duration),
    );
    return id;
  },
  dismiss: (id) => {
    const n = get().notices.find((x) => x.id === id);
    if (!n || n.leaving) return;
    clearTimer(id);
    set({ notices: get().notices.map((x) => (x.id === id ? { ...x, leaving: true } : x)) });
    timers.set(
      id,
      setTimeout(() => {
        timers.delete(id);
        set({ notices: get().notices.filter((x) => x.id !== id) });
      }, FADE_MS),
    );
  },
  clear: () => {
    for (const id of [...timers.keys()]) clearTimer(id);
    set({ notices: [] });
  },
}));

function show(kind: NoticeKind, title: string, body?: string, duration?: number): number {
  return useNotices.getState().push({
    kind,
    title,
    body,
    centered: false,
    duration: duration ?? (kind === "error" ? ERROR_NOTICE_MS : NOTICE_MS),
  });
}

/** Shows an error value as a notice body: back-end messages as they are. */
export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e !== null && typeof e === "object" && "message" in e && typeof (e as { message: unknown }).message === "string") {
    return (e as { message: string }).message;
  }
  if (e instanceof Error) return e.message;
  try {
    return JSON.stringify(e);
  } catch {
    return String(e);
  }
}

/**
 * The warning with "Undo" shared by both undo forms: a press that `claim`
 * accepts (the first one) dismisses the notice and then runs `act`.
 */
function pushUndoNotice(title: string, body: string | undefined, claim: () => boolean, act: () => void): number {
  const id = useNotices.getState().push({
    kind: "warning",
    title,
    body,
    centered: false,
    duration: UNDO_MS,
    action: {
      label: "Undo",
      run: () => {
        if (!claim()) return;
        useNotices.getState().dismiss(id);
        act();
      },
    },
  });
  return id;
}

export const notify = {
  info: (title: string, body?: string, duration?: number) => show("info", title, body, duration),
  success: (title: string, body?: string, duration?: number) => show("success", title, body, duration),
  warning: (title: string, body?: string, duration?: number) => show("warning", title, body, duration),
  error: (title: string, body?: unknown, duration?: number) =>
    show("error", title, body === undefined ? undefined : errorText(body), duration),

  centered: (title: string, body?: string, action?: NoticeAction) =>
    useNotices.getState().push({
      kind: "info",
      title,
      body,
      centered: true,
      action,
      duration: action ? CENTERED_ACTION_MS : CENTERED_MS,
    }),

  /** A warning with "Undo" for 10 s; `undo` runs when it is pressed. */
  undo: (title: string, body: string | undefined, undo: () => void) => {
    let used = false;
    return pushUndoNotice(
      title,
      body,
      () => {
        if (used) return false;
        used = true;
        return true;
      },
      undo,
    );
  },

  /**
   * Shows the undo notice and runs `action` only once 10 s pass without "Undo";
   * when "Undo" is pressed, `onUndo` runs instead. The decision does not depend on
   * the notice staying on screen (newer notices may push it out).
   */
  afterUndoWindow: (title: string, body: string | undefined, action: () => void, onUndo?: () => void) => {
    let settled = false;
    const timer = setTimeout(() => {
      if (settled) return;
      settled = true;
      action();
    }, UNDO_MS);
    const id = pushUndoNotice(
      title,
      body,
      () => {
        if (settled) return false;
        settled = true;
        clearTimeout(timer);
        return true;
      },
      () => onUndo?.(),
    );
    return id;
  },
};
