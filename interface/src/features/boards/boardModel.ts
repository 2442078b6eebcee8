// The rules of the two planning boards (beat cards of fiction, argument cards of non-fiction):
// columns from the manifest plus "Unassigned", the places cards take after a drop, a column's
// removal, templates and the filters. Everything here is pure; the page sends what it returns.
import type { ArgumentCard, BeatCard, BoardColumn, BookManifest } from "../../bridge/commands";
import { plural } from "../../shared/plural";
import { newUuid } from "../../shared/ids";

export type BoardKind = "beats" | "arguments";
export type Card = BeatCard | ArgumentCard;

/** The column of cards without one (`columnId` null). */
export const UNASSIGNED = "__unassigned";
export const UNASSIGNED_TITLE = "Unassigned";

export const COLUMNS_KEY: Record<BoardKind, "boardColumns" | "argumentBoardColumns"> = {
  beats: "boardColumns",
  arguments: "argumentBoardColumns",
};

/** One row of a reorder call; `timelineOrder` only for beat cards. */
export interface OrderUpdate {
  id: string;
  columnId: string | null;
  boardOrder: number;
  timelineOrder?: number;
}

const text = (v: unknown) => (typeof v === "string" ? v : "");
const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const tags = (v: unknown) => (Array.isArray(v) ? v.filter((t): t is string => typeof t === "string") : []);

/** The board's columns in order, as the manifest holds them (broken entries left out). */
export function columnsOf(m: BookManifest, kind: BoardKind): BoardColumn[] {
  const raw = m[COLUMNS_KEY[kind]];
  if (!Array.isArray(raw)) return [];
  return raw.filter((c): c is BoardColumn => !!c && typeof c === "object" && typeof (c as BoardColumn).id === "string").map((c) => ({ ...c, title: text(c.title) }));
}

/** The manifest with these columns. */
export function withColumns(m: BookManifest, kind: BoardKind, columns: BoardColumn[]): BookManifest {
  return { ...m, [COLUMNS_KEY[kind]]: columns };
}

// The fields every card shares, read leniently; unknown keys are kept. Null when the record
// has no id.
function normaliseCard(raw: unknown, textFields: readonly string[]): Record<string, unknown> | null {
  if (!raw || typeof raw !== "object") return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.id !== "string" || !r.id) return null;
  const card: Record<string, unknown> = { ...r, schemaVersion: num(r.schemaVersion) || 1, id: r.id, title: text(r.title) };
  for (const f of textFields) card[f] = text(r[f]);
  card.chapters = text(r.chapters);
  card.tags = tags(r.tags);
  card.columnId = typeof r.columnId === "string" ? r.columnId : null;
  card.boardOrder = num(r.boardOrder);
  card.createdAt = text(r.createdAt);
  card.updatedAt = text(r.updatedAt);
  return card;
}

const BEAT_TEXTS = ["summary", "goal", "conflict", "outcome", "charactersInvolved", "loreInvolved"] as const;
const ARGUMENT_TEXTS = ["claim", "evidence", "counterpoints", "sourcesInvolved"] as const;

export function normaliseBeat(raw: unknown): BeatCard | null {
  const card = normaliseCard(raw, BEAT_TEXTS);
  if (!card) return null;
  card.timelineOrder = num((raw as Record<string, unknown>).timelineOrder);
  return card as unknown as BeatCard;
}

export function normaliseArgument(raw: unknown): ArgumentCard | null {
  return normaliseCard(raw, ARGUMENT_TEXTS) as unknown as ArgumentCard | null;
}

export function newBeat(columnId: string | null, boardOrder: number, timelineOrder: number, title = "New beat", summary = ""): BeatCard {
  return {
    schemaVersion: 1,
    id: newUuid(),
    title,
    summary,
    goal: "",
    conflict: "",
    outcome: "",
    charactersInvolved: "",
    loreInvolved: "",
    chapters: "",
    tags: [],
    columnId,
    boardOrder,
    timelineOrder,
    createdAt: new Date().toISOString(),
    updatedAt: "",
  };
}

export function newArgument(columnId: string | null, boardOrder: number, title = "New argument", claim = ""): ArgumentCard {
  return {
    schemaVersion: 1,
    id: newUuid(),
    title,
    claim,
    evidence: "",
    counterpoints: "",
    sourcesInvolved: "",
    chapters: "",
    tags: [],
    columnId,
    boardOrder,
    createdAt: new Date().toISOString(),
    updatedAt: "",
  };
}

/** The column key a card stands in: a column that no longer exists counts as "Unassigned". */
export function columnKey(card: Card, columns: readonly BoardColumn[]): string {
  return card.columnId !== null && columns.some((c) => c.id === card.columnId) ? card.columnId : UNASSIGNED;
}

const byPlace = (a: Card, b: Card) => a.boardOrder - b.boardOrder || a.createdAt.localeCompare(b.createdAt) || a.id.localeCompare(b.id);

/** Each column's cards in their order, "Unassigned" first. */
export function cardsByColumn<C extends Card>(cards: readonly C[], columns: readonly BoardColumn[]): Map<string, C[]> {
  const out = new Map<string, C[]>([[UNASSIGNED, []], ...columns.map((c) => [c.id, []] as [string, C[]])]);
  for (const card of cards) out.get(columnKey(card, columns))!.push(card);
  for (const list of out.values()) list.sort(byPlace);
  return out;
}

const realColumn = (key: string): string | null => (key === UNASSIGNED ? null : key);

function changedRows<C extends Card>(before: readonly C[], after: readonly C[], beats: boolean): OrderUpdate[] {
  const old = new Map(before.map((c) => [c.id, c]));
  const rows: OrderUpdate[] = [];
  for (const c of after) {
    const o = old.get(c.id);
    if (o && o.columnId === c.columnId && o.boardOrder === c.boardOrder && (!beats || (o as BeatCard).timelineOrder === (c as BeatCard).timelineOrder)) continue;
    rows.push(beats ? { id: c.id, columnId: c.columnId, boardOrder: c.boardOrder, timelineOrder: (c as BeatCard).timelineOrder } : { id: c.id, columnId: c.columnId, boardOrder: c.boardOrder });
  }
  return rows;
}

/** Gives every card of these columns its index as its place; the cards that changed, as rows. */
function renumber<C extends Card>(cards: readonly C[], lists: Map<string, C[]>, beats: boolean): { cards: C[]; updates: OrderUpdate[] } {
  const placed = new Map<string, C>();
  for (const [key, list] of lists) list.forEach((c, i) => placed.set(c.id, { ...c, columnId: realColumn(key), boardOrder: i }));
  const next = cards.map((c) => placed.get(c.id) ?? c);
  return { cards: next, updates: changedRows(cards, next, beats) };
}

/**
 * A card dropped into a column at an index (of that column's cards without it): the cards with
 * their new places and the rows of every card whose column or place changed.
 */
export function moveCard<C extends Card>(cards: readonly C[], columns: readonly BoardColumn[], cardId: string, toColumn: string, toIndex: number, beats: boolean): { cards: C[]; updates: OrderUpdate[] } {
  const lists = cardsByColumn(cards, columns);
  const card = cards.find((c) => c.id === cardId);
  if (!card || !lists.has(toColumn)) return { cards: [...cards], updates: [] };
  const from = columnKey(card, columns);
  lists.set(from, lists.get(from)!.filter((c) => c.id !== cardId));
  const target = lists.get(toColumn)!;
  target.splice(Math.max(0, Math.min(toIndex, target.length)), 0, card);
  const touched = new Map([[from, lists.get(from)!], [toColumn, target]]);
  return renumber(cards, touched, beats);
}

/** Several chosen cards to the end of one column, in their board order. */
export function moveCards<C extends Card>(cards: readonly C[], columns: readonly BoardColumn[], ids: readonly string[], toColumn: string, beats: boolean): { cards: C[]; updates: OrderUpdate[] } {
  const lists = cardsByColumn(cards, columns);
  const chosen = new Set(ids);
  const moving: C[] = [];
  for (const list of lists.values()) for (const c of list) if (chosen.has(c.id)) moving.push(c);
  const touched = new Map<string, C[]>();
  for (const [key, list] of lists) {
    if (list.some((c) => chosen.has(c.id)) || key === toColumn) touched.set(key, list.filter((c) => !chosen.has(c.id)));
  }
  touched.set(toColumn, [...(touched.get(toColumn) ?? []), ...moving]);
  return renumber(cards, touched, beats);
}

/** Removing a column first moves its cards to the end of "Unassigned", in their order. */
export function deleteColumn<C extends Card>(cards: readonly C[], columns: readonly BoardColumn[], columnId: string, beats: boolean): { cards: C[]; updates: OrderUpdate[]; columns: BoardColumn[]; index: number; moved: number } {
  const index = columns.findIndex((c) => c.id === columnId);
  if (index < 0) return { cards: [...cards], updates: [], columns: [...columns], index, moved: 0 };
  const lists = cardsByColumn(cards, columns);
  const moving = lists.get(columnId)!;
  const touched = new Map([[UNASSIGNED, [...lists.get(UNASSIGNED)!, ...moving]]]);
  const { cards: next, updates } = renumber(cards, touched, beats);
  return { cards: next, updates, columns: columns.filter((c) => c.id !== columnId), index, moved: moving.length };
}

/** The rows that put these cards back where they stood. */
export function restoreRows<C extends Card>(before: readonly C[], now: readonly C[], beats: boolean): OrderUpdate[] {
  const current = new Map(now.map((c) => [c.id, c]));
  return changedRows(now, before.filter((c) => current.has(c.id)), beats);
}

/** The column put back at its old index (or the end). */
export function insertColumn(columns: readonly BoardColumn[], column: BoardColumn, index: number): BoardColumn[] {
  const next = columns.filter((c) => c.id !== column.id);
  next.splice(Math.max(0, Math.min(index, next.length)), 0, column);
  return next;
}

export interface TemplateCard {
  title: string;
  summary: string;
  /** The title of the card's column; empty for "Unassigned". */
  column: string;
}

export interface BoardTemplate {
  id: string;
  name: string;
  category: string;
  summary: string;
  /** Every column in order, empty ones too; columns named only by cards follow. */
  columns?: string[];
  cards: TemplateCard[];
}

/**
 * A template added to a board: its columns (in the order it lists them, then as its cards first
 * name them) get new ids after the existing ones, and its cards go to the end of them; its
 * unassigned cards go after the board's own. Nothing on the board changes.
 */
export function applyTemplate(columns: readonly BoardColumn[], cards: readonly Card[], template: BoardTemplate, kind: BoardKind): { columns: BoardColumn[]; added: Card[] } {
  const fresh: BoardColumn[] = [];
  const idFor = new Map<string, string>();
  for (const title of [...(template.columns ?? []), ...template.cards.map((t) => t.column)]) {
    if (title !== "" && !idFor.has(title)) {
      const col = { id: newUuid(), title };
      idFor.set(title, col.id);
      fresh.push(col);
    }
  }
  let timeline = cards.reduce((n, c) => Math.max(n, "timelineOrder" in c ? c.timelineOrder + 1 : 0), 0);
  const unassigned = cards.filter((c) => columnKey(c, columns) === UNASSIGNED).reduce((n, c) => Math.max(n, c.boardOrder + 1), 0);
  const places = new Map<string, number>([[UNASSIGNED, unassigned]]);
  const added = template.cards.map((t) => {
    const col = t.column === "" ? null : idFor.get(t.column)!;
    const key = col ?? UNASSIGNED;
    const place = places.get(key) ?? 0;
    places.set(key, place + 1);
    return kind === "beats" ? newBeat(col, place, timeline++, t.title, t.summary) : newArgument(col, place, t.title, t.summary);
  });
  return { columns: [...columns, ...fresh], added };
}

/** The cards a filter lets through: every chosen tag, and every word of the query somewhere in the card. */
export function filterCards<C extends Card>(cards: readonly C[], query: string, chosenTags: readonly string[]): C[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  return cards.filter((c) => {
    if (chosenTags.some((t) => !c.tags.includes(t))) return false;
    if (!words.length) return true;
    const hay = ("claim" in c ? [c.title, c.claim, c.evidence, c.counterpoints, ...c.tags] : [c.title, c.summary, c.goal, c.conflict, c.outcome, ...c.tags]).join("\n").toLowerCase();
    return words.every((w) => hay.includes(w));
  });
}

/** Every tag used on the board, sorted. */
export function boardTags(cards: readonly Card[]): string[] {
  return [...new Set(cards.flatMap((c) => c.tags))].sort((a, b) => a.localeCompare(b));
}

/** The body of the notice after a column is removed. */
export function columnDeletedBody(title: string, moved: number): string {
  return `"${title || "Untitled"}" was removed; ${plural(moved, "card", "cards")} moved to ${UNASSIGNED_TITLE}.`;
}

/** New beat cards for canvas cards sent to the board: "Unassigned", after its cards, and after every card in the timeline. */
export function beatsFromCanvas(existing: readonly BeatCard[], columns: readonly BoardColumn[], sent: readonly { title: string; rest: string }[]): BeatCard[] {
  let place = existing.filter((c) => columnKey(c, columns) === UNASSIGNED).reduce((n, c) => Math.max(n, c.boardOrder + 1), 0);
  let timeline = existing.reduce((n, c) => Math.max(n, c.timelineOrder + 1), 0);
  return sent.map((s) => newBeat(null, place++, timeline++, s.title || "Untitled", s.rest));
}

export function argumentsFromCanvas(existing: readonly ArgumentCard[], columns: readonly BoardColumn[], sent: readonly { title: string; rest: string }[]): ArgumentCard[] {
  let place = existing.filter((c) => columnKey(c, columns) === UNASSIGNED).reduce((n, c) => Math.max(n, c.boardOrder + 1), 0);
  return sent.map((s) => newArgument(null, place++, s.title || "Untitled", s.rest));
}
