// The book's manuscript structure as the workspace changes it: its rules, pure functions over the
// manifest's chapters (so every rule can be checked without a window), and the structure actions
// (add, split, delete, reorder, rename) that apply them to the open book, with their Undo.
import { createScene, deleteScene, readScene, writeScene, type BookManifest, type DocNode, type SceneContent, type SceneFile } from "../bridge/commands";
import { newUuid } from "../shared/ids";
import { plural } from "../shared/plural";
import { countWords } from "../shared/wordCount";
import { notify, useNotices } from "./notices";
import { readDeletedScenes, writeDeletedScenes, type DeletedScene } from "./prefs";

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

export type SplitResult =
  | { ok: true; sceneId: string; before: DocNode; after: DocNode }
  | { ok: false; title: string; body: string };

/** What the store needs of the editor showing the book. */
export interface BookEditor {
  flush(): Promise<void>;
  cancelPending(): void;
  reload(): Promise<void>;
  splitAtCursor(): SplitResult;
  splitAgain(): SplitResult | null;
  saveState(): string;
}

/** What the structure actions need of the open book: its manifest and writes, and the screen showing it. */
export interface StructureHost {
  readonly folderName: string;
  /** The manifest held now; throws when the book is not open. */
  manifest(): BookManifest;
  /** The manifest held now, or null when the book is not open. */
  current(): BookManifest | null;
  /** The editor's pending save; its failure is the editor's to show. */
  flush(): Promise<void>;
  commit(next: BookManifest): Promise<boolean>;
  /** Takes back a change whose write failed, without writing anything. */
  revert(m: BookManifest): void;
  /** The chapters changed: the open selection follows, then they are written. */
  afterStructureChange(next: ChapterNode[]): Promise<boolean>;
  /** After leaving the book, the manifest is read again from disk before an Undo works on it. */
  freshBase(): Promise<void>;
  writeScene(scene: SceneContent): Promise<unknown>;
  /** The newest text of a scene that only a failed write holds, if any. */
  keptScene(sceneId: string): SceneContent | null;
  /** Forgets a failed write's text (its scene is gone). */
  dropKept(sceneId: string): void;
  refreshWords(): Promise<void>;
  selection(): WorkspaceSelection | null;
  /** Shows a selection as it is. */
  show(sel: WorkspaceSelection): void;
  /** Opens a selection as the author choosing it would. */
  select(sel: WorkspaceSelection): void;
  editor(): BookEditor | null;
}

/** The structure actions of one open book. */
export class StructureActions {
  /** Undos of deletions not yet used, newest last: the notice's button and Ctrl+Z share them. */
  private undos: { ids: string[]; run: () => void; drop: () => void }[] = [];

  constructor(private readonly book: StructureHost) {}

  private word(): string {
    return sceneWord(this.book.manifest());
  }

  private show(sel: WorkspaceSelection) {
    this.book.show(sel);
  }

  private selection(): WorkspaceSelection | null {
    return this.book.selection();
  }

  private commitChapters(next: ChapterNode[]): Promise<boolean> {
    return this.book.commit(withStructure(this.book.manifest(), next));
  }

  async addChapter(): Promise<void> {
    await this.book.flush();
    const sceneId = newUuid();
    try {
      await createScene(this.book.folderName, sceneId);
    } catch (e) {
      notify.error("Couldn't add a chapter", e);
      return;
    }
    const chapterId = newUuid();
    const next = addChapter(chaptersOf(this.book.manifest()), chapterId, sceneId, `${this.word()} 1`);
    const sel: WorkspaceSelection = { kind: "chapter", chapterId, sceneIds: [sceneId] };
    this.show(sel);
    await this.book.commit({ ...withStructure(this.book.manifest(), next), lastEditPosition: editPositionOf(sel) });
  }

  async addScene(chapterId: string): Promise<void> {
    await this.book.flush();
    const sceneId = newUuid();
    try {
      await createScene(this.book.folderName, sceneId);
    } catch (e) {
      notify.error(`Couldn't add a ${this.word().toLowerCase()}`, e);
      return;
    }
    const next = addSceneAtEnd(chaptersOf(this.book.manifest()), chapterId, sceneId, this.word());
    const cur = this.selection();
    const sel: WorkspaceSelection =
      cur && cur.kind === "chapter" && cur.chapterId === chapterId ? refreshSelection(next, cur) : { kind: "scene", chapterId, sceneId };
    this.show(sel);
    await this.book.commit({ ...withStructure(this.book.manifest(), next), lastEditPosition: editPositionOf(sel) });
  }

  /** A pending save first: in non-fiction it may carry the chapter's title as typed on the page. */
  async renameChapter(chapterId: string, title: string): Promise<void> {
    await this.book.flush();
    await this.commitChapters(renameChapter(chaptersOf(this.book.manifest()), chapterId, title));
  }

  async renameScene(sceneId: string, title: string): Promise<void> {
    await this.book.flush();
    await this.commitChapters(renameScene(chaptersOf(this.book.manifest()), sceneId, title));
  }

  async moveChapter(chapterId: string, to: number): Promise<void> {
    await this.book.afterStructureChange(moveChapter(chaptersOf(this.book.manifest()), chapterId, to));
  }

  async moveScene(sceneId: string, chapterId: string, to: number): Promise<void> {
    await this.book.flush();
    await this.book.afterStructureChange(moveScene(chaptersOf(this.book.manifest()), sceneId, chapterId, to));
  }

  /** Reads what a scene holds now, so a deletion can be undone; null when it cannot be read. */
  private async keepForUndo(id: string): Promise<SceneContent | null> {
    // Words a failed write could not store are newer than the file.
    const unsaved = this.book.keptScene(id);
    if (unsaved) return unsaved;
    try {
      return await readScene(this.book.folderName, id);
    } catch {
      return null;
    }
  }

  /** Writes a kept scene back, or an empty one when its content could not be kept. */
  private async putBack(id: string, kept: SceneContent | null): Promise<void> {
    if (kept) await writeScene(this.book.folderName, { ...kept, id });
    else await createScene(this.book.folderName, id);
  }

  /**
   * Whether the editor shows one of these scenes with words it could not save: a deletion would
   * keep only the older file for its Undo, so it waits until they are saved.
   */
  private holdsUnsaved(ids: string[]): boolean {
    const sel = this.selection();
    const shown = !sel ? [] : sel.kind === "scene" ? [sel.sceneId] : sel.kind === "chapter" ? sel.sceneIds : [];
    if (this.book.editor()?.saveState() !== "error" || !shown.some((id) => ids.includes(id))) return false;
    notify.error(`Couldn't delete the ${this.word().toLowerCase()}`, "Your latest changes could not be saved first, so nothing was removed.");
    return true;
  }

  /**
   * Writes the structure without these scenes, then removes their files. The structure goes first:
   * a scene file left behind is harmless, a listed missing one is not. False when that write failed.
   */
  private async dropScenes(next: ChapterNode[], sel: WorkspaceSelection | null, ids: string[]): Promise<boolean> {
    if (sel) this.show(sel);
    const pos = sel ? editPositionOf(sel) : null;
    if (!(await this.book.commit({ ...withStructure(this.book.manifest(), next), ...(pos ? { lastEditPosition: pos } : {}) }))) return false;
    for (const id of ids) {
      try {
        await deleteScene(this.book.folderName, id);
        // Its kept words go with the deletion's Undo instead of being retried into a deleted file.
        this.book.dropKept(id);
      } catch (e) {
        notify.error(`Couldn't delete the ${this.word().toLowerCase()}`, e);
      }
    }
    void this.book.refreshWords();
    return true;
  }

  /** The deletion's notice with Undo; the same undo stays offered to Ctrl+Z once the notice is gone. */
  private offerUndo(title: string, body: string, ids: string[], run: () => void): void {
    let notice = 0;
    const entry = {
      ids,
      drop: () => {
        this.undos = this.undos.filter((u) => u !== entry);
        useNotices.getState().dismiss(notice);
      },
      run: () => {
        if (!this.undos.includes(entry)) return;
        entry.drop();
        run();
      },
    };
    this.undos.push(entry);
    notice = notify.undo(title, body, entry.run);
  }

  /** Whether a deletion can still be undone by Ctrl+Z. */
  canUndoDelete(): boolean {
    return this.undos.length > 0;
  }

  /** Undoes the newest deletion not yet undone; false when there is none. */
  undoLastDelete(): boolean {
    const last = this.undos[this.undos.length - 1];
    if (!last) return false;
    last.run();
    return true;
  }

  /** The deleted scenes of this book whose last text its history keeps: newest deletion first, each in book order. */
  deletedScenes(): DeletedScene[] {
    const m = this.book.current();
    return m ? readDeletedScenes(m.id) : [];
  }

  private noteDeleted(chapter: ChapterNode, scenes: SceneNode[]): void {
    const { scenes: _, ...bare } = chapter;
    const at = new Date().toISOString();
    const added = scenes.map((scene) => ({ scene: { ...scene }, chapter: bare, deletedAt: at }));
    const ids = new Set(scenes.map((x) => x.id));
    writeDeletedScenes(this.book.manifest().id, [...added, ...this.deletedScenes().filter((d) => !ids.has(d.scene.id))]);
  }

  private forgetDeleted(ids: string[]): void {
    const m = this.book.current();
    if (!m) return;
    writeDeletedScenes(m.id, this.deletedScenes().filter((d) => !ids.includes(d.scene.id)));
  }

  /**
   * Brings a deleted scene back with a version from its history: into its chapter when that is
   * still in the book, else with its chapter, at the end. The file goes first, as with every
   * structure change: a file not yet listed is harmless, a listed missing one is not.
   */
  async restoreDeleted(sceneId: string, file: SceneFile): Promise<void> {
    await this.book.flush();
    await this.book.freshBase();
    const entry = this.deletedScenes().find((d) => d.scene.id === sceneId);
    if (!entry) throw new Error("This scene is no longer among the deleted ones.");
    const chapters = chaptersOf(this.book.manifest());
    if (findScene(chapters, sceneId)) throw new Error("This scene is in the book already.");
    await this.book.writeScene({ ...file, id: sceneId });
    const scene = entry.scene as SceneNode;
    const inBook = chapters.some((c) => c.id === entry.chapter.id);
    const next = inBook
      ? restoreScene(chapters, entry.chapter.id, Number.MAX_SAFE_INTEGER, scene)
      : { ok: true as const, chapters: restoreChapter(chapters, chapters.length, { ...entry.chapter, scenes: [scene] } as ChapterNode) };
    if (!next.ok || !(await this.book.afterStructureChange(next.chapters))) throw new Error("The book's structure could not be saved.");
    this.forgetDeleted([sceneId]);
    // The deletion's own Undo would put back what it kept over the version chosen here.
    for (const u of this.undos.filter((x) => x.ids.includes(sceneId))) u.drop();
    void this.book.refreshWords();
  }

  async deleteScene(sceneId: string): Promise<void> {
    await this.book.flush();
    if (this.holdsUnsaved([sceneId])) return;
    const before = chaptersOf(this.book.manifest());
    const where = findScene(before, sceneId);
    if (!where) return;
    const scene = where.chapter.scenes[where.index];
    const chapterId = where.chapter.id;
    const index = where.index;
    const kept = await this.keepForUndo(sceneId);
    const next = removeScene(before, sceneId);
    const cur = this.selection();
    if (!(await this.dropScenes(next, cur ? selectionAfterDelete(next, cur, [sceneId]) : null, [sceneId]))) return;
    this.noteDeleted(where.chapter, [scene as SceneNode]);
    this.offerUndo(`${this.word()} deleted`, `"${scene.title}" was removed.`, [sceneId], () => {
      void (async () => {
        try {
          await this.book.freshBase();
        } catch (e) {
          notify.error("Couldn't undo", e);
          return;
        }
        const back = restoreScene(chaptersOf(this.book.manifest()), chapterId, index, scene as SceneNode);
        if (!back.ok) {
          notify.error("Couldn't undo", CHAPTER_GONE);
          return;
        }
        try {
          await this.putBack(sceneId, kept);
        } catch (e) {
          notify.error("Couldn't undo", e);
          return;
        }
        // The book's count is taken from the manifest, so it is asked once that is written.
        await this.book.afterStructureChange(back.chapters);
        this.forgetDeleted([sceneId]);
        void this.book.refreshWords();
      })();
    });
  }

  async deleteChapter(chapterId: string): Promise<void> {
    await this.book.flush();
    const before = chaptersOf(this.book.manifest());
    const index = before.findIndex((c) => c.id === chapterId);
    if (index < 0) return;
    const chapter = before[index];
    if (this.holdsUnsaved(chapter.scenes.map((x) => x.id))) return;
    const kept = await Promise.all(chapter.scenes.map((s) => this.keepForUndo(s.id)));
    const next = removeChapter(before, chapterId);
    const ids = chapter.scenes.map((s) => s.id);
    let sel = this.selection();
    if (sel && sel.kind !== "page" && sel.chapterId === chapterId) sel = selectionAfterDelete(next, sel, ids);
    if (!(await this.dropScenes(next, sel, ids))) return;
    this.noteDeleted(chapter, chapter.scenes);
    this.offerUndo("Chapter deleted", chapterDeletedBody(this.book.manifest(), chapter.title, ids.length), ids, () => {
      void (async () => {
        try {
          await this.book.freshBase();
          for (let i = 0; i < ids.length; i++) await this.putBack(ids[i], kept[i]);
        } catch (e) {
          notify.error("Couldn't undo", e);
          return;
        }
        await this.book.afterStructureChange(restoreChapter(chaptersOf(this.book.manifest()), index, chapter));
        this.forgetDeleted(ids);
        void this.book.refreshWords();
        notify.success("Chapter restored", `"${chapter.title}"`);
      })();
    });
  }

  /** Splits the open scene at the editor's cursor: the part after it becomes a new scene right after it. */
  async splitScene(): Promise<void> {
    const h = this.book.editor();
    if (!h) return;
    let r = h.splitAtCursor();
    if (!r.ok) {
      notify.warning(r.title, r.body);
      return;
    }
    const prev = this.book.manifest();
    const before = chaptersOf(prev);
    if (!findScene(before, r.sceneId)) return;
    const newId = newUuid();
    const next = insertSceneAfter(before, r.sceneId, newId, sceneWord(prev));
    const word = sceneWord(prev).toLowerCase();
    const part = (id: string, doc: DocNode): SceneContent => ({ schemaVersion: 1, id, wordCount: countWords(doc), doc });
    // Each step keeps the text whole if it fails: the new part is on disk and listed before
    // the old scene gives it up, and until then the editor keeps its own pending save.
    try {
      await this.book.writeScene(part(newId, r.after));
    } catch (e) {
      notify.error(`Couldn't split the ${word}`, e);
      return;
    }
    if (!(await this.commitChapters(next))) {
      this.book.revert(prev);
      notify.error(`Couldn't split the ${word}`, "The book's structure could not be saved.");
      return;
    }
    // Words typed while the parts are written: both parts are taken again from the page as it is
    // now and written again, until a round passes with nothing typed.
    for (let beforeWritten = false; ; ) {
      const again = h.splitAgain();
      if (again) {
        if (!again.ok || again.sceneId !== r.sceneId) {
          // The cut is gone: the editor's own save keeps every word, the new part may repeat some.
          notify.error(`Couldn't split the ${word}`, "The text changed while it was being split.");
          return;
        }
        r = again;
        beforeWritten = false;
        try {
          await this.book.writeScene(part(newId, r.after));
        } catch (e) {
          notify.error(`Couldn't split the ${word}`, e);
          return;
        }
        continue;
      }
      if (beforeWritten) break;
      h.cancelPending();
      try {
        await this.book.writeScene(part(r.sceneId, r.before));
      } catch (e) {
        // The old scene keeps its last saved text and the editor still shows all of it, saved with the next change.
        notify.error(`Couldn't split the ${word}`, e);
        return;
      }
      beforeWritten = true;
    }
    const cur = this.selection();
    if (cur?.kind === "scene") this.book.select({ kind: "scene", chapterId: findScene(next, newId)!.chapter.id, sceneId: newId });
    else if (cur) this.show(refreshSelection(next, cur));
    await h.reload().catch(() => undefined);
    void this.book.refreshWords();
  }

  /** A page holding one picture, put right after a scene. */
  async addPicturePage(afterSceneId: string, path: string, caption: string): Promise<void> {
    await this.book.flush();
    const before = chaptersOf(this.book.manifest());
    if (!findScene(before, afterSceneId)) return;
    const id = newUuid();
    const doc = { type: "doc", content: [{ type: "imagePage", attrs: { path, caption } }] };
    try {
      await this.book.writeScene({ schemaVersion: 1, id, wordCount: 0, doc });
    } catch (e) {
      notify.error("Couldn't add the picture page", e);
      return;
    }
    const next = insertSceneAfter(before, afterSceneId, id, "").map((c) => ({
      ...c,
      scenes: c.scenes.map((x) => (x.id === id ? { ...x, title: caption.trim() || "Image page" } : x)),
    }));
    await this.book.afterStructureChange(next);
  }
}
