import { lazy, Suspense, useEffect, useMemo, useRef, useState } from "react";
import { BookSharing } from "../collaboration/BookSharing";
import type { Screen } from "../../stores/navigation";
import { useNavigation } from "../../stores/navigation";
import { useLibrary } from "../../stores/library";
import { errorText, notify } from "../../stores/notices";
import { deleteProject, listSeries, type BookManifest, type ProjectSummary, type SeriesSummary } from "../../bridge/commands";
import { loadCover } from "../library/covers";
import { markJustDeleted, showBookDeleted } from "../library/deletion";
import { customInches } from "../pictureBook/document/normalise";
import { INCH_STEP, MAX_INCHES, MIN_INCHES, PRESETS } from "../pictureBook/document/types";
import { CUSTOM_PRESET, DEFAULT_PRESET, pageFormat } from "./pageSize";
import { TEMPLATES, templateById, type TemplateId } from "./templates";
import {
  COPY_LABELS,
  KIND_LABELS,
  NEW_SERIES,
  SERIES_BOX_LABEL,
  defaultSeries,
  duplicatesBody,
  firstBookCandidates,
  offeredSeries,
  seriesFromManifest,
  shareableKinds,
  validateSeries,
  type Kind,
  type SeriesSettings,
} from "./seriesSettings";
import {
  MERGE_TOO_FEW,
  createBook,
  importBook,
  mergeIntoBook,
  randomSeed,
  saveDetails,
  titleFromFileName,
  type BookTypeChoice,
  type CoverChoice,
  type GradientSeed,
} from "./saveBook";
import type { MergeOptions } from "./mergeBooks";
import { wordDetails } from "./wordDetails";
import "./bookDetails.css";

const CoverFormDesigner = lazy(() => import("../cover/CoverFormDesigner"));

type Mode = "create" | "import" | "merge" | "edit";

const HEADINGS: Record<Mode, string> = {
  create: "Create a New Book",
  import: "Import a Document",
  merge: "Merge Books",
  edit: "Edit Book Details",
};
const SUBMIT: Record<Mode, [idle: string, busy: string]> = {
  create: ["Create Book", "Saving…"],
  import: ["Import Book", "Importing…"],
  merge: ["Put Them Together", "Putting them together…"],
  edit: ["Save Changes", "Saving…"],
};
const TYPES: { id: BookTypeChoice; label: string }[] = [
  { id: "fiction", label: "Fiction" },
  { id: "nonfiction", label: "Non-fiction" },
  { id: "children", label: "Children’s" },
];
const PICTURE_CHOICES: { id: string; label: string }[] = [
  { id: "designed", label: "Picture-book pages as designed" },
  { id: "text", label: "Only the words of picture-book pages" },
];

const titleOf = (b: { title: string }) => b.title || "Untitled";
const str = (v: unknown) => (typeof v === "string" ? v : "");

function seedOf(m: BookManifest | null): GradientSeed | null {
  const s = m?.coverImage?.generatedSeed as Partial<GradientSeed> | null | undefined;
  // Only plain colours from a manifest reach a style.
  const hex = (v: unknown): v is string => typeof v === "string" && /^#[0-9a-f]{3,8}$/i.test(v);
  return s && hex(s.gradientFrom) && hex(s.gradientTo) ? { gradientFrom: s.gradientFrom, gradientTo: s.gradientTo } : null;
}

function CoverPreview({ cover, folderName, manifest, title }: { cover: CoverChoice; folderName: string | null; manifest: BookManifest | null; title: string }) {
  const [url, setUrl] = useState<string | null>(null);
  const uploaded = manifest?.coverImage?.kind === "uploaded" ? manifest.coverImage.path : null;
  useEffect(() => {
    let live = true;
    let objectUrl: string | null = null;
    if (cover.kind === "upload") {
      objectUrl = URL.createObjectURL(new Blob([cover.bytes.slice().buffer as ArrayBuffer]));
      setUrl(objectUrl);
    } else if (cover.kind === "keep" && folderName && uploaded) {
      void loadCover(folderName, uploaded).then((u) => live && setUrl(u));
    } else {
      setUrl(null);
    }
    return () => {
      live = false;
      if (objectUrl) URL.revokeObjectURL(objectUrl);
    };
  }, [cover, folderName, uploaded]);
  if (url) {
    return (
      <div className="details-cover" data-testid="details-cover">
        <img src={url} alt="" draggable={false} />
      </div>
    );
  }
  const seed = cover.kind === "generated" ? cover.seed : seedOf(manifest);
  const bg = seed ? `linear-gradient(150deg, ${seed.gradientFrom}, ${seed.gradientTo})` : undefined;
  return (
    <div className="details-cover details-cover--generated" data-testid="details-cover" style={bg ? { background: bg } : undefined}>
      {title || "Untitled"}
    </div>
  );
}

function SeriesBox({
  value,
  onChange,
  bookType,
  series,
  projects,
  selfFolder,
  currentSeriesId,
}: {
  value: SeriesSettings;
  onChange: (s: SeriesSettings) => void;
  bookType: string;
  series: SeriesSummary[];
  projects: ProjectSummary[];
  selfFolder?: string;
  currentSeriesId: string | null;
}) {
  const set = (patch: Partial<SeriesSettings>) => onChange({ ...value, ...patch });
  const offered = offeredSeries(series, bookType, currentSeriesId);
  const candidates = firstBookCandidates(projects, bookType, selfFolder);
  const kinds = shareableKinds(bookType);
  const isNew = value.seriesId === NEW_SERIES;
  const copySources = isNew
    ? candidates.filter((p) => p.folderName === value.existingBook).map((p) => ({ folderName: p.folderName, title: p.title }))
    : (offered.find((s) => s.id === value.seriesId)?.books ?? []).filter((b) => b.folderName !== selfFolder);
  const toggleKind = (group: "links" | "copy", k: Kind) => set({ [group]: { ...value[group], [k]: !value[group][k] } } as Partial<SeriesSettings>);
  return (
    <fieldset className="details-series">
      <label className="check">
        <input type="checkbox" checked={value.enabled} onChange={(e) => set({ enabled: e.target.checked })} data-testid="details-series" />
        {SERIES_BOX_LABEL}
      </label>
      {value.enabled ? (
        <div className="details-series-body">
          <label className="field">
            <span>Series</span>
            <select value={value.seriesId} onChange={(e) => set({ seriesId: e.target.value, copyFrom: "" })} data-testid="details-series-select">
              {offered.map((s) => (
                <option key={s.id} value={s.id}>
                  {s.name}
                </option>
              ))}
              {!isNew && !offered.some((s) => s.id === value.seriesId) ? <option value={value.seriesId}>This book's series</option> : null}
              <option value={NEW_SERIES}>A new series…</option>
            </select>
          </label>
          {isNew ? (
            <>
              <label className="field">
                <span>Name of the new series</span>
                <input value={value.newName} onChange={(e) => set({ newName: e.target.value })} data-testid="details-series-new-name" />
              </label>
              <label className="field">
                <span>A book already in it (it becomes Book 1)</span>
                <select value={value.existingBook} onChange={(e) => set({ existingBook: e.target.value, copyFrom: "" })} data-testid="details-series-first-book">
                  <option value="">None yet</option>
                  {candidates.map((p) => (
                    <option key={p.folderName} value={p.folderName}>
                      {titleOf(p)}
                    </option>
                  ))}
                </select>
              </label>
            </>
          ) : null}
          <div className="row">
            <label className="field">
              <span>Book number</span>
              <input
                type="number"
                min={1}
                step={1}
                disabled={value.companion}
                value={Number.isNaN(value.number) ? "" : value.number}
                onChange={(e) => set({ number: e.target.value === "" ? NaN : Number(e.target.value) })}
                data-testid="details-series-number"
              />
            </label>
            <label className="check">
              <input type="checkbox" checked={value.companion} onChange={(e) => set({ companion: e.target.checked })} data-testid="details-series-companion" />
              This is a companion book, not a numbered one
            </label>
          </div>
          <div className="choices" role="radiogroup">
            <button type="button" className="choice" aria-pressed={value.mode === "link"} onClick={() => set({ mode: "link" })} data-testid="details-series-link">
              Link information
            </button>
            <button type="button" className="choice" aria-pressed={value.mode === "import"} onClick={() => set({ mode: "import" })} data-testid="details-series-import">
              Import a copy, but don't link
            </button>
          </div>
          {value.mode === "link"
            ? kinds.map((k) => (
                <label className="check" key={k}>
                  <input type="checkbox" checked={value.links[k]} onChange={() => toggleKind("links", k)} />
                  {KIND_LABELS[k]}
                </label>
              ))
            : (
              <>
                {kinds.map((k) => (
                  <label className="check" key={k}>
                    <input type="checkbox" checked={value.copy[k]} onChange={() => toggleKind("copy", k)} />
                    {COPY_LABELS[k]}
                  </label>
                ))}
                <label className="field">
                  <span>Copy from</span>
                  <select value={value.copyFrom || copySources[0]?.folderName || ""} onChange={(e) => set({ copyFrom: e.target.value })} data-testid="details-series-copy-from">
                    {copySources.length === 0 ? <option value="">No book to copy from yet</option> : null}
                    {copySources.map((b) => (
                      <option key={b.folderName} value={b.folderName}>
                        {titleOf(b)}
                      </option>
                    ))}
                  </select>
                </label>
              </>
            )}
        </div>
      ) : null}
    </fieldset>
  );
}

/** The book details form: create, import, merge and edit. */
export default function BookDetailsScreen({ screen }: { screen: Extract<Screen, { name: "create" | "edit" }> }) {
  const go = useNavigation((s) => s.go);
  const goHome = useNavigation((s) => s.goHome);
  // Details opened from the open book go back to it; everything else goes home.
  const leave = () => (screen.name === "edit" && screen.from === "writing" ? go({ name: "writing", folderName: screen.folderName }) : goHome());
  const projects = useLibrary((s) => s.projects);
  const editing = screen.name === "edit" ? screen : null;
  const initial = editing?.manifest ?? null;

  const [mode, setMode] = useState<Mode>(editing ? "edit" : screen.name === "create" && screen.merge ? "merge" : "create");
  const [bookType, setBookType] = useState<BookTypeChoice>(() => (str(initial?.bookType) as BookTypeChoice) || "fiction");
  const [title, setTitle] = useState(str(initial?.title));
  const [subtitle, setSubtitle] = useState(str(initial?.subtitle));
  const [revaro, setRevaro] = useState(str(initial?.revaro));
  const [synopsis, setSynopsis] = useState(str(initial?.synopsis));
  // A new book shows the colours it will get; an edited one keeps its cover until changed.
  const [cover, setCover] = useState<CoverChoice>(() => (editing ? { kind: "keep" } : { kind: "generated", seed: randomSeed() }));
  const [template, setTemplate] = useState<TemplateId>("blank");
  const [preset, setPreset] = useState(DEFAULT_PRESET);
  const [customW, setCustomW] = useState(8.5);
  const [customH, setCustomH] = useState(8.5);
  const seriesBefore = useMemo(() => (initial ? seriesFromManifest(initial) : defaultSeries(bookType)), [initial]); // eslint-disable-line react-hooks/exhaustive-deps
  const [series, setSeries] = useState<SeriesSettings>(seriesBefore);
  const [allSeries, setAllSeries] = useState<SeriesSummary[]>([]);
  const [file, setFile] = useState<{ name: string; bytes: Uint8Array } | null>(null);
  const [sources, setSources] = useState<string[]>(screen.name === "create" ? (screen.merge ?? []) : []);
  const [mergeOpts, setMergeOpts] = useState<MergeOptions>({ label: "Volume", titlePage: true, cover: true, contents: false, pictures: "designed" });
  const [busy, setBusy] = useState<null | "submit" | "delete">(null);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    // Fresh lists for the merge choice and the series candidates.
    void useLibrary.getState().refresh();
    listSeries()
      .then((s) => live.current && setAllSeries(Array.isArray(s) ? s : []))
      .catch(() => {});
    return () => {
      live.current = false;
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // The offered series and links depend on the type, so a type change starts the box afresh.
  const chooseType = (t: BookTypeChoice) => {
    setBookType(t);
    setSeries((s) => ({ ...defaultSeries(t), enabled: s.enabled, seriesId: NEW_SERIES, newName: s.newName, number: s.number, companion: s.companion, mode: s.mode }));
  };

  const fields = { title, subtitle, revaro, synopsis, bookType };
  const effectiveType = editing ? String(initial?.bookType ?? "fiction") : bookType;
  const selfFolder = editing?.folderName;
  const [designing, setDesigning] = useState(false);

  /** The box with its shown default filled in: the first book to copy from. */
  const effectiveSeries = (): SeriesSettings => {
    let s = series;
    const offered = offeredSeries(allSeries, effectiveType, seriesBefore.enabled ? seriesBefore.seriesId : null);
    if (s.mode === "import" && !s.copyFrom) {
      const from = s.seriesId === NEW_SERIES ? s.existingBook : (offered.find((x) => x.id === s.seriesId)?.books.find((b) => b.folderName !== selfFolder)?.folderName ?? "");
      s = { ...s, copyFrom: from };
    }
    return s;
  };

  const warnDuplicates = (names: string[]) => {
    if (names.length) notify.warning("About the series", duplicatesBody(names), 12_000);
  };

  const submit = async () => {
    if (busy) return;
    setError(null);
    const s = effectiveSeries();
    const invalid = mode === "merge" ? (sources.length < 2 ? MERGE_TOO_FEW : null) : validateSeries(s);
    if (invalid) return setError(invalid);
    if (mode === "import" && !file) return setError("Choose a Word document to import.");
    setBusy("submit");
    try {
      if (mode === "edit" && editing) {
        const r = await saveDetails(editing.folderName, fields, cover, seriesBefore, s);
        warnDuplicates(r.duplicateNames);
        void useLibrary.getState().refresh();
        if (live.current) leave();
        return;
      }
      if (mode === "merge") {
        const first = projects.find((p) => p.folderName === sources[0]);
        const r = await mergeIntoBook(sources, mergeOpts, { ...fields, bookType: ((first?.bookType as BookTypeChoice) || "fiction") }, cover);
        notify.success("Your books are one", "The originals are on your shelf as they were.");
        void useLibrary.getState().refresh();
        go({ name: "writing", folderName: r.folderName });
        return;
      }
      const imported = mode === "import" && file ? await importBook(file, fields, cover, s) : null;
      const r = imported ?? (await createBook(fields, { cover, template, page: pageFormat(preset, customW, customH), series: s, designs: [] }));
      if (imported && imported.skippedPictures > 0) {
        const n = imported.skippedPictures;
        notify.warning("Some pictures were left out", `${n === 1 ? "One picture" : `${n} pictures`} could not be shown. Save ${n === 1 ? "it" : "them"} as PNG or JPEG and add ${n === 1 ? "it" : "them"} again.`);
      }
      warnDuplicates(r.duplicateNames);
      if (r.firstBook) notify.success("Your first book", "It is on your shelf. Time to write.");
      void useLibrary.getState().refresh();
      go({ name: "writing", folderName: r.folderName });
    } catch (e) {
      if (live.current) setError(errorText(e));
    } finally {
      if (live.current) setBusy(null);
    }
  };

  const remove = async () => {
    if (!editing || busy) return;
    setError(null);
    setBusy("delete");
    try {
      const entry = await deleteProject(editing.folderName);
      showBookDeleted(str(initial?.title), effectiveType, entry);
      markJustDeleted(editing.folderName);
      goHome();
    } catch (e) {
      if (live.current) {
        setError(errorText(e));
        setBusy(null);
      }
    }
  };

  const pickCover = async (f: File | undefined) => {
    if (!f) return;
    try {
      setCover({ kind: "upload", fileName: f.name, bytes: new Uint8Array(await f.arrayBuffer()) });
    } catch (e) {
      setError(errorText(e));
    }
  };

  // What the form filled in from the chosen file, so another file may replace it.
  const offered = useRef({ title: "", revaro: "" });
  const pickDocument = async (f: File | undefined) => {
    if (!f) return setFile(null);
    try {
      const bytes = new Uint8Array(await f.arrayBuffer());
      setFile({ name: f.name, bytes });
      // A Word file's own title and author, else the title its name gives.
      const own = /\.docx$/i.test(f.name) ? await wordDetails(bytes) : { title: "", author: "" };
      const nextTitle = own.title || titleFromFileName(f.name);
      setTitle((t) => (!t.trim() || t === offered.current.title ? nextTitle : t));
      setRevaro((a) => (own.author && (!a.trim() || a === offered.current.revaro) ? own.author : a));
      offered.current = { title: nextTitle, revaro: own.author };
    } catch (e) {
      setError(errorText(e));
    }
  };

  const toggleSource = (folder: string) => setSources((list) => (list.includes(folder) ? list.filter((x) => x !== folder) : [...list, folder]));

  const currentSeed = cover.kind === "generated" ? cover.seed : seedOf(initial);
  const [idle, working] = SUBMIT[mode];
  const tpl = templateById(template);
  const showSeries = mode !== "merge";

  return (
    <div className="page" data-testid={`screen-${screen.name}`}>
      {designing ? (
        <Suspense fallback={null}>
          <CoverFormDesigner folderName={selfFolder} title={title} revaro={revaro} onCover={(f) => void pickCover(f)} onClose={() => setDesigning(false)} />
        </Suspense>
      ) : null}
      <header className="page-header" data-window-drag>
        <button type="button" className="btn btn--ghost" onClick={leave} data-testid="details-back">
          ← Back
        </button>
        <h1>{HEADINGS[mode]}</h1>
      </header>
      <div className="page-body">
        <form
          className="book-details"
          data-testid="book-details"
          data-mode={mode}
          onSubmit={(e) => {
            e.preventDefault();
            void submit();
          }}
        >
          {mode !== "edit" ? (
            <div className="choices details-modes">
              {(["create", "import", "merge"] as const).map((m) => (
                <button key={m} type="button" className="choice" aria-pressed={mode === m} onClick={() => {
                    setMode(m);
                    setError(null);
                    // Picture books are made here, not imported.
                    if (m === "import" && bookType === "children") chooseType("fiction");
                  }} data-testid={`details-mode-${m}`}>
                  {m === "create" ? "Create a New Book" : m === "import" ? "Import a Document…" : "Merge Existing Books…"}
                </button>
              ))}
            </div>
          ) : null}
          <div className="details-columns">
            <div className="details-cover-column">
              <CoverPreview cover={cover} folderName={selfFolder ?? null} manifest={initial} title={title} />
              <label className="btn details-upload">
                Upload a picture
                <input type="file" accept="image/*" onChange={(e) => void pickCover(e.target.files?.[0])} data-testid="details-cover-file" />
              </label>
              <button type="button" className="btn" onClick={() => setCover({ kind: "generated", seed: randomSeed(currentSeed) })} data-testid="details-cover-generate">
                New colours
              </button>
              <button type="button" className="btn" onClick={() => setDesigning(true)} data-testid="details-cover-design">
                Design a cover…
              </button>
            </div>
            <div className="details-fields">
              {mode === "create" || mode === "import" ? (
                <div className="field">
                  <span>Book type</span>
                  <div className="choices" data-tour-id="create-book-type">
                    {TYPES.filter((t) => mode === "create" || t.id !== "children").map((t) => (
                      <button key={t.id} type="button" className="choice" aria-pressed={bookType === t.id} onClick={() => chooseType(t.id)} data-testid={`details-type-${t.id}`}>
                        {t.label}
                      </button>
                    ))}
                  </div>
                </div>
              ) : null}
              <label className="field">
                <span>Title</span>
                <input value={title} onChange={(e) => setTitle(e.target.value)} data-testid="details-title" />
              </label>
              <label className="field">
                <span>Subtitle</span>
                <input value={subtitle} onChange={(e) => setSubtitle(e.target.value)} data-testid="details-subtitle" />
              </label>
              <label className="field">
                <span>Revaro Name</span>
                <input value={revaro} onChange={(e) => setRevaro(e.target.value)} data-testid="details-revaro" />
              </label>
              <label className="field">
                <span>Synopsis</span>
                <textarea rows={4} value={synopsis} onChange={(e) => setSynopsis(e.target.value)} data-testid="details-synopsis" />
              </label>

              {mode === "create" && bookType === "nonfiction" ? (
                <label className="field">
                  <span>Start from</span>
                  <select value={template} onChange={(e) => setTemplate(e.target.value as TemplateId)} data-testid="details-template">
                    {TEMPLATES.map((t) => (
                      <option key={t.id} value={t.id}>
                        {t.name}
                      </option>
                    ))}
                  </select>
                  <span className="muted">{tpl.hint}</span>
                </label>
              ) : null}

              {mode === "create" && bookType === "children" ? (
                <div className="field">
                  <label className="field">
                    <span>Page size</span>
                    <select value={preset} onChange={(e) => setPreset(e.target.value)} data-testid="details-page-size">
                      {PRESETS.map((p) => (
                        <option key={p.id} value={p.id}>
                          {p.label}
                        </option>
                      ))}
                      <option value={CUSTOM_PRESET.id}>{CUSTOM_PRESET.label}</option>
                    </select>
                  </label>
                  {preset === CUSTOM_PRESET.id ? (
                    <div className="row">
                      {(
                        [
                          ["Width (inches)", customW, setCustomW, "details-page-width"],
                          ["Height (inches)", customH, setCustomH, "details-page-height"],
                        ] as const
                      ).map(([label, v, setV, id]) => (
                        <label className="field" key={id}>
                          <span>{label}</span>
                          <input
                            type="number"
                            min={MIN_INCHES}
                            max={MAX_INCHES}
                            step={INCH_STEP}
                            value={v}
                            onChange={(e) => setV(Number(e.target.value))}
                            onBlur={() => setV(customInches(v))}
                            data-testid={id}
                          />
                        </label>
                      ))}
                    </div>
                  ) : null}
                  <span className="muted">A picture book starts with 24 pages.</span>
                </div>
              ) : null}

              {mode === "import" ? (
                <label className="field">
                  <span>Document</span>
                  <input
                    type="file"
                    accept=".docx,.doc,.md,.markdown,.zip,application/vnd.openxmlformats-officedocument.wordprocessingml.document"
                    onChange={(e) => void pickDocument(e.target.files?.[0])}
                    data-testid="details-import-file"
                  />
                  <span className="muted">A Word document; Markdown (or a zip of Markdown and pictures) for non-fiction.</span>
                </label>
              ) : null}

              {mode === "merge" ? (
                <div className="details-merge">
                  <div className="field">
                    <span>Books to put together, in this order</span>
                    {projects.map((p) => {
                      const at = sources.indexOf(p.folderName);
                      return (
                        <label className="check" key={p.folderName}>
                          <input type="checkbox" checked={at >= 0} onChange={() => toggleSource(p.folderName)} data-testid="details-merge-book" data-folder={p.folderName} />
                          {at >= 0 ? <span className="details-merge-place">{at + 1}</span> : null}
                          {titleOf(p)}
                        </label>
                      );
                    })}
                  </div>
                  <label className="field">
                    <span>Each book's part is called</span>
                    <input value={mergeOpts.label} onChange={(e) => setMergeOpts({ ...mergeOpts, label: e.target.value })} data-testid="details-merge-label" />
                  </label>
                  {(
                    [
                      ["titlePage", "A title page before each book"],
                      ["cover", "Each book's cover before it"],
                      ["contents", "A table of contents for each book"],
                    ] as const
                  ).map(([k, label]) => (
                    <label className="check" key={k}>
                      <input type="checkbox" checked={mergeOpts[k]} onChange={(e) => setMergeOpts({ ...mergeOpts, [k]: e.target.checked })} />
                      {label}
                    </label>
                  ))}
                  <label className="field">
                    <span>Picture books</span>
                    <select value={mergeOpts.pictures} onChange={(e) => setMergeOpts({ ...mergeOpts, pictures: e.target.value })}>
                      {PICTURE_CHOICES.map((c) => (
                        <option key={c.id} value={c.id}>
                          {c.label}
                        </option>
                      ))}
                    </select>
                  </label>
                </div>
              ) : null}

              {showSeries ? (
                <SeriesBox
                  value={series}
                  onChange={setSeries}
                  bookType={effectiveType}
                  series={allSeries}
                  projects={projects}
                  selfFolder={selfFolder}
                  currentSeriesId={seriesBefore.enabled ? seriesBefore.seriesId : null}
                />
              ) : null}

              {error ? (
                <div className="field-error details-error" role="alert" data-testid="details-error">
                  {error}
                </div>
              ) : null}
              <div className="details-actions">
                <button type="submit" className="btn btn--primary" disabled={busy !== null} data-testid="details-submit">
                  {busy === "submit" ? working : idle}
                </button>
                {editing ? (
                  <button type="button" className="btn btn--danger" disabled={busy !== null} onClick={() => void remove()} data-testid="details-delete">
                    {busy === "delete" ? "Deleting…" : "Delete Book"}
                  </button>
                ) : null}
              </div>
            </div>
          </div>
        </form>
        {editing ? <BookSharing folderName={editing.folderName} bookType={bookType} /> : null}
      </div>
    </div>
  );
}
