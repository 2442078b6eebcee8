// The board's and key arguments' own templates in the user's template document.
import type { BoardColumn } from "../../bridge/commands";
import { newUuid } from "../../shared/ids";
import { UNASSIGNED, cardsByColumn, type BoardKind, type BoardTemplate, type Card } from "./boardModel";
import type { CustomTemplates, TemplateList } from "../templates/customTemplates";

export const LIST_OF: Record<BoardKind, TemplateList> = { beats: "board", arguments: "arguments" };
export const CUSTOM_CATEGORY = "Your templates";

const isRec = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);
const text = (v: unknown) => (typeof v === "string" ? v : "");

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
