// The cover designer screen: start screen, the design surface and its panels.
import { useCallback, useEffect, useRef, useState } from "react";
import type { FabricObject } from "fabric";
import { writeExportFile } from "../../bridge/commands";
import { register, underAutomation } from "../../shared/automation";
import { addContextMenuProvider } from "../../shared/contextMenuItems";
import { Designer } from "./designer";
import { DesignEditing } from "./designEditing";
import type { Place } from "./designObjects";
import { designerMenuItems } from "./designerMenu";
import { FxText } from "./fxtext";
import { mergeFx, type Fx } from "./fx";
import { PAGE_LOOKS, DARK_LOOKS, type Look } from "./looks";
import { CoverTooLargeError, BACK_TEMPLATES, newEbookDoc, newPaperbackDoc, parseCoverDoc, serializeCoverDoc, type CoverDoc, type CoverKind, type SmartStyle } from "./project";
import { MIN_ESTIMATE_WORDS, PAPERS, clampPages, ebookCanvas, ebookSizes, estimatePages, findTrim, trimOptions } from "./geometry";
import { DEFAULT_TEXTS, cleanFileTitle, problemsTitle, type CheckItem } from "./checks";
import { MISSING_TEXT, isMissing } from "./missingPicture";
import { statsOfBook, type CoverStore } from "./stores";
import { fileStats } from "./stats";
import { FontError, fetchWebFont, keepFont, loadShippedFonts, registerFont } from "./fonts";
import { COVER_TOUR_DELAY_MS, useTourAfter } from "../tours/useTourAfter";
import { LOAD_FAILED, NOT_A_PROJECT, askSave, readFileAs } from "./coverFiles";
import { useCoverLoading } from "./coverLoading";
import { useCoverSaving } from "./coverSaving";
import { MakePaperback, frontObjects, type MakeChoice } from "./MakePaperback";
import { ModalOverlay } from "../../shared/modal";
import { exportEbookCover, exportPaperbackCover, setAsBookCover } from "./coverExports";
import "./cover.css";

export interface CoverDesignerProps {
  /** The kind to open straight away; the start screen when absent. */
  kind?: CoverKind;
  store: CoverStore | null;
  folderName?: string;
  /** Title and author for new designs when there is no book to read. */
  title?: string;
  revaro?: string;
  /** While a book is being created: the finished cover handed back to its form. */
  onCoverFile?: (file: File) => void;
  /** A picture book's trim and print page count, from the picture-book feature; null for other books. */
  printedBook?: (folderName: string) => Promise<{ size: { w: number; h: number }; pages: number } | null>;
  onClose: () => void;
}

export default function CoverDesigner(props: CoverDesignerProps) {
  const { store, folderName } = props;
  const [kind, setKind] = useState<CoverKind | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [status, setStatus] = useState("");
  const [tick, setTick] = useState(0);
  const [selected, setSelected] = useState<FabricObject | null>(null);
  const [checks, setChecks] = useState<CheckItem[]>([]);
  const [confirm, setConfirm] = useState<{ errors: CheckItem[]; run: () => void } | null>(null);
  const [makePaperback, setMakePaperback] = useState(false);
  /** The paperback designer opened on a book with an eBook cover and no paperback yet: it asks how to start. */
  const [welcome, setWelcome] = useState<CoverDoc | null>(null);
  const [quality, setQuality] = useState(92);
  const [fontName, setFontName] = useState("");
  const canvasEl = useRef<HTMLCanvasElement | null>(null);
  const holder = useRef<HTMLDivElement | null>(null);
  const designer = useRef<Designer | null>(null);
  const editing = useRef<DesignEditing | null>(null);
  const kindRef = useRef<CoverKind | null>(null);
  const refresh = useCallback(() => setTick((t) => t + 1), []);

  const { saveState, setSaveState, saveNow, onChange } = useCoverSaving({ store, designer, kind: kindRef, refresh, setStatus });
  const { docs, setDocs, bookSize, printedPages, families, setFamilies } = useCoverLoading({
    store,
    folderName,
    kind: props.kind,
    printedBook: props.printedBook,
    setKind,
    setError,
  });

  const origin = typeof location !== "undefined" ? location.origin : "http://localhost";

  const stats = useCallback(async () => {
    if (folderName) return statsOfBook(folderName);
    return { words: 0, paraLengths: [] as number[], headings: 0, title: props.title ?? "", revaro: props.revaro ?? "" };
  }, [folderName, props.title, props.revaro]);

  /** Mounts a design on the surface; `fresh` lays out a new one. */
  const mount = useCallback(async (doc: CoverDoc, fresh: boolean) => {
    designer.current?.dispose();
    designer.current = null;
    editing.current = null;
    kindRef.current = doc.kind;
    setKind(doc.kind);
    await loadShippedFonts();
    // A test names its own web-font service; the designer is registered for it only after this.
    if (underAutomation()) (await import("./automationHooks")).pointAtTestFontService();
    const el = canvasEl.current;
    if (!el) return;
    if (!el.getContext("2d")) {
      setError("The cover designer can't draw in this window.");
      return;
    }
    const d = new Designer(el, doc, { bookSize, onChange, onSelection: (o) => setSelected(o) });
    designer.current = d;
    editing.current = new DesignEditing(d);
    register("cover", () => d);
    await d.load();
    const box = holder.current?.getBoundingClientRect();
    d.fit(Math.max(200, (box?.width ?? 800) - 24), Math.max(200, (box?.height ?? 600) - 24));
    if (fresh) {
      if (doc.kind === "ebook") d.newEbookDesign();
      else d.newPaperbackDesign();
      await saveNow();
    } else if (doc.kind === "paperback" && printedPages !== null && d.doc.pages !== printedPages) {
      // A picture book's count is locked to what its print export makes: a design stored with
      // another count follows the book.
      d.setGeometry({ pages: printedPages, pagesAuto: false });
    }
    refresh();
  }, [bookSize, onChange, refresh, saveNow, printedPages]);

  const openKind = useCallback(async (k: CoverKind, fresh: boolean) => {
    setError(null);
    const text = docs?.[k] ?? null;
    if (!fresh && text) {
      let doc: CoverDoc;
      try {
        doc = parseCoverDoc(text, origin);
      } catch (e) {
        setError(LOAD_FAILED + String(e instanceof Error ? e.message : e));
        return;
      }
      await mount(doc, false);
      // A count estimated earlier follows the book as it is now.
      if (doc.kind === "paperback" && doc.pagesAuto && folderName && !bookSize) {
        const s = await stats();
        if (s.words >= MIN_ESTIMATE_WORDS) {
          const n = estimatePages(s, findTrim(doc.trimId ?? "6x9"));
          if (n !== doc.pages) designer.current?.setGeometry({ pages: n });
          setStatus(`Page count re-estimated from the book as it is now: ${n} pages.`);
        }
      }
      return;
    }
    const s = await stats();
    if (k === "ebook") await mount(newEbookDoc(s.title, s.revaro), true);
    else {
      const trim = bookSize ? "book" : "6x9";
      const pages = printedPages ?? (s.words >= MIN_ESTIMATE_WORDS ? estimatePages(s, findTrim(trim, bookSize)) : 200);
      await mount(newPaperbackDoc({ title: s.title, revaro: s.revaro, words: s.words, paraLengths: s.paraLengths ?? [], headings: s.headings ?? 0 }, pages, printedPages === null && s.words >= MIN_ESTIMATE_WORDS, trim), true);
    }
  }, [docs, mount, stats, folderName, bookSize, printedPages, origin]);

  // The requested kind opens straight away once the stored designs are read; a first paperback
  // of a book whose eBook cover exists starts from the welcome panel instead.
  const opened = useRef(false);
  useEffect(() => {
    if (!docs || !props.kind || opened.current) return;
    opened.current = true;
    if (props.kind === "paperback" && !docs.paperback && docs.ebook) {
      try {
        const ebook = parseCoverDoc(docs.ebook, origin);
        if (ebook.kind === "ebook") {
          setWelcome(ebook);
          return;
        }
      } catch {
        // An unreadable eBook design has nothing to bring: a new paperback it is.
      }
    }
    void openKind(props.kind, !docs[props.kind]);
  }, [docs, props.kind, openKind, origin]);

  /** The paperback made from an eBook design of this size, mounted and saved. */
  const paperbackFromEbook = useCallback(async (ebookDoc: CoverDoc, size: { w: number; h: number }, o: MakeChoice) => {
    const s = await stats();
    const pb = newPaperbackDoc({ title: s.title || ebookDoc.title || "", revaro: s.revaro || ebookDoc.revaro || "", words: s.words, paraLengths: s.paraLengths ?? [], headings: s.headings ?? 0 }, o.pages, o.auto, o.trimId);
    pb.paper = o.paper;
    pb.bg = ebookDoc.bg;
    pb.canvas = { objects: frontObjects(ebookDoc, size, pb, bookSize, o.fit) };
    setDocs((x) => ({ ...x, ebook: serializeCoverDoc(ebookDoc), paperback: serializeCoverDoc(pb) }));
    await mount(pb, false);
    // The eBook brings the front; the spine gets the title and author as a new design has them.
    designer.current?.fillSpine();
    designer.current?.changed();
    await saveNow();
  }, [stats, bookSize, setDocs, mount, saveNow]);

  const estimate = useCallback(async (trimId: string) => {
    if (printedPages !== null) return printedPages;
    const s = await stats();
    return s.words >= MIN_ESTIMATE_WORDS ? estimatePages(s, findTrim(trimId, bookSize)) : null;
  }, [printedPages, stats, bookSize]);

  useEffect(() => () => {
    void saveNow();
    designer.current?.dispose();
    designer.current = null;
    editing.current = null;
  }, [saveNow]);

  // Each designer asks for its own tour once it shows a design.
  // The paperback's welcome panel and the design it leads to are one screen for the tour.
  const tourScreen = kind === "paperback" || welcome ? "paperback" : kind;
  useTourAfter(tourScreen !== null, COVER_TOUR_DELAY_MS, () =>
    tourScreen === "ebook" ? { tour: "covers-ebook" } : tourScreen === "paperback" ? { tour: "covers-paperback", variant: document.querySelector('[data-tour-id="paperback-welcome"]') ? "welcome" : "editor" } : null,
  tourScreen);

  // ---- keys --------------------------------------------------------------------------
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const ed = editing.current;
      const target = e.target as HTMLElement | null;
      if (!ed || (target && /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName))) return;
      const ctrl = e.ctrlKey || e.metaKey;
      if (!ctrl && !["Delete", "Backspace", "ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown"].includes(e.key)) return;
      void ed.key(e).then((taken) => taken && refresh());
      if (!(ed.design.canvas.getActiveObject() as { isEditing?: boolean } | undefined)?.isEditing) e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [refresh]);

  // The right-click menu over the design surface.
  useEffect(() => addContextMenuProvider((target) => {
    const ed = editing.current;
    return ed && holder.current?.contains(target) ? designerMenuItems(ed, refresh) : [];
  }), [refresh]);

  const d = designer.current;
  const doc = d?.doc ?? null;

  // The checklist follows every change (each one bumps the tick), not every render: a new list
  // on each render would render again, for ever, and starve the canvas of frames.
  useEffect(() => {
    const d = designer.current;
    if (!d) return;
    const size = d.doc.kind === "ebook" ? ebookSizes(bookSize ? bookSize.h / bookSize.w : null).find((s) => s.id === d.doc.sizeId)! : null;
    const next = d.checks(size?.w ?? d.size.w * 3, size?.h ?? d.size.h * 3);
    setChecks((prev) => (sameChecks(prev, next) ? prev : next));
  }, [tick, kind, bookSize]);

  const close = async () => {
    await saveNow();
    props.onClose();
  };

  // ---- actions -----------------------------------------------------------------------------
  const ebookSize = () => ebookSizes(bookSize ? bookSize.h / bookSize.w : null).find((s) => s.id === (doc?.sizeId ?? "ideal"))!;

  const guarded = (run: () => void) => {
    const errors = checks.filter((c) => c.level === "error");
    if (errors.length > 0) setConfirm({ errors, run });
    else run();
  };

  const exportEbook = async () => {
    if (d) await exportEbookCover(d, ebookSize(), quality, setStatus);
  };

  const exportPaperback = async () => {
    if (d) await exportPaperbackCover(d, setStatus);
  };

  const useAsCover = async () => {
    if (d) await setAsBookCover(d, ebookSize(), { onCoverFile: props.onCoverFile, folderName }, setStatus);
  };

  const openProject = async (file: File | undefined) => {
    if (!file) return;
    try {
      const text = (await readFileAs(file, "text")) as string;
      const parsed = parseCoverDoc(text, origin);
      await mount(parsed, false);
      setStatus(`Opened ${file.name}`);
    } catch (e) {
      setError(e instanceof CoverTooLargeError ? e.message : NOT_A_PROJECT);
    }
  };

  const saveProject = async () => {
    if (!d) return;
    const title = d.doc.kind === "ebook" ? d.doc.title : d.doc.book?.title;
    const path = await askSave("Save cover project", `${cleanFileTitle(title || "")}.tcc`, "tcc", "Cover project");
    if (!path) {
      setStatus("Export cancelled.");
      return;
    }
    await writeExportFile(path, new TextEncoder().encode(serializeCoverDoc(d.toDoc())));
    setSaveState("saved");
    setStatus(`Saved ${path}`);
  };

  const addPicture = async (file: File | undefined, place?: Place) => {
    if (!file || !d) return;
    if (!/^image\/(png|jpeg|webp)$/.test(file.type)) {
      setStatus("Choose a PNG, JPEG or WebP picture.");
      return;
    }
    const url = (await readFileAs(file, "dataUrl")) as string;
    await d.addPicture(url, place);
    refresh();
  };

  const replaceMissing = async (file: File | undefined) => {
    if (!file || !d || !selected || !isMissing(selected)) return;
    if (!/^image\/(png|jpeg|webp)$/.test(file.type)) {
      setStatus("Choose a PNG, JPEG or WebP picture.");
      return;
    }
    const url = (await readFileAs(file, "dataUrl")) as string;
    await d.replaceMissing(selected, url);
    setSelected(d.canvas.getActiveObject() ?? null);
    refresh();
  };

  const estimateFromFile = async (file: File | undefined) => {
    if (!file || !d) return;
    try {
      const s = await fileStats(file.name, (await readFileAs(file, "bytes")) as Uint8Array);
      const trimId = s.trimId ?? d.doc.trimId ?? "6x9";
      const pages = s.pages !== undefined ? clampPages(s.pages) : estimatePages(s, findTrim(trimId));
      d.setGeometry({ trimId, pages, pagesAuto: s.pages === undefined });
      setStatus(`Page count: ${pages}`);
    } catch (e) {
      setStatus(String(e instanceof Error ? e.message : e));
    }
  };

  const estimateFromBook = async () => {
    if (!d || !folderName) return;
    const s = await stats();
    if (s.words < MIN_ESTIMATE_WORDS) {
      setStatus("Could not read the manuscript text – enter the page count.");
      return;
    }
    d.setGeometry({ pages: estimatePages(s, findTrim(d.doc.trimId ?? "6x9", bookSize)), pagesAuto: true });
    refresh();
  };

  const findFont = async () => {
    try {
      const f = await fetchWebFont(fontName);
      await registerFont(f);
      await keepFont(f).catch(() => undefined);
      setFamilies((fs) => (fs.includes(f.family) ? fs : [...fs, f.family]));
      if (selected && d && "fontFamily" in selected) {
        selected.set({ fontFamily: f.family } as never);
        d.canvas.requestRenderAll();
        d.changed();
      }
      setStatus(`Font "${f.family}" added.`);
    } catch (e) {
      setStatus(e instanceof FontError ? e.message : "Font download failed.");
    }
  };

  const applyLook = (look: Look) => {
    if (!d || !(selected instanceof FxText)) return;
    selected.set({ fontFamily: look.font, fontWeight: look.weight ?? "bold" });
    d.setFx(selected, mergeFx(look.fx));
    refresh();
  };

  const setFxPart = (change: (fx: Fx) => Fx) => {
    if (!d || !(selected instanceof FxText)) return;
    d.setFx(selected, change(structuredClone(selected.fx)));
    refresh();
  };

  // ---- rendering -------------------------------------------------------------------------
  const startScreen = kind === null && !welcome;
  const ebookSizesNow = ebookSizes(bookSize ? bookSize.h / bookSize.w : null);
  return (
    <div className="page cover-page" data-testid="screen-covers" data-kind={kind ?? ""} data-save={saveState}>
      <header className="page-header" data-window-drag>
        <button type="button" className="btn btn--ghost" onClick={() => void close()} data-testid="cover-close">
          ← Back
        </button>
        <h1>{kind === "paperback" ? "Paperback cover" : kind === "ebook" ? "eBook cover" : "Cover designer"}</h1>
        {d ? (
          <div className="cover-header-actions">
            <button type="button" className="btn" onClick={() => void d.undo().then(refresh)} disabled={d.history.depth < 2} data-testid="cover-undo">Undo</button>
            <button type="button" className="btn" onClick={() => void d.redo().then(refresh)} data-testid="cover-redo">Redo</button>
            {!store?.autosave ? <button type="button" className="btn" onClick={() => void saveProject()} data-testid="cover-save-project">Save project</button> : null}
          </div>
        ) : null}
        <span className="cover-status" data-testid="cover-status" data-state={saveState}>{status}</span>
      </header>
      {error ? <p className="cover-error" role="alert" data-testid="cover-error">{error}</p> : null}
      {startScreen ? (
        <div className="cover-start" data-testid="cover-start">
          <button type="button" className="btn" disabled={!docs} onClick={() => void openKind("ebook", true)} data-testid="cover-new-ebook">New eBook cover</button>
          {docs?.ebook ? <button type="button" className="btn" onClick={() => void openKind("ebook", false)} data-testid="cover-continue-ebook">Continue eBook cover</button> : null}
          <button type="button" className="btn" disabled={!docs} onClick={() => void openKind("paperback", true)} data-testid="cover-new-paperback">New paperback cover</button>
          {docs?.paperback ? <button type="button" className="btn" onClick={() => void openKind("paperback", false)} data-testid="cover-continue-paperback">Continue paperback cover</button> : null}
          {!folderName && !props.onCoverFile ? (
            <label className="btn">
              Open project…
              <input type="file" accept=".tcc" hidden onChange={(e) => void openProject(e.target.files?.[0])} data-testid="cover-open-project" />
            </label>
          ) : null}
        </div>
      ) : null}
      {welcome ? (
        <MakePaperback
          welcome
          bookSize={bookSize}
          estimate={estimate}
          onCancel={() => {
            setWelcome(null);
            void openKind("paperback", true);
          }}
          onMake={(o) => {
            const ebook = welcome;
            setWelcome(null);
            void paperbackFromEbook(ebook, ebookCanvas(bookSize ? bookSize.h / bookSize.w : null), o);
          }}
        />
      ) : null}
      <div className="cover-body" hidden={startScreen || !!welcome}>
        <aside className="cover-panel" data-tour-id="cover-left">
          <div className="cover-add" data-tour-id="cover-toolbar">
          <h3>Add</h3>
          <button type="button" className="btn" onClick={() => { if (d) { const { w, h } = d.size; const t = d.text(DEFAULT_TEXTS.added, { fontFamily: "Montserrat", fontWeight: "bold", fontSize: doc?.kind === "paperback" ? 40 : 140 }, w / 2, h / 2); d.applyAutoText(); d.canvas.setActiveObject(t); d.changed(); } }} data-testid="cover-add-text">Add text</button>
          <label className="btn">
            Add picture…
            <input type="file" accept="image/png,image/jpeg,image/webp" hidden onChange={(e) => void addPicture(e.target.files?.[0])} data-testid="cover-add-picture" />
          </label>
          </div>
          {selected && isMissing(selected) ? (
            <div className="cover-missing" data-testid="cover-missing" role="status">
              <p>{MISSING_TEXT}: its file could not be loaded. It stays in the design as it was until you replace it.</p>
              <label className="btn">
                Replace picture…
                <input type="file" accept="image/png,image/jpeg,image/webp" hidden onChange={(e) => void replaceMissing(e.target.files?.[0])} data-testid="cover-replace-picture" />
              </label>
            </div>
          ) : null}
          {doc?.kind === "paperback" && selected && selected.type === "image" ? (
            <div className="cover-row">
              {(["front", "back", "spine", "wrap"] as Place[]).map((p) => (
                <button key={p} type="button" className="btn btn--small" onClick={() => { d!.placePicture(selected, p); d!.changed(); }} data-testid={`cover-place-${p}`}>
                  {p === "wrap" ? "Full wrap" : `Fill ${p}`}
                </button>
              ))}
            </div>
          ) : null}
          <h3>Background</h3>
          <input type="color" value={/^#[0-9a-f]{6}$/i.test(doc?.bg ?? "") ? doc!.bg : "#000000"} onChange={(e) => { d?.setBackground(e.target.value); d?.changed(); }} data-testid="cover-bg" />
          <button type="button" className="btn" onClick={() => { d?.matchBackground(); d?.changed(); }} data-testid="cover-match-bg">Match background to image</button>
          <label className="cover-check"><input type="checkbox" checked={!!doc?.autoBg} onChange={(e) => { if (d) { d.doc.autoBg = e.target.checked; d.changed(); } }} /> Follow the picture</label>
          <label>
            Smart background
            <select value={doc?.smart.style ?? "off"} onChange={(e) => { if (d) { d.doc.smart.style = e.target.value as SmartStyle; void d.applySmart().then(refresh); } }} data-testid="cover-smart">
              {["off", "blur", "mesh", "aurora", "bokeh"].map((s) => <option key={s} value={s}>{s === "off" ? "Off" : s[0].toUpperCase() + s.slice(1)}</option>)}
            </select>
          </label>
          {doc && doc.smart.style !== "off" ? (
            <>
              <button type="button" className="btn" onClick={() => { if (d) { d.doc.smart.seed += 1; void d.applySmart().then(refresh); } }} data-testid="cover-shuffle">🎲 Shuffle</button>
              <label>Softness <input type="range" min={0} max={100} value={doc.smart.blur} onChange={(e) => { d!.doc.smart.blur = Number(e.target.value); void d!.applySmart().then(refresh); }} /></label>
              <label>Darken <input type="range" min={0} max={80} value={doc.smart.darken} onChange={(e) => { d!.doc.smart.darken = Number(e.target.value); void d!.applySmart().then(refresh); }} /></label>
            </>
          ) : null}
          {selected instanceof FxText ? (
            <div className="cover-fx" data-testid="cover-fx">
              <h3>Text</h3>
              <select value={String(selected.fontFamily)} onChange={(e) => { selected.set({ fontFamily: e.target.value }); d!.canvas.requestRenderAll(); d!.changed(); }} data-testid="cover-font">
                {families.map((f) => <option key={f} value={f}>{f}</option>)}
              </select>
              <div className="cover-row">
                <input value={fontName} placeholder="Font by name" onChange={(e) => setFontName(e.target.value)} data-testid="cover-font-name" />
                <button type="button" className="btn btn--small" onClick={() => void findFont()} data-testid="cover-font-find">Find</button>
              </div>
              <label>Colour <input type="color" value={/^#[0-9a-f]{6}$/i.test(selected.fx.color) ? selected.fx.color : "#ffffff"} onChange={(e) => setFxPart((fx) => ({ ...fx, color: e.target.value, fillMode: "solid" }))} /></label>
              {([
                ["outline", "Outline"], ["shadow", "Shadow"], ["glow", "Glow"], ["box", "Highlight box"], ["extrude", "3D"], ["neon", "Neon"], ["echo", "Echo"], ["distress", "Worn"],
              ] as const).map(([key, label]) => (
                <label key={key} className="cover-check">
                  <input type="checkbox" checked={selected.fx[key].on} onChange={(e) => setFxPart((fx) => ({ ...fx, [key]: { ...fx[key], on: e.target.checked } }))} data-testid={`cover-fx-${key}`} /> {label}
                </label>
              ))}
              <label className="cover-check"><input type="checkbox" checked={selected.fx.fillMode === "gradient"} onChange={(e) => setFxPart((fx) => ({ ...fx, fillMode: e.target.checked ? "gradient" : "solid" }))} /> Gradient</label>
              <label className="cover-check"><input type="checkbox" checked={selected.fx.hollow} onChange={(e) => setFxPart((fx) => ({ ...fx, hollow: e.target.checked }))} /> Hollow</label>
              <label>Curve <input type="range" min={-360} max={360} value={selected.fx.curve} onChange={(e) => setFxPart((fx) => ({ ...fx, curve: Number(e.target.value) }))} data-testid="cover-fx-curve" /></label>
              <label>Wave <input type="range" min={0} max={60} value={selected.fx.wave.amp} onChange={(e) => setFxPart((fx) => ({ ...fx, wave: { ...fx.wave, amp: Number(e.target.value) } }))} /></label>
              <label>Bridge <input type="range" min={-50} max={50} value={selected.fx.bridge * 100} onChange={(e) => setFxPart((fx) => ({ ...fx, bridge: Number(e.target.value) / 100 }))} /></label>
              <h3>Looks</h3>
              <div className="cover-looks">
                {[...DARK_LOOKS, ...PAGE_LOOKS].map((l) => (
                  <button key={l.name} type="button" className="btn btn--small" style={{ fontFamily: l.font }} onClick={() => applyLook(l)} data-testid="cover-look" data-look={l.name}>{l.name}</button>
                ))}
              </div>
            </div>
          ) : null}
        </aside>
        <div className="cover-stage" ref={holder} data-testid="cover-stage">
          <canvas ref={canvasEl} data-testid="cover-canvas" data-tour-id="cover-canvas" />
        </div>
        <aside className="cover-panel" data-tour-id="cover-right">
          {doc?.kind === "paperback" && d?.wrap ? (
            <>
              <h3>Book</h3>
              <label>
                Trim size
                <select value={doc.trimId} onChange={(e) => { d.setGeometry({ trimId: e.target.value }); refresh(); }} data-testid="cover-trim">
                  {trimOptions(bookSize).map((t) => <option key={t.id} value={t.id}>{t.label}</option>)}
                </select>
              </label>
              <label>
                Paper
                <select value={doc.paper} onChange={(e) => { d.setGeometry({ paper: e.target.value as CoverDoc["paper"] }); refresh(); }} data-testid="cover-paper">
                  {PAPERS.map((p) => <option key={p.id} value={p.id}>{p.label}</option>)}
                </select>
              </label>
              <label>
                Pages
                <input key={`pages-${doc.pages}`} type="number" defaultValue={doc.pages} disabled={printedPages !== null}
                  onBlur={(e) => { d.setGeometry({ pages: clampPages(Number(e.target.value)), pagesAuto: false }); refresh(); }}
                  onKeyDown={(e) => { if (e.key === "Enter") (e.target as HTMLInputElement).blur(); }} data-testid="cover-pages"
                  aria-describedby={printedPages !== null ? "cover-pages-why" : undefined} />
              </label>
              {printedPages !== null ? (
                <p className="muted" id="cover-pages-why" data-testid="cover-pages-why">
                  The page count follows the picture book: its printed pages, matter pages included.
                </p>
              ) : null}
              {folderName && printedPages === null ? <button type="button" className="btn" onClick={() => void estimateFromBook()} data-testid="cover-estimate-book">Estimate from the book</button> : null}
              {!folderName ? (
                <label className="btn">
                  Estimate from manuscript (.kpf / Word / PDF)…
                  <input type="file" accept=".kpf,.docx,.pdf" hidden onChange={(e) => void estimateFromFile(e.target.files?.[0])} data-testid="cover-estimate-file" />
                </label>
              ) : null}
              <p className="muted" data-testid="cover-size" data-spine={d.wrap.spine.toFixed(4)} data-width={d.wrap.width.toFixed(4)} data-height={d.wrap.height.toFixed(4)}>
                Spine {d.wrap.spine.toFixed(3)}″ · cover {d.wrap.width.toFixed(3)} × {d.wrap.height.toFixed(3)}″
              </p>
              <label className="cover-check"><input type="checkbox" checked={!!doc.overrideOn} onChange={(e) => { d.setGeometry({ overrideOn: e.target.checked }); refresh(); }} /> Total width override</label>
              {doc.overrideOn ? <input defaultValue={doc.overrideW} onBlur={(e) => { d.setGeometry({ overrideW: e.target.value }); refresh(); }} /> : null}
              <label className="cover-check"><input type="checkbox" checked={doc.autoText !== false} onChange={(e) => { d.doc.autoText = e.target.checked; d.applyAutoText(); d.rebuildDecor(); d.changed(); }} /> Text colours follow the background</label>
              <h3>Back cover</h3>
              <select value={doc.template} onChange={(e) => { d.doc.template = e.target.value as CoverDoc["template"]; d.rebuildDecor(); d.changed(); }} data-testid="cover-template">
                {BACK_TEMPLATES.map((t) => <option key={t.id} value={t.id}>{t.label}</option>)}
              </select>
              <textarea key={`blurb-${doc.blurb?.length === 0}`} defaultValue={doc.blurb} placeholder="Back description" onBlur={(e) => { d.doc.blurb = e.target.value; d.rebuildDecor(); d.changed(); }} data-testid="cover-blurb" />
              {doc.template !== "blurb" && doc.template !== "none" ? (
                <textarea defaultValue={doc.bio} placeholder="About the author" onBlur={(e) => { d.doc.bio = e.target.value; d.rebuildDecor(); d.changed(); }} data-testid="cover-bio" />
              ) : null}
              {doc.template === "blurb-bio-photo" ? (
                <label className="btn">
                  Author photo…
                  <input type="file" accept="image/png,image/jpeg,image/webp" hidden onChange={(e) => { const f = e.target.files?.[0]; if (f && /^image\/(png|jpeg|webp)$/.test(f.type)) void readFileAs(f, "dataUrl").then((u) => { d.doc.photoUrl = u as string; d.rebuildDecor(); d.changed(); }); }} />
                </label>
              ) : null}
              <h3>Export</h3>
              <button type="button" className="btn btn--primary" onClick={() => guarded(() => void exportPaperback())} data-testid="cover-export" data-tour-id="cover-export">Export print PDF</button>
            </>
          ) : null}
          {doc?.kind === "ebook" ? (
            <>
              <h3>Export</h3>
              <label>
                Size
                <select value={doc.sizeId} onChange={(e) => { d!.doc.sizeId = e.target.value as CoverDoc["sizeId"]; d!.changed(); }} data-testid="cover-size-id">
                  {ebookSizesNow.map((s) => <option key={s.id} value={s.id}>{s.label}</option>)}
                </select>
              </label>
              <label>
                Format
                <select value={doc.format} onChange={(e) => { d!.doc.format = e.target.value as "jpeg" | "png"; d!.changed(); }} data-testid="cover-format">
                  <option value="jpeg">JPEG</option>
                  <option value="png">PNG</option>
                </select>
              </label>
              {doc.format === "jpeg" ? <label>Quality {quality}% <input type="range" min={80} max={100} value={quality} onChange={(e) => setQuality(Number(e.target.value))} /></label> : null}
              <label className="cover-check"><input type="checkbox" checked={!!doc.border} onChange={(e) => { d!.doc.border = e.target.checked; d!.changed(); }} data-testid="cover-border" /> Thin grey border</label>
              <button type="button" className="btn btn--primary" onClick={() => guarded(() => void exportEbook())} data-testid="cover-export" data-tour-id="cover-export">Export cover</button>
              {folderName || props.onCoverFile ? <button type="button" className="btn" onClick={() => void useAsCover()} data-testid="cover-use">Use as book cover</button> : null}
              <button type="button" className="btn" onClick={() => setMakePaperback(true)} data-testid="cover-make-paperback" data-tour-id="cover-to-paperback">Create paperback cover…</button>
            </>
          ) : null}
          <h3>Checklist</h3>
          <ul className="cover-checks" data-testid="cover-checks">
            {checks.map((c, i) => <li key={i} data-level={c.level}>{c.text}</li>)}
          </ul>
        </aside>
      </div>
      {confirm ? (
        <ModalOverlay onClose={() => setConfirm(null)}>
          <div className="dialog" role="alertdialog" aria-modal="true" aria-label={problemsTitle(confirm.errors.length)} data-testid="cover-problems">
            <h2>{problemsTitle(confirm.errors.length)}</h2>
            <ul>{confirm.errors.map((c, i) => <li key={i}>{c.text}</li>)}</ul>
            <div className="dialog-actions">
              <button type="button" className="btn" onClick={() => setConfirm(null)}>Cancel</button>
              <button type="button" className="btn btn--primary" onClick={() => { const run = confirm.run; setConfirm(null); run(); }} data-testid="cover-export-anyway">Export anyway</button>
            </div>
          </div>
        </ModalOverlay>
      ) : null}
      {makePaperback && d ? (
        <MakePaperback
          bookSize={bookSize}
          estimate={estimate}
          onCancel={() => setMakePaperback(false)}
          onMake={async (o) => {
            setMakePaperback(false);
            const ebookDoc = d.toDoc();
            await saveNow();
            await paperbackFromEbook(ebookDoc, d.size, o);
          }}
        />
      ) : null}
    </div>
  );
}

function sameChecks(a: CheckItem[], b: CheckItem[]): boolean {
  return a.length === b.length && a.every((c, i) => c.level === b[i].level && c.text === b[i].text);
}

