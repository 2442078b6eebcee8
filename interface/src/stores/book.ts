// The open book: one owner per book folder for its manifest, the queue its manifest writes go
// through, the scene words a failed write could not store (kept and retried), and the book's word
// count; its structure actions (bookStructure.ts) run on it. Made when the book opens and kept
// after its screens close: an Undo pressed later, or a retry, still needs it. Every scene and
// manifest write of the open book goes through here.
import { create } from "zustand";
import {
  renameProjectFolder,
  getBookWordCount,
  readManifest,
  readScene,
  writeManifest,
  writeScene,
  type BookManifest,
  type SceneContent,
  type SceneFile,
} from "../bridge/commands";
import { errorText } from "./notices";
import type { DeletedScene } from "./prefs";
import {
  StructureActions,
  chaptersOf,
  editPositionOf,
  openingSelection,
  refreshSelection,
  renameChapter,
  withStructure,
  type BookEditor,
  type ChapterNode,
  type StructureHost,
  type WorkspaceSelection,
} from "./bookStructure";

export type { SceneContent };

/** What a screen showing the book lends the store while it is open. */
export interface BookView {
  selection(): WorkspaceSelection;
  /** Shows a selection as it is (after a structure change). */
  setSelection(sel: WorkspaceSelection): void;
  /** Opens a selection as the author choosing it would (it becomes the last edit position). */
  select(sel: WorkspaceSelection): void;
  editor(): BookEditor | null;
}

/** What screens draw of an open book. */
export interface BookSnapshot {
  manifest: BookManifest | null;
  /** The last manifest write's failure, shown until a write succeeds. */
  error: string | null;
  /** The book's word count as the back end last gave it; null until asked. */
  words: number | null;
}

const EMPTY: BookSnapshot = { manifest: null, error: null, words: null };

export const useBooks = create<{ books: Record<string, BookSnapshot> }>(() => ({ books: {} }));

/** The snapshot of one book, for a component. */
export function useBook(folderName: string): BookSnapshot {
  return useBooks((s) => s.books[folderName] ?? EMPTY);
}

type WordsWatcher = (bookId: string, before: number, after: number, wordGoal: number | null | undefined) => void;
let wordsWatcher: WordsWatcher | null = null;

/** Who hears the book's count change (the milestones); one at a time. */
export function watchBookWords(w: WordsWatcher | null): void {
  wordsWatcher = w;
}

const NOT_SAVED_FIRST = "Your latest changes could not be saved first, so nothing was changed.";

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => v !== null && typeof v === "object" && !Array.isArray(v);
const idOf = (v: unknown): string | null => (isObj(v) && typeof v.id === "string" ? v.id : null);
const keyed = (a: unknown): a is Obj[] => Array.isArray(a) && a.every((x) => idOf(x) !== null);

/**
 * Our change from `base` to `next`, laid over `onDisk` (which others changed from `base` too): what
 * only one side changed is taken from it; objects are merged key by key and lists of records with
 * ids (chapters, scenes) record by record; where both changed the same value, ours wins.
 */
function over(onDisk: unknown, base: unknown, next: unknown): unknown {
  if (same(base, next)) return onDisk;
  if (same(base, onDisk)) return next;
  if (isObj(onDisk) && isObj(base) && isObj(next)) {
    const out: Obj = { ...onDisk };
    for (const k of new Set([...Object.keys(base), ...Object.keys(next)])) {
      if (same(base[k], next[k])) continue;
      if (!(k in next)) delete out[k];
      else out[k] = k in onDisk && k in base ? over(onDisk[k], base[k], next[k]) : next[k];
    }
    return out;
  }
  if (keyed(onDisk) && keyed(base) && keyed(next)) return overList(onDisk, base, next);
  return next;
}

function overList(onDisk: Obj[], base: Obj[], next: Obj[]): Obj[] {
  const map = (l: Obj[]) => new Map(l.map((x) => [idOf(x)!, x]));
  const d = map(onDisk);
  const b = map(base);
  const n = map(next);
  const merged = (id: string): Obj | null => {
    const mine = n.get(id);
    const theirs = d.get(id);
    const was = b.get(id);
    if (mine && theirs) return was ? (over(theirs, was, mine) as Obj) : mine;
    // Removed by the other side: kept only when this side changed it meanwhile.
    if (mine) return !was || !same(was, mine) ? mine : null;
    if (theirs) return !was || !same(was, theirs) ? theirs : null;
    return null;
  };
  // The order is ours when we moved something, else theirs; what the other side added goes after
  // its neighbour there.
  const inBoth = (l: Obj[]) => l.map((x) => idOf(x)!).filter((id) => b.has(id) && n.has(id));
  const weMoved = !same(inBoth(next), inBoth(base));
  const [first, second] = weMoved ? [next, onDisk] : [onDisk, next];
  const order = first.map((x) => idOf(x)!);
  const secondIds = second.map((x) => idOf(x)!);
  secondIds.forEach((id, i) => {
    if (order.includes(id)) return;
    let at = 0;
    for (let k = i - 1; k >= 0; k--) {
      const p = order.indexOf(secondIds[k]);
      if (p >= 0) {
        at = p + 1;
        break;
      }
    }
    order.splice(at, 0, id);
  });
  return order.map(merged).filter((x): x is Obj => x !== null);
}

/** A change made on `base`, laid over the manifest as it is on disk now. */
export function changesOver(onDisk: BookManifest, base: BookManifest, next: BookManifest): BookManifest {
  return over(onDisk, base, next) as BookManifest;
}

export class OpenBook {
  private current: BookManifest | null = null;
  /** Holds of a sync still running: changes made meanwhile are laid over the manifest on disk. */
  private holds = 0;
  private writes: Promise<boolean> = Promise.resolve(true);
  private view: BookView | null = null;
  /** How often the book was opened, so a write can tell whether it was opened again since it began. */
  private opened = 0;
  /**
   * Scenes whose last write failed after their editor had closed (the writer moved on): the newest
   * text exists only here. They are written again with every flush of the pending saves and before
   * the scene is opened again; until one of those succeeds, opening the scene shows this text.
   */
  private kept = new Map<string, SceneContent>();
  /** Writes of the editors closed so far; a load waits for them, so it never reads a scene still being written. */
  private closing: Promise<unknown> = Promise.resolve();
  /** Scenes read ahead as the book opens, each taken once by the first load that asks for it. */
  private ahead = new Map<string, Promise<SceneFile>>();
  private readonly structure: StructureActions;

  constructor(readonly folderName: string) {
    this.structure = new StructureActions(this.structureHost());
  }

  /** What the structure actions may use of this book. */
  private structureHost(): StructureHost {
    return {
      folderName: this.folderName,
      manifest: () => this.manifest,
      current: () => this.current,
      flush: () => this.flush(),
      commit: (next) => this.commit(next),
      revert: (m) => {
        this.current = m;
        this.patch({ manifest: m });
      },
      afterStructureChange: (next) => this.afterStructureChange(next),
      freshBase: () => this.freshBase(),
      writeScene: (scene) => this.writeScene(scene),
      keptScene: (id) => this.keptScene(id),
      dropKept: (id) => void this.kept.delete(id),
      refreshWords: () => this.refreshWords(),
      selection: () => this.view?.selection() ?? null,
      show: (sel) => this.view?.setSelection(sel),
      select: (sel) => this.view?.select(sel),
      editor: () => this.view?.editor() ?? null,
    };
  }

  private patch(p: Partial<BookSnapshot>) {
    const books = useBooks.getState().books;
    useBooks.setState({ books: { ...books, [this.folderName]: { ...(books[this.folderName] ?? EMPTY), ...p } } });
  }

  /** The manifest as this book holds it now. */
  get manifest(): BookManifest {
    if (!this.current) throw new Error("The book is not open.");
    return this.current;
  }

  // ---- opening and the screens showing it ---------------------------------------

  /**
   * Reads the manifest as it is on disk once this book's writes are done (another screen may have
   * changed it), and starts a fresh count.
   */
  async open(): Promise<BookManifest> {
    const m = await readManifest(this.folderName);
    this.opened++;
    this.current = m;
    this.patch({ manifest: m, error: null, words: null });
    return m;
  }

  /**
   * A write begun before the book was opened again (an Undo pressed meanwhile) may land after the
   * opening read: the screen open now takes the manifest as written, or its next write would put
   * the older one back.
   */
  private async reread(): Promise<void> {
    this.ahead.clear();
    await this.writes;
    let m: BookManifest;
    try {
      m = await readManifest(this.folderName);
    } catch {
      return;
    }
    this.current = m;
    this.patch({ manifest: m });
    const v = this.view;
    if (v) {
      const cur = v.selection();
      const sel = refreshSelection(chaptersOf(m), cur);
      if (sel !== cur) v.setSelection(sel);
    }
    void this.refreshWords();
  }

  /**
   * Shows what another program wrote into the book (a partner's changes taken in): the manifest as
   * it is now on disk and the open editor's text read again.
   */
  async reloadFromDisk(): Promise<void> {
    await this.reread();
    await this.view?.editor()?.reload().catch(() => undefined);
  }

  /** A screen shows the book; returns the function that ends it. */
  attach(view: BookView): () => void {
    this.view = view;
    return () => {
      if (this.view === view) this.view = null;
    };
  }

  /** The selection a book opens at. */
  openingSelection(): WorkspaceSelection {
    return openingSelection(this.manifest);
  }

  // ---- the manifest ----------------------------------------------------------------

  /**
   * Others' changes may be written into the book meanwhile (a sync of a shared book): manifest
   * writes wait until `until` settles, and every change made before the returned release is laid
   * over the manifest as it is on disk then, so it never puts back what the sync replaced.
   */
  hold(until: Promise<unknown>): () => void {
    this.holds++;
    const gate = until.then(
      () => undefined,
      () => undefined,
    );
    this.writes = this.writes.then(async (ok) => {
      await gate;
      return ok;
    });
    let released = false;
    return () => {
      if (released) return;
      released = true;
      this.holds--;
    };
  }

  /** Applies a manifest change at once and writes it; writes go out in order. False when it failed. */
  commit(next: BookManifest): Promise<boolean> {
    const base = this.current;
    const layOver = this.holds > 0 && base !== null;
    this.current = next;
    this.patch({ manifest: next });
    const opened = this.opened;
    const run = this.writes.then(async () => {
      let out = next;
      if (layOver && base) {
        try {
          out = changesOver(await readManifest(this.folderName), base, next);
        } catch {
          // Unreadable now: the change is written as it was made.
        }
        if (this.current === next) {
          this.current = out;
          this.patch({ manifest: out });
        }
      }
      return writeManifest(this.folderName, out).then(
        () => {
          this.patch({ error: null });
          if (opened !== this.opened) void this.reread();
          return true;
        },
        (e) => {
          this.patch({ error: errorText(e) });
          return false;
        },
      );
    });
    this.writes = run;
    return run;
  }

  /**
   * Writes a manifest made from the one on disk once this book's writes are done (the book's form,
   * which other screens' changes must not be lost to). Its failure is the caller's to show.
   */
  async saveFromDisk(make: (onDisk: BookManifest) => Promise<BookManifest> | BookManifest): Promise<BookManifest> {
    await this.writes;
    const next = await make(await readManifest(this.folderName));
    let failure: unknown = null;
    const run = this.writes.then(() =>
      writeManifest(this.folderName, next).then(
        () => true,
        (e) => {
          failure = e;
          return false;
        },
      ),
    );
    this.writes = run;
    if (!(await run)) throw failure;
    this.current = next;
    this.patch({ manifest: next, error: null });
    return next;
  }

  update(change: (m: BookManifest) => BookManifest): Promise<boolean> {
    return this.commit(change(this.manifest));
  }

  /** Resolves once every manifest write so far is done: false when the last one failed. */
  written(): Promise<boolean> {
    return this.writes;
  }

  private commitChapters(next: ChapterNode[]): Promise<boolean> {
    return this.commit(withStructure(this.manifest, next));
  }

  /** The book's structure changed: the open selection follows, then it is written. */
  private afterStructureChange(next: ChapterNode[]): Promise<boolean> {
    const v = this.view;
    if (v) {
      const cur = v.selection();
      const sel = refreshSelection(next, cur);
      if (sel !== cur) v.setSelection(sel);
    }
    return this.commitChapters(next);
  }

  /**
   * An Undo pressed after leaving the book works on the manifest as it is on disk now, so changes
   * made since on another screen are not written over.
   */
  private async freshBase(): Promise<void> {
    if (this.view) return;
    await this.writes;
    const m = await readManifest(this.folderName);
    this.current = m;
    this.patch({ manifest: m });
  }

  /** The last edit position follows the author's choice. */
  choose(sel: WorkspaceSelection): void {
    const pos = editPositionOf(sel);
    const old = this.manifest.lastEditPosition as { chapterId?: unknown; sceneId?: unknown } | null | undefined;
    if (pos && (old?.chapterId !== pos.chapterId || old?.sceneId !== pos.sceneId)) void this.commit({ ...this.manifest, lastEditPosition: pos });
  }

  setWordGoal(goal: number | null): Promise<boolean> {
    return this.update((m) => ({ ...m, wordGoal: goal }));
  }

  /** Non-fiction: the chapter's title as typed on its page. */
  retitleChapter(chapterId: string, title: string): Promise<boolean> {
    return this.commitChapters(renameChapter(chaptersOf(this.manifest), chapterId, title));
  }

  // ---- the word count ------------------------------------------------------------

  /** Asks the book's words again and tells the watcher what the change crossed. */
  async refreshWords(): Promise<void> {
    try {
      const words = await getBookWordCount(this.folderName);
      const before = useBooks.getState().books[this.folderName]?.words ?? null;
      this.patch({ words });
      const m = this.current;
      if (before !== null && m) wordsWatcher?.(m.id, before, words, m.wordGoal);
    } catch {
      // The count is shown again after the next save.
    }
  }

  // ---- scene writes --------------------------------------------------------------

  /**
   * Reads the scenes the screen opens on while it is drawn, ahead of the book's other questions
   * (its count reads every scene). Not while a failed write keeps text the files lack.
   */
  readAhead(sceneIds: string[]): void {
    if (this.kept.size) return;
    for (const id of sceneIds) {
      const read = readScene(this.folderName, id);
      read.catch(() => undefined);
      this.ahead.set(id, read);
    }
  }

  /** The scenes read ahead, for the first load only: every load takes them all, so none goes stale. */
  takeReadAhead(): Map<string, Promise<SceneFile>> {
    const reads = this.ahead;
    this.ahead = new Map();
    return this.kept.size ? new Map() : reads;
  }

  /** Writes one scene as it is given (a replace, a restore, a split part). */
  writeScene(scene: SceneContent): Promise<unknown> {
    this.ahead.clear();
    return writeScene(this.folderName, scene);
  }

  /** The editor's save: newer text is on disk, so an older failed write must never be written over it. */
  async saveScenes(scenes: SceneContent[]): Promise<void> {
    this.ahead.clear();
    await Promise.all(scenes.map((f) => writeScene(this.folderName, f)));
    for (const f of scenes) this.kept.delete(f.id);
  }

  /** Keeps scenes a failed write could not store, to write them again. */
  keep(scenes: SceneContent[]): void {
    for (const f of scenes) this.kept.set(f.id, f);
  }

  /** The newest text of a scene that only a failed write holds, if any. */
  keptScene(sceneId: string): SceneContent | null {
    return this.kept.get(sceneId) ?? null;
  }

  /** Writes the kept scenes (all, or one) now; true when none of them is left. */
  async retryKept(sceneId?: string): Promise<boolean> {
    const entries = [...this.kept.entries()].filter(([id]) => sceneId === undefined || id === sceneId);
    await Promise.all(
      entries.map(async ([id, file]) => {
        try {
          await writeScene(this.folderName, file);
          if (this.kept.get(id) === file) this.kept.delete(id);
        } catch {
          // kept for the next try
        }
      }),
    );
    return entries.every(([id]) => !this.kept.has(id));
  }

  /** A write an editor left running when it closed. */
  track(written: Promise<unknown>): void {
    this.closing = Promise.all([this.closing, written]).then(
      () => undefined,
      () => undefined,
    );
  }

  /** Resolves once the writes of closed editors are done. */
  settled(): Promise<unknown> {
    return this.closing;
  }

  // ---- the editor --------------------------------------------------------------------

  /** The editor's pending save; a failure keeps the editor's state and the caller goes on with what is on disk. */
  async flush(): Promise<void> {
    try {
      await this.view?.editor()?.flush();
    } catch {
      // the editor shows its own failure
    }
  }

  /**
   * A flush for writers that go round the editor (find and replace, a restore): words the editor
   * could not save would be written over or lost, so they stop instead.
   */
  async flushOrStop(sceneId?: string): Promise<void> {
    await this.flush();
    if (this.view?.editor()?.saveState() === "error" || !(await this.retryKept(sceneId))) throw new Error(NOT_SAVED_FIRST);
  }

  /** The editor's pending save, then this book's manifest writes: false when a structure write failed. */
  async flushAll(): Promise<boolean> {
    await this.flush();
    return this.writes;
  }

  // ---- structure actions (bookStructure.ts) -------------------------------------------

  addChapter(): Promise<void> {
    return this.structure.addChapter();
  }

  addScene(chapterId: string): Promise<void> {
    return this.structure.addScene(chapterId);
  }

  /** A pending save first: in non-fiction it may carry the chapter's title as typed on the page. */
  renameChapter(chapterId: string, title: string): Promise<void> {
    return this.structure.renameChapter(chapterId, title);
  }

  renameScene(sceneId: string, title: string): Promise<void> {
    return this.structure.renameScene(sceneId, title);
  }

  moveChapter(chapterId: string, to: number): Promise<void> {
    return this.structure.moveChapter(chapterId, to);
  }

  moveScene(sceneId: string, chapterId: string, to: number): Promise<void> {
    return this.structure.moveScene(sceneId, chapterId, to);
  }

  deleteScene(sceneId: string): Promise<void> {
    return this.structure.deleteScene(sceneId);
  }

  deleteChapter(chapterId: string): Promise<void> {
    return this.structure.deleteChapter(chapterId);
  }

  /** Whether a deletion can still be undone by Ctrl+Z. */
  canUndoDelete(): boolean {
    return this.structure.canUndoDelete();
  }

  /** Undoes the newest deletion not yet undone; false when there is none. */
  undoLastDelete(): boolean {
    return this.structure.undoLastDelete();
  }

  /** The deleted scenes of this book whose last text its history keeps: newest deletion first, each in book order. */
  deletedScenes(): DeletedScene[] {
    return this.structure.deletedScenes();
  }

  /** Brings a deleted scene back with a version from its history. */
  restoreDeleted(sceneId: string, file: SceneFile): Promise<void> {
    return this.structure.restoreDeleted(sceneId, file);
  }

  /** Splits the open scene at the editor's cursor: the part after it becomes a new scene right after it. */
  splitScene(): Promise<void> {
    return this.structure.splitScene();
  }

  /** A page holding one picture, put right after a scene. */
  addPicturePage(afterSceneId: string, path: string, caption: string): Promise<void> {
    return this.structure.addPicturePage(afterSceneId, path, caption);
  }
}

const open = new Map<string, OpenBook>();

/** The book kept for this folder, made on first use. */
export function bookFor(folderName: string): OpenBook {
  let b = open.get(folderName);
  if (!b) {
    b = new OpenBook(folderName);
    open.set(folderName, b);
  }
  return b;
}

export const NOT_SAVED_BEFORE_RENAME = "The book was not renamed: some of its changes could not be saved yet.";

/**
 * Renames a book's folder once every save still on its way under the old name has landed, since
 * the old name stops naming a folder at once; the book is then kept under its new name. Renames
 * nothing (and throws) while a change could not be saved.
 */
export async function renameBookFolder(folderName: string, newTitle: string): Promise<string> {
  const b = open.get(folderName);
  if (b) {
    const written = await b.flushAll();
    await b.settled();
    if (!written || !(await b.retryKept())) throw new Error(NOT_SAVED_BEFORE_RENAME);
  }
  const next = await renameProjectFolder(folderName, newTitle);
  open.delete(folderName);
  const { [folderName]: _gone, ...rest } = useBooks.getState().books;
  useBooks.setState({ books: rest });
  return next;
}

/** Reads a book again from disk when a screen has it open; books not open are left alone. */
export async function reloadIfOpen(folderName: string): Promise<void> {
  await open.get(folderName)?.reloadFromDisk();
}

/** Writes the scenes kept from failed writes of every book; true when none is left. */
export async function retryAllKept(): Promise<boolean> {
  const results = await Promise.all([...open.values()].map((b) => b.retryKept()));
  return results.every(Boolean);
}

/** Resolves once the writes of every closed editor are done. */
export function allSettled(): Promise<unknown> {
  return Promise.all([...open.values()].map((b) => b.settled()));
}
