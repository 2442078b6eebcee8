// The picture-book editor: pages (stage, strip, inspector), the storyboard, the book's characters
// and the setup, with the navigation by section and scene on the left. It edits the document of
// one open book, which its session loads and saves.
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { ensureChildrenSampleProject, readPictureBook, writePictureBook } from "../../../bridge/commands";
import { bookFor } from "../../../stores/book";
import { useNavigation } from "../../../stores/navigation";
import { notify } from "../../../stores/notices";
import { tourSeen, useTour } from "../../../stores/tour";
import { TourOffer } from "../../tours/TourOffer";
import { PICTURE_BOOK_TOUR_DELAY_MS, useTourAfter } from "../../tours/useTourAfter";
import { analyseBook } from "../document/analysis";
import { setBoxStyle } from "../document/edits";
import { PictureBookSession, READ_ONLY } from "../document/session";
import { scopePages, type Scope } from "../document/storyboard";
import type { ItemRef } from "../document/items";
import { loadPictureBookFonts } from "../render/fonts";
import { register } from "../../../shared/automation";
import { pictureBookHooks } from "./automationHooks";
import { PageReader } from "../narration/pageReader";
import { canvasMeasurer, type Ed } from "./context";
import { Stage } from "./Stage";
import { Strip } from "./Strip";
import { Inspector, ITEM, TYPE_INTO, type InspectorTab } from "./Inspector";
import { itemActions } from "./itemActions";
import { Storyboard } from "./Storyboard";
import { Setup } from "./Setup";
import { AnalysisPanel } from "./AnalysisPanel";
import { ReadAloudBar } from "./ReadAloudBar";
import { PictureBookGuide, PictureBookTools } from "./PictureBookGuide";
import type { Mark } from "./PageView";
import "./pictureBook.css";

const CharactersPage = lazy(() => import("../../characters/CharactersPage"));
const PictureBookExport = lazy(() => import("../export/PictureBookExport"));

export type EditorTab = "pages" | "storyboard" | "characters" | "setup";
const TAB_LABELS: Record<EditorTab, string> = { pages: "Pages", storyboard: "Storyboard", characters: "Characters", setup: "Setup" };

const SAVE_TEXT: Record<string, string> = { saved: "Saved", unsaved: "Unsaved changes", saving: "Saving…", error: "Not saved", loading: "" };

const typing = (el: EventTarget | null) => {
  const e = el as HTMLElement | null;
  return !!e && (e.tagName === "INPUT" || e.tagName === "TEXTAREA" || e.tagName === "SELECT" || e.isContentEditable);
};

/** The inspector tab a tour's "tamsu:pb-tab" names. */
const INSPECTOR_OF: Record<string, InspectorTab> = { page: "Page", text: "Text", margins: "Margins", notes: "Notes" };

export function PictureBookEditor({ folderName, readOnly = false, sample = false }: { folderName: string; readOnly?: boolean; sample?: boolean }) {
  const session = useMemo(() => {
    // The book's word count is its pages' words, so the header asks again after every save.
    const write = async (f: string, doc: unknown) => {
      await writePictureBook(f, doc);
      void bookFor(f).refreshWords();
    };
    return new PictureBookSession(folderName, { read: readPictureBook, write }, readOnly);
  }, [folderName, readOnly]);
  const state = useSyncExternalStore(
    (fn) => session.subscribe(fn),
    () => session.state,
  );
  useEffect(() => {
    void loadPictureBookFonts();
    void session.load();
    return () => void session.close();
  }, [session]);

  // Under a test driver, pages can be drawn by the real renderer and their pixels read back.
  useEffect(() => {
    const hooks = pictureBookHooks(folderName, session);
    return register("pictureBook", () => hooks);
  }, [session, folderName]);

  const reader = useMemo(() => new PageReader(), []);
  const reading = useSyncExternalStore(
    (fn) => reader.subscribe(fn),
    () => reader.state,
  );
  useEffect(() => () => reader.stop(), [reader]);

  const [index, setIndex] = useState(0);
  const [scope, setScope] = useState<Scope>({ kind: "all" });
  const [selected, setSelected] = useState<ItemRef | null>(null);
  const [tab, setTab] = useState<EditorTab>("pages");
  const [inspector, setInspector] = useState<InspectorTab>("Page");
  const [placing, setPlacing] = useState(false);
  const [analysis, setAnalysis] = useState(false);
  const [exporting, setExporting] = useState(false);

  const doc = state.phase === "ready" ? state.doc : null;

  // The tour shows the side panel's tabs by name.
  useEffect(() => {
    const onTab = (e: Event) => {
      const to = INSPECTOR_OF[String((e as CustomEvent).detail ?? "")];
      if (!to) return;
      setTab("pages");
      setInspector(to);
    };
    window.addEventListener("tamsu:pb-tab", onTab);
    return () => window.removeEventListener("tamsu:pb-tab", onTab);
  }, []);

  // A sample starts its tour by itself; the author's own picture book may offer it instead.
  const [offering, setOffering] = useState(false);
  useTourAfter(doc !== null, PICTURE_BOOK_TOUR_DELAY_MS, () => {
    if (sample) return { tour: "children" };
    if (!readOnly && !useTour.getState().active && !tourSeen("children")) setOffering(true);
    return null;
  }, folderName);
  const openSample = () =>
    void ensureChildrenSampleProject().then(
      (sampleFolder) => useNavigation.getState().go({ name: "writing", folderName: sampleFolder }),
      (e) => notify.error("Couldn't open the tutorial", e),
    );
  const scopeIdx = useMemo(() => {
    if (!doc) return [];
    const s = scopePages(doc, scope);
    return s.length ? s : scopePages(doc, { kind: "all" });
  }, [doc, scope]);
  const pageCount = doc?.pages.length ?? 0;
  const at = Math.min(index, Math.max(0, pageCount - 1));

  // The reader turns the pages.
  useEffect(() => {
    if (reading.page !== null && reading.phase !== "idle") setIndex(reading.page);
  }, [reading.page, reading.phase]);

  const go = useCallback((i: number) => {
    setIndex(i);
    setSelected(null);
  }, []);

  const edRef = useRef<Ed | null>(null);
  const ed: Ed | null = doc
    ? {
        folderName,
        doc,
        current: () => session.current ?? doc,
        index: at,
        go,
        change: (next, group = true) => session.change(next, group),
        selected,
        select: setSelected,
        typeInto: (id) => {
          TYPE_INTO.box = id;
          setTab("pages");
          setInspector("Text");
        },
        readOnly,
        measurer: canvasMeasurer,
        scope: scopeIdx,
        addTo: scope.kind === "scene" ? scope.id : null,
        undo: () => session.undo(),
        redo: () => session.redo(),
      }
    : null;
  edRef.current = ed;
  const actions = useMemo(() => itemActions(() => edRef.current!), []);
  ITEM.actions = actions;

  const a = useMemo(() => (analysis && doc ? analyseBook(doc) : null), [analysis, doc]);
  const marks = useMemo(() => {
    if (!a || !doc) return undefined;
    const page = doc.pages[at];
    const out: Record<string, Mark[]> = {};
    for (const h of a.highlights) if (h.pageId === page?.id) out[h.boxId] = h.matches.map((m) => ({ start: m.start, end: m.end, kind: m.kind }));
    return out;
  }, [a, doc, at]);

  // Keys of the pages tab, never while typing in a field.
  useEffect(() => {
    if (tab !== "pages") return;
    const onKey = (e: KeyboardEvent) => {
      if (typing(e.target)) return;
      const ctrl = e.ctrlKey || e.metaKey;
      const k = e.key.toLowerCase();
      if (e.key === "Escape" && placing) {
        setPlacing(false);
        return;
      }
      if (ctrl && k === "z") session.undo();
      else if (ctrl && k === "y") session.redo();
      else if (ctrl && k === "c") actions.copy();
      else if (ctrl && k === "x") actions.cut();
      else if (ctrl && k === "d") actions.duplicate();
      else if (ctrl && k === "v") actions.paste();
      else if (ctrl && (k === "b" || k === "i")) {
        // On a chosen box (not while typing in it) the whole box turns bold or italic.
        const e2 = edRef.current;
        const sel = e2?.selected;
        const box = sel?.kind === "box" ? e2!.doc.pages[e2!.index]?.textBoxes.find((b) => b.id === sel.id) : undefined;
        if (!box || readOnly) return;
        session.change(setBoxStyle(session.current!, e2!.index, box.id, k === "b" ? { bold: !box.bold } : { italic: !box.italic }), false);
      }
      else if (!ctrl && e.key === "Delete") {
        const host = document.activeElement as HTMLElement | null;
        if (!host || host === document.body || host.closest(".pb-stage, [data-testid=pb-panel-page]")) actions.remove();
        else return;
      } else if (!ctrl && !e.altKey && k === "t" && !readOnly) setPlacing(true);
      else return;
      e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [tab, placing, actions, session, readOnly]);

  if (state.phase === "loading") {
    return (
      <div className="pb-editor" data-testid="pb-editor" data-state="loading">
        <p className="muted">Loading pages…</p>
      </div>
    );
  }
  if (state.phase === "error" || !ed || !doc) {
    return (
      <div className="pb-editor" data-testid="pb-editor" data-state="error">
        <div className="ws-centre-message" data-testid="pb-load-error" role="alert">
          <p>The pages of this book can’t be opened.</p>
          <p className="muted">{state.phase === "error" ? state.error : ""}</p>
        </div>
      </div>
    );
  }

  const chooseScope = (s: Scope) => {
    setScope(s);
    const pages = scopePages(doc, s);
    if (pages.length && !pages.includes(at)) go(pages[0]);
  };
  const startReading = (voice?: Parameters<PageReader["start"]>[2]) => void reader.start(doc.pages, at, voice);

  return (
    <div className="pb-editor" data-testid="pb-editor" data-state="ready" data-save={state.save} data-pages={doc.pages.length} data-index={at}>
      <nav className="pb-nav" data-testid="pb-nav">
        <button type="button" className={"pb-nav-item" + (scope.kind === "all" ? " pb-nav-item--on" : "")} data-testid="pb-scope-all" onClick={() => chooseScope({ kind: "all" })}>
          All pages <span className="muted">{doc.pages.length}</span>
        </button>
        {doc.sections.map((s) => (
          <div key={s.id}>
            <button type="button" className={"pb-nav-item" + (scope.kind === "section" && scope.id === s.id ? " pb-nav-item--on" : "")} data-testid="pb-scope-section" onClick={() => chooseScope({ kind: "section", id: s.id })}>
              {s.title} <span className="muted">{scopePages(doc, { kind: "section", id: s.id }).length}</span>
            </button>
            {s.scenes.map((c) => (
              <button key={c.id} type="button" className={"pb-nav-item pb-nav-item--scene" + (scope.kind === "scene" && scope.id === c.id ? " pb-nav-item--on" : "")} data-testid="pb-scope-scene" onClick={() => chooseScope({ kind: "scene", id: c.id })}>
                {c.title} <span className="muted">{scopePages(doc, { kind: "scene", id: c.id }).length}</span>
              </button>
            ))}
          </div>
        ))}
      </nav>
      <div className="pb-main">
        <header className="pb-bar">
          <div className="pb-tabs" role="tablist">
            {(Object.keys(TAB_LABELS) as EditorTab[]).map((t) => (
              <button key={t} type="button" role="tab" className={"pb-tab" + (tab === t ? " pb-tab--on" : "")} aria-selected={tab === t} data-testid={`pb-tab-${t}`} data-tour-id={`pb-nav-${t}`} onClick={() => setTab(t)}>
                {TAB_LABELS[t]}
              </button>
            ))}
          </div>
          <span className="pb-save muted" data-testid="pb-save-state" data-state={state.save} title={state.saveError ?? undefined}>
            {state.save === "error" ? `Not saved: ${state.saveError ?? ""}` : SAVE_TEXT[state.save]}
          </span>
          <button type="button" className="btn btn--small" data-testid="pb-undo" disabled={readOnly || !state.canUndo} onClick={() => session.undo()} title="Undo (Ctrl + Z)">
            Undo
          </button>
          <button type="button" className="btn btn--small" data-testid="pb-redo" disabled={readOnly || !state.canRedo} onClick={() => session.redo()} title="Redo (Ctrl + Y)">
            Redo
          </button>
          <button type="button" className={"btn btn--small" + (analysis ? " btn--primary" : "")} data-testid="pb-analysis-toggle" data-tour-id="pb-analyze" onClick={() => setAnalysis((v) => !v)}>
            Analysis
          </button>
          <ReadAloudBar reader={reader} start={startReading} />
          <button type="button" className="btn btn--small" data-testid="pb-export" data-tour-id="pb-export-button" onClick={() => void session.flush().then(() => setExporting(true))}>
            Export…
          </button>
          <PictureBookTools />
          <PictureBookGuide />
        </header>
        {offering ? <TourOffer tour="children" folderName={folderName} onDone={() => setOffering(false)} onAccept={openSample} /> : null}
        {exporting ? (
          <Suspense fallback={null}>
            <PictureBookExport folderName={folderName} doc={doc} onClose={() => setExporting(false)} />
          </Suspense>
        ) : null}
        {readOnly ? (
          <p className="pb-readonly muted" data-testid="pb-read-only">
            {READ_ONLY}
          </p>
        ) : null}
        {tab === "pages" ? (
          <div className="pb-pages">
            <div className="pb-centre">
              <Stage ed={ed} sentence={reading.phase !== "idle" && reading.page === at ? reading.sentence : null} marks={marks} actions={actions} placing={placing} setPlacing={setPlacing} />
              <Strip ed={ed} readingPage={reading.phase !== "idle" ? reading.page : null} />
            </div>
            <Inspector ed={ed} tab={inspector} setTab={setInspector} />
            {a ? <AnalysisPanel a={a} onClose={() => setAnalysis(false)} onPage={go} /> : null}
          </div>
        ) : tab === "storyboard" ? (
          <Storyboard
            ed={ed}
            open={(i) => {
              go(i);
              setTab("pages");
            }}
          />
        ) : tab === "characters" ? (
          <Suspense fallback={<p className="muted">Loading…</p>}>
            <CharactersPage folderName={folderName} chapters={[]} />
          </Suspense>
        ) : (
          <Setup ed={ed} />
        )}
      </div>
    </div>
  );
}
