// The outline page of a book: the beat board and its timeline for fiction, the key arguments
// of a non-fiction book.
import { lazy, Suspense, useEffect, useState } from "react";
import { listBeats, readAllScenes, type BookManifest } from "../../bridge/commands";
import { isNonFiction, chaptersOf, type PageName } from "../../stores/bookStructure";
import BoardPage from "./BoardPage";
import { normaliseBeat } from "./boardModel";
import { sendCanvasCards } from "./canvasCards";
import { preloadable } from "../../shared/preloadable";
import "./boards.css";

const canvas = preloadable(() => import("../canvas/FreeformCanvas"));
const FreeformCanvas = canvas.Component;
// The canvas's code (and React Flow's) is fetched while the board is shown, so the first switch
// to the canvas does not wait for it.
const CANVAS_PRELOAD_MS = 300;
const OutlineDocument = lazy(() => import("./OutlineDocument"));

type View = "board" | "timeline" | "freeform";

export default function OutlinePage({ folderName, manifest, page }: { folderName: string; manifest: BookManifest; page: PageName }) {
  const [view, setView] = useState<View>("board");
  // The guided tour brings the board back before it points at the board's own buttons.
  useEffect(() => {
    const on = (e: Event) => {
      const v = (e as CustomEvent).detail;
      if (v === "board" || v === "timeline" || v === "freeform") setView(v);
    };
    window.addEventListener("vernaco:outline-view", on);
    return () => window.removeEventListener("vernaco:outline-view", on);
  }, []);
  useEffect(() => {
    const t = setTimeout(canvas.preload, CANVAS_PRELOAD_MS);
    return () => clearTimeout(t);
  }, []);
  if (page === "keyArguments") return <BoardPage folderName={folderName} kind="arguments" />;
  if (isNonFiction(manifest)) {
    return (
      <div className="board-page" style={{ padding: 0 }}>
        <div className="cast-tabs" style={{ padding: "12px 16px 0" }}>
          <button type="button" className={"btn" + (view !== "freeform" ? " btn--primary" : "")} data-testid="outline-view-document" onClick={() => setView("board")}>
            Outline
          </button>
          <button type="button" className={"btn" + (view === "freeform" ? " btn--primary" : "")} data-testid="outline-freeform-button" onClick={() => setView("freeform")}>
            Freeform canvas
          </button>
        </div>
        <Suspense fallback={<p className="muted">Loading…</p>}>
          {view === "freeform" ? <FreeformCanvas folderName={folderName} manifest={manifest} nonFiction onSend={(cards) => sendCanvasCards(folderName, manifest, true, cards)} /> : <OutlineDocument folderName={folderName} manifest={manifest} />}
        </Suspense>
      </div>
    );
  }
  return (
    <div className="board-page" style={{ padding: 0 }}>
      <div className="cast-tabs" style={{ padding: "12px 16px 0" }}>
        <button type="button" className={"btn" + (view === "board" ? " btn--primary" : "")} data-testid="outline-view-board" onClick={() => setView("board")}>
          Board
        </button>
        <button type="button" className={"btn" + (view === "timeline" ? " btn--primary" : "")} data-testid="outline-view-timeline" data-tour-id="outline-view-timeline" onClick={() => setView("timeline")}>
          Timeline
        </button>
        <button type="button" className={"btn" + (view === "freeform" ? " btn--primary" : "")} data-testid="outline-freeform-button" data-tour-id="outline-freeform-button" onClick={() => setView("freeform")}>
          Freeform canvas
        </button>
      </div>
      {view === "board" ? (
        <BoardPage folderName={folderName} kind="beats" />
      ) : view === "timeline" ? (
        <Timeline folderName={folderName} manifest={manifest} />
      ) : (
        <Suspense fallback={<p className="muted">Loading…</p>}>
          <FreeformCanvas folderName={folderName} manifest={manifest} nonFiction={false} onSend={(cards) => sendCanvasCards(folderName, manifest, false, cards)} />
        </Suspense>
      )}
    </div>
  );
}

/** The beat cards in timeline order, optionally under the chapters they belong to with each chapter's words. */
function Timeline({ folderName, manifest }: { folderName: string; manifest: BookManifest }) {
  const [cards, setCards] = useState<{ id: string; title: string; chapterId?: string; timelineOrder: number }[] | null>(null);
  const [byChapter, setByChapter] = useState(false);
  const [words, setWords] = useState<Map<string, number>>(new Map());
  useEffect(() => {
    let live = true;
    listBeats(folderName).then(
      (l) => live && setCards(l.map(normaliseBeat).filter((c) => c !== null).sort((a, b) => a.timelineOrder - b.timelineOrder)),
      () => live && setCards([]),
    );
    return () => {
      live = false;
    };
  }, [folderName]);
  useEffect(() => {
    if (!byChapter) return;
    let live = true;
    readAllScenes(folderName).then((all) => {
      if (!live) return;
      const m = new Map<string, number>();
      for (const s of all as { chapterId?: string; scene: { wordCount: number } }[]) if (s.chapterId) m.set(s.chapterId, (m.get(s.chapterId) ?? 0) + (s.scene?.wordCount ?? 0));
      setWords(m);
    }, () => undefined);
    return () => {
      live = false;
    };
  }, [byChapter, folderName]);
  if (!cards) return <p className="muted">Loading…</p>;
  const chapters = chaptersOf(manifest);
  const row = (c: { id: string; title: string }) => (
    <li key={c.id} className="board-card" data-testid="timeline-card">
      {c.title || "Untitled"}
    </li>
  );
  return (
    <div className="board-page" data-testid="outline-timeline-view" data-tour-id="outline-timeline-view">
      <label className="check">
        <input type="checkbox" checked={byChapter} onChange={(e) => setByChapter(e.target.checked)} /> Group by chapter
      </label>
      {byChapter ? (
        <>
          {chapters.map((ch) => (
            <section key={ch.id}>
              <h3>
                {ch.title || "Untitled"} <span className="muted">{(words.get(ch.id) ?? 0).toLocaleString("en-US")} words</span>
              </h3>
              <ul className="board-cards">{cards.filter((c) => c.chapterId === ch.id).map(row)}</ul>
            </section>
          ))}
          <section>
            <h3>No chapter</h3>
            <ul className="board-cards">{cards.filter((c) => !chapters.some((ch) => ch.id === c.chapterId)).map(row)}</ul>
          </section>
        </>
      ) : (
        <ul className="board-cards">{cards.map(row)}</ul>
      )}
    </div>
  );
}
