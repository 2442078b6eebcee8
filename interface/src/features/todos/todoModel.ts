// The rules of the library's to-dos: local dates, overdue, the list's order and filters, the
// home card's sources, and the board order. Pure; the screens send what these return.
import type { TodoBoard, TodoItem } from "../../bridge/commands";
import type { TodoCardChoice } from "../../stores/prefs";
import { newUuid } from "../../shared/ids";

/** A local date as year-month-day, zero-padded. */
export function localDate(d: Date): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

const DATE = /^\d{4}-\d{2}-\d{2}$/;
const due = (t: TodoItem) => (t.dueDate && DATE.test(t.dueDate) ? t.dueDate : null);

/** Open and due before today; a done to-do is never overdue. */
export const isOverdue = (t: TodoItem, today: string) => !t.done && due(t) !== null && due(t)! < today;

export type TodoFilter = "all" | "today" | "overdue" | "upcoming" | "none";
export const FILTER_LABELS: Record<TodoFilter, string> = { all: "All", today: "Today", overdue: "Overdue", upcoming: "Upcoming", none: "No date" };

/** Done to-dos pass every filter. */
export function passes(t: TodoItem, f: TodoFilter, today: string): boolean {
  if (t.done || f === "all") return true;
  const d = due(t);
  if (f === "none") return d === null;
  if (d === null) return false;
  return f === "today" ? d === today : f === "overdue" ? d < today : d > today;
}

/** Open ones with a date by date, open ones without by creation, then done ones newest change first. */
export function sortTodos(list: readonly TodoItem[]): TodoItem[] {
  const rank = (t: TodoItem) => (t.done ? 2 : due(t) ? 0 : 1);
  return [...list].sort((a, b) => {
    const r = rank(a) - rank(b);
    if (r) return r;
    if (rank(a) === 0) return due(a)!.localeCompare(due(b)!) || a.createdAt.localeCompare(b.createdAt);
    if (rank(a) === 1) return a.createdAt.localeCompare(b.createdAt);
    return b.updatedAt.localeCompare(a.updatedAt);
  });
}

/** Whether the home card has any source at all (no source: no card and nothing read). */
export const hasCardSource = (c: TodoCardChoice) => c.everything || c.due || c.pinned || c.boards.length > 0;

/** The open to-dos the home card shows. */
export function cardTodos(list: readonly TodoItem[], c: TodoCardChoice, today: string): TodoItem[] {
  if (!hasCardSource(c)) return [];
  return sortTodos(
    list.filter((t) => {
      if (t.done) return false;
      if (c.everything) return true;
      if (c.due && due(t) !== null && due(t)! <= today) return true;
      if (c.pinned && t.showOnHome) return true;
      return t.boardId !== null && c.boards.includes(t.boardId);
    }),
  );
}

/** "off", "everything", "1 source" or the number and " sources". */
export function cardSourceLabel(c: TodoCardChoice): string {
  if (!hasCardSource(c)) return "off";
  if (c.everything) return "everything";
  const n = (c.due ? 1 : 0) + (c.pinned ? 1 : 0) + c.boards.length;
  return n === 1 ? "1 source" : `${n} sources`;
}

export function normaliseTodo(raw: unknown): TodoItem | null {
  if (!raw || typeof raw !== "object") return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.id !== "string" || !r.id) return null;
  const s = (v: unknown) => (typeof v === "string" ? v : "");
  return {
    ...(r as object),
    schemaVersion: typeof r.schemaVersion === "number" ? r.schemaVersion : 1,
    id: r.id,
    title: s(r.title),
    summary: s(r.summary),
    dueDate: typeof r.dueDate === "string" && r.dueDate ? r.dueDate : null,
    done: r.done === true,
    createdAt: s(r.createdAt),
    updatedAt: s(r.updatedAt),
    boardId: typeof r.boardId === "string" ? r.boardId : null,
    priority: r.priority === "high" || r.priority === "low" ? r.priority : null,
    subtasks: Array.isArray(r.subtasks) ? (r.subtasks as TodoItem["subtasks"]).filter((x) => x && typeof x.id === "string") : [],
    showOnHome: r.showOnHome === true,
  } as TodoItem;
}

export interface NewTodo {
  title: string;
  dueDate?: string | null;
  boardId?: string | null;
  summary?: string;
  priority?: "high" | "low" | null;
  showOnHome?: boolean;
}

/** A new to-do from the form; null when its trimmed title is empty. */
export function newTodo(f: NewTodo): TodoItem | null {
  const title = f.title.trim();
  if (!title) return null;
  const now = new Date().toISOString();
  return {
    schemaVersion: 1,
    id: newUuid(),
    title,
    summary: f.summary ?? "",
    dueDate: f.dueDate || null,
    done: false,
    createdAt: now,
    updatedAt: now,
    boardId: f.boardId ?? null,
    priority: f.priority ?? null,
    subtasks: [],
    showOnHome: f.showOnHome ?? false,
  };
}

/** Boards by `order`, then creation. */
export function sortBoards(list: readonly TodoBoard[]): TodoBoard[] {
  return [...list].sort((a, b) => (a.order ?? Number.MAX_SAFE_INTEGER) - (b.order ?? Number.MAX_SAFE_INTEGER) || a.createdAt.localeCompare(b.createdAt));
}

/** Every board gets its index as `order`; the boards whose order changed. */
export function reorderBoards(ordered: readonly TodoBoard[]): { boards: TodoBoard[]; changed: TodoBoard[] } {
  const boards = ordered.map((b, i) => ({ ...b, order: i }));
  return { boards, changed: boards.filter((_, i) => ordered[i].order !== i) };
}

const CHECKLIST = /\[checklist:[^\]]*\]/g;
/** A summary as shown and edited: without a book checklist's marker. */
export const shownSummary = (s: string) => s.replace(CHECKLIST, "").trim();
/** The edited summary with the stored one's marker kept. */
export function keptSummary(stored: string, edited: string): string {
  const marks = stored.match(CHECKLIST);
  return marks ? `${edited}${edited ? " " : ""}${marks.join(" ")}` : edited;
}

export const todoWord = (n: number) => (n === 1 ? "to-do" : "to-dos");

/** A due date as the user's locale writes day, short month and year. */
export function showDate(d: string): string {
  const [y, m, day] = d.split("-").map(Number);
  return new Date(y, m - 1, day).toLocaleDateString(undefined, { day: "numeric", month: "short", year: "numeric" });
}
