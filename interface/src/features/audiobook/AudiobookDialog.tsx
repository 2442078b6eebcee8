// The audiobook dialog: reading style (one narrator or a cast of voices), chapters, file layout
// and format, then the job. The book is read once when the dialog opens; the job goes on after
// the dialog closes.
import { useEffect, useMemo, useRef, useState } from "react";
import { InstallHint } from "../../shared/speech/installHints";
import { NATURAL_VOICES_MISSING } from "../../shared/speech/missing";
import { listCharacters, ttsStatus, ttsUnload, type BookManifest, type VoiceInfo } from "../../bridge/commands";
import { useTour } from "../../stores/tour";
import { useModal } from "../../shared/modal";
import { analyseChapter, castCharacters, lineCounts, type CastDoc } from "../../shared/speech/cast";
import { CAST_NOT_SAVED, CastFile } from "../../shared/speech/castFile";
import { errorText, notify } from "../../stores/notices";
import { loadBook, modelOf } from "../export/load";
import type { ExportModel } from "../export/model";
import { audiobookPlan, castBlocks, CHARS_PER_SECOND, estimateChars } from "./items";
import { audiobookJob } from "./jobStore";
import { formatDuration, singleFileName, type AudioFormat } from "./naming";
import { AddCharacter, CastReview } from "./CastReview";
import { CastVoiceList, useCastAssignment, useVoiceSamples, VoiceOptions } from "./VoicePicker";
import "./audiobook.css";

export const NO_NATURAL_VOICES = NATURAL_VOICES_MISSING;
export const SAMPLE_TEXT = "The rain had not stopped for three days, and the road to the village had turned to mud.";
const NATURAL_RATE = 24000;

type Loaded =
  | { state: "loading" }
  | { state: "error"; error: string }
  | { state: "ready"; model: ExportModel; voices: VoiceInfo[]; doc: CastDoc; names: string[] };

async function prepare(folderName: string): Promise<Loaded> {
  const cast = new CastFile(folderName);
  // loadBook flushes the pending editor saves first.
  const [book, status, doc, characters] = await Promise.all([
    loadBook(folderName),
    ttsStatus(),
    cast.load(),
    listCharacters(folderName).catch(() => [] as Record<string, unknown>[]),
  ]);
  const natural = status?.engines.find((e) => e.id === "natural");
  if (!natural || natural.voices.length === 0) throw NO_NATURAL_VOICES;
  const names = (characters ?? []).map((c) => (typeof c.name === "string" ? c.name.trim() : "")).filter(Boolean);
  return { state: "ready", model: modelOf(book, { purpose: "publish" }), voices: natural.voices, doc, names };
}

// The start of the book is enough to show how it will be read.
const AS_READ_CHAPTERS = 3;
const AS_READ_PARAGRAPHS = 6;

export function AudiobookDialog({ folderName, manifest, onClose }: { folderName: string; manifest: BookManifest; onClose: () => void }) {
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });
  useEffect(() => {
    let live = true;
    prepare(folderName).then(
      (l) => live && setLoaded(l),
      (e) => live && setLoaded({ state: "error", error: errorText(e) }),
    );
    return () => {
      live = false;
    };
  }, [folderName]);
  // The window's tour starts once the book and the voices are loaded, as the window then is:
  // where no voice is installed it explains the dialog that says so.
  const settled = loaded.state !== "loading";
  useEffect(() => {
    if (settled) useTour.getState().startContext("export-audiobook");
  }, [settled]);

  const box = useRef<HTMLDivElement>(null);
  const close = () => {
    // The voice engine's memory goes back unless a job still needs it.
    if (!audiobookJob.busy) void ttsUnload().catch(() => {});
    onClose();
  };
  useModal(box, close);

  return (
    <div className="overlay" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div ref={box} className="dialog audiobook-dialog" role="dialog" aria-label="Audiobook" data-testid="audiobook-dialog" data-state={loaded.state}>
        <div className="dialog-head">
          <h2>Audiobook</h2>
          <button type="button" className="btn btn--ghost" aria-label="Close" title="Close" onClick={close}>
            ×
          </button>
        </div>
        {loaded.state === "loading" ? (
          <p className="muted" data-testid="audiobook-preparing">
            Preparing your book…
          </p>
        ) : loaded.state === "error" ? (
          <>
            <p className="audiobook-error" role="alert" data-testid="audiobook-error">
              {"Couldn't prepare the audiobook: " + loaded.error}
            </p>
            <InstallHint message={loaded.error} />
          </>
        ) : (
          <AudiobookForm folderName={folderName} manifest={manifest} loaded={loaded} onStarted={onClose} />
        )}
      </div>
    </div>
  );
}

type Layout = "single" | "chapters";

function AudiobookForm({
  folderName,
  manifest,
  loaded,
  onStarted,
}: {
  folderName: string;
  manifest: BookManifest;
  loaded: Extract<Loaded, { state: "ready" }>;
  onStarted: () => void;
}) {
  const { model, voices } = loaded;
  const voiceIds = useMemo(() => voices.map((v) => v.id), [voices]);
  const [doc, setDoc] = useState<CastDoc>(loaded.doc);
  const [narrator, setNarrator] = useState(voiceIds.includes(loaded.doc.narrator) ? loaded.doc.narrator : voiceIds[0]);
  const [chosen, setChosen] = useState<Set<string>>(() => new Set(model.chapters.map((c) => c.id)));
  const [withTitle, setWithTitle] = useState(true);
  const [layout, setLayout] = useState<Layout>("single");
  const [format, setFormat] = useState<AudioFormat>("mp3");
  const [sample, setSample] = useState(true);
  const [failure, setFailure] = useState("");
  const castMode = doc.mode === "cast";

  const file = useMemo(() => new CastFile(folderName, (e) => notify.error(CAST_NOT_SAVED, e)), [folderName]);
  const changed = useRef(false);
  useEffect(() => () => void file.close(), [file]);
  useEffect(() => {
    if (changed.current) file.change(doc, narrator);
  }, [doc, narrator, file]);
  const edit = (fn: (d: CastDoc) => CastDoc) => {
    changed.current = true;
    setDoc(fn);
  };

  const hear = useVoiceSamples(SAMPLE_TEXT, NATURAL_RATE, voices, "audiobook");

  // Who speaks, found once per change of the cast's names.
  const analysed = useMemo(
    () => (castMode ? model.chapters.map((c) => analyseChapter(c.index - 1, castBlocks(c), [...loaded.names, ...doc.extra])) : []),
    [castMode, model, loaded.names, doc.extra],
  );
  const characters = useMemo(() => castCharacters(analysed, doc.extra), [analysed, doc.extra]);
  const counts = useMemo(() => lineCounts(analysed, doc.paints), [analysed, doc.paints]);
  useCastAssignment(castMode, characters, doc, narrator, voiceIds, (voices, colors) => edit((d) => ({ ...d, voices, colors })));

  const chars = estimateChars(model, chosen, withTitle);
  const none = chosen.size === 0;

  const make = async () => {
    setFailure("");
    if (audiobookJob.busy) {
      audiobookJob.setExpanded(true);
      onStarted();
      return;
    }
    let target: { kind: "single"; path: string } | { kind: "chapters"; folder: string };
    try {
      const dialog = await import("../../bridge/dialog");
      if (layout === "single") {
        const path = await dialog.save({
          title: "Save the audiobook",
          defaultPath: singleFileName(model.title, format),
          filters: [{ name: format === "mp3" ? "MP3 audio" : "WAV audio", extensions: [format] }],
        });
        if (!path) return;
        target = { kind: "single", path };
      } else {
        const folder = await dialog.openFolder("Choose where the audiobook goes");
        if (!folder) return;
        target = { kind: "chapters", folder };
      }
    } catch (e) {
      setFailure(errorText(e));
      return;
    }
    await file.flush();
    const plan = audiobookPlan(model, {
      chosen,
      withTitle,
      format,
      narrator,
      cast: castMode ? { doc, narrator, characters: [...loaded.names, ...doc.extra] } : null,
      layout: target,
      sample,
    });
    const started = audiobookJob.start({
      bookTitle: manifest.title ?? model.title,
      voice: narrator,
      mp3: format === "mp3",
      samplePath: plan.samplePath,
      singlePath: plan.singlePath,
      units: plan.units,
      chapterCount: plan.chapterCount,
      totalChars: plan.totalChars,
      resultPath: plan.resultPath,
    });
    audiobookJob.setExpanded(true);
    if (started || audiobookJob.busy) onStarted();
  };

  return (
    <div className="audiobook-form" data-testid="audiobook-form">
      <div className="audiobook-body">
      <fieldset className="audiobook-group" data-tour-id="audiobook-style">
        <legend>Reading style</legend>
        {(["single", "cast"] as const).map((m) => (
          <label key={m} className="audiobook-choice">
            <input type="radio" name="audiobook-mode" checked={doc.mode === m} data-testid={`audiobook-mode-${m}`} onChange={() => edit((d) => ({ ...d, mode: m }))} />
            {m === "single" ? "One narrator" : "A cast of voices"}
          </label>
        ))}
        <label className="audiobook-row">
          <span>Narrator</span>
          <select
            value={narrator}
            data-testid="audiobook-narrator"
            data-tour-id="audiobook-narrator"
            onChange={(e) => {
              changed.current = true;
              setNarrator(e.target.value);
            }}
          >
            <VoiceOptions voices={voices} />
          </select>
          {hear(narrator)}
        </label>
      </fieldset>

      {castMode ? (
        <fieldset className="audiobook-group" data-testid="audiobook-cast">
          <legend>Who says what</legend>
          {characters.length === 0 ? <p className="muted">No speaking characters were found.</p> : null}
          <CastVoiceList
            prefix="audiobook"
            characters={characters}
            counts={counts}
            doc={doc}
            voices={voices}
            hear={hear}
            onVoice={(c, v) => edit((d) => ({ ...d, voices: { ...d.voices, [c]: v } }))}
          />
          <CastReview
            paragraphs={analysed.flat()}
            characters={characters}
            doc={doc}
            onPaints={(paints) => edit((d) => ({ ...d, paints }))}
          />
          <AddCharacter extra={doc.extra} className="audiobook-row" onAdd={(name) => edit((d) => ({ ...d, extra: [...d.extra, name] }))} />
        </fieldset>
      ) : (
        <fieldset className="audiobook-group" data-testid="audiobook-page" data-tour-id="audiobook-page">
          <legend>Your book, as it will be read</legend>
          <p className="muted">One narrator reads every word, in the order below.</p>
          <div className="audiobook-review-text audiobook-as-read">
            {model.chapters.slice(0, AS_READ_CHAPTERS).map((c) => (
              <div key={c.index}>
                <strong>{c.title}</strong>
                {castBlocks(c)
                  .flatMap((b) => (b.kind === "paragraph" && b.text.trim() ? [b.text] : []))
                  .slice(0, AS_READ_PARAGRAPHS)
                  .map((t, i) => (
                    <p key={i}>{t}</p>
                  ))}
              </div>
            ))}
          </div>
        </fieldset>
      )}

      <fieldset className="audiobook-group" data-tour-id="audiobook-chapters">
        <legend>Chapters</legend>
        <div className="row">
          <button type="button" className="btn btn--ghost" onClick={() => setChosen(new Set(model.chapters.map((c) => c.id)))}>
            All
          </button>
          <button type="button" className="btn btn--ghost" onClick={() => setChosen(new Set())}>
            None
          </button>
        </div>
        <ul className="audiobook-chapters">
          {model.chapters.map((c) => (
            <li key={c.id}>
              <label>
                <input
                  type="checkbox"
                  checked={chosen.has(c.id)}
                  data-testid="audiobook-chapter"
                  onChange={(e) =>
                    setChosen((s) => {
                      const n = new Set(s);
                      if (e.target.checked) n.add(c.id);
                      else n.delete(c.id);
                      return n;
                    })
                  }
                />
                {c.title || `Chapter ${c.index}`}
              </label>
            </li>
          ))}
        </ul>
        <label className="audiobook-choice">
          <input type="checkbox" checked={withTitle} data-testid="audiobook-with-title" onChange={(e) => setWithTitle(e.target.checked)} />
          Begin with the title and author
        </label>
      </fieldset>

      <fieldset className="audiobook-group" data-tour-id="audiobook-files">
        <legend>Files</legend>
        {(["single", "chapters"] as const).map((l) => (
          <label key={l} className="audiobook-choice">
            <input type="radio" name="audiobook-layout" checked={layout === l} data-testid={`audiobook-layout-${l}`} onChange={() => setLayout(l)} />
            {l === "single" ? "One file for the whole book" : "One file per chapter"}
          </label>
        ))}
        <div className="row">
          {(["mp3", "wav"] as const).map((f) => (
            <label key={f} className="audiobook-choice">
              <input type="radio" name="audiobook-format" checked={format === f} data-testid={`audiobook-format-${f}`} onChange={() => setFormat(f)} />
              {f.toUpperCase()}
            </label>
          ))}
        </div>
        <label className="audiobook-choice">
          <input type="checkbox" checked={sample} data-testid="audiobook-sample" onChange={(e) => setSample(e.target.checked)} />
          Also save a 2-minute sample
        </label>
      </fieldset>

      </div>
      {failure ? (
        <p className="audiobook-error" role="alert">
          {failure}
        </p>
      ) : null}
      <div className="dialog-actions audiobook-actions">
        <button type="button" className="btn btn--primary" disabled={none} data-testid="audiobook-make" data-tour-id="audiobook-make" onClick={() => void make()}>
          Make audiobook
        </button>
      </div>
      <p className="muted audiobook-estimate" data-testid="audiobook-estimate">
        {none
          ? "Choose at least one chapter."
          : `Roughly ${formatDuration(chars / CHARS_PER_SECOND)} of audio; making it takes about as long as it lasts, and longer on slower computers.`}
      </p>
    </div>
  );
}
