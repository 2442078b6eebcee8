// The manuscript editor: one scene, or a whole chapter as one page, loaded from the scene files and
// saved back to them a moment after each change.
import { readAloud } from "./readAloud";
import { DictationBar } from "../dictation/DictationBar";
import { manuscriptDictation } from "../dictation/session";
import { forwardRef, memo, useCallback, useEffect, useImperativeHandle, useLayoutEffect, useRef, useState } from "react";
import { create, type StoreApi, type UseBoundStore } from "zustand";
import { Editor } from "@tiptap/core";
import type { DocNode, SceneContent } from "../../bridge/commands";
import { bookFor } from "../../stores/book";
import { bindActions, runAction } from "../../stores/actions";
import { authorId, readNotesOpen, readPageZoom, writeNotesOpen, writePageZoom } from "../../stores/prefs";
import { useSettings } from "../../stores/settings";
import { cleanDoc, docProblem, joinScenes, splitChapter, takeChapterTitle } from "../../document/chapterDoc";
import { schemaFor, schemaKindFor, type SchemaKind } from "../../document/schema";
import type { Saver } from "../../shared/saver";
import { editorToDraw } from "./drawnOnce";
import { afterPaint, yieldToPage } from "../../shared/yieldToPage";
import type { Suggester } from "./typing";
import { analysisKey, analysisOf, setAnalysis } from "./analysisPlugin";
import { ReviewPanel, type ReviewTab } from "./ReviewPanel";
import { NotesPanel } from "./NotesPanel";
import { countWordsNode } from "../../shared/wordCount";
import { EditorToolbar } from "./EditorToolbar";
import type { Transaction } from "@tiptap/pm/state";
import { notify } from "../../stores/notices";
import { EditorContextMenu } from "./EditorContextMenu";
import { SoundBubble } from "./SoundBubble";
import { commentsDoc, notesDoc, type BookDoc, type CommentsDoc, type NotesDoc } from "../../document/notesSync";
import { pinWords } from "./pinWords";
import type { EditingMode, EditorHandle, EditorSelection, ManuscriptEditorProps, SaveState, SplitResult } from "./types";
import { glossaryTerms, refreshGlossary } from "./glossaryUnderline";
import { SetApartBar } from "./SetApartBar";
import { ChapterOpener } from "./ChapterOpener";
import { BUBBLES, canChangeLooks, handFontOf, passageLooks, type PassageLooks, withPassages } from "../../document/setApart";
import { openersOf, withOpener, withOpenerLook } from "../../document/chapterOpener";
import { ReferenceBook } from "./references/book";
import { ReferenceDialogs } from "./references/ReferenceDialogs";
import "./editor.css";
// After the editor's own styles: the figures' styles come with the page's extensions.
import { sceneExtensions } from "./sceneExtensions";
import { usePageLook } from "./page/pageLook";
import { chapterColumns, columnGapEm, readBookColumns } from "../../document/page/bookColumns";
export { ensurePageFonts } from "./page/pageLook";
import { BlockBar } from "./page/BlockBar";
import "./page/page.css";
import { pictureReader } from "./pictureUrls";
import { RefusalView } from "./RefusalView";
import { useSceneLoading, type RefusedScene } from "./sceneLoading";
import { useSceneSaving } from "./sceneSaving";
import { firstSceneOf, ownerScenes, selectionKey, selectionScenes, type Session } from "./sceneSession";
import { splitAt } from "./sceneSplit";

export type { RefusedScene } from "./sceneLoading";
export { chapterTitleOf } from "./sceneSession";

// Memoised: the screen around it redraws as the book opens (its count, names, sharing state),
// and the page with its toolbar is the costliest part to draw again for nothing.
export const ManuscriptEditor = memo(forwardRef<EditorHandle, ManuscriptEditorProps>(function ManuscriptEditor(props, ref) {
  const { folderName, manifest, selection } = props;
  // A shared book's role fixes the mode; otherwise the author chooses editing or suggesting.
  const [chosenMode, setChosenMode] = useState<EditingMode>("editing");
  const mode: EditingMode = props.mode ?? chosenMode;
  const canComment = mode !== "viewing" || props.canComment === true;
  const [review, setReview] = useState<{ tab: ReviewTab; thread: string | null; newThread: string | null } | null>(null);
  const [notesOpen, setNotesOpenRaw] = useState(readNotesOpen);
  const [focusNote, setFocusNote] = useState<string | null>(null);
  const setNotesOpen = useCallback((v: boolean) => {
    writeNotesOpen(v);
    setNotesOpenRaw(v);
  }, []);
  // The palette's "Show or hide notes" answers while a scene or chapter is open here.
  useEffect(() => bindActions({ "ws:notes": () => setNotesOpen(!notesOpen) }), [notesOpen, setNotesOpen]);
  const kind = schemaKindFor(manifest.bookType);
  const key = selectionKey(selection);

  const [state, setStateRaw] = useState<SaveState>("loading");
  // The count changes with nearly every word typed: it lives in a small store of its own, so a
  // word redraws the count alone and not the toolbar and every bar around the page.
  const [wordStore] = useState(() => create<{ words: number }>(() => ({ words: 0 })));
  const setWords = useCallback((n: number) => wordStore.setState({ words: n }), [wordStore]);
  const rootRef = useRef<HTMLDivElement>(null);
  const [refused, setRefused] = useState<RefusedScene[] | null>(null);
  const [savedAt, setSavedAt] = useState<Date | null>(null);
  const [editorObj, setEditorObj] = useState<Editor | null>(null);
  const [refBook, setRefBook] = useState<ReferenceBook | null>(null);
  const [loadCount, setLoadCount] = useState(0);
  // Between a reload's request and its text on screen, a released hold waits for the text:
  // the editor being replaced must not take keys its closing save would write over the files.
  const reloading = useRef(false);
  const afterReload = useRef<(() => void)[]>([]);
  const settleReloads = () => {
    reloading.current = false;
    for (const done of afterReload.current.splice(0)) done();
  };
  const [zoom, setZoomRaw] = useState(readPageZoom);
  const setZoom = useCallback((z: number) => setZoomRaw(writePageZoom(z)), []);

  // Ctrl + + / Ctrl + − / Ctrl + 0 zoom the page while the editor is shown.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
      if (e.key === "+" || e.key === "=") setZoomRaw((z) => writePageZoom(z + 10));
      else if (e.key === "-" || e.key === "_") setZoomRaw((z) => writePageZoom(z - 10));
      else if (e.key === "0" && !e.shiftKey) setZoomRaw(() => writePageZoom(100));
      else return;
      e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const hostRef = useRef<HTMLDivElement>(null);
  const session = useRef<Session | null>(null);
  const stateRef = useRef<SaveState>("loading");
  const propsRef = useRef(props);
  propsRef.current = props;
  const modeRef = useRef(mode);
  // Holds taken while scenes are written behind the editor (replace, bring-in): no key may
  // land between their flush and the reload, or its save would overwrite what they wrote.
  const holds = useRef(0);
  const typable = () => modeRef.current !== "viewing" && holds.current === 0;
  modeRef.current = mode;
  const canCommentRef = useRef(canComment);
  canCommentRef.current = canComment;
  // Suggesting waits while the editor itself loads content.
  const paused = useRef(false);
  const openPin = useRef<(kind: "comment" | "note", id: string) => void>(() => undefined);
  openPin.current = (kind, id) => {
    if (kind === "comment") setReview({ tab: "comments", thread: id, newThread: null });
    else {
      setNotesOpen(true);
      setFocusNote(id);
    }
  };
  const authorName = useSettings((s) => s.authorName);
  const authorRef = useRef(authorName);
  authorRef.current = authorName;
  const notes = useRef<BookDoc<NotesDoc> | null>(null);
  const comments = useRef<BookDoc<CommentsDoc> | null>(null);
  const lastSplit = useRef<string | null>(null);
  const [openerShown, setOpenerShown] = useState(false);
  // Message pictures on screen, read once per editor.
  const pictures = useRef(new Map<string, string | null>());
  const lookChanger = canChangeLooks(props.role) && mode !== "viewing";
  /** A change of the book-wide `document` record, written through the book's manifest queue. */
  const changeDocument = (make: (document: unknown) => Record<string, unknown>) => {
    if (!lookChanger) return;
    const book = bookFor(folderName);
    const m = book.manifest;
    void book.commit({ ...m, document: make(m.document) });
  };
  const chapterStart = selection.kind === "chapter" || firstSceneOf(manifest, selection.chapterId) === (selection.kind === "scene" ? selection.sceneId : null);
  const openerEntry = openersOf(manifest.document)[selection.chapterId];
  useEffect(() => setOpenerShown(false), [key]);
  const looks = passageLooks(manifest.document);
  const pageLook = usePageLook(folderName, manifest.document);
  // The chapter's own columns, else the book's: the whole page is set in them.
  const pageColumns = kind === "nonfiction" ? chapterColumns(readBookColumns(manifest.document), selection.chapterId) : null;

  const setState = useCallback((s: SaveState) => {
    stateRef.current = s;
    setStateRaw(s);
  }, []);

  // Leaving the editor stops reading aloud.
  useEffect(() => () => readAloud.stop(), []);
  // Dictation types into this editor only; another editor or none ends it.
  useEffect(() => () => void manuscriptDictation.stop(), []);

  // The book's notes and comments documents (the notes follow the note marks of saved scenes).
  useEffect(() => {
    const n = notesDoc(folderName);
    const c = commentsDoc(folderName);
    notes.current = n;
    comments.current = c;
    return () => {
      for (const d of [n, c]) {
        void d.flush();
        d.dispose();
      }
      if (notes.current === n) notes.current = null;
      if (comments.current === c) comments.current = null;
    };
  }, [folderName]);

  /** Ctrl+Alt+M / Ctrl+Alt+N: a comment thread or a note pinned to the selected words. */
  const pinToWords = (ed: Editor, what: "comment" | "note", range?: { from: number; to: number }): boolean =>
    pinWords(ed, what, range, {
      canComment: canCommentRef.current,
      comments: comments.current,
      notes: notes.current,
      author: authorRef.current,
      sceneId: currentSceneId,
      showThread: (id) => setReview({ tab: "comments", thread: id, newThread: id }),
      showNote: (id) => {
        setNotesOpen(true);
        setFocusNote(id);
      },
    });

  const { closeSession, saverFor, cancelPending } = useSceneSaving({ session, props: propsRef, notes, setState, setSavedAt });

  // Load (again) whenever the selection, the book or its schema changes.
  useSceneLoading({
    folderName,
    selection,
    selectionKey: key,
    kind,
    loadCount,
    manifest,
    host: hostRef,
    begin: () => {
      closeSession();
      setEditorObj(null);
      setRefused(null);
      setState("loading");
    },
    refuse: (problems) => {
      setRefused(problems);
      setState("unreadable");
      setWords(0);
    },
    open: async (host, loaded, live) => {
      const made = openSession({ key, selection, folderName, kind, title: loaded.title, doc: loaded.doc, words: loaded.words });
      if (!made) return;
      const drop = () => {
        made.session.saver.dispose();
        made.session.dispose();
      };
      // Building the editor, mounting its page and filling it each take a task, so the page
      // answers between; the bars just put round the page are laid out and painted first.
      await afterPaint();
      if (!live()) return drop();
      made.mount(host);
      await yieldToPage();
      if (!live()) return drop();
      // A hold taken meanwhile keeps the page from keys.
      made.fill(typable());
      const s = made.session;
      session.current = s;
      // Text that only a failed write held is on screen again and still to be saved.
      if (loaded.kept.size) s.saver.changed();
      propsRef.current.onOpened?.(s.editor);
      // The page takes keys from here on; the bars around it follow in a task of their own.
      await yieldToPage();
      if (!live() || session.current !== s) return;
      setWords(s.words);
      setEditorObj(s.editor);
      setRefBook(s.refs);
      // A key typed meanwhile already made the state "unsaved".
      if (stateRef.current === "loading") setState("saved");
    },
    settle: settleReloads,
  });

  useEffect(
    () => () => {
      closeSession();
      settleReloads();
    },
    [closeSession],
  );

  // A changed glossary is underlined at once.
  const glossaryKey = JSON.stringify(glossaryTerms(manifest.document));
  useEffect(() => {
    if (editorObj && !editorObj.isDestroyed) editorObj.view.dispatch(refreshGlossary(editorObj.state.tr));
  }, [editorObj, glossaryKey]);

  // Numbers on the page follow the book's numbering settings and its chapters.
  useEffect(() => refBook?.changed(), [refBook, manifest.document, manifest.structure]);

  // Viewing is read only; an unreadable selection has no editor at all.
  useEffect(() => {
    editorObj?.setEditable(mode !== "viewing" && holds.current === 0, false);
  }, [editorObj, mode]);

  /** The session's editor built on its text, with its page still to be drawn on the host. */
  function openSession(
    init: { key: string; selection: EditorSelection; folderName: string; kind: SchemaKind; title: string | null; doc: DocNode; words: number },
  ): { session: Session; mount: (host: HTMLElement) => void; fill: (editable: boolean) => void } | null {
    const sceneIds = selectionScenes(init.selection);
    const suggesting = (): Suggester | null =>
      modeRef.current === "suggesting" && !paused.current ? { id: authorId(), name: authorRef.current } : null;
    const editorRef = () => editor;
    const refs = init.kind === "nonfiction" ? new ReferenceBook(init.folderName, () => propsRef.current.manifest, () => init.selection) : null;
    const pictureUrl = pictureReader(pictures.current, init.folderName, () => editor.isDestroyed);
    const made = editorToDraw(init.doc, {
      extensions: sceneExtensions({
        kind: init.kind,
        bookType: manifest.bookType,
        folderName: init.folderName,
        suggesting,
        openPin: (kind, id) => openPin.current(kind, id),
        pin: (what) => pinToWords(editorRef(), what),
        glossary: () => glossaryTerms(propsRef.current.manifest.document),
        pictureUrl,
        refs,
      }),
      editable: typable(),
      editorProps: { attributes: { class: "vn-page", spellcheck: "false", "data-testid": "editor-page" } },
    });
    if (!made) {
      setRefused(sceneIds.map((id) => ({ sceneId: id, reason: "Parts of it are arranged in a way this version can't hold.", text: "" })));
      setState("unreadable");
      return null;
    }
    const editor: Editor = made.editor;
    let drawnOn: HTMLElement | null = null;
    const s: Session = {
      ...init,
      editor,
      title: init.title,
      words: init.words,
      lastWrite: null,
      refs,
      saver: null as unknown as Saver<SceneContent[]>,
      dispose: () => {
        editor.destroy();
        drawnOn?.replaceChildren();
      },
    };
    s.saver = saverFor(s);
    editor.on("transaction", ({ transaction }) => {
      if (s.cut && transaction.docChanged) s.cut.pos = transaction.mapping.map(s.cut.pos, 1);
    });
    editor.on("update", ({ editor: ed, transaction }) => {
      if (!transaction.docChanged) return;
      const n = countWordsNode(ed.state.doc);
      const delta = n - s.words;
      s.words = n;
      if (session.current === s) setWords(n);
      propsRef.current.onWordCount?.(n, delta);
      s.saver.changed();
    });
    return {
      session: s,
      mount: (host) => {
        drawnOn = host;
        made.mount(host);
      },
      fill: made.fill,
    };
  }

  function splitAtCursor(): SplitResult {
    const s = session.current;
    if (!s || stateRef.current === "unreadable") return { ok: false, title: "Can't split this scene", body: "The scene isn't open for writing." };
    if (modeRef.current === "viewing") return { ok: false, title: "Can't split this scene", body: "The book is open for viewing only." };
    const { state } = s.editor;
    const r = splitAt(s, state.selection.$from.pos);
    if (r.ok) lastSplit.current = r.sceneId;
    // The cut follows what is typed while the split is written, so it can be taken again.
    s.cut = r.ok ? { pos: state.selection.$from.pos, doc: state.doc } : null;
    return r;
  }

  /** The split taken again at the same place when the text changed since; null when it did not. */
  function splitAgain(): SplitResult | null {
    const s = session.current;
    const cut = s?.cut;
    if (!s || !cut || s.editor.state.doc === cut.doc) return null;
    cut.doc = s.editor.state.doc;
    const r = splitAt(s, cut.pos);
    if (r.ok) lastSplit.current = r.sceneId;
    return r;
  }

  function loadDocument(doc: DocNode, sceneId?: string) {
    const s = session.current;
    if (!s || modeRef.current === "viewing") return;
    const schema = schemaFor(s.kind);
    const problem = docProblem(doc, schema);
    if (problem) {
      notify.error("This version can't be shown", problem);
      return;
    }
    const ids = selectionScenes(s.selection);
    const target = sceneId ?? (ids.length === 1 ? ids[0] : null);
    let next: DocNode;
    if (s.selection.kind === "scene" || target === null) {
      if (s.selection.kind === "chapter" && target === null) return; // which scene is meant is unknown
      next = joinScenes([{ id: ids[0], doc }], schema, s.title);
    } else {
      const current = cleanDoc(s.editor.state.doc.toJSON() as DocNode, schema);
      const { rest } = takeChapterTitle(current);
      const parts = splitChapter(rest, ids, schema);
      parts.set(target, doc);
      next = joinScenes(ids.map((id) => ({ id, doc: parts.get(id) })), schema, s.title);
    }
    // A restored version is the text itself, not a proposal.
    paused.current = true;
    try {
      s.editor.commands.setContent(next, { emitUpdate: true });
    } finally {
      paused.current = false;
    }
  }

  useImperativeHandle(
    ref,
    (): EditorHandle => ({
      flush: async () => {
        await session.current?.saver.flush();
      },
      cancelPending: () => cancelPending(lastSplit.current),
      reload: async () => {
        await session.current?.saver.flush();
        reloading.current = true;
        setLoadCount((n) => n + 1);
      },
      hold: () => {
        holds.current++;
        session.current?.editor.setEditable(false, false);
        let released = false;
        const apply = () => {
          holds.current--;
          const ed = session.current?.editor;
          if (ed && !ed.isDestroyed) ed.setEditable(typable(), false);
        };
        return () => {
          if (released) return;
          released = true;
          if (reloading.current) afterReload.current.push(apply);
          else apply();
        };
      },
      splitAtCursor,
      splitAgain,
      loadDocument,
      editor: () => session.current?.editor ?? null,
      saveState: () => stateRef.current,
      mode: () => modeRef.current,
    }),
  );

  const openHistory = (sceneId: string) => {
    if (propsRef.current.onOpenHistory) propsRef.current.onOpenHistory(sceneId);
    else runAction("ws:history", { sceneId });
  };

  const currentSceneId = (): string => {
    const ids = selectionScenes(selection);
    const s = session.current;
    if (!s || ids.length === 1) return ids[0];
    const { $from } = s.editor.state.selection;
    const blocks: DocNode[] = [];
    const idx = $from.index(0);
    s.editor.state.doc.forEach((n) => blocks.push({ type: n.type.name, attrs: n.attrs }));
    return ownerScenes(blocks, ids)[Math.min(idx, blocks.length - 1)] ?? ids[0];
  };

  return (
    <div ref={rootRef} className="vn-editor" data-testid="editor" data-state={state} data-mode={mode} data-kind={kind} data-texts-look={looks.texts} data-letter-look={looks.letter} style={looksStyle(looks)}>
      {refused === null && (
        <EditorToolbar
          editor={editorObj}
          kind={kind}
          mode={mode}
          zoom={zoom}
          onZoom={setZoom}
          onOpenHistory={() => openHistory(currentSceneId())}
          onAddComment={editorObj && canComment ? () => pinToWords(editorObj, "comment") : undefined}
          opener={{ atStart: chapterStart, open: () => setOpenerShown(true) }}
          onOpenChanges={() => setReview((r) => (r?.tab === "changes" ? null : { tab: "changes", thread: null, newThread: null }))}
          onToggleNotes={() => setNotesOpen(!notesOpen)}
          notesOpen={notesOpen}
          analysisOn={!!editorObj && analysisOf(editorObj.state).on}
          onToggleAnalysis={editorObj ? () => setAnalysis(editorObj.view, !analysisOf(editorObj.state).on, manifest.bookType) : undefined}
          page={{ folderName, document: manifest.document, changeDocument: lookChanger ? changeDocument : undefined }}
        />
      )}
      {refused === null && <BlockBar editor={editorObj} readOnly={mode === "viewing"} pageColumns={!!pageColumns} />}
      <style>{pageLook.css}</style>
      {refused === null && (
        <SetApartBar
          editor={editorObj}
          folderName={folderName}
          document={manifest.document}
          canChangeLooks={lookChanger}
          readOnly={mode === "viewing"}
          onLooks={(change) => changeDocument((d) => withPassages(d, change))}
        />
      )}
      {editorObj && refused === null && <AnalysisLegend editor={editorObj} />}
      {editorObj && refBook && refused === null && <ReferenceDialogs editor={editorObj} book={refBook} readOnly={mode === "viewing"} />}
      {refused === null && <DictationBar editor={editorObj} />}
      <div className="vn-editor-bar">
        <button
          type="button"
          className="vn-save-state"
          data-testid="save-state"
          data-state={state}
          title="Earlier versions of this scene"
          onClick={() => openHistory(currentSceneId())}
        >
          {saveLabel(state, savedAt)}
        </button>
        <WordCount store={wordStore} root={rootRef} />
      </div>
      {refused !== null && (
        <RefusalView
          selection={selection}
          nonfiction={kind === "nonfiction"}
          refused={refused}
          canOpenHistory={true}
          onOpenHistory={(id) => openHistory(id)}
        />
      )}
      <div className="vn-editor-body">
        <div className="vn-page-scroll" hidden={refused !== null}>
          {refused === null && chapterStart && (openerShown || openerEntry) && (
            <ChapterOpener
              chapterId={selection.chapterId}
              document={manifest.document}
              canChange={lookChanger}
              onChange={(entry, chapterId) => {
                // The fields stay while they are written in, even when what they hold is not kept.
                if (chapterId === selection.chapterId) setOpenerShown(true);
                changeDocument((d) => withOpener(d, chapterId, entry));
              }}
              onLook={(part, change) => changeDocument((d) => withOpenerLook(d, part, change))}
            />
          )}
          <div ref={hostRef} className="vn-page-host" data-zoom={zoom} data-geometry={pageLook.geometry.ownPage ? "book" : "manuscript"}
            data-book-columns={pageColumns ? pageColumns.count : undefined}
            data-book-rule={pageColumns?.rule ? "true" : undefined}
            data-book-balance={pageColumns && !pageColumns.balance ? "false" : undefined}
            style={{ ["--vn-zoom" as string]: String(zoom / 100), ...pageLook.vars, ...(pageColumns ? { ["--vn-book-cols" as string]: String(pageColumns.count), ["--vn-book-gap" as string]: `${columnGapEm(pageColumns.count)}em` } : {}) }} />
        </div>
        {editorObj && refused === null && review && (
          <ReviewPanel
            editor={editorObj}
            tab={review.tab}
            onTab={(tab) => setReview({ tab, thread: null, newThread: null })}
            onClose={() => setReview(null)}
            mode={mode}
            canChooseMode={props.mode === undefined}
            onMode={setChosenMode}
            canAccept={mode === "editing" || props.mode === undefined}
            comments={comments.current}
            canComment={canComment}
            author={{ id: authorId(), name: authorName }}
            focusThread={review.thread}
            newThread={review.newThread}
            onNewThreadDone={() => setReview((r) => (r ? { ...r, newThread: null } : r))}
          />
        )}
        {refused === null && notesOpen && (
          <NotesPanel
            editor={editorObj}
            notes={notes.current}
            sceneIds={selectionScenes(selection)}
            readOnly={mode === "viewing"}
            focusNote={focusNote}
            onClose={() => setNotesOpen(false)}
            onOpenScene={props.onOpenScene}
          />
        )}
      </div>
      {editorObj && refused === null && <EditorContextMenu editor={editorObj} onAddNote={(range) => pinToWords(editorObj, "note", range)} />}
      {editorObj && refused === null && <SoundBubble editor={editorObj} />}
    </div>
  );
}));

/** The count under the page, also given to the editor's element as its `data-words`. */
function WordCount({ store, root }: { store: UseBoundStore<StoreApi<{ words: number }>>; root: React.RefObject<HTMLDivElement | null> }) {
  const words = store((s) => s.words);
  useLayoutEffect(() => root.current?.setAttribute("data-words", String(words)), [root, words]);
  return (
    <span className="vn-word-count" data-testid="editor-words">
      {words.toLocaleString()} {words === 1 ? "word" : "words"}
    </span>
  );
}

/** Each kind's share of the words against its aim, while the analysis is on. */
function AnalysisLegend({ editor }: { editor: Editor }) {
  const [, tick] = useState(0);
  useEffect(() => {
    const on = ({ transaction }: { transaction: Transaction }) => {
      if (transaction.getMeta(analysisKey) !== undefined) tick((n) => n + 1);
    };
    editor.on("transaction", on);
    return () => {
      editor.off("transaction", on);
    };
  }, [editor]);
  const a = analysisOf(editor.state);
  if (!a.on) return null;
  return (
    <div className="vn-analysis-legend" data-testid="analysis-legend" data-tour-id="analyze-stats-bar" role="status" aria-label="Prose analysis">
      {a.rows.map((r) => (
        <span key={r.kind.id} className={`vn-legend-row vn-issue-${r.kind.id}${r.over ? " vn-over" : ""}`} data-testid="analysis-row" data-kind={r.kind.id} data-over={r.over}>
          {r.text}
        </span>
      ))}
    </div>
  );
}

/** The book's bubble colours and handwriting face as the page's style variables. */
function looksStyle(looks: PassageLooks): React.CSSProperties {
  const pair = BUBBLES[looks.textColours];
  // The chosen face's page family (pageFontFaces declares every delivered face under it).
  const hand = `vernaco-page-${handFontOf(looks.font)}`;
  return {
    ["--vn-theirs-ground" as string]: pair.theirs.ground,
    ["--vn-theirs-ink" as string]: pair.theirs.ink,
    ["--vn-mine-ground" as string]: pair.mine.ground,
    ["--vn-mine-ink" as string]: pair.mine.ink,
    ["--vn-hand-font" as string]: `"${hand}"`,
  };
}

function saveLabel(state: SaveState, at: Date | null): string {
  switch (state) {
    case "loading":
      return "Opening…";
    case "saving":
      return "Saving…";
    case "unsaved":
      return "Unsaved changes";
    case "error":
      return "Couldn't save — will try again";
    case "unreadable":
      return "Not opened";
    case "saved":
      return at ? `Saved ${at.toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" })}` : "Saved";
  }
}

export default ManuscriptEditor;
export type { EditorHandle };
