// The book workspace: header, manuscript tree, the editor or the chosen page, and the
// writing tools (find and replace, version history, focus mode, sprints, the word goal).
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Screen } from "../../stores/navigation";
import { useNavigation } from "../../stores/navigation";
import { errorText, notify } from "../../stores/notices";
import { newUuid, readNavCollapsed, writeNavCollapsed } from "../../stores/prefs";
import { registerPendingSave } from "../../shared/pendingSaves";
import { usePalette, type PaletteEntry } from "../../shared/palette";
import {
  createScene,
  deleteScene,
  getBookWordCount,
  listLoreEntries,
  readManifest,
  readScene,
  writeManifest,
  writeScene,
  type BookManifest,
  type SceneFile,
} from "../../bridge/commands";
import type { EditorHandle, EditorSelection } from "../editor/types";
import { checkBookMilestones, recordWordChange } from "../stats/writingStats";
import { ManuscriptEditor, forgetUnsavedScene, saveKeptWrites, unsavedScene } from "../editor/ManuscriptEditor";
import { countWords } from "../editor/wordCount";
import { ManuscriptTree, type TreeActions } from "./ManuscriptTree";
import { FindPanel } from "./FindPanel";
import { revealMatch } from "./reveal";
import type { FindMatch } from "./findReplace";
import { HistoryPanel } from "./HistoryPanel";
import { SprintClock, SprintTimer } from "./SprintTimer";
import { setLiveWords, useLiveWords } from "./liveWords";
import { WordGoal } from "./WordGoal";
import { useFocusMode } from "./focusMode";
import { installSprintTicker, lastSprintChoice, useSprint } from "./sprint";
import {
  CHAPTER_GONE,
  PAGE_TITLES,
  addChapter,
  addSceneAtEnd,
  chapterDeletedBody,
  chaptersOf,
  editPositionOf,
  findScene,
  insertSceneAfter,
  isNonFiction,
  moveChapter,
  moveScene,
  openingSelection,
  pagesOf,
  refreshSelection,
  removeChapter,
  removeScene,
  renameChapter,
  renameScene,
  restoreChapter,
  restoreScene,
  sceneWord,
  selectionAfterDelete,
  withStructure,
  type ChapterNode,
  type SceneNode,
  type WorkspaceSelection,
} from "./structure";
import "./workspace.css";

type Loaded = { state: "loading" } | { state: "error"; error: string } | { state: "ready"; manifest: BookManifest };

/** The book workspace: manuscript tree, editor and writing tools. */
export default function WorkspaceScreen({ screen }: { screen: Extract<Screen, { name: "writing" }> }) {
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });
  const goHome = useNavigation((s) => s.goHome);
  useEffect(() => {
    let live = true;
    readManifest(screen.folderName).then(
      (manifest) => live && setLoaded({ state: "ready", manifest }),
      (e) => live && setLoaded({ state: "error", error: errorText(e) }),
    );
    return () => {
      live = false;
    };
  }, [screen.folderName]);

  if (loaded.state !== "ready") {
    return (
      <div className="page ws" data-testid="screen-workspace" data-folder={screen.folderName} data-state={loaded.state}>
        <header className="page-header" data-window-drag>
          <button type="button" className="btn btn--ghost" onClick={goHome} data-testid="go-home">
            ← Library
          </button>
        </header>
        {loaded.state === "error" ? (
          <div className="ws-centre-message" data-testid="workspace-load-error">
            <p>This book can’t be opened.</p>
            <p className="muted">{loaded.error}</p>
          </div>
        ) : null}
      </div>
    );
  }
  return <Workspace folderName={screen.folderName} initial={loaded.manifest} />;
}

const now = () => new Date().toISOString().replace("Z", "+00:00");

/** A manifest write made after its workspace closed, for the workspace open on that book now. */
const MANIFEST_WRITTEN = "tamsu:workspace-manifest-written";

function sceneFile(id: string, doc: unknown, wordCount: number): SceneFile {
  return { schemaVersion: 1, id, wordCount, updatedAt: now(), doc };
}

function Workspace({ folderName, initial }: { folderName: string; initial: BookManifest }) {
  const goHome = useNavigation((s) => s.goHome);
  const go = useNavigation((s) => s.go);
  const [manifest, setManifest] = useState(initial);
  const manifestRef = useRef(initial);
  const [selection, setSelectionState] = useState<WorkspaceSelection>(() => openingSelection(initial));
  const selectionRef = useRef(selection);
  const [error, setError] = useState<string | null>(null);
  const [bookWords, setBookWords] = useState<number | null>(null);
  const bookWordsRef = useRef<number | null>(null);
  const [collapsed, setCollapsed] = useState(readNavCollapsed);
  const [findOpen, setFindOpen] = useState(false);
  const findOpenRef = useRef(false);
  findOpenRef.current = findOpen;
  const [historyScene, setHistoryScene] = useState<string | null>(null);
  const [timerOpen, setTimerOpen] = useState(false);
  const timerOpenRef = useRef(false);
  timerOpenRef.current = timerOpen;
  const [focus, setFocus] = useState(false);
  const [editorKey, setEditorKey] = useState(0);
  const handle = useRef<EditorHandle | null>(null);
  const writes = useRef<Promise<unknown>>(Promise.resolve());
  const chapters = useMemo(() => chaptersOf(manifest), [manifest]);
  const pages = useMemo(() => pagesOf(manifest), [manifest]);
  const word = sceneWord(manifest);

  const setSelection = useCallback((sel: WorkspaceSelection) => {
    selectionRef.current = sel;
    setSelectionState(sel);
  }, []);

  /** Applies a manifest change at once and writes it; writes go out in order. */
  const commit = useCallback(
    (next: BookManifest): Promise<boolean> => {
      manifestRef.current = next;
      setManifest(next);
      const run = writes.current.then(() =>
        writeManifest(folderName, next).then(
          () => {
            setError(null);
            // Written by a workspace already closed (an Undo pressed later): the one open now
            // must take it, or its next write would put its older manifest back.
            if (!mounted.current) window.dispatchEvent(new CustomEvent(MANIFEST_WRITTEN, { detail: { folderName } }));
            return true;
          },
          (e) => {
            setError(errorText(e));
            return false;
          },
        ),
      );
      writes.current = run;
      return run;
    },
    [folderName],
  );

  const commitChapters = useCallback((next: ChapterNode[]) => commit(withStructure(manifestRef.current, next)), [commit]);

  // The editor's save goes first: in non-fiction it may rename the chapter, a write of ours.
  useEffect(
    () =>
      registerPendingSave(async () => {
        try {
          await handle.current?.flush();
        } catch {
          // the editor's own entry reports its failure
        }
        // The last write holds every change made so far: only its failure loses any.
        if ((await writes.current) === false) throw new Error("The book's structure could not be saved.");
      }),
    [],
  );

  // An "Undo" pressed after leaving the book works on the manifest as it is on disk
  // now, so changes made since on another screen are not written over.
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const freshBase = useCallback(async () => {
    if (mounted.current) return;
    await writes.current;
    manifestRef.current = await readManifest(folderName);
  }, [folderName]);
  useEffect(() => installSprintTicker(), []);

  /** Asks the book's words again and celebrates what the change crossed. */
  const refreshWords = useCallback(async () => {
    try {
      const words = await getBookWordCount(folderName);
      const before = bookWordsRef.current;
      bookWordsRef.current = words;
      setBookWords(words);
      if (before !== null) checkBookMilestones(manifestRef.current.id, before, words, manifestRef.current.wordGoal);
    } catch {
      // The count is shown again after the next save.
    }
  }, [folderName]);

  useEffect(() => {
    void refreshWords();
  }, [refreshWords]);

  useEffect(() => {
    const onWritten = (e: Event) => {
      if ((e as CustomEvent<{ folderName?: string }>).detail?.folderName !== folderName || !mounted.current) return;
      void (async () => {
        await writes.current;
        let m: BookManifest;
        try {
          m = await readManifest(folderName);
        } catch {
          return;
        }
        if (!mounted.current) return;
        manifestRef.current = m;
        setManifest(m);
        const sel = refreshSelection(chaptersOf(m), selectionRef.current);
        if (sel !== selectionRef.current) setSelection(sel);
        void refreshWords();
      })();
    };
    window.addEventListener(MANIFEST_WRITTEN, onWritten);
    return () => window.removeEventListener(MANIFEST_WRITTEN, onWritten);
  }, [folderName, refreshWords, setSelection]);

  const flush = useCallback(async () => {
    try {
      await handle.current?.flush();
    } catch {
      // A failed save keeps the editor's state; the caller goes on with what is on disk.
    }
  }, []);

  /**
   * A flush for writers that go round the editor (find and replace): words the editor could
   * not save would be written over or lost, so they stop instead.
   */
  const flushOrStop = useCallback(async () => {
    await flush();
    if (handle.current?.saveState() === "error" || !(await saveKeptWrites(folderName)))
      throw new Error("Your latest changes could not be saved first, so nothing was changed.");
  }, [flush, folderName]);

  const select = useCallback(
    (sel: WorkspaceSelection) => {
      // The same choice again keeps the editor as it is.
      if (JSON.stringify(sel) === JSON.stringify(selectionRef.current)) return;
      setSelection(sel);
      setLiveWords(null);
      const pos = editPositionOf(sel);
      const old = manifestRef.current.lastEditPosition as { chapterId?: unknown; sceneId?: unknown } | null | undefined;
      if (pos && (old?.chapterId !== pos.chapterId || old?.sceneId !== pos.sceneId)) {
        void commit({ ...manifestRef.current, lastEditPosition: pos });
      }
    },
    [commit, setSelection],
  );

  const leave = useCallback(async () => {
    await flush();
    await writes.current;
    goHome();
  }, [flush, goHome]);

  /** The book form works on the manifest as written, so nothing of ours is still on its way. */
  const editDetails = useCallback(async () => {
    await flush();
    await writes.current;
    go({ name: "edit", folderName, manifest: manifestRef.current, from: "writing" });
  }, [flush, folderName, go]);

  // ---- structure -----------------------------------------------------------

  const addChapterAction = useCallback(async () => {
    await flush();
    const sceneId = newUuid();
    try {
      await createScene(folderName, sceneId);
    } catch (e) {
      notify.error("Couldn't add a chapter", e);
      return;
    }
    const chapterId = newUuid();
    const next = addChapter(chaptersOf(manifestRef.current), chapterId, sceneId, `${sceneWord(manifestRef.current)} 1`);
    const sel: WorkspaceSelection = { kind: "chapter", chapterId, sceneIds: [sceneId] };
    setSelection(sel);
    await commit({ ...withStructure(manifestRef.current, next), lastEditPosition: editPositionOf(sel) });
  }, [commit, flush, folderName, setSelection]);

  const addSceneAction = useCallback(
    async (chapterId: string) => {
      await flush();
      const sceneId = newUuid();
      try {
        await createScene(folderName, sceneId);
      } catch (e) {
        notify.error(`Couldn't add a ${sceneWord(manifestRef.current).toLowerCase()}`, e);
        return;
      }
      const next = addSceneAtEnd(chaptersOf(manifestRef.current), chapterId, sceneId, sceneWord(manifestRef.current));
      const cur = selectionRef.current;
      const sel: WorkspaceSelection =
        cur.kind === "chapter" && cur.chapterId === chapterId ? refreshSelection(next, cur) : { kind: "scene", chapterId, sceneId };
      setSelection(sel);
      await commit({ ...withStructure(manifestRef.current, next), lastEditPosition: editPositionOf(sel) });
    },
    [commit, flush, folderName, setSelection],
  );

  const afterStructureChange = useCallback(
    (next: ChapterNode[]): Promise<boolean> => {
      const sel = refreshSelection(next, selectionRef.current);
      if (sel !== selectionRef.current) setSelection(sel);
      return commitChapters(next);
    },
    [commitChapters, setSelection],
  );

  /** Reads what a scene holds now, so a deletion can be undone; null when it cannot be read. */
  const keepScene = async (id: string): Promise<SceneFile | null> => {
    // Words a failed write could not store are newer than the file.
    const unsaved = unsavedScene(folderName, id);
    if (unsaved) return unsaved;
    try {
      return await readScene(folderName, id);
    } catch {
      return null;
    }
  };

  /** Writes a kept scene back, or an empty one when its content could not be kept. */
  const putBack = async (id: string, kept: SceneFile | null) => {
    if (kept) await writeScene(folderName, { ...kept, id, updatedAt: now() });
    else await createScene(folderName, id);
  };

  /**
   * Whether the editor shows one of these scenes with words it could not save: a deletion would
   * keep only the older file for its Undo, so it waits until they are saved.
   */
  const holdsUnsaved = (ids: string[]): boolean => {
    const sel = selectionRef.current;
    const shown = sel.kind === "scene" ? [sel.sceneId] : sel.kind === "chapter" ? sel.sceneIds : [];
    if (handle.current?.saveState() !== "error" || !shown.some((id) => ids.includes(id))) return false;
    notify.error(`Couldn't delete the ${sceneWord(manifestRef.current).toLowerCase()}`, "Your latest changes could not be saved first, so nothing was removed.");
    return true;
  };

  /**
   * Writes the structure without these scenes, then removes their files. The structure goes first:
   * a scene file left behind is harmless, a listed missing one is not. False when that write failed.
   */
  const dropScenes = async (next: ChapterNode[], sel: WorkspaceSelection, ids: string[]): Promise<boolean> => {
    setSelection(sel);
    const pos = editPositionOf(sel);
    if (!(await commit({ ...withStructure(manifestRef.current, next), ...(pos ? { lastEditPosition: pos } : {}) }))) return false;
    for (const id of ids) {
      try {
        await deleteScene(folderName, id);
        forgetUnsavedScene(folderName, id);
      } catch (e) {
        notify.error(`Couldn't delete the ${sceneWord(manifestRef.current).toLowerCase()}`, e);
      }
    }
    void refreshWords();
    return true;
  };

  const deleteSceneAction = useCallback(
    async (sceneId: string) => {
      await flush();
      if (holdsUnsaved([sceneId])) return;
      const before = chaptersOf(manifestRef.current);
      const where = findScene(before, sceneId);
      if (!where) return;
      const scene = where.chapter.scenes[where.index];
      const chapterId = where.chapter.id;
      const index = where.index;
      const kept = await keepScene(sceneId);
      const next = removeScene(before, sceneId);
      if (!(await dropScenes(next, selectionAfterDelete(next, selectionRef.current, [sceneId]), [sceneId]))) return;
      notify.undo(`${sceneWord(manifestRef.current)} deleted`, `"${scene.title}" was removed.`, () => {
        void (async () => {
          try {
            await freshBase();
          } catch (e) {
            notify.error("Couldn't undo", e);
            return;
          }
          const back = restoreScene(chaptersOf(manifestRef.current), chapterId, index, scene as SceneNode);
          if (!back.ok) {
            notify.error("Couldn't undo", CHAPTER_GONE);
            return;
          }
          try {
            await putBack(sceneId, kept);
          } catch (e) {
            notify.error("Couldn't undo", e);
            return;
          }
          // The book's count is taken from the manifest, so it is asked once that is written.
          await afterStructureChange(back.chapters);
          void refreshWords();
        })();
      });
    },
    [afterStructureChange, commit, flush, folderName, freshBase, refreshWords, setSelection],
  );

  const deleteChapterAction = useCallback(
    async (chapterId: string) => {
      await flush();
      const before = chaptersOf(manifestRef.current);
      const index = before.findIndex((c) => c.id === chapterId);
      if (index < 0) return;
      const chapter = before[index];
      if (holdsUnsaved(chapter.scenes.map((x) => x.id))) return;
      const kept = await Promise.all(chapter.scenes.map((s) => keepScene(s.id)));
      const next = removeChapter(before, chapterId);
      const ids = chapter.scenes.map((s) => s.id);
      let sel = selectionRef.current;
      if (sel.kind !== "page" && sel.chapterId === chapterId) sel = selectionAfterDelete(next, sel, ids);
      if (!(await dropScenes(next, sel, ids))) return;
      notify.undo("Chapter deleted", chapterDeletedBody(manifestRef.current, chapter.title, ids.length), () => {
        void (async () => {
          try {
            await freshBase();
            for (let i = 0; i < ids.length; i++) await putBack(ids[i], kept[i]);
          } catch (e) {
            notify.error("Couldn't undo", e);
            return;
          }
          await afterStructureChange(restoreChapter(chaptersOf(manifestRef.current), index, chapter));
          void refreshWords();
          notify.success("Chapter restored", `"${chapter.title}"`);
        })();
      });
    },
    [afterStructureChange, commit, flush, folderName, freshBase, refreshWords, setSelection],
  );

  const splitScene = useCallback(async () => {
    const h = handle.current;
    if (!h) return;
    let r = h.splitAtCursor();
    if (!r.ok) {
      notify.warning(r.title, r.body);
      return;
    }
    const prev = manifestRef.current;
    const before = chaptersOf(prev);
    if (!findScene(before, r.sceneId)) return;
    const newId = newUuid();
    const next = insertSceneAfter(before, r.sceneId, newId, sceneWord(prev));
    const word = sceneWord(prev).toLowerCase();
    // Each step keeps the text whole if it fails: the new part is on disk and listed before
    // the old scene gives it up, and until then the editor keeps its own pending save.
    try {
      await writeScene(folderName, sceneFile(newId, r.after, countWords(r.after)));
    } catch (e) {
      notify.error(`Couldn't split the ${word}`, e);
      return;
    }
    if (!(await commitChapters(next))) {
      manifestRef.current = prev;
      setManifest(prev);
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
          await writeScene(folderName, sceneFile(newId, r.after, countWords(r.after)));
        } catch (e) {
          notify.error(`Couldn't split the ${word}`, e);
          return;
        }
        continue;
      }
      if (beforeWritten) break;
      h.cancelPending();
      try {
        await writeScene(folderName, sceneFile(r.sceneId, r.before, countWords(r.before)));
      } catch (e) {
        // The old scene keeps its last saved text and the editor still shows all of it, saved with the next change.
        notify.error(`Couldn't split the ${word}`, e);
        return;
      }
      beforeWritten = true;
    }
    const cur = selectionRef.current;
    if (cur.kind === "scene") select({ kind: "scene", chapterId: findScene(next, newId)!.chapter.id, sceneId: newId });
    else setSelection(refreshSelection(next, cur));
    await h.reload().catch(() => undefined);
    void refreshWords();
  }, [commitChapters, folderName, refreshWords, select, setSelection]);

  /** A page holding one picture, put right after a scene. */
  const addPicturePage = useCallback(
    async (afterSceneId: string, path: string, caption: string) => {
      await flush();
      const before = chaptersOf(manifestRef.current);
      if (!findScene(before, afterSceneId)) return;
      const id = newUuid();
      const doc = { type: "doc", content: [{ type: "imagePage", attrs: { path, caption } }] };
      try {
        await writeScene(folderName, sceneFile(id, doc, 0));
      } catch (e) {
        notify.error("Couldn't add the picture page", e);
        return;
      }
      const next = insertSceneAfter(before, afterSceneId, id, "").map((c) => ({
        ...c,
        scenes: c.scenes.map((x) => (x.id === id ? { ...x, title: caption.trim() || "Image page" } : x)),
      }));
      await afterStructureChange(next);
    },
    [afterStructureChange, flush, folderName],
  );

  // Stable, so the tree redraws only when the book or the selection changes.
  const treeActions = useMemo<TreeActions>(
    () => ({
      select,
      // A pending save first: in non-fiction it may carry the chapter's title as typed on the page.
      renameChapter: (id, title) => void flush().then(() => commitChapters(renameChapter(chaptersOf(manifestRef.current), id, title))),
      renameScene: (id, title) => void flush().then(() => commitChapters(renameScene(chaptersOf(manifestRef.current), id, title))),
      addChapter: () => void addChapterAction(),
      addScene: (id) => void addSceneAction(id),
      deleteChapter: (id) => void deleteChapterAction(id),
      deleteScene: (id) => void deleteSceneAction(id),
      moveChapter: (id, to) => void afterStructureChange(moveChapter(chaptersOf(manifestRef.current), id, to)),
      moveScene: (id, chapterId, to) => {
        void flush().then(() => afterStructureChange(moveScene(chaptersOf(manifestRef.current), id, chapterId, to)));
      },
    }),
    [addChapterAction, addSceneAction, afterStructureChange, commitChapters, deleteChapterAction, deleteSceneAction, flush, select],
  );


  // ---- editor events ---------------------------------------------------------

  const toggleFocus = useCallback(() => setFocus((f) => !f), []);
  const openFind = useCallback(() => setFindOpen(true), []);

  useEffect(() => {
    const onTimer = () => setTimerOpen(true);
    const onHistory = (e: Event) => {
      const id = (e as CustomEvent<{ sceneId?: string }>).detail?.sceneId;
      const sel = selectionRef.current;
      setHistoryScene(id ?? (sel.kind === "scene" ? sel.sceneId : sel.kind === "chapter" ? (sel.sceneIds[0] ?? null) : null));
    };
    const onSplit = () => void splitScene();
    const onPicturePage = (e: Event) => {
      const d = (e as CustomEvent<{ sceneId?: unknown; path?: unknown; caption?: unknown }>).detail;
      if (d && typeof d.sceneId === "string" && typeof d.path === "string") void addPicturePage(d.sceneId, d.path, typeof d.caption === "string" ? d.caption : "");
    };
    const onKey = (e: KeyboardEvent) => {
      const ctrl = e.ctrlKey || e.metaKey;
      if (ctrl && !e.altKey && !e.shiftKey && e.key.toLowerCase() === "f") {
        e.preventDefault();
        setFindOpen(true);
      } else if (e.key === "Escape") {
        // Escape closes the find panel first, then leaves focus mode.
        // (An open timer closes itself on the same key.)
        if (findOpenRef.current) setFindOpen(false);
        else if (!timerOpenRef.current) setFocus(false);
      }
    };
    window.addEventListener("tamsu:open-timer", onTimer);
    window.addEventListener("tamsu:open-find", openFind);
    window.addEventListener("tamsu:toggle-focus-mode", toggleFocus);
    window.addEventListener("tamsu:open-history", onHistory);
    window.addEventListener("tamsu:split-scene", onSplit);
    window.addEventListener("tamsu:add-picture-page", onPicturePage);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("tamsu:open-timer", onTimer);
      window.removeEventListener("tamsu:open-find", openFind);
      window.removeEventListener("tamsu:toggle-focus-mode", toggleFocus);
      window.removeEventListener("tamsu:open-history", onHistory);
      window.removeEventListener("tamsu:split-scene", onSplit);
      window.removeEventListener("tamsu:add-picture-page", onPicturePage);
      window.removeEventListener("keydown", onKey);
    };
  }, [addPicturePage, openFind, splitScene, toggleFocus]);

  useFocusMode(focus, handle);

  // The bar of focus mode shows the words of the open text from the start, before any change.
  const centre = useRef<HTMLElement>(null);
  useEffect(() => {
    if (!focus || useLiveWords.getState().words !== null) return;
    const shown = Number(centre.current?.querySelector("[data-words]")?.getAttribute("data-words"));
    if (Number.isFinite(shown)) setLiveWords(shown);
  }, [focus]);
  useEffect(() => () => setLiveWords(null), []);

  // Runs on every keystroke: nothing here may redraw the screen.
  const onWordCount = useCallback((words: number, delta: number) => {
    setLiveWords(words);
    if (delta) {
      useSprint.getState().addWords(delta);
      recordWordChange(delta);
    }
  }, []);

  const onSaved = useCallback(() => void refreshWords(), [refreshWords]);

  const onChapterTitleChange = useCallback(
    (chapterId: string, title: string) => void commitChapters(renameChapter(chaptersOf(manifestRef.current), chapterId, title)),
    [commitChapters],
  );

  /** Opens a find result's scene and selects the words once the editor shows that scene. */
  const showMatch = useCallback(
    (chapterId: string, match: FindMatch) => {
      select({ kind: "scene", chapterId, sceneId: match.sceneId });
      let tries = 0;
      const t = setInterval(() => {
        const sel = selectionRef.current;
        const ed = handle.current?.editor();
        const state = handle.current?.saveState();
        if (++tries > 60 || sel.kind !== "scene" || sel.sceneId !== match.sceneId) clearInterval(t);
        else if (ed && !ed.isDestroyed && (state === "saved" || state === "unsaved") && revealMatch(ed, match.sceneId, match)) clearInterval(t);
      }, 50);
    },
    [select],
  );

  const reloadEditor = useCallback(async () => {
    if (handle.current) await handle.current.reload().catch(() => setEditorKey((k) => k + 1));
    void refreshWords();
  }, [refreshWords]);

  // ---- palette ---------------------------------------------------------------

  // Fiction: the book's lore entries are offered too (read once when the book opens).
  const [lore, setLore] = useState<{ id: string; title: string }[]>([]);
  useEffect(() => {
    if (isNonFiction(initial)) return;
    let live = true;
    listLoreEntries(folderName).then(
      (list) => live && setLore(list.filter((e) => e && typeof e.id === "string").map((e) => ({ id: e.id, title: typeof e.title === "string" ? e.title : "" }))),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [folderName, initial]);

  useEffect(() => {
    const m = manifest;
    const entries: PaletteEntry[] = [
      ...chapters.map((c) => ({
        id: `ws:chapter:${c.id}`,
        title: c.title || "Untitled",
        group: "Chapters",
        action: () => select({ kind: "chapter", chapterId: c.id, sceneIds: c.scenes.map((s) => s.id) }),
      })),
      ...chapters.flatMap((c) =>
        c.scenes.map((s) => ({
          id: `ws:scene:${s.id}`,
          title: s.title || "Untitled",
          subtitle: c.title,
          group: "Scenes",
          action: () => select({ kind: "scene", chapterId: c.id, sceneId: s.id }),
        })),
      ),
      ...pagesOf(m).map((p) => ({ id: `ws:page:${p}`, title: PAGE_TITLES[p], group: "Pages", action: () => select({ kind: "page", page: p }) })),
      ...(isNonFiction(m)
        ? []
        : [
            ...(Array.isArray(m.characters) ? (m.characters as { id?: unknown; name?: unknown }[]) : [])
              .filter((c) => c && typeof c.id === "string" && typeof c.name === "string")
              .map((c) => ({ id: `ws:character:${c.id}`, title: String(c.name), group: "Characters", action: () => select({ kind: "page", page: "characters" }) })),
            ...lore.map((e) => ({ id: `ws:lore:${e.id}`, title: e.title || "Untitled", group: "Lore", action: () => select({ kind: "page", page: "lore" }) })),
          ]),
      { id: "ws:add-chapter", title: "Add a chapter", group: "This book", action: () => void addChapterAction() },
      { id: "ws:find", title: "Find and replace", group: "This book", shortcut: "Ctrl + F", action: openFind },
      { id: "ws:focus", title: "Toggle Focus mode", group: "This book", action: toggleFocus },
      { id: "ws:sprint-25", title: "Start a 25-minute writing sprint", group: "This book", action: () => useSprint.getState().start(25, lastSprintChoice().goalWords) },
      { id: "ws:sprint-45", title: "Start a 45-minute writing sprint", group: "This book", action: () => useSprint.getState().start(45, lastSprintChoice().goalWords) },
      { id: "ws:details", title: "Edit book details", group: "This book", action: () => void editDetails() },
    ];
    return usePalette.getState().register(entries);
  }, [addChapterAction, chapters, editDetails, lore, manifest, openFind, select, toggleFocus]);

  // ---- view --------------------------------------------------------------------

  const editorSelection: EditorSelection | null = selection.kind === "page" ? null : selection;
  const historySceneTitle = historyScene ? (findScene(chapters, historyScene)?.chapter.scenes.find((s) => s.id === historyScene)?.title ?? "") : "";

  return (
    <div
      className={"page ws" + (focus ? " focus-mode" : "")}
      data-testid="screen-workspace"
      data-folder={folderName}
      data-state="ready"
      data-book-type={manifest.bookType ?? "fiction"}
    >
      {focus ? (
        <div className="ws-focus-strip" data-testid="focus-mode">
          <div className="ws-focus-bar" data-window-drag>
            <button type="button" className="btn" data-testid="focus-exit" onClick={() => setFocus(false)}>
              Exit Focus Mode (Esc)
            </button>
            <SprintClock className="muted" />
            <LiveWords suffix=" words" />
          </div>
          {timerOpen ? (
            <div className="ws-focus-timer">
              <SprintTimer onClose={() => setTimerOpen(false)} />
            </div>
          ) : null}
        </div>
      ) : null}
      <header className="page-header ws-header" data-window-drag>
        <button type="button" className="btn btn--ghost" onClick={() => void leave()} data-testid="go-home">
          ← Library
        </button>
        <h1 data-testid="workspace-title" title={manifest.title}>
          {manifest.title || "Untitled"}
        </h1>
        <span className="ws-counts">
          <span data-testid="workspace-book-words">{bookWords === null ? "" : `${bookWords.toLocaleString("en-US")} words in the book`}</span>
          {editorSelection ? (
            <LiveWords testid="workspace-selection-words" suffix={` in this ${editorSelection.kind === "chapter" ? "chapter" : word.toLowerCase()}`} />
          ) : null}
        </span>
        <div className="ws-header-tools">
          <WordGoal words={bookWords ?? 0} goal={typeof manifest.wordGoal === "number" ? manifest.wordGoal : null} onChange={(g) => void commit({ ...manifestRef.current, wordGoal: g })} />
          <div style={{ position: "relative" }}>
            <button type="button" className="btn" data-testid="sprint-button" onClick={() => setTimerOpen((o) => !o)}>
              <SprintClock fallback="Timer" />
            </button>
            {timerOpen && !focus ? <SprintTimer onClose={() => setTimerOpen(false)} /> : null}
          </div>
          <button type="button" className="btn" data-testid="workspace-find" onClick={openFind} title="Find and replace (Ctrl + F)">
            Find
          </button>
          <button type="button" className="btn" data-testid="workspace-focus" onClick={toggleFocus}>
            Focus
          </button>
          <button
            type="button"
            className="btn"
            data-testid="workspace-edit-details"
            onClick={() => void editDetails()}
          >
            Edit book details
          </button>
        </div>
      </header>
      {error ? (
        <div className="ws-error" role="alert" data-testid="workspace-error">
          {error}
        </div>
      ) : null}
      <div className="ws-body">
        <aside className={"ws-side" + (collapsed ? " ws-side--collapsed" : "")}>
          <button
            type="button"
            className="btn btn--ghost ws-small ws-collapse"
            data-testid="tree-collapse"
            title={collapsed ? "Show the manuscript" : "Hide the manuscript"}
            onClick={() => {
              writeNavCollapsed(!collapsed);
              setCollapsed(!collapsed);
            }}
          >
            {collapsed ? "»" : "«"}
          </button>
          {collapsed ? null : <ManuscriptTree chapters={chapters} selection={selection} pages={pages} sceneWord={word} actions={treeActions} />}
        </aside>
        <section className="ws-centre" data-testid="workspace-centre" ref={centre}>
          {manifest.bookType === "children" ? (
            <p className="muted ws-note" data-testid="picture-book-note">
              The picture-book workspace is not available in this version of Vernaco; its manuscript opens here.
            </p>
          ) : null}
          {editorSelection?.kind === "chapter" && editorSelection.sceneIds.length === 0 ? (
            // Words typed here would belong to no scene file.
            <div className="ws-centre-message" data-testid="workspace-empty-chapter">
              <p className="muted">This chapter has no {word.toLowerCase()}s yet.</p>
              <button type="button" className="btn" onClick={() => void addSceneAction(editorSelection.chapterId)}>
                Add a {word.toLowerCase()}
              </button>
            </div>
          ) : editorSelection ? (
            <ManuscriptEditor
                key={editorKey}
                ref={handle}
                folderName={folderName}
                manifest={manifest}
                selection={editorSelection}
                onWordCount={onWordCount}
                onSaved={onSaved}
                onChapterTitleChange={onChapterTitleChange}
                onOpenHistory={(id) => setHistoryScene(id)}
              />
          ) : (
            <div className="ws-centre-message" data-testid={`workspace-page-${selection.kind === "page" ? selection.page : ""}`}>
              <h2>{selection.kind === "page" ? PAGE_TITLES[selection.page] : ""}</h2>
              <p className="muted">This feature is not available in this version of Vernaco.</p>
            </div>
          )}
          {findOpen ? (
            <FindPanel
              folderName={folderName}
              bookType={manifest.bookType}
              chapters={chapters}
              flush={flushOrStop}
              afterWrite={reloadEditor}
              onClose={() => setFindOpen(false)}
              onOpen={showMatch}
            />
          ) : null}
          {historyScene ? (
            <HistoryPanel
              key={historyScene}
              folderName={folderName}
              bookType={manifest.bookType}
              sceneId={historyScene}
              sceneTitle={historySceneTitle}
              handle={handle}
              selection={editorSelection}
              flush={flush}
              afterWrite={reloadEditor}
              onClose={() => setHistoryScene(null)}
            />
          ) : null}
        </section>
      </div>
    </div>
  );
}

function LiveWords({ suffix, testid }: { suffix: string; testid?: string }) {
  const words = useLiveWords((s) => s.words);
  if (words === null) return null;
  return (
    <span className="muted" data-testid={testid}>
      {words.toLocaleString("en-US")}
      {suffix}
    </span>
  );
}
