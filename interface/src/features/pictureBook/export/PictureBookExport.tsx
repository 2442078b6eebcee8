// The picture book's export dialog: the six products with their hints, the choices each takes, the
// warnings before export, progress with Stop, and for the video a preview that plays the plan the
// export will use. Loaded on first use from the picture-book editor.
import { useEffect, useMemo, useRef, useState } from "react";
import { InstallHint } from "../../../shared/speech/installHints";
import { readBookMatter as readStoredMatter, readManifest, videoEncoderAvailable, writeBookMatter, type BookManifest } from "../../../bridge/commands";
import { revealItemInDir } from "../../../bridge/opener";
import { readBookMatter, type BookMatter } from "../../../document/bookMatter";
import { isCancelled } from "../../../shared/cancelled";
import { DelayedWrite } from "../../../shared/delayedWrite";
import { useModal } from "../../../shared/modal";
import { errorText, notify } from "../../../stores/notices";
import type { PictureBookDoc } from "../document/types";
import { EXPORT_KINDS, narrated, previewDeviceOf, proposedName, saveFilter, type ExportKind } from "./kinds";
import { exportPages, matterText, needsDefaultMatter, pictureBookMatter, type PictureBookMatter } from "./matterPages";
import { exportWarnings } from "./warnings";
import { DEFAULT_VIDEO, VIDEO_CHOICES, type VideoOptions } from "./videoPlan";
import { VOICES_MISSING, frameDrawer, narrator, runExport, videoPlan } from "./runExport";
import { VideoPreview } from "./VideoPreview";
import { CastPanel, useCast } from "./CastPanel";
import { MatterPanel } from "./MatterPanel";
import { DevicePreview } from "./DevicePreview";
import "./export.css";

/** Matter edits in the dialog are written once they pause. */
export const MATTER_SAVE_MS = 500;
export const MATTER_NOT_SAVED = "Couldn't save the title and back pages";

type Status = { kind: "idle" } | { kind: "working"; share: number; label: string } | { kind: "done"; path: string } | { kind: "failed"; error: string };

/** What the dialog shows after a run ends early: nothing after Stop, the reason after a failure. */
export const statusAfter = (e: unknown): Status => (isCancelled(e) ? { kind: "idle" } : { kind: "failed", error: errorText(e) });

const RECORDING_HINT = "The video is recorded as it plays, so it takes as long to make as it lasts. Keep this window open and visible while it records.";
const ENCODER_HINT = "The narration is read and the pages are drawn, then the video is made in the background, usually faster than it plays. The file is small enough to upload.";

export default function PictureBookExport({ folderName, doc, onClose }: { folderName: string; doc: PictureBookDoc; onClose: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  const [kind, setKind] = useState<ExportKind>("print");
  const [quality, setQuality] = useState<300 | 150>(300);
  const [evenPages, setEvenPages] = useState(true);
  const [video, setVideo] = useState<VideoOptions>(DEFAULT_VIDEO);
  const [status, setStatus] = useState<Status>({ kind: "idle" });
  const [book, setBook] = useState<{ manifest: BookManifest; stored: BookMatter } | null>(null);
  const [preview, setPreview] = useState<Awaited<ReturnType<typeof videoPlan>> | null>(null);
  const [framesIn, setFramesIn] = useState("");
  const stop = useRef(false);
  const working = status.kind === "working";
  const { cast, update: updateCast, flush: flushCast } = useCast(folderName);
  const [castEditor, setCastEditor] = useState(false);
  useModal(box, () => !working && !castEditor && onClose());
  // The narrated kinds say before anything is chosen or named when there is no voice to read them.
  const [voicesMissing, setVoicesMissing] = useState(false);
  // Which way the video is made decides what its hint promises.
  const [encoder, setEncoder] = useState<boolean | null>(null);
  useEffect(() => {
    if (kind !== "video" || encoder !== null) return;
    let live = true;
    void videoEncoderAvailable().then((v) => live && setEncoder(v));
    return () => {
      live = false;
    };
  }, [kind, encoder]);
  useEffect(() => {
    let live = true;
    narrator().then(
      () => live && setVoicesMissing(false),
      () => live && setVoicesMissing(true),
    );
    return () => {
      live = false;
    };
  }, []);
  const unreadable = narrated(kind) && voicesMissing;

  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const [manifest, stored] = await Promise.all([readManifest(folderName), readStoredMatter(folderName)]);
        const m = readBookMatter(stored);
        if (needsDefaultMatter(m)) {
          m.enabled.titlePage = true;
          m.enabled.copyright = true;
          await writeBookMatter(folderName, JSON.stringify(m)).catch(() => undefined);
        }
        if (live) setBook({ manifest, stored: m });
      } catch (e) {
        if (live) setStatus({ kind: "failed", error: errorText(e) });
      }
    })();
    return () => {
      live = false;
    };
  }, [folderName]);

  // The matter pages follow the matter as edited here; a picture's size is read when it is drawn.
  const matter = useMemo<PictureBookMatter | null>(() => {
    if (!book) return null;
    const { manifest: mf, stored } = book;
    const picture = (path: string) => (path ? { path, naturalW: 0, naturalH: 0 } : null);
    return pictureBookMatter(stored, { title: String(mf.title ?? ""), subtitle: String(mf.subtitle ?? ""), author: String(mf.revaro ?? ""), bookType: String(mf.bookType ?? "children") }, new Date().getFullYear(), {
      title: picture(stored.titleImagePath),
      logo: picture(stored.logoPath),
    });
  }, [book]);
  const matterWriter = useMemo(
    () => new DelayedWrite<BookMatter>(MATTER_SAVE_MS, (m) => writeBookMatter(folderName, JSON.stringify(m)), (s, e) => s === "error" && notify.error(MATTER_NOT_SAVED, e)),
    [folderName],
  );
  // Saving by key and closing write edits still waiting; so does closing the dialog.
  useEffect(() => {
    const leave = matterWriter.registerFlush();
    return () => void matterWriter.flush().finally(leave);
  }, [matterWriter]);
  const flushMatter = () => matterWriter.flush();
  const editMatter = (fn: (m: BookMatter) => BookMatter) =>
    setBook((b) => {
      if (!b) return b;
      const stored = fn(b.stored);
      matterWriter.change(stored);
      return { ...b, stored };
    });
  useEffect(() => setPreview(null), [matter, cast?.doc]);

  const pages = useMemo(() => (matter ? exportPages(doc.pages, matter, kind, evenPages) : []), [matter, doc.pages, kind, evenPages]);
  const warnings = useMemo(() => exportWarnings(pages, doc.format, kind), [pages, doc.format, kind]);
  const title = String(book?.manifest.title ?? "");

  const job = (k: ExportKind) => ({
    folderName,
    format: doc.format,
    pages,
    kind: k,
    quality,
    video,
    // A new logo or title picture changes the matter pages as much as their words do.
    matterText: matter ? matterText(matter) + JSON.stringify([matter.logo?.path ?? "", matter.titlePicture?.path ?? ""]) : "",
    meta: { title, author: String(book?.manifest.revaro ?? ""), uuid: String(book?.manifest.id ?? crypto.randomUUID()), modified: new Date() },
    cancelled: () => stop.current,
    progress: (share: number, label: string) => setStatus({ kind: "working", share, label }),
    framesIn: setFramesIn,
    cast: cast ? { doc: cast.doc, names: cast.names } : null,
  });

  async function run() {
    if (!book || working || unreadable) return;
    stop.current = false;
    try {
      const { save } = await import("../../../bridge/dialog");
      const path = await save({ title: "Export picture book", defaultPath: proposedName(title, kind), filters: [saveFilter(kind)] });
      if (!path) return;
      await flushCast();
      await flushMatter();
      setStatus({ kind: "working", share: 0, label: "Preparing" });
      const written = await runExport(job(kind), path);
      setStatus({ kind: "done", path: written });
      notify.centered("Book has been exported", kind === "video" ? "Your video is saved and ready to use." : "Your file is saved and ready to use.", {
        label: "Open folder",
        run: () => void revealItemInDir(written).catch((e) => notify.error("Couldn't open the folder", e)),
      });
    } catch (e) {
      setStatus(statusAfter(e));
    }
  }

  async function makePreview() {
    if (!book || working || unreadable) return;
    stop.current = false;
    try {
      setStatus({ kind: "working", share: 0, label: "Preparing the narration" });
      setPreview(await videoPlan(job("video")));
      setStatus({ kind: "idle" });
    } catch (e) {
      setStatus(statusAfter(e));
    }
  }

  const choice = <K extends keyof VideoOptions>(key: K, label: string) => (
    <label className="pbx-choice">
      {label}
      <select
        data-testid={`pbx-video-${key}`}
        value={String(video[key])}
        disabled={working}
        onChange={(e) => {
          const v = (VIDEO_CHOICES[key] as readonly (readonly [string | number, string])[]).find(([id]) => String(id) === e.target.value)![0];
          setVideo((o) => ({ ...o, [key]: v }));
          setPreview(null);
        }}
      >
        {(VIDEO_CHOICES[key] as readonly (readonly [string | number, string])[]).map(([id, text]) => (
          <option key={String(id)} value={String(id)}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );

  return (
    <div className="overlay overlay--soft" data-testid="pbx-overlay">
      <div ref={box} className="dialog pbx" role="dialog" aria-modal="true" aria-label="Export picture book" data-testid="pbx-dialog" data-ready={book ? "true" : "false"} data-device={previewDeviceOf(kind)}>
        <div className="dialog-head">
          <h2>Export picture book</h2>
          <button type="button" className="ws-icon" aria-label="Close" title="Close" data-testid="pbx-close" disabled={working} onClick={onClose}>
            ×
          </button>
        </div>
        <div className="pbx-kinds" role="radiogroup" aria-label="What to make" data-tour-id="pb-export-kinds">
          {EXPORT_KINDS.map((k) => (
            <label key={k.id} className={"pbx-kind" + (k.id === kind ? " pbx-kind--on" : "")}>
              <input type="radio" name="pbx-kind" data-testid={`pbx-kind-${k.id}`} checked={k.id === kind} disabled={working} onChange={() => setKind(k.id)} />
              <span className="pbx-kind-text">
                <strong>{k.label}</strong>
                <span className="muted">{k.hint}</span>
                {narrated(k.id) && voicesMissing ? (
                  <span className="pbx-kind-note" data-testid={`pbx-kind-note-${k.id}`}>
                    {VOICES_MISSING}
                  </span>
                ) : null}
                {narrated(k.id) && voicesMissing && k.id === kind ? (
                  <InstallHint message={VOICES_MISSING} className="pbx-install-hint muted" />
                ) : null}
              </span>
            </label>
          ))}
        </div>
        <div className="pbx-options" data-tour-id="pb-export-settings">
          {kind === "images" || kind === "print" || kind === "pdf" ? (
            <label className="pbx-choice">
              Quality
              <select data-testid="pbx-quality" value={quality} disabled={working} onChange={(e) => setQuality(Number(e.target.value) === 150 ? 150 : 300)}>
                <option value={300}>300 dpi — print</option>
                <option value={150}>150 dpi — draft (smaller file)</option>
              </select>
            </label>
          ) : null}
          {kind === "print" ? (
            <label className="pbx-choice">
              <input type="checkbox" data-testid="pbx-even" checked={evenPages} disabled={working} onChange={(e) => setEvenPages(e.target.checked)} /> Make the page count even (adds a blank page at the end)
            </label>
          ) : null}
          {kind === "video" ? (
            <>
              {choice("shape", "Shape")}
              {choice("height", "Size")}
              {choice("motion", "Pictures")}
              {choice("transition", "Page turns")}
              {choice("captions", "Words")}
              <p className="muted" data-testid="pbx-video-hint">{encoder === false ? RECORDING_HINT : ENCODER_HINT}</p>
              <button type="button" className="btn" data-testid="pbx-preview" disabled={working || !book || unreadable} onClick={() => void makePreview()}>
                Make a preview
              </button>
              <p className="muted">The narration is made once and reused when you export.</p>
              {preview ? <VideoPreview plan={preview} drawer={frameDrawer} /> : null}
            </>
          ) : null}
        </div>
        {kind !== "video" && pages.length ? <DevicePreview key={kind} pages={pages} format={doc.format} folderName={folderName} device={previewDeviceOf(kind)} /> : null}
        {book ? <MatterPanel folderName={folderName} matter={book.stored} edit={editMatter} disabled={working} /> : null}
        {narrated(kind) && cast ? <CastPanel pages={pages} cast={cast} update={updateCast} disabled={working} editorOpen={castEditor} onEditorOpen={setCastEditor} /> : null}
        {warnings.length ? (
          <ul className="pbx-warnings" data-testid="pbx-warnings">
            {warnings.map((w) => (
              <li key={w}>{w}</li>
            ))}
          </ul>
        ) : null}
        <p className="muted" data-testid="pbx-pages" data-tour-id="pb-export-preview">
          {pages.length} pages{narrated(kind) ? ", read aloud" : ""}
        </p>
        <div className="pbx-status" data-testid="pbx-status" data-state={status.kind} data-frames={framesIn || undefined}>
          {status.kind === "working" ? (
            <>
              <progress max={1} value={status.share} /> {status.label}
            </>
          ) : status.kind === "done" ? (
            <>Saved to {status.path}</>
          ) : status.kind === "failed" ? (
            <span className="ws-error">{status.error}</span>
          ) : null}
        </div>
        <div className="dialog-actions">
          {working ? (
            <button type="button" className="btn" data-testid="pbx-stop" onClick={() => (stop.current = true)}>
              Stop
            </button>
          ) : null}
          <button type="button" className="btn btn--primary" data-testid="pbx-export" disabled={working || !book || unreadable} onClick={() => void run()}>
            Export…
          </button>
        </div>
      </div>
    </div>
  );
}
