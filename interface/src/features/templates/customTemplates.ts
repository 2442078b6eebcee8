// The user's own templates, kept library-wide in one document with a list per kind. Each screen
// changes only its own list: the lists of other kinds and unknown keys are written back as read.
import { readCustomTemplates, writeCustomTemplates } from "../../bridge/commands";

export type TemplateList = "board" | "arguments" | "freeform" | "characters";

export interface CustomTemplates {
  schemaVersion: 1;
  board: unknown[];
  arguments: unknown[];
  freeform: unknown[];
  characters: unknown[];
  [key: string]: unknown;
}

const isRec = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

/** The stored document read leniently: a missing document or list reads as empty. */
export function normaliseCustomTemplates(raw: unknown): CustomTemplates {
  const doc = isRec(raw) ? raw : {};
  const list = (k: TemplateList) => (Array.isArray(doc[k]) ? (doc[k] as unknown[]) : []);
  return { ...doc, schemaVersion: 1, board: list("board"), arguments: list("arguments"), freeform: list("freeform"), characters: list("characters") };
}

/** Reads the newest document, changes one list and writes it back; other lists are kept as read. */
export async function changeCustomList(list: TemplateList, edit: (items: unknown[]) => unknown[]): Promise<CustomTemplates> {
  const doc = normaliseCustomTemplates(await readCustomTemplates());
  const next = { ...doc, [list]: edit(doc[list]) };
  await writeCustomTemplates(next);
  return next;
}

export const loadCustomTemplates = async () => normaliseCustomTemplates(await readCustomTemplates());
