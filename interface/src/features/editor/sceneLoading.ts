// The manuscript editor's loading: the selection's scenes read (again) whenever the selection, the
// book or its schema changes, checked, and joined into the one document the page shows.
import { useEffect, type RefObject } from "react";
import { readScene, type DocNode, type SceneFile } from "../../bridge/commands";
import { bookFor } from "../../stores/book";
import { countWords } from "../../shared/wordCount";
import { joinScenes, plainText, sceneProblem } from "../../document/chapterDoc";
import { formulasIn } from "../../document/equations/formulasIn";
import { expectFormulas, lookUpKept } from "../../document/equations/typeset";
import { schemaFor, type SchemaKind } from "../../document/schema";
import { chapterTitleOf, selectionScenes } from "./sceneSession";
import type { EditorSelection, ManuscriptEditorProps } from "./types";

export interface RefusedScene {
  sceneId: string;
  reason: string;
  text: string;
}

/** A selection read and joined, ready for its editor. */
export interface LoadedSelection {
  doc: DocNode;
  title: string | null;
  /** The count shown at first. */
  words: number;
  /** Scenes whose text only a failed write held: on screen again and still to be saved. */
  kept: Set<string>;
}

/** How long a section's text waits for its kept formulas to be read. */
const KEPT_WAIT_MS = 250;

const errorText = (e: unknown) => (e instanceof Error ? e.message : typeof e === "string" ? e : "The scene could not be read.");

export interface SceneLoadingOptions {
  folderName: string;
  selection: EditorSelection;
  /** The selection's key: a new one loads again. */
  selectionKey: string;
  kind: SchemaKind;
  /** Bumped to read the same selection again. */
  loadCount: number;
  manifest: ManuscriptEditorProps["manifest"];
  host: RefObject<HTMLElement | null>;
  /** Before anything is read: what is on screen goes. */
  begin: () => void;
  /** A scene could not be read or held; the readable ones' words come too, so nothing looks lost. */
  refuse: (scenes: RefusedScene[]) => void;
  /** The selection was read: its editor opens on the page's host, unless `live` says the load was replaced meanwhile. */
  open: (host: HTMLElement, loaded: LoadedSelection, live: () => boolean) => void | Promise<void>;
  /** The load is over (it was not replaced by another). */
  settle: () => void;
}

export function useSceneLoading(o: SceneLoadingOptions): void {
  const { folderName, selection, kind, manifest } = o;
  useEffect(() => {
    let live = true;
    const host = o.host.current;
    o.begin();
    const ids = selectionScenes(selection);
    const schema = schemaFor(kind);
    const book = bookFor(folderName);
    void (async () => {
      await book.settled();
      await book.retryKept();
      if (!live) return;
      await openLoaded();
      if (live) o.settle();
    })();
    // Reads the selection's scenes and opens the editor on them.
    async function openLoaded() {
      // A non-fiction section may hold formulas: the kept ones are looked up while it is read.
      if (kind === "nonfiction") lookUpKept();
      const kept = new Set<string>();
      const ahead = book.takeReadAhead();
      const files = await Promise.all(
        ids.map((id) => {
          const unsaved = book.keptScene(id);
          if (unsaved) {
            kept.add(id);
            return Promise.resolve({ id, file: unsaved as unknown, error: null as string | null });
          }
          return (ahead.get(id) ?? readScene(folderName, id)).then(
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
        o.refuse(problems);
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
      await o.open(host, { doc, title, words: shown, kept }, () => live);
    }
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [folderName, o.selectionKey, kind, o.loadCount]);
}
