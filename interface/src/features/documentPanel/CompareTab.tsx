// The Compare tab: an edited Word file is compared with the book, its counts shown, and on request
// brought in as suggestions and comments. Comparing never writes; bringing in compares again first.
import { useEffect, useRef, useState } from "react";
import type { SceneFile } from "../../bridge/commands";
import { bookFor } from "../../stores/book";
import { errorText } from "../../stores/notices";
import { plural } from "../../shared/plural";
import type { Counts } from "./compare/apply";

type Stage =
  | { state: "idle" }
  | { state: "busy" }
  | { state: "compared"; name: string; bytes: Uint8Array; counts: Counts }
  | { state: "brought"; counts: Counts }
  | { state: "failed"; error: string };

const session = () => import("./compare/session");

export const countLines = (c: Counts): { key: keyof Counts; text: string }[] =>
  (
    [
      ["reworded", "paragraph reworded", "paragraphs reworded"],
      ["added", "paragraph added", "paragraphs added"],
      ["removed", "paragraph removed", "paragraphs removed"],
      ["comments", "comment", "comments"],
    ] as const
  )
    .filter(([k]) => c[k] > 0)
    .map(([k, one, many]) => ({ key: k, text: plural(c[k], one, many) }));

export function CompareTab({
  folderName,
  readOnly,
  afterWrite,
  holdEditor = () => () => {},
}: {
  folderName: string;
  readOnly: boolean;
  afterWrite: () => Promise<void>;
  /** Keeps keys out of the editor from the flush until the brought-in text is on screen. */
  holdEditor?: () => () => void;
}) {
  const [stage, setStage] = useState<Stage>({ state: "idle" });
  const input = useRef<HTMLInputElement>(null);
  const busy = stage.state === "busy";
  // The comparison's code, the zip library and the worker load while a file is being chosen.
  useEffect(() => {
    session().then(
      (s) => s.prepareComparison(),
      () => {},
    );
  }, []);

  const choose = async (file: File | undefined) => {
    if (!file) return;
    setStage({ state: "busy" });
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      const { compareWithBook } = await session();
      const outcome = await compareWithBook(folderName, { name: file.name, bytes });
      setStage({ state: "compared", name: file.name, bytes, counts: outcome.counts });
    } catch (e) {
      setStage({ state: "failed", error: errorText(e) });
    } finally {
      if (input.current) input.current.value = "";
    }
  };

  const bring = async () => {
    if (stage.state !== "compared") return;
    const { name, bytes } = stage;
    setStage({ state: "busy" });
    const release = holdEditor();
    try {
      const book = bookFor(folderName);
      await book.flushOrStop();
      const { bringIn } = await session();
      const outcome = await bringIn(folderName, { name, bytes }, (scene: SceneFile) => book.writeScene(scene));
      await afterWrite();
      setStage({ state: "brought", counts: outcome.counts });
    } catch (e) {
      setStage({ state: "failed", error: errorText(e) });
    } finally {
      release();
    }
  };

  const lines = stage.state === "compared" ? countLines(stage.counts) : [];
  return (
    <div className="doc-tab-body" data-testid="compare-tab" data-state={stage.state}>
      <p className="muted">Bring back a Word file someone has edited. Its changes come in as suggestions and its comments as comments, even without tracked changes.</p>
      <label className="doc-field">
        <span>Compare with a Word file…</span>
        <input
          ref={input}
          type="file"
          accept=".docx,application/vnd.openxmlformats-officedocument.wordprocessingml.document"
          disabled={busy}
          data-testid="compare-file"
          onChange={(e) => void choose(e.target.files?.[0])}
        />
      </label>
      {busy ? (
        <p className="muted" data-testid="compare-working" role="status">
          Working…
        </p>
      ) : null}
      {stage.state === "failed" ? (
        <p className="doc-error" role="alert" data-testid="compare-error">
          {stage.error}
        </p>
      ) : null}
      {stage.state === "compared" ? (
        <div data-testid="compare-result">
          <p className="doc-file" title={stage.name}>
            {stage.name}
          </p>
          {lines.length ? (
            <ul className="doc-counts" data-testid="compare-counts">
              {lines.map((l) => (
                <li key={l.key} data-testid={`compare-count-${l.key}`} data-value={stage.counts[l.key]}>
                  {l.text}
                </li>
              ))}
            </ul>
          ) : (
            <p data-testid="compare-nothing">No differences or new comments.</p>
          )}
          {lines.length ? (
            <>
              <button type="button" className="btn btn--primary" data-testid="compare-bring-in" disabled={readOnly} onClick={() => void bring()}>
                Bring in as suggestions
              </button>
              <p className="muted">Each change waits for you to accept or reject it</p>
            </>
          ) : null}
        </div>
      ) : null}
      {stage.state === "brought" ? (
        <div data-testid="compare-done" role="status">
          <p>
            <strong>Brought in as suggestions</strong>
          </p>
          <p className="muted">Open Review to accept or reject each change.</p>
        </div>
      ) : null}
      <p className="muted doc-small">Formatting, pictures and table layout are not brought in.</p>
    </div>
  );
}
