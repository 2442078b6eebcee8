// The manuscript editor's saving: the scenes built from the page a moment after each change and
// written through the open book; what a write could not store is kept by the book to write again.
import { useCallback, useEffect, type RefObject } from "react";
import type { Node as PMNode } from "@tiptap/pm/model";
import type { SceneContent } from "../../bridge/commands";
import { register } from "../../shared/automation";
import { registerPendingSave } from "../../shared/pendingSaves";
import { allSettled, bookFor, retryAllKept } from "../../stores/book";
import { notify } from "../../stores/notices";
import { cleanEditorDoc, sceneDocFrom, sceneFile, splitChapter, takeChapterTitle } from "../../document/chapterDoc";
import { countWords } from "../../shared/wordCount";
import { updateNotes, type BookDoc, type NotesDoc } from "../../document/notesSync";
import { Saver } from "../../shared/saver";
import { schemaFor } from "../../document/schema";
import type { Session } from "./sceneSession";
import type { ManuscriptEditorProps, SaveState } from "./types";

/** The last save's figures, for the typing benchmark. */
const saveStats = { saves: 0, scenes: 0, buildMs: 0, writeMs: 0 };
register("editorStats", () => saveStats);

/** The scene files the page holds now; a renamed leading chapter title is reported. */
export function buildScenes(s: Session, doc: PMNode, onChapterTitle?: (chapterId: string, title: string) => void): SceneContent[] {
  const schema = schemaFor(s.kind);
  const json = cleanEditorDoc(doc, schema);
  const { title, rest } = takeChapterTitle(json);
  if (title !== null && s.title !== null && title !== s.title && s.selection.kind === "chapter") {
    s.title = title;
    onChapterTitle?.(s.selection.chapterId, title);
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

export interface SceneSavingOptions {
  /** The session on screen. */
  session: RefObject<Session | null>;
  props: RefObject<ManuscriptEditorProps>;
  /** The book's notes, which follow the note marks of saved scenes. */
  notes: RefObject<BookDoc<NotesDoc> | null>;
  setState: (state: SaveState) => void;
  setSavedAt: (at: Date) => void;
}

export function useSceneSaving({ session, props, notes, setState, setSavedAt }: SceneSavingOptions) {
  const build = (s: Session, doc: PMNode) => buildScenes(s, doc, (chapterId, title) => props.current.onChapterTitleChange?.(chapterId, title));

  /** Ends the session on screen: its pending save is written, and kept when the write fails. */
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
  }, [session]);

  useEffect(() => registerPendingSave(async () => {
    const s = session.current;
    const ok = s ? await s.saver.flush() : true;
    await allSettled();
    const rest = await retryAllKept();
    if (!ok || !rest) throw new Error("The scene could not be saved.");
  }), [session]);

  /** The saving of a session being opened. */
  const saverFor = (s: Session): Saver<SceneContent[]> =>
    new Saver<SceneContent[]>({
      build: () => {
        const t0 = performance.now();
        const files = build(s, s.editor.state.doc);
        saveStats.buildMs = performance.now() - t0;
        saveStats.scenes = files.length;
        return files;
      },
      write: async (scenes) => {
        const t0 = performance.now();
        s.lastWrite = scenes;
        await bookFor(s.folderName).saveScenes(scenes);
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
        props.current.onSaved?.(scenes.map((f) => f.id));
      },
    });

  // A split writes the cut scene itself; in a chapter the other scenes' unsaved changes are
  // still written, or cancelling would drop them.
  const cancelPending = (splitScene: string | null) => {
    const s = session.current;
    if (!s) return;
    if (s.selection.kind === "chapter" && s.saver.pending && splitScene) {
      let others: SceneContent[] = [];
      try {
        others = build(s, s.editor.state.doc).filter((f) => f.id !== splitScene);
      } catch {
        others = [];
      }
      const book = bookFor(s.folderName);
      const written = book.saveScenes(others).then(
        () => props.current.onSaved?.(others.map((f) => f.id)),
        () => {
          // Kept like any write that failed after its editor moved on: retried, and shown on reopening.
          book.keep(others);
          notify.error("Couldn't save", "Your latest changes are kept and will be saved again.");
        },
      );
      book.track(written);
    }
    s.saver.cancel();
  };

  return { closeSession, saverFor, cancelPending };
}
