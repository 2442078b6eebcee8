// Columns for a whole book or one chapter, kept in the book's `document` record as
// `columns` {book, chapters: {chapter id}}. The writing page and every export read them here.
import { COLUMNS, readWith } from "../attrValues";

export interface ColumnsLook {
  count: 2 | 3;
  /** A thin line between the columns. */
  rule: boolean;
  /** The columns end at an even height; otherwise each fills before the next. */
  balance: boolean;
}

export interface BookColumns {
  book: ColumnsLook | null;
  chapters: Record<string, ColumnsLook>;
}

/** The gap between columns, in ems of the text size: the page and every export use the same. */
export const columnGapEm = (count: number) => (count === 3 ? 1.2 : 1.5);

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** One stored setting: a count of 2 or 3 (anything else is no setting), a rule, and even columns unless turned off. */
export function readColumnsLook(v: unknown): ColumnsLook | null {
  if (!isRecord(v) || (v.count !== 2 && v.count !== 3)) return null;
  return readWith(COLUMNS, v) as ColumnsLook;
}

/** The book's columns from its `document` record; anything unreadable is left out. */
export function readBookColumns(document: unknown): BookColumns {
  const c = isRecord(document) && isRecord(document.columns) ? document.columns : {};
  const chapters: Record<string, ColumnsLook> = {};
  if (isRecord(c.chapters))
    for (const [id, v] of Object.entries(c.chapters)) {
      const look = readColumnsLook(v);
      if (look) chapters[id] = look;
    }
  return { book: readColumnsLook(c.book), chapters };
}

/** The columns a chapter is set in: its own, else the book's; null for one column. */
export function chapterColumns(cols: BookColumns, chapterId: string): ColumnsLook | null {
  return Object.prototype.hasOwnProperty.call(cols.chapters, chapterId) ? cols.chapters[chapterId] : cols.book;
}

const stored = (l: ColumnsLook) => ({ count: l.count, rule: l.rule, balance: l.balance });

function withColumns(document: Record<string, unknown>, cols: BookColumns): Record<string, unknown> {
  const { columns: _old, ...rest } = document;
  const chapters = Object.fromEntries(Object.entries(cols.chapters).map(([id, l]) => [id, stored(l)]));
  const has = cols.book || Object.keys(chapters).length;
  return has ? { ...rest, columns: { ...(cols.book ? { book: stored(cols.book) } : {}), ...(Object.keys(chapters).length ? { chapters } : {}) } } : rest;
}

/** The record with the book-wide columns set (null: one column). */
export function withBookColumns(document: Record<string, unknown>, look: ColumnsLook | null): Record<string, unknown> {
  return withColumns(document, { ...readBookColumns(document), book: look });
}

/** The record with one chapter's own columns set (null: as the book). */
export function withChapterColumns(document: Record<string, unknown>, chapterId: string, look: ColumnsLook | null): Record<string, unknown> {
  const cols = readBookColumns(document);
  const chapters = { ...cols.chapters };
  if (look) chapters[chapterId] = look;
  else delete chapters[chapterId];
  return withColumns(document, { ...cols, chapters });
}
