// The book workspace: header, manuscript tree, the editor or the chosen page, and the
// writing tools (find and replace, version history, focus mode, sprints, the word goal).
// The book itself (its manifest, writes, structure actions and count) is the book store's.
import { OPEN_TIMER_EVENT, readAloud } from "../editor/guide";
import { manuscriptDictation } from "../dictation/session";
import { closeBookToShelf } from "../../shared/bookMotion";
import { useLibrary } from "../../stores/library";
import { useTour } from "../../stores/tour";
import { lazy, startTransition, Suspense, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import type { Screen } from "../../stores/navigation";
import { useNavigation } from "../../stores/navigation";
import { notify } from "../../stores/notices";
import { readCharactersOpen, readNavCollapsed, writeCharactersOpen, writeNavCollapsed } from "../../stores/prefs";
import { registerPendingSave } from "../../shared/pendingSaves";
import { afterPaint } from "../../shared/yieldToPage";
import { preloadable } from "../../shared/preloadable";
import { usePalette, type PaletteEntry } from "../../shared/palette";
import { ensureMapSampleProject, readOutlineDocument, type BookManifest } from "../../bridge/commands";
import { revealOutlineSection, setOutlineSections, useOutlineSections } from "../../stores/outlineSections";
import { outlineSections as outlineSectionsOf } from "../boards/outlineSections";
import { bookFor, useBook, watchBookWords } from "../../stores/book";
import { actionForKey, bindActions, runAction, type ActionId } from "../../stores/actions";
import type { Editor } from "@tiptap/core";
import type { EditorHandle, EditorSelection } from "../editor/types";
import { checkBookMilestones, recordWordChange } from "../stats/writingStats";
import { ManuscriptEditor } from "../editor/ManuscriptEditor";
import { ManuscriptTree, type TreeActions } from "./ManuscriptTree";
import { revealFormula, revealMatch } from "./reveal";
import type { FindMatch } from "./findReplace";
import { SprintClock, SprintTimer } from "./SprintTimer";
import { setLiveWords, useLiveWords } from "./liveWords";
import { WordGoal } from "./WordGoal";
import { useFocusMode } from "./focusMode";
import { installSprintTicker, lastSprintChoice, useSprint } from "./sprint";
import {
  PAGE_TITLES,
  chaptersOf,
  findScene,
  isNonFiction,
  openingSelection,
  pagesOf,
  sceneWord,
  type WorkspaceSelection,
} from "../../stores/bookStructure";
import { ExportHost, ExportMenu } from "../export/ExportHost";
import { AudiobookHost } from "../audiobook/AudiobookHost";
import { BookPage } from "./BookPage";
import { useCastActions } from "../characters/editorLinks";
import { openCharacterNext } from "../characters/openNext";
import "./workspace.css";
import { useOpenedBook } from "./bookOpening";
import { useCaretPlace } from "./caretPlace";
import { usePaletteNames } from "./paletteNames";
import { attachSharedBook, noteSharedBookEdit, useSharedBook } from "../collaboration/sharedBook";
import { editingModeFor } from "../collaboration/syncRules";
import { checkRemovedBooks } from "../collaboration/invitations";
import { SceneLocks, SyncChip } from "../collaboration/SyncChip";
import { CoverMenu } from "../cover/CoverMenu";

const PictureBookEditor = lazy(() => import("../pictureBook/editor/PictureBookEditor").then((m) => ({ default: m.PictureBookEditor })));
// The workspace's panels and dialogs load when first asked for, so opening a book fetches and
// runs only what its first screen shows.
const findPanel = preloadable(() => import("./FindPanel").then((m) => ({ default: m.FindPanel })));
const FindPanel = findPanel.Component;
// Find (Ctrl+F) is the tool most often asked for: its code comes once the book is on screen.
const FIND_PRELOAD_MS = 1500;
const HistoryPanel = lazy(() => import("./HistoryPanel").then((m) => ({ default: m.HistoryPanel })));
const CharactersPanel = lazy(() => import("../characters/CharactersPanel").then((m) => ({ default: m.CharactersPanel })));
const DocumentPanel = lazy(() => import("../documentPanel/DocumentPanel"));
const ExchangeDialog = lazy(() => import("../exchange/ExchangePanel").then((m) => ({ default: m.ExchangeDialog })));
const BookSharing = lazy(() => import("../collaboration/BookSharing").then((m) => ({ default: m.BookSharing })));

// A change of the book's count celebrates what it crossed, whichever screen made it.
watchBookWords(checkBookMilestones);

/** The steps the screen is drawn in (see `Workspace`). */
const DRAWN_ALL = 2;

/** The actions whose keys work while a book is open. */
export const WORKSPACE_KEY_ACTIONS: readonly ActionId[] = ["ws:find", "ws:undo-delete"];

/** The book workspace: manuscript tree, editor and writing tools. */
export default function WorkspaceScreen({ screen }: { screen: Extract<Screen, { name: "writing" }> }) {
  const loaded = useOpenedBook(screen.folderName);
  const goHome = useNavigation((s) => s.goHome);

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

function Workspace({ folderName, initial }: { folderName: string; initial: BookManifest }) {
  const goHome = useNavigation((s) => s.goHome);
  const go = useNavigation((s) => s.go);
  const book = useMemo(() => bookFor(folderName), [folderName]);
  const snapshot = useBook(folderName);
  const manifest = snapshot.manifest ?? initial;
  const bookWords = snapshot.words;
  const error = snapshot.error;
  const [selection, setSelectionState] = useState<WorkspaceSelection>(() => openingSelection(initial));
  const selectionRef = useRef(selection);
  const [collapsed, setCollapsed] = useState(readNavCollapsed);
  const [findOpen, setFindOpen] = useState(false);
  const findOpenRef = useRef(false);
  findOpenRef.current = findOpen;
  const [historyScene, setHistoryScene] = useState<string | null>(null);
  const [timerOpen, setTimerOpen] = useState(false);
  // The Tools tab's "Timer" asks for the timer by an in-page event.
  useEffect(() => {
    const open = () => setTimerOpen(true);
    window.addEventListener(OPEN_TIMER_EVENT, open);
    return () => window.removeEventListener(OPEN_TIMER_EVENT, open);
  }, []);
  const [sharing, setSharing] = useState(false);
  const timerOpenRef = useRef(false);
  timerOpenRef.current = timerOpen;
  const [focus, setFocus] = useState(false);
  const [castOpen, setCastOpen] = useState(readCharactersOpen);
  const [documentOpen, setDocumentOpen] = useState(false);
  const toggleCast = useCallback(() => setCastOpen((o) => {
    writeCharactersOpen(!o);
    return !o;
  }), []);
  const [editorKey, setEditorKey] = useState(0);
  // The screen is drawn in steps, each laid out and painted before the next: the header and the
  // frame, then the manuscript tree, then the editor, so no one task styles and paints them all.
  const [drawn, setDrawn] = useState(0);
  useEffect(() => {
    if (drawn >= DRAWN_ALL) return;
    let live = true;
    void afterPaint().then(() => live && startTransition(() => setDrawn((d) => d + 1)));
    return () => {
      live = false;
    };
  }, [drawn]);
  const treeDue = drawn >= 1;
  const editorDue = drawn >= DRAWN_ALL;
  const handle = useRef<EditorHandle | null>(null);
  const chapters = useMemo(() => chaptersOf(manifest), [manifest]);
  const pages = useMemo(() => pagesOf(manifest), [manifest]);
  const word = sceneWord(manifest);
  const nonFiction = isNonFiction(manifest);
  const outlineSections = useOutlineSections((st) => (nonFiction ? st.byBook[folderName] : undefined));

  // A non-fiction book lists its outline's sections in the sidebar from the start; the outline
  // editor keeps them current afterwards.
  useEffect(() => {
    if (!nonFiction) return;
    let live = true;
    readOutlineDocument(folderName).then(
      (d) => live && setOutlineSections(folderName, outlineSectionsOf(d?.doc ?? null)),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [folderName, nonFiction]);

  // The painted-map offer in another map opens the sample book.
  useEffect(() => {
    const open = () =>
      void ensureMapSampleProject().then(
        (folderName) => useNavigation.getState().go({ name: "writing", folderName }),
        (e) => notify.error("Couldn't open the tutorial", e),
      );
    window.addEventListener("vernaco:open-map-tutorial", open);
    return () => window.removeEventListener("vernaco:open-map-tutorial", open);
  }, []);
  const setSelection = useCallback((sel: WorkspaceSelection) => {
    selectionRef.current = sel;
    setSelectionState(sel);
  }, []);

  const select = useCallback(
    (sel: WorkspaceSelection) => {
      // The same choice again keeps the editor as it is.
      if (JSON.stringify(sel) === JSON.stringify(selectionRef.current)) return;
      setSelection(sel);
      setLiveWords(null);
      book.choose(sel);
    },
    [book, setSelection],
  );

  // The store works on what this screen shows while it is open.
  useEffect(
    () => book.attach({ selection: () => selectionRef.current, setSelection, select, editor: () => handle.current }),
    [book, select, setSelection],
  );
  // A painted-map tour asked for from the settings shows the lore, where the sample's map is.
  const mapTourPending = useTour((t) => t.pendingTour === "painted-map");
  useEffect(() => {
    if (mapTourPending) select({ kind: "page", page: "lore" });
  }, [mapTourPending, select]);

  // The editor's save goes first: in non-fiction it may rename the chapter, a write of the book's.
  useEffect(
    () =>
      registerPendingSave(async () => {
        // The last write holds every change made so far: only its failure loses any.
        if (!(await book.flushAll())) throw new Error("The book's structure could not be saved.");
      }),
    [book],
  );

  useEffect(() => installSprintTicker(), []);
  useEffect(() => {
    const t = setTimeout(findPanel.preload, FIND_PRELOAD_MS);
    return () => clearTimeout(t);
  }, []);

  // A book shared online syncs in the background while it is open; others' changes are read in.
  useEffect(
    () =>
      attachSharedBook(
        folderName,
        {
          reload: () => book.reloadFromDisk(),
          sceneId: () => {
            const sel = selectionRef.current;
            return sel.kind === "scene" ? sel.sceneId : sel.kind === "chapter" ? (sel.sceneIds[0] ?? null) : null;
          },
        },
        () => void checkRemovedBooks(),
      ),
    [book, folderName],
  );
  const sharedInfo = useSharedBook((s) => (s.folder === folderName ? s.info : null));
  const editingMode = sharedInfo?.shared ? editingModeFor(sharedInfo.role) : undefined;

  useEffect(() => {
    void book.refreshWords();
  }, [book]);

  const leave = useCallback(async () => {
    await book.flushAll();
    // The shelf is brought up to date first, so the book shrinks into its cover as it now is.
    const library = useLibrary.getState();
    await library.refresh();
    const archived = useLibrary.getState().projects.find((p) => p.folderName === folderName)?.archived === true;
    closeBookToShelf(folderName, archived, goHome);
  }, [book, goHome, folderName]);

  /** The book form works on the manifest as written, so nothing of ours is still on its way. */
  const editDetails = useCallback(async () => {
    await book.flushAll();
    go({ name: "edit", folderName, manifest: book.manifest, from: "writing" });
  }, [book, folderName, go]);

  const splitScene = useCallback(() => book.splitScene(), [book]);
  const addPicturePage = useCallback((afterSceneId: string, path: string, caption: string) => book.addPicturePage(afterSceneId, path, caption), [book]);
  const addChapterAction = useCallback(() => book.addChapter(), [book]);
  const addSceneAction = useCallback((chapterId: string) => book.addScene(chapterId), [book]);

  const { focusWanted, onOpened } = useCaretPlace(book, selectionRef, selection.kind !== "page");
  const openText = useCallback(
    (sel: WorkspaceSelection) => {
      if (sel.kind === "page") return select(sel);
      const same = JSON.stringify(sel) === JSON.stringify(selectionRef.current);
      const ed = same ? handle.current?.editor() : null;
      if (ed) return void ed.commands.focus();
      focusWanted.current = true;
      select(sel);
    },
    [select],
  );

  // Stable, so the tree redraws only when the book or the selection changes.
  const treeActions = useMemo<TreeActions>(
    () => ({
      select,
      open: openText,
      renameChapter: (id, title) => void book.renameChapter(id, title),
      renameScene: (id, title) => void book.renameScene(id, title),
      addChapter: () => void book.addChapter(),
      addScene: (id) => void book.addScene(id),
      deleteChapter: (id) => void book.deleteChapter(id),
      deleteScene: (id) => void book.deleteScene(id),
      moveChapter: (id, to) => void book.moveChapter(id, to),
      moveScene: (id, chapterId, to) => void book.moveScene(id, chapterId, to),
    }),
    [book, select, openText],
  );

  const showOutlineSection = useCallback(
    (index: number) => {
      select({ kind: "page", page: "outline" });
      revealOutlineSection(folderName, index);
    },
    [folderName, select],
  );

  // ---- editor events ---------------------------------------------------------

  const toggleFocus = useCallback(() => setFocus((f) => !f), []);
  const openFind = useCallback(() => setFindOpen(true), []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const id = actionForKey(e, WORKSPACE_KEY_ACTIONS);
      if (id) {
        e.preventDefault();
        runAction(id);
      } else if (e.key === "Escape") {
        // Escape closes the find panel first, then leaves focus mode.
        // (An open timer closes itself on the same key.)
        if (findOpenRef.current) setFindOpen(false);
        else if (!timerOpenRef.current) setFocus(false);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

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
    noteSharedBookEdit();
    setLiveWords(words);
    if (delta) {
      useSprint.getState().addWords(delta);
      recordWordChange(delta);
    }
  }, []);

  const onSaved = useCallback(() => void book.refreshWords(), [book]);

  const onChapterTitleChange = useCallback((chapterId: string, title: string) => void book.retitleChapter(chapterId, title), [book]);

  /** Once the editor shows the scene, does `reveal` there (until it succeeds, for a few seconds). */
  const revealInScene = useCallback((sceneId: string, reveal: (ed: Editor) => boolean) => {
    let tries = 0;
    const t = setInterval(() => {
      const sel = selectionRef.current;
      const ed = handle.current?.editor();
      const state = handle.current?.saveState();
      if (++tries > 60 || sel.kind !== "scene" || sel.sceneId !== sceneId) clearInterval(t);
      else if (ed && !ed.isDestroyed && (state === "saved" || state === "unsaved") && reveal(ed)) clearInterval(t);
    }, 50);
  }, []);

  /** Opens a find result's scene and selects the words once the editor shows that scene. */
  const showMatch = useCallback(
    (chapterId: string, match: FindMatch) => {
      select({ kind: "scene", chapterId, sceneId: match.sceneId });
      revealInScene(match.sceneId, (ed) => revealMatch(ed, match.sceneId, match));
    },
    [select, revealInScene],
  );

  /** A note's words are in another scene: open it. */
  const openNoteScene = useCallback(
    (sceneId: string, formula?: number) => {
      const hit = findScene(chapters, sceneId);
      if (!hit) return;
      select({ kind: "scene", chapterId: hit.chapter.id, sceneId });
      // A formula the checks point at is shown and selected.
      if (formula !== undefined) revealInScene(sceneId, (ed) => revealFormula(ed, sceneId, formula));
    },
    [chapters, select, revealInScene],
  );

  const reloadEditor = useCallback(async () => {
    if (handle.current) await handle.current.reload().catch(() => setEditorKey((k) => k + 1));
    void book.refreshWords();
  }, [book]);

  // No typing while scenes are written behind the editor and read again.
  const holdEditor = useCallback(() => handle.current?.hold() ?? (() => {}), []);

  const showCast = useCallback(() => select({ kind: "page", page: "characters" }), [select]);
  const editorNow = useCallback(() => handle.current?.editor() ?? null, []);
  useCastActions({ folderName, fiction: !isNonFiction(manifest), editor: editorNow, showPage: showCast });

  // ---- palette ---------------------------------------------------------------

  const { lore, castNames } = usePaletteNames(folderName, initial, manifest);

  // A long book offers thousands of chapters and scenes: they are made with the editor's step,
  // not the screen's first, and again only when its structure changes, not whenever the cast or
  // the lore come in.
  const structureEntries = useMemo<PaletteEntry[]>(
    () => !editorDue ? [] : [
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
    ],
    [chapters, select, editorDue],
  );

  useEffect(() => {
    const m = manifest;
    const entries: PaletteEntry[] = [
      ...structureEntries,
      ...pagesOf(m).map((p) => ({ id: `ws:page:${p}`, title: PAGE_TITLES[p], group: "Pages", action: () => select({ kind: "page", page: p }) })),
      ...(isNonFiction(m)
        ? []
        : [
            ...castNames.map((c) => ({
              id: `ws:character:${c.id}`,
              title: c.name,
              group: "Characters",
              action: () => {
                openCharacterNext(c.id);
                select({ kind: "page", page: "characters" });
              },
            })),
            ...lore.map((e) => ({ id: `ws:lore:${e.id}`, title: e.title || "Untitled", group: "Lore", action: () => select({ kind: "page", page: "lore" }) })),
          ]),
    ];
    const unregister = usePalette.getState().register(entries);
    // Bound with the entries above, so the palette lists the book before its tools.
    const unbind = bindActions({
      "ws:add-chapter": () => void addChapterAction(),
      "ws:find": openFind,
      "ws:focus": toggleFocus,
      "ws:sprint-25": () => useSprint.getState().start(25, lastSprintChoice().goalWords),
      "ws:sprint-45": () => useSprint.getState().start(45, lastSprintChoice().goalWords),
      "ws:details": () => void editDetails(),
      "ws:timer": () => setTimerOpen(true),
      "ws:history": (a) => {
        const sel = selectionRef.current;
        setHistoryScene(a?.sceneId ?? (sel.kind === "scene" ? sel.sceneId : sel.kind === "chapter" ? (sel.sceneIds[0] ?? null) : null));
      },
      "ws:split": () => void splitScene(),
      "ws:undo-delete": { run: () => void book.undoLastDelete(), when: () => book.canUndoDelete() },
      "ws:add-picture-page": (a) => void addPicturePage(a.sceneId, a.path, a.caption),
      "ws:share-file": () => setSharing(true),
      ...(isNonFiction(m) ? {} : { "ws:characters-panel": toggleCast }),
      "ws:cover-ebook": () => go({ name: "covers", kind: "ebook", folderName }),
      "ws:cover-paperback": () => go({ name: "covers", kind: "paperback", folderName }),
    });
    return () => {
      unbind();
      unregister();
    };
  }, [addChapterAction, addPicturePage, book, castNames, editDetails, folderName, go, lore, manifest, openFind, select, splitScene, structureEntries, toggleCast, toggleFocus]);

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
            <FocusStops />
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
          <SyncChip folderName={folderName} />
          <WordGoal words={bookWords ?? 0} goal={typeof manifest.wordGoal === "number" ? manifest.wordGoal : null} onChange={(g) => void book.setWordGoal(g)} />
          <div style={{ position: "relative" }}>
            <button type="button" className="btn" data-testid="sprint-button" onClick={() => setTimerOpen((o) => !o)}>
              <SprintClock fallback="Timer" />
            </button>
            {timerOpen && !focus ? <SprintTimer onClose={() => setTimerOpen(false)} /> : null}
          </div>
          <button type="button" className="btn" data-testid="workspace-find" onClick={openFind} title="Find and replace (Ctrl + F)">
            Find
          </button>
          {isNonFiction(manifest) ? (
            <button type="button" className={"btn" + (documentOpen ? " btn--primary" : "")} data-testid="workspace-document" aria-pressed={documentOpen} onClick={() => setDocumentOpen((o) => !o)} title="Numbering, figures, glossary, checks, comparing with a Word file and the document's details">
              Document
            </button>
          ) : (
            <button type="button" className={"btn" + (castOpen ? " btn--primary" : "")} data-testid="workspace-characters" aria-pressed={castOpen} onClick={toggleCast} title="Show or hide the Characters sidebar">
              Characters
            </button>
          )}
          <button type="button" className="btn" data-testid="workspace-focus" onClick={toggleFocus}>
            Focus
          </button>
          <ExportMenu />
          <button type="button" className="btn" data-testid="workspace-share" onClick={() => setSharing(true)}>
            Share
          </button>
          <CoverMenu folderName={folderName} />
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
        {manifest.bookType === "children" ? null : <aside className={"ws-side" + (collapsed ? " ws-side--collapsed" : "")}>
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
          {collapsed || !treeDue ? null : <ManuscriptTree chapters={chapters} selection={selection} pages={pages} sceneWord={word} actions={treeActions} outlineSections={outlineSections} onOutlineSection={showOutlineSection} />}
        </aside>}
        <section className="ws-centre" data-testid="workspace-centre" ref={centre}>
          {manifest.bookType === "children" ? (
            <Suspense fallback={<p className="muted">Loading pages…</p>}>
              <PictureBookEditor folderName={folderName} readOnly={sharedInfo?.shared === true && (sharedInfo.role ?? "viewer") === "viewer"} sample={manifest.isSample === true} />
            </Suspense>
          ) : editorSelection?.kind === "chapter" && editorSelection.sceneIds.length === 0 ? (
            // Words typed here would belong to no scene file.
            <div className="ws-centre-message" data-testid="workspace-empty-chapter">
              <p className="muted">This chapter has no {word.toLowerCase()}s yet.</p>
              <button type="button" className="btn" onClick={() => void addSceneAction(editorSelection.chapterId)}>
                Add a {word.toLowerCase()}
              </button>
            </div>
          ) : editorSelection ? (
            editorDue && <>
            <SceneLocks folderName={folderName} sceneId={editorSelection.kind === "scene" ? editorSelection.sceneId : (editorSelection.sceneIds[0] ?? null)} />
            <ManuscriptEditor
                key={editorKey}
                ref={handle}
                folderName={folderName}
                manifest={manifest}
                selection={editorSelection}
                onWordCount={onWordCount}
                onSaved={onSaved}
                onChapterTitleChange={onChapterTitleChange}
                onOpenHistory={setHistoryScene}
                onOpened={onOpened}
                mode={editingMode}
                role={sharedInfo?.shared ? (sharedInfo.role ?? "viewer") : undefined}
                canComment={sharedInfo?.shared === true && sharedInfo.role === "commenter"}
                onOpenScene={openNoteScene}
              />
            </>
          ) : selection.kind === "page" ? (
            <BookPage page={selection.page} folderName={folderName} manifest={manifest} chapters={chapters} />
          ) : null}
          {findOpen ? (
            <Suspense fallback={null}>
            <FindPanel
              folderName={folderName}
              bookType={manifest.bookType}
              chapters={chapters}
              afterWrite={reloadEditor}
              holdEditor={holdEditor}
              onClose={() => setFindOpen(false)}
              onOpen={showMatch}
              viewOnly={editingMode === "viewing"}
              suggesting={() => (editingMode ?? handle.current?.mode()) === "suggesting"}
            />
            </Suspense>
          ) : null}
          {historyScene ? (
            <Suspense fallback={null}>
            <HistoryPanel
              key={historyScene}
              folderName={folderName}
              bookType={manifest.bookType}
              sceneId={historyScene}
              sceneTitle={historySceneTitle}
              handle={handle}
              selection={editorSelection}
              afterWrite={reloadEditor}
              onClose={() => setHistoryScene(null)}
            />
            </Suspense>
          ) : null}
        </section>
        {documentOpen && isNonFiction(manifest) ? (
          <Suspense fallback={null}>
          <DocumentPanel
            folderName={folderName}
            manifest={manifest}
            readOnly={editingMode === "viewing"}
            editor={editorNow}
            afterWrite={reloadEditor}
            holdEditor={holdEditor}
            onOpenScene={openNoteScene}
            onClose={() => setDocumentOpen(false)}
          />
          </Suspense>
        ) : null}
        {castOpen && editorSelection && !isNonFiction(manifest) && manifest.bookType !== "children" ? (
          <Suspense fallback={null}>
          <CharactersPanel
            folderName={folderName}
            handle={handle}
            marking={!focus}
            onOpen={(id) => runAction("cast:show", { characterId: id })}
            onClose={toggleCast}
          />
          </Suspense>
        ) : null}
      </div>
      <ExportHost folderName={folderName} manifest={manifest} />
      <AudiobookHost folderName={folderName} manifest={manifest} />
      {sharing ? (
        <Suspense fallback={null}>
        <ExchangeDialog
          folderName={folderName}
          title={manifest.title || "Untitled"}
          bookType={manifest.bookType}
          onClose={() => setSharing(false)}
          cloud={<BookSharing folderName={folderName} bookType={manifest.bookType} />}
          cloudFirst={sharedInfo?.shared === true && sharedInfo.mode === "cloud"}
        />
        </Suspense>
      ) : null}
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

/** While reading aloud or dictating runs, the focus bar offers to stop it without leaving focus mode. */
function FocusStops() {
  const reading = useSyncExternalStore(
    (fn) => readAloud.subscribe(fn),
    () => readAloud.state.phase !== "idle",
  );
  const dictating = useSyncExternalStore(
    (fn) => manuscriptDictation.subscribe(fn),
    () => manuscriptDictation.active,
  );
  return (
    <>
      {reading ? (
        <button type="button" className="btn" data-testid="focus-stop-reading" onClick={() => readAloud.stop()}>
          ■ Stop reading
        </button>
      ) : null}
      {dictating ? (
        <button type="button" className="btn" data-testid="focus-stop-dictating" onClick={() => void manuscriptDictation.stop()}>
          ■ Stop dictating
        </button>
      ) : null}
    </>
  );
}
