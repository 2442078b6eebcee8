// The Checks tab: reading figures and what is left to do, worked out over every scene of the book,
// and the book's own checklist kept as library to-dos.
import { useCallback, useEffect, useRef, useState } from "react";
import { listResearchEntries, listTodos, readAllScenes, writeTodo, type BookManifest, type TodoItem } from "../../bridge/commands";
import { flushPendingSaves } from "../../shared/pendingSaves";
import { errorText, notify } from "../../stores/notices";
import { newUuid } from "../../shared/ids";
import { typeset } from "../../document/equations/typeset";
import { checkEquations, runChecks, type CheckResult, type Place } from "./checks";
import { glossaryOf, type GlossaryItem } from "./documentRecord";

export const checklistMarker = (bookId: string) => `[checklist:${bookId}]`;

export function ChecksTab({
  folderName,
  manifest,
  readOnly,
  onOpenScene,
  onGlossary,
}: {
  folderName: string;
  manifest: BookManifest;
  readOnly: boolean;
  /** `formula`: the place of a formula among the scene's, to show and select it. */
  onOpenScene: (sceneId: string, formula?: number) => void;
  onGlossary: (entries: GlossaryItem[]) => void;
}) {
  const [result, setResult] = useState<CheckResult | null>(null);
  /** Formulas that cannot be typeset; null while they are being tried. */
  const [equations, setEquations] = useState<Place[] | null>(null);
  // Only the latest run's equations are shown: a slower earlier run may finish after it.
  const runs = useRef(0);
  const [error, setError] = useState<string | null>(null);
  const [todos, setTodos] = useState<TodoItem[] | null>(null);
  const [point, setPoint] = useState("");
  const glossary = glossaryOf(manifest.document);
  const glossaryKey = glossary.map((g) => g.term).join("\u0001");
  const marker = checklistMarker(manifest.id);

  const run = useCallback(async () => {
    const mine = ++runs.current;
    try {
      await flushPendingSaves();
      const all = await readAllScenes(folderName);
      const scenes = new Map((all ?? []).map((s) => [s.sceneId, (s.scene as { doc?: unknown } | null)?.doc ?? null]));
      let sources: Set<string> | null = null;
      try {
        sources = new Set(((await listResearchEntries(folderName)) ?? []).map((e) => String(e.id ?? "")));
      } catch {
        sources = null;
      }
      const found = runChecks(manifest, scenes, { sources, glossary: glossaryKey ? glossaryKey.split("\u0001") : [] });
      setResult(found);
      setEquations(null);
      setError(null);
      const broken = await checkEquations(found.formulas, typeset);
      if (mine === runs.current) setEquations(broken);
    } catch (e) {
      setError(errorText(e));
    }
    // The structure and glossary decide the lists; other manifest changes don't.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [folderName, glossaryKey, JSON.stringify(manifest.structure)]);

  const loadTodos = useCallback(async () => {
    try {
      const all = (await listTodos()) ?? [];
      setTodos(all.filter((t) => typeof t.summary === "string" && t.summary.includes(marker)).sort((a, b) => a.createdAt.localeCompare(b.createdAt)));
    } catch {
      setTodos([]);
    }
  }, [marker]);

  useEffect(() => {
    void run();
    void loadTodos();
  }, [run, loadTodos]);

  const addAcronym = (term: string) => onGlossary([{ id: newUuid(), term, expansion: "", definition: "" }, ...glossary]);

  const tick = async (t: TodoItem) => {
    try {
      await writeTodo({ ...t, done: !t.done });
      await loadTodos();
    } catch (e) {
      notify.error("Couldn't save the to-do", e);
    }
  };

  const addPoint = async () => {
    const title = point.trim();
    if (!title) return;
    const now = new Date().toISOString();
    const item: TodoItem = {
      schemaVersion: 1,
      id: newUuid(),
      title,
      summary: `From a document’s checklist ${marker}`,
      dueDate: null,
      done: false,
      createdAt: now,
      updatedAt: now,
      boardId: null,
      priority: null,
      subtasks: [],
      showOnHome: true,
    };
    try {
      await writeTodo(item);
      setPoint("");
      await loadTodos();
    } catch (e) {
      notify.error("Couldn't add the to-do", e);
    }
  };

  const list = (title: string, id: string, places: Place[]) =>
    places.length ? (
      <section data-testid={`checks-${id}`}>
        <h4>{title}</h4>
        <ul className="doc-list">
          {places.map((p, i) => (
            <li key={i}>
              <button type="button" className="doc-link" onClick={() => onOpenScene(p.sceneId)}>
                {p.label}
              </button>
            </li>
          ))}
        </ul>
      </section>
    ) : null;

  const empty = result && equations && !result.broken.length && !result.uncaptioned.length && !result.guidance.length && !result.acronyms.length && !equations.length;
  return (
    <div className="doc-tab-body" data-testid="checks-tab">
      <p className="muted">Reading level, and what is left to do</p>
      <button type="button" className="btn doc-small" onClick={() => void run()}>
        Check again
      </button>
      {error ? (
        <p className="doc-error" role="alert">
          {error}
        </p>
      ) : null}
      {result ? (
        <>
          <dl className="doc-figures" data-testid="checks-figures">
            <dt>Words</dt>
            <dd data-testid="checks-words">{result.words.toLocaleString("en-US")}</dd>
            <dt>Reading minutes</dt>
            <dd data-testid="checks-minutes">{result.minutes}</dd>
            <dt>Reading grade</dt>
            <dd data-testid="checks-grade">{result.grade === null ? "–" : result.grade.toFixed(1)}</dd>
          </dl>
          {list("Broken references", "broken", result.broken)}
          {list("Without a caption", "uncaptioned", result.uncaptioned)}
          {list("Guidance to write over", "guidance", result.guidance)}
          {equations?.length ? (
            <section data-testid="checks-equations">
              <h4>Equations that cannot be typeset</h4>
              <ul className="doc-list">
                {equations.map((p, i) => (
                  <li key={i} className="doc-row">
                    <span className="doc-grow">{p.label}</span>
                    <button type="button" className="doc-link" onClick={() => onOpenScene(p.sceneId, p.formula)}>
                      Go to it
                    </button>
                  </li>
                ))}
              </ul>
            </section>
          ) : null}
          {result.acronyms.length ? (
            <section data-testid="checks-acronyms">
              <h4>Acronyms never explained</h4>
              <ul className="doc-list">
                {result.acronyms.map((a) => (
                  <li key={a} data-acronym={a}>
                    {a}{" "}
                    {readOnly ? null : (
                      <button type="button" className="doc-link" onClick={() => addAcronym(a)}>
                        Add to the glossary
                      </button>
                    )}
                  </li>
                ))}
              </ul>
            </section>
          ) : null}
          {empty ? <p data-testid="checks-nothing">Nothing found to fix.</p> : null}
        </>
      ) : null}
      <section data-testid="checks-checklist">
        <h4>Checklist</h4>
        <p className="muted doc-small">Your own points to check before this document goes out. They also appear in To-dos on the home screen.</p>
        <ul className="doc-list">
          {(todos ?? []).map((t) => (
            <li key={t.id}>
              <label>
                <input type="checkbox" checked={t.done} disabled={readOnly} onChange={() => void tick(t)} /> {t.title}
              </label>
            </li>
          ))}
        </ul>
        {readOnly ? null : (
          <div className="doc-row">
            <input value={point} placeholder="Add a point to check" aria-label="Add a point to check" onChange={(e) => setPoint(e.target.value)} onKeyDown={(e) => e.key === "Enter" && void addPoint()} />
            <button type="button" className="btn" disabled={!point.trim()} onClick={() => void addPoint()}>
              Add a point to check
            </button>
          </div>
        )}
      </section>
    </div>
  );
}
