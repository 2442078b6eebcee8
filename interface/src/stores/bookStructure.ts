// The book's manuscript structure as the workspace changes it: pure functions
// over the manifest's chapters, so every rule can be checked without a window.
import type { BookManifest } from "../bridge/commands";
import { plural } from "../shared/plural";

/** What the editor shows: one scene, or a whole chapter as one document. */
export type EditorSelection =
  | { kind: "scene"; chapterId: string; sceneId: string }
  | { kind: "chapter"; chapterId: string; sceneIds: string[] };

export interface SceneNode {
  id: string;
  title: string;
  [key: string]: unknown;
}

export interface ChapterNode {
  id: string;
  title: string;
  scenes: SceneNode[];
  [key: string]: unknown;
}

export type PageName = "outline" | "characters" | "lore" | "research" | "keyArguments";

export type WorkspaceSelection = EditorSelection | { kind: "page"; page: PageName };

export const OUTLINE: WorkspaceSelection = { kind: "page", page: "outline" };

export const isNonFiction = (m: BookManifest) => m.bookType === "nonfiction";

/** "Scene" in stories, "Section" in non-fiction. */
export const sceneWord = (m: BookManifest) => (isNonFiction(m) ? "Section" : "Scene");

export const PAGE_TITLES: Record<PageName, string> = {
  outline: "Outline",
  characters: "Characters",
  lore: "Lore",
  research: "Research",
  keyArguments: "Key arguments",
};

/** The pages a book offers besides its chapters. */
export function pagesOf(m: BookManifest): PageName[] {
  return isNonFiction(m) ? ["outline", "research", "keyArguments"] : ["outline", "characters", "lore"];
}

function isObject(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === "object" && !Array.isArray(v);
}

/**
 * The manifest's chapters; entries that are not chapters are left out of the view
 * (never rewritten away: see `withStructure`).
 */
export function chaptersOf(m: BookManifest): ChapterNode[] {
  const s = m.structure;
  if (!Array.isArray(s)) return [];
  return s
    .filter((c): c is ChapterNode => isObject(c) && typeof c.id === "string")
    .map((c) => ({
      ...c,
      title: typeof c.title === "string" ? c.title : "",
      scenes: Array.isArray(c.scenes)
        ? c.scenes
            .filter((x): x is SceneNode => isObject(x) && typeof x.id === "string")
            .map((x) => ({ ...x, title: typeof x.title === "string" ? x.title : "" }))
        : [],
    }));
}

export function withStructure(m: BookManifest, chapters: ChapterNode[]): BookManifest {
  return { ...m, structure: chapters };
}

/** One more than the highest "Chapter N" number among the titles; 1 when there is none. */
export function nextChapterNumber(chapters: readonly ChapterNode[]): number {
  let high = 0;
  for (const c of chapters) {
    const m = /^chapter\s+(\d+)/i.exec(c.title.trimStart());
    if (m) high = Math.max(high, Number(m[1]));
  }
  return high + 1;
}

export const nextChapterTitle = (chapters: readonly ChapterNode[]) => `Chapter ${nextChapterNumber(chapters)}`;

export function findScene(chapters: readonly ChapterNode[], sceneId: string): { chapter: ChapterNode; index: number } | null {
  for (const chapter of chapters) {
    const index = chapter.scenes.findIndex((s) => s.id === sceneId);
    if (index >= 0) return { chapter, index };
  }
  return null;
}

function firstSceneSelection(chapters: readonly ChapterNode[]): WorkspaceSelection {
  for (const c of chapters) if (c.scenes.length) return { kind: "scene", chapterId: c.id, sceneId: c.scenes[0].id };
  return OUTLINE;
}

/** Where a book opens: its last edit position while that scene is still in that chapter, else its first scene, else the outline. */
export function openingSelection(m: BookManifest): WorkspaceSelection {
  const chapters = chaptersOf(m);
  const pos = m.lastEditPosition;
  if (isObject(pos) && typeof pos.chapterId === "string" && typeof pos.sceneId === "string") {
    const c = chapters.find((x) => x.id === pos.chapterId);
    if (c && c.scenes.some((s) => s.id === pos.sceneId)) return { kind: "scene", chapterId: c.id, sceneId: pos.sceneId as string };
  }
  return firstSceneSelection(chapters);
}

/** The last edit position a selection stores (a chapter stores its first scene); null for pages. */
export function editPositionOf(sel: WorkspaceSelection): { chapterId: string; sceneId: string | null } | null {
  if (sel.kind === "scene") return { chapterId: sel.chapterId, sceneId: sel.sceneId };
  if (sel.kind === "chapter") return { chapterId: sel.chapterId, sceneId: sel.sceneIds[0] ?? null };
  return null;
}

export function chapterSelection(c: ChapterNode): WorkspaceSelection {
  return { kind: "chapter", chapterId: c.id, sceneIds: c.scenes.map((s) => s.id) };
}

/**
 * The selection once scenes are gone. A selection that showed none of them stays;
 * an open chapter keeps showing its remaining scenes; otherwise the first remaining
 * scene of the same chapter, else the book's first scene, else the outline.
 */
export function selectionAfterDelete(
  after: readonly ChapterNode[],
  current: WorkspaceSelection,
  removedSceneIds: readonly string[],
): WorkspaceSelection {
  if (current.kind === "page") return current;
  const gone = new Set(removedSceneIds);
  const chapter = after.find((c) => c.id === current.chapterId);
  if (current.kind === "scene") {
    if (!gone.has(current.sceneId) && chapter) return current;
  } else if (chapter && chapter.scenes.length) {
    return chapterSelection(chapter);
  }
  if (chapter && chapter.scenes.length) return { kind: "scene", chapterId: chapter.id, sceneId: chapter.scenes[0].id };
  return firstSceneSelection(after);
}

/** The selection with its chapter's scene list brought up to date (after a reorder or split). */
export function refreshSelection(chapters: readonly ChapterNode[], sel: WorkspaceSelection): WorkspaceSelection {
  if (sel.kind === "page") return sel;
  if (sel.kind === "scene") {
    const where = findScene(chapters, sel.sceneId);
    if (!where) return selectionAfterDelete(chapters, sel, [sel.sceneId]);
    return where.chapter.id === sel.chapterId ? sel : { ...sel, chapterId: where.chapter.id };
  }
  const c = chapters.find((x) => x.id === sel.chapterId);
  if (!c) return firstSceneSelection(chapters);
  const ids = c.scenes.map((s) => s.id);
  return ids.length === sel.sceneIds.length && ids.every((id, i) => id === sel.sceneIds[i]) ? sel : { ...sel, sceneIds: ids };
}

export function addChapter(chapters: readonly ChapterNode[], chapterId: string, sceneId: string, sceneTitle: string): ChapterNode[] {
  return [...chapters, { id: chapterId, title: nextChapterTitle(chapters), scenes: [{ id: sceneId, title: sceneTitle }] }];
}

export function addSceneAtEnd(chapters: readonly ChapterNode[], chapterId: string, sceneId: string, word: string): ChapterNode[] {
  return chapters.map((c) =>
    c.id === chapterId ? { ...c, scenes: [...c.scenes, { id: sceneId, title: `${word} ${c.scenes.length + 1}` }] } : c,
  );
}

/** Puts a new scene right after another one (a split). */
export function insertSceneAfter(chapters: readonly ChapterNode[], afterSceneId: string, sceneId: string, word: string): ChapterNode[] {
  return chapters.map((c) => {
    const i = c.scenes.findIndex((s) => s.id === afterSceneId);
    if (i < 0) return c;
    const scenes = [...c.scenes];
    scenes.splice(i + 1, 0, { id: sceneId, title: `${word} ${c.scenes.length + 1}` });
    return { ...c, scenes };
  });
}

export function renameChapter(chapters: readonly ChapterNode[], chapterId: string, title: string): ChapterNode[] {
  return chapters.map((c) => (c.id === chapterId ? { ...c, title } : c));
}

export function renameScene(chapters: readonly ChapterNode[], sceneId: string, title: string): ChapterNode[] {
  return chapters.map((c) => (c.scenes.some((s) => s.id === sceneId) ? { ...c, scenes: c.scenes.map((s) => (s.id === sceneId ? { ...s, title } : s)) } : c));
}

export function removeScene(chapters: readonly ChapterNode[], sceneId: string): ChapterNode[] {
  return chapters.map((c) => (c.scenes.some((s) => s.id === sceneId) ? { ...c, scenes: c.scenes.filter((s) => s.id !== sceneId) } : c));
}

export function removeChapter(chapters: readonly ChapterNode[], chapterId: string): ChapterNode[] {
  return chapters.filter((c) => c.id !== chapterId);
}

export const CHAPTER_GONE = "That scene's chapter no longer exists.";

/** Puts a deleted scene back at its old index (or the end when the chapter shrank). */
export function restoreScene(
  chapters: readonly ChapterNode[],
  chapterId: string,
  index: number,
  scene: SceneNode,
): { ok: true; chapters: ChapterNode[] } | { ok: false; error: string } {
  const c = chapters.find((x) => x.id === chapterId);
  if (!c) return { ok: false, error: CHAPTER_GONE };
  if (c.scenes.some((s) => s.id === scene.id)) return { ok: true, chapters: [...chapters] };
  const scenes = [...c.scenes];
  scenes.splice(Math.min(Math.max(0, index), scenes.length), 0, scene);
  return { ok: true, chapters: chapters.map((x) => (x.id === chapterId ? { ...x, scenes } : x)) };
}

export function restoreChapter(chapters: readonly ChapterNode[], index: number, chapter: ChapterNode): ChapterNode[] {
  if (chapters.some((c) => c.id === chapter.id)) return [...chapters];
  const out = [...chapters];
  out.splice(Math.min(Math.max(0, index), out.length), 0, chapter);
  return out;
}

export function moveChapter(chapters: readonly ChapterNode[], chapterId: string, toIndex: number): ChapterNode[] {
  const from = chapters.findIndex((c) => c.id === chapterId);
  if (from < 0) return [...chapters];
  const out = [...chapters];
  const [c] = out.splice(from, 1);
  out.splice(Math.min(Math.max(0, toIndex), out.length), 0, c);
  return out;
}

/** Moves a scene into a chapter (its own or another) at an index of that chapter's list as it is after removal. */
export function moveScene(chapters: readonly ChapterNode[], sceneId: string, toChapterId: string, toIndex: number): ChapterNode[] {
  const where = findScene(chapters, sceneId);
  if (!where || !chapters.some((c) => c.id === toChapterId)) return [...chapters];
  const scene = where.chapter.scenes[where.index];
  const removed = removeScene(chapters, sceneId);
  return removed.map((c) => {
    if (c.id !== toChapterId) return c;
    const scenes = [...c.scenes];
    scenes.splice(Math.min(Math.max(0, toIndex), scenes.length), 0, scene);
    return { ...c, scenes };
  });
}

/** The notice text after deleting a chapter. */
export function chapterDeletedBody(m: BookManifest, title: string, sceneCount: number): string {
  if (isNonFiction(m)) return `"${title}" was removed${sceneCount > 1 ? " with its sections" : ""}.`;
  if (sceneCount === 0) return `"${title}" was removed.`;
  return `"${title}" and ${sceneCount === 1 ? "its scene was" : `its ${plural(sceneCount, "scene", "scenes")} were`} removed.`;
}
