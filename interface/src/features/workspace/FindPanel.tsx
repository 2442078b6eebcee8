// Find and replace across the whole book (Ctrl+F). Replacing writes the scene files
// directly, with their new word counts, and has the editor read them again; in suggesting mode
// the replacements are suggestions, and a book open for viewing offers no replacing.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { readAllScenes, type BookType, type DocNode, type SceneFile } from "../../bridge/commands";
import { bookFor } from "../../stores/book";
import { errorText, notify } from "../../stores/notices";
import { buildMatcher, findInDoc, planUndo, replaceInDoc, replacedTitle, type FindMatch } from "./findReplace";
import { countWords } from "../../shared/wordCount";
import { sceneProblem } from "../../document/chapterDoc";
import { schemaFor, schemaKindFor } from "../../document/schema";
import type { ChapterNode } from "../../stores/bookStructure";
import { authorId } from "../../stores/prefs";
import { useSettings } from "../../stores/settings";
import { suggestReplaceInDoc } from "./suggestReplace";

interface Located {
  match: FindMatch;
  chapterId: string;
  chapterTitle: string;
  sceneTitle: string;
}

export function FindPanel({
  folderName,
  bookType,
  chapters,
  afterWrite,
  holdEditor = () => () => {},
  onClose,
  onOpen,
  viewOnly = false,
  suggesting = () => false,
}: {
  folderName: string;
  bookType: BookType | undefined;
  chapters: ChapterNode[];
  afterWrite: () => Promise<void>;
  /** Stops typing in the editor until the returned release (a key between a write and the reload would undo the write). */
  holdEditor?: () => () => void;
  onClose: () => void;
  onOpen: (chapterId: string, match: FindMatch) => void;
  viewOnly?: boolean;
  suggesting?: () => boolean;
}) {
  const [query, setQuery] = useState("");
  const [replacement, setReplacement] = useState("");
  const [caseSensitive, setCase] = useState(false);
  const [wholeWord, setWhole] = useState(false);
  const [results, setResults] = useState<Located[]>([]);
  const [active, setActive] = useState(0);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const opts = useMemo(() => ({ caseSensitive, wholeWord }), [caseSensitive, wholeWord]);
  const book = useMemo(() => bookFor(folderName), [folderName]);
  // Words the editor could not save would be written over or lost, so replacing stops instead.
  const flush = useCallback(() => book.flushOrStop(), [book]);

  const authorName = useSettings((s) => s.authorName);
  /** The scene's document with the matches replaced, as suggestions while suggesting. */
  const replaced = (doc: DocNode, matches: FindMatch[]) =>
    suggesting() ? suggestReplaceInDoc(doc, matches, replacement, { id: authorId(), name: authorName }, schemaFor(schemaKindFor(bookType))) : replaceInDoc(doc, matches, replacement);

  const where = useCallback(
    (sceneId: string) => {
      for (const c of chapters) {
        const s = c.scenes.find((x) => x.id === sceneId);
        if (s) return { chapterId: c.id, chapterTitle: c.title, sceneTitle: s.title };
      }
      return null;
    },
    [chapters],
  );

  const scenesNow = useCallback(async () => {
    const all = await readAllScenes(folderName);
    // Only scenes this version can read are searched and written: an unreadable one is never saved over.
    const schema = schemaFor(schemaKindFor(bookType));
    return all.filter((x) => sceneProblem(x.scene, schema) === null);
  }, [bookType, folderName]);

  const search = useCallback(async () => {
    const re = buildMatcher(query, opts);
    if (!re) {
      setResults([]);
      return;
    }
    // Searching changes nothing: what is on disk is searched even when the editor could not save.
    await flush().catch(() => undefined);
    try {
      const found: Located[] = [];
      for (const { sceneId, scene } of await scenesNow()) {
        const w = where(sceneId);
        if (!w) continue;
        for (const match of findInDoc(sceneId, scene.doc, re)) found.push({ match, ...w });
      }
      setResults(found);
      setActive((a) => Math.min(a, Math.max(0, found.length - 1)));
      setError(null);
    } catch (e) {
      setError(errorText(e));
    }
  }, [flush, opts, query, scenesNow, where]);

  useEffect(() => {
    const t = setTimeout(() => void search(), 200);
    return () => clearTimeout(t);
  }, [search]);

  useEffect(() => {
    setTimeout(() => input.current?.focus(), 0);
  }, []);

  const replaceOne = async () => {
    const chosen = results[active];
    const re = buildMatcher(query, opts);
    if (!chosen || !re || busy || viewOnly) return;
    setBusy(true);
    const release = holdEditor();
    try {
      await flush();
      const scene = (await scenesNow()).find((x) => x.sceneId === chosen.match.sceneId)?.scene;
      // Only the same match at the same place is replaced; the text may have moved since the search.
      const again = scene ? findInDoc(chosen.match.sceneId, scene.doc, re) : [];
      const m = again.find((x) => x.unit === chosen.match.unit && x.start === chosen.match.start && x.end === chosen.match.end);
      if (scene && m) {
        const doc = replaced(scene.doc as DocNode, [m]);
        await book.writeScene({ ...scene, wordCount: countWords(doc), doc });
        await afterWrite();
      }
    } catch (e) {
      notify.error("Couldn't replace", e);
    } finally {
      release();
      setBusy(false);
    }
    await search();
  };

  const replaceAll = async () => {
    const re = buildMatcher(query, opts);
    if (!re || busy || viewOnly) return;
    setBusy(true);
    const release = holdEditor();
    const previous: SceneFile[] = [];
    const written = new Map<string, unknown>();
    let count = 0;
    try {
      await flush();
      for (const { sceneId, scene } of await scenesNow()) {
        if (!where(sceneId)) continue;
        const matches = findInDoc(sceneId, scene.doc, re);
        if (!matches.length) continue;
        const doc = replaced(scene.doc as DocNode, matches);
        await book.writeScene({ ...scene, wordCount: countWords(doc), doc });
        previous.push(scene);
        written.set(sceneId, doc);
        count += matches.length;
      }
    } catch (e) {
      notify.error("Couldn't replace", e);
    }
    setBusy(false);
    if (previous.length) await afterWrite().finally(release);
    else release();
    if (previous.length) {
      const q = query;
      notify.undo(replacedTitle(count, q, replacement), undefined, () => void undoReplace(previous, written));
    }
    await search();
  };

  const undoReplace = async (previous: SceneFile[], written: Map<string, unknown>) => {
    const release = holdEditor();
    try {
      await flush();
      const current = new Map<string, unknown>();
      for (const { sceneId, scene } of await readAllScenes(folderName)) current.set(sceneId, scene.doc);
      const plan = planUndo(previous, written, current);
      for (const s of plan.restore) await book.writeScene(s);
      await afterWrite();
      if (plan.kept.length) {
        const names = plan.kept.map((id) => `"${where(id)?.sceneTitle ?? id}"`).join(", ");
        const n = plan.kept.length;
        notify.warning("Not all of it was undone", `${n} ${n === 1 ? "scene was" : "scenes were"} changed since and left as ${n === 1 ? "it is" : "they are"}: ${names}.`);
      }
    } catch (e) {
      notify.error("Couldn't undo", e);
    } finally {
      release();
    }
    await search();
  };

  const re = buildMatcher(query, opts);
  return (
    <div
      className="ws-panel ws-panel-right"
      data-testid="find-panel"
      role="dialog"
      aria-label="Find and replace"
      onKeyDown={(e) => {
        if (e.key === "Enter" && e.target === input.current) {
          e.preventDefault();
          setActive((a) => (results.length ? (a + 1) % results.length : 0));
        }
      }}
    >
      <div className="ws-row" style={{ justifyContent: "space-between" }}>
        <h2>{viewOnly ? "Find" : "Find and replace"}</h2>
        <button type="button" className="ws-icon" title="Close (Esc)" data-testid="find-close" onClick={onClose}>
          ×
        </button>
      </div>
      <input ref={input} data-testid="find-query" placeholder="Find in the whole book" value={query} onChange={(e) => setQuery(e.target.value)} style={{ width: "100%" }} />
      {viewOnly ? null : (
        <input data-testid="find-replace-with" placeholder="Replace with" value={replacement} onChange={(e) => setReplacement(e.target.value)} style={{ width: "100%", marginTop: 6 }} />
      )}
      <div className="ws-row">
        <label>
          <input type="checkbox" data-testid="find-case" checked={caseSensitive} onChange={(e) => setCase(e.target.checked)} /> Match case
        </label>
        <label>
          <input type="checkbox" data-testid="find-whole-word" checked={wholeWord} onChange={(e) => setWhole(e.target.checked)} /> Whole words
        </label>
      </div>
      <div className="ws-row">
        {viewOnly ? null : (
          <>
            <button type="button" className="btn" data-testid="find-replace-one" disabled={!results.length || busy} onClick={() => void replaceOne()}>
              Replace
            </button>
            <button type="button" className="btn" data-testid="find-replace-all" disabled={!results.length || busy} onClick={() => void replaceAll()}>
              Replace all
            </button>
          </>
        )}
        <span className="muted" data-testid="find-count">
          {re ? `${results.length} ${results.length === 1 ? "match" : "matches"}` : ""}
        </span>
      </div>
      {error ? <p className="ws-error">{error}</p> : null}
      <ul className="ws-list" data-testid="find-results">
        {results.map((r, i) => (
          <li key={`${r.match.sceneId}:${r.match.unit}:${r.match.start}`}>
            <button
              type="button"
              className={i === active ? "active" : ""}
              data-testid="find-result"
              data-scene={r.match.sceneId}
              onClick={() => {
                setActive(i);
                onOpen(r.chapterId, r.match);
              }}
            >
              <div className="ws-result-where">
                {r.chapterTitle} · {r.sceneTitle}
              </div>
              <div className="ws-result-snippet">
                {r.match.before}
                <mark>{r.match.text}</mark>
                {r.match.after}
              </div>
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
