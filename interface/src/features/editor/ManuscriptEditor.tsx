// The manuscript editor: one scene, or a whole chapter as one page, loaded from the scene files and
// saved back to them a moment after each change.
import { readAloud } from "./readAloud";
import { DictationBar } from "../dictation/DictationBar";
import { manuscriptDictation } from "../dictation/session";
import { forwardRef, useCallback, useEffect, useImperativeHandle, useLayoutEffect, useRef, useState } from "react";
import { create, type StoreApi, type UseBoundStore } from "zustand";
import { Editor } from "@tiptap/core";
import { Dropcursor, Gapcursor, UndoRedo } from "@tiptap/extensions";
import type { Node as PMNode } from "@tiptap/pm/model";
import { readProjectImage, readScene, type DocNode, type SceneContent, type SceneFile } from "../../bridge/commands";
import { registerPendingSave } from "../../shared/pendingSaves";
import { allSettled, bookFor, retryAllKept } from "../../stores/book";
import { runAction } from "../../stores/actions";
import { authorId, readNotesOpen, readPageZoom, writeNotesOpen, writePageZoom } from "../../stores/prefs";
import { newUuid } from "../../shared/ids";
import { useSettings } from "../../stores/settings";
import {
  blocksOf,
  cleanDoc,
  cleanEditorDoc,
  docProblem,
  joinScenes,
  plainText,
  sceneDocFrom,
  sceneFile,
  sceneProblem,
  splitChapter,
  takeChapterTitle,
} from "../../document/chapterDoc";
import { schemaExtensions, schemaFor, schemaKindFor, type SchemaKind } from "../../document/schema";
import { Saver } from "../../shared/saver";
import { editorDrawnOnce } from "./drawnOnce";
import { SectionIds, Typing, type Suggester } from "./typing";
import { ProseAnalysis, analysisKey, analysisOf, setAnalysis } from "./analysisPlugin";
import { ReviewPanel, type ReviewTab } from "./ReviewPanel";
import { NotesPanel } from "./NotesPanel";
import { pinAt } from "../../document/reviewMarks";
import { LineKeys } from "./lineKeys";
import { countWords, countWordsNode } from "../../shared/wordCount";
import { EditorToolbar } from "./EditorToolbar";
import { insertDate } from "./tools";
import { Extension } from "@tiptap/core";
import { Plugin, type Transaction } from "@tiptap/pm/state";
import { openUrl } from "../../bridge/opener";
import { notify } from "../../stores/notices";
import { Spelling } from "./spelling";
import { QuietUpdates } from "./quietUpdates";
import { EditorContextMenu } from "./EditorContextMenu";
import { commentsDoc, notesDoc, quoteOf, updateNotes, type BookDoc, type CommentsDoc, type NotesDoc } from "../../document/notesSync";
import type { EditingMode, EditorHandle, EditorSelection, ManuscriptEditorProps, SaveState, SplitResult } from "./types";
import { SetApartKeys } from "./setApartEdit";
import { GlossaryUnderline, glossaryTerms, refreshGlossary } from "./glossaryUnderline";
import { SetApartBar } from "./SetApartBar";
import { ChapterOpener } from "./ChapterOpener";
import { BUBBLES, HAND_FONTS, canChangeLooks, handFontOf, passageLooks, type PassageLooks, withPassages } from "../../document/setApart";
import { openersOf, withOpener, withOpenerLook } from "../../document/chapterOpener";
import { References } from "./references/plugin";
import { ReferenceBook } from "./references/book";
import { ReferenceDialogs } from "./references/ReferenceDialogs";
import "./editor.css";
import { FigureViews } from "./figures/FigureViews";
import { formulasIn } from "../../document/equations/formulasIn";
import { expectFormulas, lookUpKept } from "../../document/equations/typeset";
import { PageViews } from "./page/pageExtension";
import { usePageLook } from "./page/pageLook";
import { BlockBar } from "./page/BlockBar";
import "./page/page.css";

export interface RefusedScene {
  sceneId: string;
  reason: string;
  text: string;
}

/** The last save's figures, for the latency benchmark (window.__vernacoEditorStats). */
const saveStats = { saves: 0, scenes: 0, buildMs: 0, writeMs: 0 };
/** How long a section's text waits for its kept formulas to be read. */
const KEPT_WAIT_MS = 250;
if (typeof window !== "undefined") (window as unknown as { __vernacoEditorStats?: typeof saveStats }).__vernacoEditorStats = saveStats;

const selectionScenes = (s: EditorSelection) => (s.kind === "scene" ? [s.sceneId] : s.sceneIds);
const selectionKey = (s: EditorSelection) => `${s.kind}:${s.chapterId}:${selectionScenes(s).join(",")}`;

/** The chapter's title from the manifest's structure, or null. */
export function chapterTitleOf(manifest: ManuscriptEditorProps["manifest"], chapterId: string): string | null {
  const structure = Array.isArray(manifest.structure) ? (manifest.structure as unknown[]) : [];
  for (const ch of structure) {
    if (ch && typeof ch === "object" && (ch as { id?: unknown }).id === chapterId) {
      const t = (ch as { title?: unknown }).title;
      return typeof t === "string" ? t : "";
    }
  }
  return null;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : typeof e === "string" ? e : "The scene could not be read.");

/** One loaded selection: its editor and its saving. */
interface Session {
  key: string;
  selection: EditorSelection;
  folderName: string;
  kind: SchemaKind;
  editor: Editor;
  saver: Saver<SceneContent[]>;
  title: string | null;
  words: number;
  /** What the last write tried to store (kept when it failed). */
  lastWrite: SceneContent[] | null;
  /** Where the last split cut the document, mapped through every change since. */
  cut?: { pos: number; doc: PMNode } | null;
  /** The book's numbering and sources, for the references on a non-fiction page. */
  refs: ReferenceBook | null;
  dispose: () => void;
}

export const ManuscriptEditor = forwardRef<EditorHandle, ManuscriptEditorProps>(function ManuscriptEditor(props, ref) {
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
  function pinToWords(ed: Editor, what: "comment" | "note", range?: { from: number; to: number }): boolean {
    if (!ed.isEditable && !(what === "comment" && canCommentRef.current)) return false;
    const { from, to } = range ?? ed.state.selection;
    const empty = from === to;
    if (empty) {
      notify.info(
        "Select some words first",
        what === "comment" ? "Comments are pinned to words." : "Notes are pinned to words. You can also add a note about the whole book from the Notes panel.",
      );
      return true;
    }
    const quote = quoteOf(ed.state.doc.textBetween(from, to, " ", " "));
    const id = newUuid();
    const now = new Date().toISOString();
    const doc = what === "comment" ? comments.current : notes.current;
    if (!doc) return true;
    const sceneId = currentSceneId();
    const added =
      what === "comment"
        ? (doc as BookDoc<CommentsDoc>).update((d) => ({
            ...d,
            threads: [...d.threads, { id, quote, revaroId: authorId(), revaroName: authorRef.current, body: "", createdAt: now, resolved: false, replies: [] }],
          }))
        : (doc as BookDoc<NotesDoc>).update((d) => ({
            ...d,
            notes: [...d.notes, { id, text: "", color: "yellow", tags: [], resolved: false, sceneId, quote, lost: false, createdAt: now, updatedAt: now }],
          }));
    // The words are marked at once; the mark goes again if the document can't take the entry.
    const markType = ed.schema.marks[what];
    const markAttrs = what === "comment" ? { commentId: id } : { noteId: id };
    ed.view.dispatch(ed.state.tr.addMark(from, to, markType.create(markAttrs)));
    if (what === "comment") setReview({ tab: "comments", thread: id, newThread: id });
    else {
      setNotesOpen(true);
      setFocusNote(id);
    }
    void added.then((ok) => {
      if (ok) return;
      notify.error(what === "comment" ? "Couldn't add the comment" : "Couldn't add the note", `The book's ${what === "comment" ? "comments" : "notes"} could not be read.`);
      if (ed.isDestroyed) return;
      const tr = ed.state.tr;
      ed.state.doc.descendants((n, pos) => {
        const m = n.isText ? n.marks.find((x) => x.type === markType && (x.attrs.commentId === id || x.attrs.noteId === id)) : undefined;
        if (m) tr.removeMark(pos, pos + n.nodeSize, m);
      });
      if (tr.docChanged) ed.view.dispatch(tr);
    });
    return true;
  }

  const closeSession = useCallback(() => {
    const s = session.current;
    if (!s) return;
    session.current = null;
    const book = bookFor(s.folderName);
    const written = s.saver.flush().then((ok) => {
      if (ok || !s.lastWrite) return;
      // Nothing shows this text any more: the book keeps it to write again, and says so.
      book.keep(s.lastWrite);
      notify.error("Couldn't save", "Your latest changes are kept and will be saved again.");
    });
    book.track(written);
    s.saver.dispose();
    s.dispose();
  }, []);

  // Load (again) whenever the selection, the book or its schema changes.
  useEffect(() => {
    let live = true;
    const host = hostRef.current;
    closeSession();
    setEditorObj(null);
    setRefused(null);
    setState("loading");
    const ids = selectionScenes(selection);
    const schema = schemaFor(kind);
    const book = bookFor(folderName);
    void (async () => {
      await book.settled();
      await book.retryKept();
      if (!live) return;
      await openLoaded();
      if (live) settleReloads();
    })();
    // Reads the selection's scenes and opens the editor on them.
    async function openLoaded() {
      // A non-fiction section may hold formulas: the kept ones are looked up while it is read.
      if (kind === "nonfiction") lookUpKept();
      const kept = new Set<string>();
      const files = await Promise.all(
        ids.map((id) => {
          const unsaved = book.keptScene(id);
          if (unsaved) {
            kept.add(id);
            return Promise.resolve({ id, file: unsaved as unknown, error: null as string | null });
          }
          return readScene(folderName, id).then(
            (f) => ({ id, file: f as unknown, error: null as string | null }),
            (e) => ({ id, file: null as unknown, error: errorText(e) }),
          );
        }),
      );
      if (!live || !host) return;
      const problems: RefusedScene[] = [];
      for (const f of files) {
        const reason = f.error ?? sceneProblem(f.file, schema);
        if (reason) problems.push({ sceneId: f.id, reason, text: plainText((f.file as { doc?: unknown } | null)?.doc) });
      }
      if (problems.length) {
        // The readable scenes' words are shown too, so nothing looks lost.
        for (const f of files) {
          if (!problems.some((p) => p.sceneId === f.id)) problems.push({ sceneId: f.id, reason: "", text: plainText((f.file as { doc?: unknown }).doc) });
        }
        setRefused(problems);
        setState("unreadable");
        setWords(0);
        return;
      }
      const title = selection.kind === "chapter" && kind === "nonfiction" ? chapterTitleOf(manifest, selection.chapterId) ?? "" : null;
      const doc = joinScenes(
        files.map((f) => ({ id: f.id, doc: (f.file as SceneFile).doc })),
        schema,
        title,
      );
      const shown =
        selection.kind === "scene" ? Number((files[0].file as SceneFile).wordCount) || 0 : countWords(doc);
      // A section with formulas has the typesetter load while its editor is built; those kept from an
      // earlier open are read first (for a moment at most), so they show with the text.
      const formulas: [string, boolean][] = [];
      if (kind === "nonfiction") formulasIn(doc, (tex, display) => formulas.push([tex, display]));
      if (formulas.length) {
        await Promise.race([expectFormulas(formulas), new Promise((r) => setTimeout(r, KEPT_WAIT_MS))]);
        if (!live) return;
      }
      const s = openSession(host, { key, selection, folderName, kind, title, doc, words: shown });
      if (!s) return;
      session.current = s;
      setWords(shown);
      setEditorObj(s.editor);
      setRefBook(s.refs);
      setState("saved");
      // Text that only a failed write held is on screen again and still to be saved.
      if (kept.size) s.saver.changed();
      propsRef.current.onOpened?.(s.editor);
    }
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [folderName, key, kind, loadCount]);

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

  useEffect(() => registerPendingSave(async () => {
    const s = session.current;
    const ok = s ? await s.saver.flush() : true;
    await allSettled();
    const rest = await retryAllKept();
    if (!ok || !rest) throw new Error("The scene could not be saved.");
  }), []);

  function openSession(
    host: HTMLElement,
    init: { key: string; selection: EditorSelection; folderName: string; kind: SchemaKind; title: string | null; doc: DocNode; words: number },
  ): Session | null {
    const sceneIds = selectionScenes(init.selection);
    const suggesting = (): Suggester | null =>
      modeRef.current === "suggesting" && !paused.current ? { id: authorId(), name: authorRef.current } : null;
    const editorRef = () => editor;
    const refs = init.kind === "nonfiction" ? new ReferenceBook(init.folderName, () => propsRef.current.manifest, () => init.selection) : null;
    // Pictures on screen, read once per editor; every view waiting for one is told when it comes.
    const waiting = new Map<string, (() => void)[]>();
    const pictureUrl = (path: string, ready: () => void): string | null => {
      const cache = pictures.current;
      if (cache.has(path) && !waiting.has(path)) return cache.get(path) ?? null;
      const list = waiting.get(path);
      if (list) {
        list.push(ready);
        return null;
      }
      waiting.set(path, [ready]);
      cache.set(path, null);
      readProjectImage(init.folderName, path).then(
        (url) => {
          cache.set(path, typeof url === "string" && url.startsWith("data:image/") ? url : null);
          const told = waiting.get(path) ?? [];
          waiting.delete(path);
          if (!editor.isDestroyed) for (const f of told) f();
        },
        () => waiting.delete(path),
      );
      return null;
    };
    const made = editorDrawnOnce(host, init.doc, {
      extensions: [
        ...schemaExtensions(init.kind),
        UndoRedo,
        Dropcursor,
        Gapcursor,
        Typing.configure({ suggesting }),
        ProseAnalysis.configure({ bookType: manifest.bookType }),
        PinClicks.configure({ open: (kind: "comment" | "note", id: string) => openPin.current(kind, id) }),
        ...(init.kind === "nonfiction"
          ? [SectionIds, GlossaryUnderline.configure({ terms: () => glossaryTerms(propsRef.current.manifest.document) }), FigureViews.configure({ folderName: init.folderName })]
          : []),
        ToolKeys,
        LineKeys,
        SetApartKeys.configure({ pictureUrl }),
        PageViews.configure({ pictureUrl }),
        Extension.create({
          name: "vnPinKeys",
          addKeyboardShortcuts: () => ({
            "Mod-Alt-m": () => pinToWords(editorRef(), "comment"),
            "Mod-Alt-n": () => pinToWords(editorRef(), "note"),
          }),
        }),
        ...(init.kind === "nonfiction" ? [LinkOpener, References.configure({ book: refs })] : []),
        Spelling,
        QuietUpdates,
      ],
      editable: typable(),
      editorProps: { attributes: { class: "vn-page", spellcheck: "false", "data-testid": "editor-page" } },
    });
    if (!made) {
      setRefused(sceneIds.map((id) => ({ sceneId: id, reason: "Parts of it are arranged in a way this version can't hold.", text: "" })));
      setState("unreadable");
      return null;
    }
    const editor: Editor = made;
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
        host.replaceChildren();
      },
    };
    s.saver = new Saver<SceneContent[]>({
      build: () => {
        const t0 = performance.now();
        const files = buildScenes(s, editor.state.doc);
        saveStats.buildMs = performance.now() - t0;
        saveStats.scenes = files.length;
        return files;
      },
      write: async (scenes) => {
        const t0 = performance.now();
        s.lastWrite = scenes;
        await bookFor(init.folderName).saveScenes(scenes);
        saveStats.writeMs = performance.now() - t0;
        saveStats.saves++;
      },
      onState: (st) => {
        if (session.current === s) setState(st);
      },
      onSaved: (scenes) => {
        if (session.current === s) setSavedAt(new Date());
        const now = new Date().toISOString();
        void notes.current?.update((d) => updateNotes(d, scenes, now));
        propsRef.current.onSaved?.(scenes.map((f) => f.id));
      },
    });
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
    return s;
  }

  function buildScenes(s: Session, doc: PMNode): SceneContent[] {
    const schema = schemaFor(s.kind);
    const json = cleanEditorDoc(doc, schema);
    const { title, rest } = takeChapterTitle(json);
    if (title !== null && s.title !== null && title !== s.title && s.selection.kind === "chapter") {
      s.title = title;
      propsRef.current.onChapterTitleChange?.(s.selection.chapterId, title);
    }
    if (s.selection.kind === "scene") {
      const d = sceneDocFrom(rest, s.selection.sceneId, schema);
      return [sceneFile(s.selection.sceneId, d, countWords(d))];
    }
    const parts = splitChapter(rest, s.selection.sceneIds, schema);
    return s.selection.sceneIds.map((id) => {
      const d = parts.get(id)!;
      return sceneFile(id, d, countWords(d));
    });
  }

  function splitAtCursor(): SplitResult {
    const s = session.current;
    if (!s || stateRef.current === "unreadable") return { ok: false, title: "Can't split this scene", body: "The scene isn't open for writing." };
    if (modeRef.current === "viewing") return { ok: false, title: "Can't split this scene", body: "The book is open for viewing only." };
    const { state } = s.editor;
    const r = splitAt(s, state.selection.$from.pos);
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
    return splitAt(s, cut.pos);
  }

  function splitAt(s: Session, pos: number): SplitResult {
    const schema = schemaFor(s.kind);
    const { state } = s.editor;
    const $from = state.doc.resolve(pos);
    if ($from.depth === 0 && $from.parent.childCount === 0) return { ok: false, title: "Can't split here", body: "Put the cursor in the scene's text." };
    const top = $from.node(1);
    if (top?.type.name === "chapterTitle") return { ok: false, title: "Can't split here", body: "Put the cursor in the scene's text, not the title." };
    // Cutting there would break the letter or poem itself into two.
    for (let d = $from.depth; d > 0; d--) {
      const name = $from.node(d).type.name;
      if (name === "passage" || name === "verse") return { ok: false, title: "Not inside a letter, a poem or the like", body: "Click in the text outside it first." };
    }
    // Cut the document at the cursor (a copy: nothing changes in the editor).
    const tr = state.tr;
    let cutIndex: number;
    if ($from.parent.isTextblock && $from.depth >= 1) {
      const atStart = $from.parentOffset === 0 && $from.depth === 1;
      const atEnd = $from.parentOffset === $from.parent.content.size && $from.depth === 1;
      if (atStart) cutIndex = $from.index(0);
      else if (atEnd) cutIndex = $from.index(0) + 1;
      else {
        tr.split($from.pos, $from.depth);
        cutIndex = $from.index(0) + 1;
      }
    } else cutIndex = $from.index(0);
    const json = cleanDoc(tr.doc.toJSON() as DocNode, schema);
    let blocks = blocksOf(json);
    let offset = 0;
    if (blocks[0]?.type === "chapterTitle") {
      blocks = blocks.slice(1);
      offset = 1;
    }
    const ids = selectionScenes(s.selection);
    const cut = cutIndex - offset;
    const owners = ownerScenes(blocks, ids);
    const sceneId = (cut > 0 ? owners[cut - 1] : owners[0]) ?? ids[0];
    const before: DocNode[] = [];
    const after: DocNode[] = [];
    blocks.forEach((b, i) => {
      if (owners[i] !== sceneId || (b.type === "sceneBreak" && b.attrs?.auto === true)) return;
      (i < cut ? before : after).push(b);
    });
    const strip = (list: DocNode[]) =>
      list.map((b) => {
        if (!b.attrs || !("sceneId" in b.attrs)) return b;
        const { sceneId: _drop, ...attrs } = b.attrs;
        void _drop;
        return Object.keys(attrs).length ? { ...b, attrs } : { type: b.type, ...(b.content ? { content: b.content } : {}) };
      });
    lastSplit.current = sceneId;
    return {
      ok: true,
      sceneId,
      before: sceneDocFrom(before, sceneId, schema),
      after: { type: "doc", content: after.length ? strip(after) : [{ type: "paragraph" }] },
    };
  }

  // A split writes the cut scene itself; in a chapter the other scenes' unsaved changes are
  // still written, or cancelling would drop them.
  function cancelPending() {
    const s = session.current;
    if (!s) return;
    const splitScene = lastSplit.current;
    if (s.selection.kind === "chapter" && s.saver.pending && splitScene) {
      let others: SceneContent[] = [];
      try {
        others = buildScenes(s, s.editor.state.doc).filter((f) => f.id !== splitScene);
      } catch {
        others = [];
      }
      const book = bookFor(s.folderName);
      const written = book.saveScenes(others).then(
        () => propsRef.current.onSaved?.(others.map((f) => f.id)),
        () => {
          // Kept like any write that failed after its editor moved on: retried, and shown on reopening.
          book.keep(others);
          notify.error("Couldn't save", "Your latest changes are kept and will be saved again.");
        },
      );
      book.track(written);
    }
    s.saver.cancel();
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
      cancelPending,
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
      {refused === null && <BlockBar editor={editorObj} readOnly={mode === "viewing"} />}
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
          <div ref={hostRef} className="vn-page-host" data-zoom={zoom} data-geometry={pageLook.geometry.ownPage ? "book" : "manuscript"} style={{ ["--vn-zoom" as string]: String(zoom / 100), ...pageLook.vars }} />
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
    </div>
  );
});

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

/** A click on words under a comment or a note opens it. */
const PinClicks = Extension.create<{ open: (kind: "comment" | "note", id: string) => void }>({
  name: "vnPinClicks",
  addOptions: () => ({ open: () => undefined }),
  addProseMirrorPlugins() {
    const open = this.options.open;
    return [
      new Plugin({
        props: {
          handleClick(view, pos) {
            const comment = pinAt(view.state.doc, pos, "comment");
            if (comment) open("comment", comment);
            else {
              const note = pinAt(view.state.doc, pos, "note");
              if (note) open("note", note);
            }
            return false;
          },
        },
      }),
    ];
  },
});

/** A click on a link opens it with the desktop's handler (web, mail and phone addresses only). */
const LinkOpener = Extension.create({
  name: "vnLinkOpener",
  addProseMirrorPlugins() {
    return [
      new Plugin({
        props: {
          handleClick(_view, _pos, event) {
            const a = event.target instanceof Element ? event.target.closest("a[href]") : null;
            const href = a?.getAttribute("href") ?? "";
            if (!a || !/^(https?:|mailto:|tel:)/i.test(href)) return false;
            event.preventDefault();
            openUrl(href).catch(() => notify.error("Couldn't open that link"));
            return true;
          },
        },
      }),
    ];
  },
});

/** Keys of the Insert tools. */
const ToolKeys = Extension.create({
  name: "vnToolKeys",
  addKeyboardShortcuts() {
    const mark = (name: string) => () => !!this.editor.schema.marks[name] && this.editor.commands.toggleMark(name);
    return {
      "Alt-Shift-d": () => insertDate(this.editor),
      "Alt-Shift-D": () => insertDate(this.editor),
      "Mod-.": mark("superscript"),
      "Mod-,": mark("subscript"),
      "Mod-Shift-x": mark("strike"),
      "Mod-Shift-X": mark("strike"),
    };
  },
});

/** The book's bubble colours and handwriting face as the page's style variables. */
function looksStyle(looks: PassageLooks): React.CSSProperties {
  const pair = BUBBLES[looks.textColours];
  const hand = HAND_FONTS.find((f) => f.id === handFontOf(looks.font))?.label ?? "Caveat";
  return {
    ["--vn-theirs-ground" as string]: pair.theirs.ground,
    ["--vn-theirs-ink" as string]: pair.theirs.ink,
    ["--vn-mine-ground" as string]: pair.mine.ground,
    ["--vn-mine-ink" as string]: pair.mine.ink,
    ["--vn-hand-font" as string]: `"${hand}"`,
  };
}

/** The first scene of a chapter in the manifest's structure, or null. */
function firstSceneOf(manifest: ManuscriptEditorProps["manifest"], chapterId: string): string | null {
  const structure = Array.isArray(manifest.structure) ? (manifest.structure as unknown[]) : [];
  for (const ch of structure) {
    if (!ch || typeof ch !== "object" || (ch as { id?: unknown }).id !== chapterId) continue;
    const scenes = (ch as { scenes?: unknown }).scenes;
    const first = Array.isArray(scenes) ? (scenes[0] as { id?: unknown } | undefined) : undefined;
    return typeof first?.id === "string" ? first.id : null;
  }
  return null;
}

/** The scene each top-level block is written into (the split rule). */
function ownerScenes(blocks: DocNode[], sceneIds: string[]): string[] {
  const ids = new Set(sceneIds);
  let current = sceneIds[0];
  return blocks.map((b) => {
    const own = typeof b.attrs?.sceneId === "string" ? (b.attrs.sceneId as string) : null;
    if (b.type === "sceneBreak" && b.attrs?.auto === true) {
      if (own !== null && ids.has(own)) current = own;
      return current;
    }
    return own !== null && ids.has(own) ? own : current;
  });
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

function RefusalView(props: {
  selection: EditorSelection;
  nonfiction: boolean;
  refused: RefusedScene[];
  canOpenHistory: boolean;
  onOpenHistory: (sceneId: string) => void;
}) {
  const { selection, refused } = props;
  const chapter = selection.kind === "chapter" && selection.sceneIds.length > 1;
  const ids = selectionScenes(selection);
  const bad = refused.filter((r) => r.reason !== "");
  const word = props.nonfiction ? "Section" : "Scene";
  const message =
    "This version of Vernaco can’t read something in it: it may come from a newer version, or the file may be damaged. Nothing has been changed. Update Vernaco" +
    (props.canOpenHistory ? ", or restore an earlier version from history" : " to open it") +
    ".";
  return (
    <div className="vn-refusal" data-testid="editor-unreadable" role="alert">
      <h2>{chapter ? "This chapter can’t be opened as one page" : "This scene can’t be opened"}</h2>
      {chapter && (
        <ul className="vn-refusal-list">
          {bad.map((r) => (
            <li key={r.sceneId} data-scene={r.sceneId}>
              {word} {ids.indexOf(r.sceneId) + 1}: {r.reason}
            </li>
          ))}
        </ul>
      )}
      {!chapter && bad[0] && <p className="vn-refusal-reason">{bad[0].reason}</p>}
      <p>{message}</p>
      {props.canOpenHistory && (
        <button type="button" data-testid="editor-open-history" onClick={() => props.onOpenHistory(bad[0]?.sceneId ?? ids[0])}>
          Version history
        </button>
      )}
      <div className="vn-refusal-text" data-testid="editor-unreadable-text">
        {ids.map((id) => {
          const r = refused.find((x) => x.sceneId === id);
          return r && r.text ? (
            <pre key={id} data-scene={id}>
              {r.text}
            </pre>
          ) : null;
        })}
      </div>
    </div>
  );
}

export default ManuscriptEditor;
export type { EditorHandle };
