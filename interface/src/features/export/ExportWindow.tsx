// The export window: three purposes (print and eBook, advanced, agents and publishers), the
// book matter pages, part pages, the page and type settings, a preview of the first chapter,
// and the export itself.
import { useEffect, useMemo, useRef, useState } from "react";
import { revealItemInDir } from "../../bridge/opener";
import { writeBookMatter, writeExportFile, type BookManifest } from "../../bridge/commands";
import { errorText, notify } from "../../stores/notices";
import { newUuid } from "../../shared/ids";
import { FORMAT_LABELS, formatFilter, offeredFormats, proposedFileName, type ExportFormat } from "./fileName";
import { bookFontFiles, openerHtml } from "./setApartHtml";
import { faceUseOf } from "./faceUse";
import { base64Of } from "../../shared/base64";
import { blocksHtml, bookCss, chapterHeadingHtml, type HtmlContext } from "./htmlBlocks";
import { loadBook, loadDeliveredFont, modelOf, readPicture, type LoadedBook } from "./load";
import { isDeliveredFont } from "../../document/page/fonts";
import { TypefaceOptions } from "../../shared/TypefaceOptions";
import { PicturePages } from "./PicturePages";
import { PdfPreview } from "./PdfPreview";
import { BACK_PAGES, FRONT_PAGES, PAGE_TITLES, type BookMatter, type CustomPage, type MatterPageId, type PartPage } from "../../document/bookMatter";
import { FONTS, PRESETS, TRIMS, applyPreset, trimLabel, type PageSettings } from "../../shared/pageSettings";
import { DesignSection } from "./DesignSection";
import { LogoPicker } from "./LogoPicker";
import { isUserFontId, listUserFonts, loadUserFont, loadUserFontOutcome } from "./userFonts";
import type { ExportFont } from "./exportFont";
import { markdownHasPictures, buildMarkdown, buildWebPage } from "./markdown";
import { structureOf, type ExportModel } from "./model";
import type { Purpose } from "./bookBuilder";
import { useTour } from "../../stores/tour";
import { outsideLink } from "./blocks";
import { useModal } from "../../shared/modal";
import "./export.css";

export const PURPOSE_TITLES: Record<Purpose, string> = {
  publish: "Export: print, eBook & Kindle",
  print: "Export: advanced",
  submission: "Export: agents & publishers",
};

type Status = { kind: "idle" } | { kind: "preparing" } | { kind: "exporting" } | { kind: "done" } | { kind: "failed"; error: string };

async function buildBytes(format: ExportFormat, model: ExportModel): Promise<Uint8Array> {
  switch (format) {
    case "epub":
      return (await import("./epub")).buildEpub(model);
    case "docx":
      return (await import("./docxJob")).buildDocxAside(model);
    case "pdf": {
      const { withEmojiPictures, pdfJobs } = await import("./pdfFonts");
      const pdf = await withEmojiPictures(model);
      const bytes = await pdfJobs().build("full", pdf.model, pdf.emoji);
      if (!bytes) throw "The export was stopped.";
      return bytes;
    }
    case "md":
      return (await buildMarkdown(model)).bytes;
    case "html":
      return buildWebPage(model);
  }
}

const shortId = () => newUuid().slice(0, 8);

export function ExportWindow({ folderName, manifest, purpose: initialPurpose, onClose }: { folderName: string; manifest: BookManifest; purpose: Purpose; onClose: () => void }) {
  const [book, setBook] = useState<LoadedBook | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [matter, setMatter] = useState<BookMatter | null>(null);
  const [purpose, setPurpose] = useState<Purpose>(initialPurpose);
  const nonFiction = manifest.bookType === "nonfiction";
  const formats = offeredFormats(purpose === "submission", nonFiction);
  const [format, setFormat] = useState<ExportFormat>(initialPurpose === "print" ? "pdf" : "docx");
  const [greyscale, setGreyscale] = useState(false);
  const [status, setStatus] = useState<Status>({ kind: "idle" });
  const [device, setDevice] = useState<"kindle" | "phone" | "page">("kindle");
  const running = useRef(false);
  const box = useRef<HTMLDivElement>(null);
  useModal(box, onClose);

  useEffect(() => {
    let live = true;
    loadBook(folderName).then(
      (b) => {
        if (!live) return;
        setBook(b);
        setMatter(b.matter);
      },
      (e) => live && setLoadError(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, [folderName]);

  // A submission never offers EPUB: the choice falls back to Word.
  useEffect(() => {
    if (!formats.includes(format)) setFormat("docx");
  }, [format, formats]);

  // The user's fonts for the typeface list, and the files of the one chosen.
  const [userFonts, setUserFonts] = useState<{ id: string; label: string }[]>([]);
  const [userFont, setUserFont] = useState<ExportFont | null>(null);
  const fontId = matter?.advanced.fontId ?? "";
  useEffect(() => {
    let live = true;
    void listUserFonts().then((l) => live && setUserFonts(l));
    return () => {
      live = false;
    };
  }, []);
  useEffect(() => {
    let live = true;
    if (!isUserFontId(fontId)) setUserFont(null);
    else void loadUserFont(fontId).then((f) => live && setUserFont(f));
    return () => {
      live = false;
    };
  }, [fontId]);

  const model = useMemo(() => (book && matter ? modelOf(book, { purpose, greyscale, matter, userFont }) : null), [book, matter, purpose, greyscale, userFont]);
  // The window's tour starts once its preview document is first built.
  const built = model !== null;
  useEffect(() => {
    if (built) useTour.getState().startContext(purpose === "submission" ? "export-submission" : purpose === "print" ? "export-advanced" : "export-publish");
    // Only the first build counts, in the purpose the window opened with.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [built]);
  const chapters = useMemo(() => structureOf(manifest), [manifest]);

  const change = (patch: Partial<BookMatter>) => setMatter((m) => (m ? { ...m, ...patch } : m));
  // A logo chosen here is read once, so the title page shows it.
  const logoPath = matter?.logoPath ?? "";
  useEffect(() => {
    if (!logoPath || !book || book.pictures.has(logoPath)) return;
    let live = true;
    void readPicture(folderName, logoPath).then((pic) => live && setBook((b) => (b ? { ...b, pictures: new Map(b.pictures).set(logoPath, pic) } : b)));
    return () => {
      live = false;
    };
  }, [logoPath, book, folderName]);
  // A delivered face chosen here for the text or the drop cap is read once, so the preview and the export carry it.
  const dropCapFont = typeof matter?.advanced.dropCapFontId === "string" ? matter.advanced.dropCapFontId : "";
  const textFont = matter?.advanced.fontId ?? "";
  useEffect(() => {
    const wanted = [textFont, dropCapFont].filter((id) => isDeliveredFont(id) && book && !book.deliveredFonts.has(id));
    if (!wanted.length) return;
    let live = true;
    for (const id of wanted) void loadDeliveredFont(id).then((f) => live && f && setBook((b) => (b ? { ...b, deliveredFonts: new Map(b.deliveredFonts).set(id, f) } : b)));
    return () => {
      live = false;
    };
  }, [textFont, dropCapFont, book]);
  const setAdvanced = (patch: Partial<PageSettings>, pageChanged = false) =>
    setMatter((m) => (m ? { ...m, advanced: { ...m.advanced, ...patch }, ...(pageChanged ? { bookPage: true } : {}) } : m));

  async function run() {
    if (!book || !matter || running.current) return;
    running.current = true;
    try {
      setStatus({ kind: "preparing" });
      await writeBookMatter(folderName, JSON.stringify(matter));
      // The model on show is built from these very choices: building it again would only
      // leave a second copy of the whole book for the collector while the export runs.
      const { font, problem } = await loadUserFontOutcome(matter.advanced.fontId);
      // A chosen font of the user's own that can't be used never goes into the file, and the author is told.
      if (!font && problem) {
        const label = userFonts.find((f) => f.id === matter.advanced.fontId)?.label;
        notify.warning("Your own font was left out", `${label ? `“${label}”` : "The font you chose"} can't be used, so the book is in the standard serif. ${problem}`);
      }
      const m = model && font === userFont ? model : modelOf(book, { purpose, greyscale, matter, userFont: font });
      const zipped = format === "md" && markdownHasPictures(m);
      const filter = formatFilter(format, zipped);
      const { save } = await import("../../bridge/dialog");
      const path = await save({ title: PURPOSE_TITLES[purpose], defaultPath: proposedFileName(manifest.title ?? "", filter.extension, purpose === "submission"), filters: [{ name: filter.name, extensions: [filter.extension] }] });
      if (!path) {
        setStatus({ kind: "idle" });
        return;
      }
      setStatus({ kind: "exporting" });
      const bytes = await buildBytes(format, m);
      await writeExportFile(path, bytes);
      setStatus({ kind: "done" });
      notify.centered("Book has been exported", "Your file is saved and ready to use.", {
        label: "Open folder",
        run: () => void revealItemInDir(path).catch((e) => notify.error("Couldn't open the folder", e)),
      });
    } catch (e) {
      setStatus({ kind: "failed", error: errorText(e) });
    } finally {
      running.current = false;
    }
  }

  const statusText = status.kind === "preparing" ? "Preparing…" : status.kind === "exporting" ? "Exporting…" : status.kind === "done" ? "Exported ✓" : status.kind === "failed" ? `Export failed: ${status.error}` : "";

  const removePart = (p: PartPage) => {
    const before = matter?.parts ?? [];
    change({ parts: before.filter((x) => x !== p) });
    notify.undo("Removed the part page", undefined, () => change({ parts: before }));
  };
  const removeCustom = (c: CustomPage) => {
    const before = matter?.customPages ?? [];
    change({ customPages: before.filter((x) => x !== c) });
    notify.undo(`Removed “${c.title}”`, undefined, () => change({ customPages: before }));
  };

  // The live preview: in the print and eBook window as in its advanced form.
  const previewSection = model ? (
    <section className="ex-section" data-tour-id="export-preview">
      <h3>Preview</h3>
      <div className="ex-purposes">
        {(["kindle", "phone", "page"] as const).map((d) => (
          <button key={d} type="button" className={"btn" + (d === device ? " btn--primary" : "")} onClick={() => setDevice(d)} data-testid={`export-preview-${d}`}>
            {d === "kindle" ? "Kindle" : d === "phone" ? "Phone" : "Printed page"}
          </button>
        ))}
      </div>
      <Preview model={model} device={device} />
    </section>
  ) : null;
  return (
    <div className="overlay overlay--soft" data-testid="export-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div ref={box} className="dialog ex-window" role="dialog" aria-modal="true" aria-label={PURPOSE_TITLES[purpose]} data-testid="export-window" data-purpose={purpose} data-ready={model ? "true" : "false"}>
        <div className="dialog-head">
          <h2>{PURPOSE_TITLES[purpose]}</h2>
          <button type="button" className="btn btn--ghost" data-testid="export-close" aria-label="Close" title="Close" onClick={onClose}>
            ×
          </button>
        </div>
        <div className="ex-purposes" role="tablist">
          {(Object.keys(PURPOSE_TITLES) as Purpose[]).map((p) => (
            <button key={p} type="button" role="tab" aria-selected={p === purpose} className={"btn" + (p === purpose ? " btn--primary" : "")} data-testid={`export-purpose-${p}`} onClick={() => setPurpose(p)}>
              {p === "publish" ? "Print, eBook & Kindle" : p === "print" ? "Advanced" : "Agents & publishers"}
            </button>
          ))}
        </div>
        {loadError ? (
          <p className="ex-error" role="alert" data-testid="export-error">
            Couldn't prepare the export: {loadError}
          </p>
        ) : !matter || !model ? (
          <p className="muted">Reading the book…</p>
        ) : (
          <div className="ex-body">
            <section className="ex-section">
              <h3>Format</h3>
              <div className="ex-formats" data-tour-id="export-format-row">
                {formats.map((f) => (
                  <button key={f} type="button" className={"btn" + (f === format ? " btn--primary" : "")} aria-pressed={f === format} data-testid={`export-format-${f}`} data-selected={f === format ? "true" : "false"} onClick={() => setFormat(f)}>
                    {FORMAT_LABELS[f]}
                  </button>
                ))}
              </div>
              {purpose !== "submission" ? (
                <label className="ex-check">
                  <input type="checkbox" checked={greyscale} data-testid="export-greyscale" onChange={(e) => setGreyscale(e.target.checked)} /> Greyscale (black and white printing)
                </label>
              ) : null}
            </section>

            {purpose === "submission" ? (
              <section className="ex-section" data-tour-id="export-properties">
                <h3 data-tour-id="export-submission-title">Standard manuscript format</h3>
                <p className="muted">Times New Roman 12 pt, double-spaced, with a title page and your contact details.</p>
                {(["contactName", "address", "phone", "email", "extraLine", "wordCount"] as const).map((k) => (
                  <label key={k} className="ex-field">
                    <span>{{ contactName: "Name", address: "Address", phone: "Phone", email: "E-mail", extraLine: "Extra line", wordCount: "Word count" }[k]}</span>
                    {k === "address" ? (
                      <textarea rows={3} value={matter.submission.address} data-testid={`export-submission-${k}`} onChange={(e) => change({ submission: { ...matter.submission, address: e.target.value } })} />
                    ) : (
                      <input value={matter.submission[k]} data-testid={`export-submission-${k}`} placeholder={k === "wordCount" ? `${model.wordCount.toLocaleString("en-US")} words` : ""} onChange={(e) => change({ submission: { ...matter.submission, [k]: e.target.value } })} />
                    )}
                  </label>
                ))}
              </section>
            ) : (
              <>
                <section className="ex-section" data-tour-id="export-pages">
                  <h3>Book pages</h3>
                  <div className="ex-pages">
                    {[...FRONT_PAGES, ...BACK_PAGES].map((id: MatterPageId) => (
                      <label key={id} className="ex-check">
                        <input type="checkbox" checked={matter.enabled[id]} data-testid={`export-page-${id}`} onChange={(e) => change({ enabled: { ...matter.enabled, [id]: e.target.checked } })} /> {id === "backMap" ? "Map (back)" : PAGE_TITLES[id]}
                      </label>
                    ))}
                  </div>
                  <div className="ex-page-settings" data-tour-id="export-page-settings">
                    {matter.enabled.dedication ? <TextSetting label="Dedication" value={matter.dedicationText} testid="export-dedication" onChange={(v) => change({ dedicationText: v })} /> : null}
                    {matter.enabled.epigraph ? (
                      <>
                        <TextSetting label="Epigraph" value={matter.epigraphText} testid="export-epigraph" onChange={(v) => change({ epigraphText: v })} />
                        <TextSetting label="Epigraph source" single value={matter.epigraphSource} onChange={(v) => change({ epigraphSource: v })} />
                      </>
                    ) : null}
                    {matter.enabled.copyright ? <TextSetting label="Copyright (empty: the usual notice)" value={matter.copyrightText} onChange={(v) => change({ copyrightText: v })} /> : null}
                    {matter.enabled.otherBooks ? <TextSetting label="Other books, one a line" value={matter.otherBooksList} onChange={(v) => change({ otherBooksList: v })} /> : null}
                    {matter.enabled.aboutRevaro ? <TextSetting label="About the author" value={matter.aboutText} onChange={(v) => change({ aboutText: v })} /> : null}
                    {matter.enabled.titlePage ? <TextSetting label="Publisher" single value={matter.publisher} onChange={(v) => change({ publisher: v })} /> : null}
                    {matter.enabled.titlePage ? <LogoPicker folderName={folderName} matter={matter} edit={(fn) => setMatter((m) => (m ? fn(m) : m))} disabled={false} /> : null}
                    <div className="ex-custom">
                      {matter.customPages.map((c) => (
                        <div key={c.id} className="ex-custom-page" data-testid="export-custom-page">
                          <input value={c.title} aria-label="Page title" onChange={(e) => change({ customPages: matter.customPages.map((x) => (x === c ? { ...x, title: e.target.value } : x)) })} />
                          <textarea rows={3} value={c.text} aria-label="Page text" onChange={(e) => change({ customPages: matter.customPages.map((x) => (x === c ? { ...x, text: e.target.value } : x)) })} />
                          <label className="ex-check">
                            <input type="checkbox" checked={c.include} onChange={(e) => change({ customPages: matter.customPages.map((x) => (x === c ? { ...x, include: e.target.checked } : x)) })} /> Include
                          </label>
                          <button type="button" className="btn btn--ghost" onClick={() => removeCustom(c)}>
                            Remove
                          </button>
                        </div>
                      ))}
                      <button
                        type="button"
                        className="btn"
                        data-testid="export-add-page" data-tour-id="export-add-pages"
                        onClick={() => {
                          const last = [...FRONT_PAGES].reverse().find((id) => matter.enabled[id]) ?? "";
                          change({ customPages: [...matter.customPages, { id: shortId(), side: "front", title: "New page", text: "", showTitle: true, centered: false, include: true, after: last }] });
                        }}
                      >
                        Add a page of your own
                      </button>
                    </div>
                  </div>
                </section>

                <DesignSection matter={matter} themed={purpose === "print" || matter.bookPage === true} chapters={purpose === "print" ? chapters : null} onChange={setMatter} />

                {purpose === "print" ? (
                  <>
                    <section className="ex-section">
                      <h3>Part pages</h3>
                      {matter.parts.map((p) => (
                        <div key={p.id} className="ex-part" data-testid="export-part">
                          <input value={p.label} aria-label="Label" onChange={(e) => change({ parts: matter.parts.map((x) => (x === p ? { ...x, label: e.target.value } : x)) })} />
                          <input value={p.title} aria-label="Title" placeholder="Title (optional)" onChange={(e) => change({ parts: matter.parts.map((x) => (x === p ? { ...x, title: e.target.value } : x)) })} />
                          <select value={p.beforeChapterId} aria-label="Before chapter" onChange={(e) => change({ parts: matter.parts.map((x) => (x === p ? { ...x, beforeChapterId: e.target.value } : x)) })}>
                            {chapters.map((c) => (
                              <option key={c.id} value={c.id}>
                                Before {c.title || "Untitled"}
                              </option>
                            ))}
                          </select>
                          <button type="button" className="btn btn--ghost" onClick={() => removePart(p)}>
                            Remove
                          </button>
                        </div>
                      ))}
                      <button type="button" className="btn" data-testid="export-add-part" onClick={() => change({ parts: [...matter.parts, { id: shortId(), beforeChapterId: chapters[0]?.id ?? "", label: "Part", title: "", epigraph: "", epigraphSource: "", contents: false }] })}>
                        Add a part page
                      </button>
                    </section>
                    <section className="ex-section">
                      <h3>Picture pages</h3>
                      <PicturePages
                        folderName={folderName}
                        matter={matter}
                        chapters={chapters}
                        inView={(manifest.lastEditPosition as { chapterId?: string } | null | undefined)?.chapterId}
                        onChange={setMatter}
                        onPicture={async (path) => {
                          const pic = await readPicture(folderName, path);
                          setBook((b) => (b ? { ...b, pictures: new Map(b.pictures).set(path, pic) } : b));
                        }}
                      />
                    </section>
                    <section className="ex-section">
                      <h3>Page and type</h3>
                      <label className="ex-field">
                        <span>Design</span>
                        <select value={matter.advanced.presetId} data-testid="export-preset" onChange={(e) => setMatter({ ...matter, advanced: applyPreset(matter.advanced, e.target.value) })}>
                          {PRESETS.map((p) => (
                            <option key={p.id} value={p.id}>
                              {p.label}
                            </option>
                          ))}
                        </select>
                      </label>
                      <label className="ex-field" data-tour-id="adv-layout">
                        <span>Trim size</span>
                        <select
                          value={matter.advanced.trimId}
                          data-testid="export-trim"
                          onChange={(e) => {
                            const t = TRIMS.find((x) => x.id === e.target.value)!;
                            setAdvanced(t.id === "custom" ? { trimId: "custom" } : { trimId: t.id, widthIn: t.widthIn, heightIn: t.heightIn }, true);
                          }}
                        >
                          {TRIMS.map((t) => (
                            <option key={t.id} value={t.id}>
                              {trimLabel(t.id)}
                            </option>
                          ))}
                        </select>
                      </label>
                      <NumberSetting label="Width (in)" value={matter.advanced.widthIn} min={3} max={14} testid="export-width" onChange={(v) => setAdvanced({ widthIn: v, trimId: "custom" }, true)} />
                      <NumberSetting label="Height (in)" value={matter.advanced.heightIn} min={4} max={17} testid="export-height" onChange={(v) => setAdvanced({ heightIn: v, trimId: "custom" }, true)} />
                      <label className="ex-field" data-tour-id="adv-typography">
                        <span>Typeface</span>
                        <select value={matter.advanced.fontId} data-testid="export-font" onChange={(e) => setAdvanced({ fontId: e.target.value })}>
                          {FONTS.map((f) => (
                            <option key={f.id} value={f.id}>
                              {f.label}
                            </option>
                          ))}
                          <TypefaceOptions />
                          {userFonts.length ? (
                            <optgroup label="My fonts">
                              {userFonts.map((f) => (
                                <option key={f.id} value={f.id}>
                                  {f.label}
                                </option>
                              ))}
                            </optgroup>
                          ) : null}
                        </select>
                      </label>
                      <NumberSetting label="Size (pt)" value={matter.advanced.sizePt} min={8} max={28} step={0.5} onChange={(v) => setAdvanced({ sizePt: v })} />
                      <NumberSetting label="Line spacing" value={matter.advanced.lineSpacing} min={1} max={3} step={0.05} onChange={(v) => setAdvanced({ lineSpacing: v })} />
                      <label className="ex-check">
                        <input type="checkbox" checked={matter.advanced.chapterStart === "recto"} data-testid="export-recto" onChange={(e) => setAdvanced({ chapterStart: e.target.checked ? "recto" : "any" })} /> Start chapters on a right-hand page
                      </label>
                      <label className="ex-check">
                        <input type="checkbox" checked={matter.advanced.contentsPageNumbers !== false} onChange={(e) => setAdvanced({ contentsPageNumbers: e.target.checked })} /> Page numbers in the contents
                      </label>
                      <label className="ex-check">
                        <input type="checkbox" checked={matter.bookPage === true} data-testid="export-book-page" onChange={(e) => change({ bookPage: e.target.checked })} /> Use this page for writing and for the print and eBook export
                      </label>
                    </section>
                    {previewSection}
                  </>
                ) : purpose === "publish" ? (
                  previewSection
                ) : null}
              </>
            )}
          </div>
        )}
        <div className="dialog-actions" data-tour-id="export-footer">
          <span className={"ex-status" + (status.kind === "failed" ? " ex-error" : "")} data-testid="export-status" data-state={status.kind} role={status.kind === "failed" ? "alert" : "status"}>
            {statusText}
          </span>
          <button type="button" className="btn" onClick={onClose}>
            Close
          </button>
          <button type="button" className="btn btn--primary" data-testid="export-run" disabled={!model || status.kind === "preparing" || status.kind === "exporting"} onClick={() => void run()}>
            Export
          </button>
        </div>
      </div>
    </div>
  );
}

function TextSetting({ label, value, onChange, single, testid }: { label: string; value: string; onChange: (v: string) => void; single?: boolean; testid?: string }) {
  return (
    <label className="ex-field">
      <span>{label}</span>
      {single ? <input value={value} data-testid={testid} onChange={(e) => onChange(e.target.value)} /> : <textarea rows={3} value={value} data-testid={testid} onChange={(e) => onChange(e.target.value)} />}
    </label>
  );
}

function NumberSetting({ label, value, min, max, step = 0.01, onChange, testid }: { label: string; value: number; min: number; max: number; step?: number; onChange: (v: number) => void; testid?: string }) {
  return (
    <label className="ex-field">
      <span>{label}</span>
      <input
        type="number"
        value={value}
        min={min}
        max={max}
        step={step}
        data-testid={testid}
        onChange={(e) => {
          const v = Number(e.target.value);
          if (Number.isFinite(v) && v >= min && v <= max) onChange(v);
        }}
      />
    </label>
  );
}

/** The first chapter on a Kindle screen, a phone, or as the printed page. */
function Preview({ model, device }: { model: ExportModel; device: "kindle" | "phone" | "page" }) {
  // The printed page is the PDF itself, drawn live.
  if (device === "page") return <div className="ex-preview ex-preview--page" data-testid="export-preview"><PdfPreview model={model} width={300} /></div>;
  return <HtmlPreview model={model} device={device} />;
}

/** The first chapter on a Kindle screen or a phone, drawn from the same markup as the e-book. */
function HtmlPreview({ model, device }: { model: ExportModel; device: "kindle" | "phone" }) {
  const chapter = model.chapters[0];
  const doc = useMemo(() => {
    const ctx: HtmlContext = { pictureSrc: () => null, anchorHref: () => null, outsideHref: outsideLink, epub: false, look: chapter?.look ?? model.look };
    const body = chapter ? chapterHeadingHtml(chapter.look, chapter.title) + openerHtml(chapter.opener) + blocksHtml(chapter.blocks.slice(0, 40), ctx) : "<p>No chapters yet.</p>";
    // The faces the e-book embeds, carried inside the frame's document: its sandbox has no origin to fetch from.
    const sheet = bookCss(model, false);
    const fonts = bookFontFiles(model, faceUseOf(body, sheet));
    let faces = fonts.css;
    for (const f of fonts.files) faces = faces.split(`url("${f.name}")`).join(`url("data:${f.mime};base64,${base64Of(f.data)}")`);
    return `<!DOCTYPE html><html><head><meta charset="utf-8"/><style>${faces}${sheet} body { font-size: 9px; margin: 0; overflow: hidden; }</style></head><body>${body}</body></html>`;
  }, [chapter, model]);
  const size = device === "phone" ? { width: 180, height: 340 } : { width: 240, height: 320 };
  return (
    <div className={`ex-preview ex-preview--${device}`} data-testid="export-preview">
      {/* A sandboxed frame: no scripts, and the book's text is escaped before it gets here. */}
      <iframe className="ex-preview-page" title="Preview" sandbox="" srcDoc={doc} style={size} />
    </div>
  );
}
