// The user's own templates, kept library-wide in one document with a list per kind. Each screen
// changes only its own list: the lists of other kinds and unknown keys are written back as read.
import { readCustomTemplates, writeCustomTemplates, type BoardColumn } from "../../bridge/commands";
import { newUuid } from "../../shared/ids";
import { UNASSIGNED, cardsByColumn, type BoardKind, type BoardTemplate, type Card } from "./boardModel";

export type TemplateList = "board" | "arguments" | "freeform" | "characters";

export interface CustomTemplates {
  schemaVersion: 1;
  board: unknown[];
  arguments: unknown[];
  freeform: unknown[];
  characters: unknown[];
  [key: string]: unknown;
}

export const LIST_OF: Record<BoardKind, TemplateList> = { beats: "board", arguments: "arguments" };
export const CUSTOM_CATEGORY = "Your templates";

const isRec = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);
const text = (v: unknown) => (typeof v === "string" ? v : "");

/** The stored document read leniently: a missing document or list reads as empty. */
export function normaliseCustomTemplates(raw: unknown): CustomTemplates {
  const doc = isRec(raw) ? raw : {};
  const list = (k: TemplateList) => (Array.isArray(doc[k]) ? (doc[k] as unknown[]) : []);
  return { ...doc, schemaVersion: 1, board: list("board"), arguments: list("arguments"), freeform: list("freeform"), characters: list("characters") };
}

/** A stored board template, or null when it cannot be used. */
export function readBoardTemplate(raw: unknown): BoardTemplate | null {
  if (!isRec(raw) || typeof raw.id !== "string" || !Array.isArray(raw.cards)) return null;
  const cards = raw.cards.filter(isRec).map((c) => ({ title: text(c.title), summary: text(c.summary), column: text(c.column) }));
  const columns = Array.isArray(raw.columns) ? raw.columns.filter((c): c is string => typeof c === "string") : undefined;
  return { id: raw.id, name: text(raw.name) || "Untitled template", category: CUSTOM_CATEGORY, summary: text(raw.summary), cards, ...(columns ? { columns } : {}) };
}

export const boardTemplatesOf = (doc: CustomTemplates, kind: BoardKind): BoardTemplate[] =>
  doc[LIST_OF[kind]].map(readBoardTemplate).filter((t): t is BoardTemplate => t !== null);

/**
 * A board kept as a template: its columns in order (empty ones too) and its cards in board order,
 * each with its title and first text; cards in "Unassigned" stay unassigned.
 */
export function templateFromBoard(name: string, columns: readonly BoardColumn[], cards: readonly Card[]): BoardTemplate {
  const lists = cardsByColumn(cards, columns);
  const title = new Map(columns.map((c) => [c.id, c.title]));
  const out: BoardTemplate["cards"] = [];
  for (const [key, list] of lists) {
    for (const c of list) out.push({ title: c.title, summary: "claim" in c ? c.claim : c.summary, column: key === UNASSIGNED ? "" : (title.get(key) ?? "") });
  }
  const n = columns.length;
  return {
    id: `custom-${newUuid()}`,
    name: name.trim() || "Untitled template",
    category: CUSTOM_CATEGORY,
    summary: `${n} ${n === 1 ? "column" : "columns"}, ${out.length} ${out.length === 1 ? "card" : "cards"}`,
    columns: columns.map((c) => c.title),
    cards: out,
  };
}

/** Reads the newest document, changes one list and writes it back; other lists are kept as read. */
export async function changeCustomList(list: TemplateList, edit: (items: unknown[]) => unknown[]): Promise<CustomTemplates> {
  const doc = normaliseCustomTemplates(await readCustomTemplates());
  const next = { ...doc, [list]: edit(doc[list]) };
  await writeCustomTemplates(next);
  return next;
}

export const loadCustomTemplates = async () => normaliseCustomTemplates(await readCustomTemplates());
