// The lore page of a fiction book: the hub of categories and custom sections, each category's
// entries and collections, an entry's editor, the history's timelines, and the lore export.
import { useTour } from "../../stores/tour";
import { lazy, Suspense, useEffect, useMemo, useState } from "react";
import { readProjectImage, writeExportFile } from "../../bridge/commands";
import { Icon } from "../../shared/icons";
import { listen } from "../../bridge/event";
import { registerPendingSave, flushPendingSaves } from "../../shared/pendingSaves";
import { readChoice, writeKey } from "../../shared/storage";
import { KEYS } from "../../stores/prefs";
import { newUuid } from "../../shared/ids";
import { notify } from "../../stores/notices";
import { exportFileName } from "../../shared/exportFileName";
import {
  CATEGORY_LABELS,
  ENTRY_WORDS,
  LORE_CATEGORIES,
  entriesOf,
  entryFromName,
  moveInHub,
  newEntry,
  type LoreCategory,
  type LoreEntry,
  type MapKind,
} from "./loreModel";
import { addEntry, createEntry, flushEntry, flushLore, loadLore, removeEntry, setCollections, setHub, setSections, updateEntry, useLore } from "./loreStore";
import { StoryEditor, type StoryTarget } from "./StoryEditor";
import { pickerMatches } from "./loreLinks";
import { TimelineView } from "./TimelineView";
import { saveMapPicture, storeMapPreview } from "./mapPictures";
import { HISTORY_ORDERS, loreDocx, lorePdf, loreSections, loreWiki, zipWiki, type HistoryOrder } from "./loreExport";
import { newPaintedMapOptions } from "../maps/newMapOptions";
import { MapSizeChooser, type MapSizeChoice } from "../maps/MapSizeChooser";
import "../../shared/entryPage.css";
import "./lore.css";

const PaintedMapEditor = lazy(() => import("../maps/PaintedMapEditor"));
const WorldMapEditor = lazy(() => import("../maps/WorldMapEditor"));
const CityMapView = lazy(() => import("../maps/CityMapView"));

const MAP_KIND_LABELS: Record<MapKind, string> = { painted: "Painted map", interactive: "World map", image: "Picture map", city: "City map" };

const TUTORIAL_MAP_ID = "tutorial-map";

type Place = { kind: "category"; category: LoreCategory } | { kind: "section"; id: string };

export default function LorePage({ folderName }: { folderName: string }) {
  const loaded = useLore((s) => s.loaded && s.folderName === folderName);
  const { entries, collections, sections, hub } = useLore();
  const [place, setPlace] = useState<Place>({ kind: "category", category: "world" });
  const [collection, setCollection] = useState<string | null | undefined>(undefined);
  const [openId, setOpenId] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  const [historyView, setHistoryView] = useState<"timeline" | "list">(() => readChoice(KEYS.loreHistoryView, ["timeline", "list"] as const, "timeline"));
  const [city, setCity] = useState<string | null>(null);
  const [exporting, setExporting] = useState(false);
  const [choosingMap, setChoosingMap] = useState(false);

  useEffect(() => {
    void loadLore(folderName);
  }, [folderName]);
  useEffect(() => registerPendingSave(async () => {
    if (!(await flushLore())) throw new Error("A lore entry could not be saved.");
  }), []);
  useEffect(() => () => void flushLore(), []);

  const category: LoreCategory = place.kind === "category" ? place.category : "custom";
  const section = place.kind === "section" ? place.id : null;
  const shown = useMemo(
    () => entriesOf(entries, category, { collection, section: category === "custom" ? section : undefined, query }),
    [entries, category, collection, section, query],
  );
  const open = entries.find((e) => e.id === openId) ?? null;
  const targets: StoryTarget[] = useMemo(() => entries.map((e) => ({ id: e.id, title: e.title, aliases: e.aliases, category: e.category })), [entries]);

  const choose = (id: string | null) => {
    if (openId && openId !== id) void flushEntry(openId);
    setOpenId(id);
  };
  // The painted-map tour asked for from the settings opens the sample's map.
  const mapTourPending = useTour((t) => t.pendingTour === "painted-map");
  useEffect(() => {
    if (!loaded || !mapTourPending) return;
    const map = entries.find((e) => e.id === TUTORIAL_MAP_ID);
    if (!map) return;
    setPlace({ kind: "category", category: map.category as LoreCategory });
    setCollection(undefined);
    setOpenId(TUTORIAL_MAP_ID);
  }, [loaded, mapTourPending, entries]);
  const goTo = (p: Place) => {
    setPlace(p);
    setCollection(undefined);
    choose(null);
  };
  const openEntry = (id: string) => {
    const e = entries.find((x) => x.id === id);
    if (!e) return;
    setPlace(e.category === "custom" && e.section ? { kind: "section", id: e.section } : { kind: "category", category: e.category });
    setCollection(undefined);
    choose(id);
  };

  const make = async (mapKind?: MapKind, painted?: MapSizeChoice) => {
    const e = await createEntry(category, { collectionId: collection ?? null, section, mapKind });
    if (!e) return;
    if (mapKind === "painted") newPaintedMapOptions.hand(e.id, painted ?? { kind: "world" });
    choose(e.id);
  };

  const placeName = (id: string) => (LORE_CATEGORIES.includes(id as LoreCategory) ? CATEGORY_LABELS[id as LoreCategory] : (sections.find((s) => s.id === id)?.name ?? "Section"));
  const catCollections = collections.filter((c) => c.category === category && (category !== "custom" || (c.section ?? null) === section));

  // A city map downloaded in the city view lands in this book's lore.
  useEffect(() => {
    let stop: (() => Promise<void>) | null = null;
    let live = true;
    listen<{ folderName: string; relPath: string; title: string }>("tamsu://city-map-saved", async (ev) => {
      const p = ev.payload;
      if (!p || p.folderName !== folderName) return;
      const st = useLore.getState();
      const e: LoreEntry = { ...newEntry("map", { order: st.entries.filter((x) => x.category === "map").length, mapKind: "city", title: p.title || "City Map" }), images: [p.relPath] };
      if (await addEntry(e)) notify.success(`Map saved — ${e.title}`, undefined, 3500);
    }).then(
      (u) => (live ? (stop = u) : void u()),
      () => undefined,
    );
    return () => {
      live = false;
      void stop?.();
    };
  }, [folderName]);

  if (city !== null) {
    return (
      <Suspense fallback={<p className="muted">Loading…</p>}>
        <CityMapView folderName={folderName} address={city} onClose={() => setCity(null)} />
      </Suspense>
    );
  }

  return (
    <div className="cast-page lore-page" data-testid="lore-page" data-state={loaded ? "ready" : "loading"} data-count={entries.length}>
      <div className="cast-tabs">
        <span className="lore-hub" data-testid="lore-hub" data-tour-id="lore-category-grid">
          {hub.map((id, i) => {
            const here = (place.kind === "category" && place.category === id) || (place.kind === "section" && place.id === id);
            return (
              <span key={id} className="lore-hub-item">
                <button
                  type="button"
                  className={"btn" + (here ? " btn--primary" : "")}
                  data-testid="lore-hub-tab"
                  data-tour-id={id === "history" ? "lore-category-history" : undefined}
                  data-id={id}
                  onClick={() => goTo(LORE_CATEGORIES.includes(id as LoreCategory) ? { kind: "category", category: id as LoreCategory } : { kind: "section", id })}
                >
                  {placeName(id)}
                </button>
                {here ? (
                  <>
                    <button type="button" className="btn btn--ghost" title="Move left" disabled={i === 0} onClick={() => void setHub(moveInHub(hub, id, -1))}>‹</button>
                    <button type="button" className="btn btn--ghost" title="Move right" disabled={i === hub.length - 1} onClick={() => void setHub(moveInHub(hub, id, 1))}>›</button>
                  </>
                ) : null}
              </span>
            );
          })}
          <button type="button" className="btn btn--ghost" data-testid="lore-add-section" onClick={() => {
            const s = { id: newUuid(), name: `Section ${sections.length + 1}` };
            void setSections([...sections, s]);
          }}>
            + Section
          </button>
        </span>
        <button type="button" className="btn btn--ghost" data-testid="lore-export" onClick={() => setExporting(true)}>Export</button>
      </div>
      {exporting ? <ExportDialog onClose={() => setExporting(false)} /> : null}
      {place.kind === "section" ? (
        <div className="lore-section-tools">
          <input
            value={sections.find((s) => s.id === place.id)?.name ?? ""}
            data-testid="lore-section-name"
            onChange={(e) => void setSections(sections.map((s) => (s.id === place.id ? { ...s, name: e.target.value } : s)))}
          />
        </div>
      ) : null}
      {category === "history" ? (
        <div className="cast-tabs">
          {(["timeline", "list"] as const).map((v) => (
            <button key={v} type="button" className={"btn" + (historyView === v ? " btn--primary" : "")} data-testid={`lore-history-${v}`} onClick={() => {
              setHistoryView(v);
              writeKey(KEYS.loreHistoryView, v);
              // The timeline shows instead of an open event, which is saved first.
              if (v === "timeline") choose(null);
            }}>
              {v === "timeline" ? "Timeline" : "List"}
            </button>
          ))}
        </div>
      ) : null}
      {category === "history" && historyView === "timeline" && !open ? (
        <TimelineView folderName={folderName} onOpen={(id) => choose(id)} onNew={() => void make()} />
      ) : (
        <div className="cast-body">
          <aside className="cast-list">
            <div className="cast-list-tools">
              <input type="search" placeholder="Search entries…" value={query} onChange={(e) => setQuery(e.target.value)} data-testid="lore-search" />
              {category === "map" ? (
                <span className="cast-new">
                  <button type="button" className="btn btn--primary" data-testid="lore-new-painted" onClick={() => setChoosingMap((v) => !v)}>New painted map</button>
                  <button type="button" className="btn" data-testid="lore-new-world" onClick={() => void make("interactive")}>New world map</button>
                  <button type="button" className="btn" data-testid="lore-open-city" onClick={() => setCity("")}>City map…</button>
                  {choosingMap ? (
                    <MapSizeChooser
                      mode="new"
                      onCancel={() => setChoosingMap(false)}
                      onChoose={(c) => {
                        setChoosingMap(false);
                        void make("painted", c);
                      }}
                    />
                  ) : null}
                </span>
              ) : (
                <button type="button" className="btn btn--primary" data-testid="lore-new" onClick={() => void make()}>New {ENTRY_WORDS[category].toLowerCase()}</button>
              )}
              <div className="lore-collections">
                <button type="button" className={"btn btn--ghost" + (collection === undefined ? " btn--primary" : "")} onClick={() => setCollection(undefined)}>All</button>
                {catCollections.map((c) => (
                  <span key={c.id} className="lore-collection">
                    <button type="button" className={"btn btn--ghost" + (collection === c.id ? " btn--primary" : "")} data-testid="lore-collection" onClick={() => setCollection(c.id)} onDoubleClick={() => {
                      const name = prompt("Rename the collection", c.name);
                      if (name !== null) void setCollections(collections.map((x) => (x.id === c.id ? { ...x, name } : x)));
                    }}>
                      {c.name || "Collection"}
                    </button>
                    <button type="button" className="btn btn--ghost" title="Remove the collection" onClick={() => void setCollections(collections.filter((x) => x.id !== c.id))}>×</button>
                  </span>
                ))}
                <button type="button" className="btn btn--ghost" data-testid="lore-add-collection" onClick={() => {
                  const c = { id: newUuid(), name: `Collection ${catCollections.length + 1}`, category, templateId: null, ...(section ? { section } : {}) };
                  void setCollections([...collections, c]);
                }}>
                  + Collection
                </button>
              </div>
            </div>
            {loaded && shown.length === 0 ? <p className="muted" data-testid="lore-empty">No entries yet.</p> : null}
            <ul>
              {shown.map((e) => (
                <li key={e.id}>
                  <button type="button" className={"cast-item" + (e.id === openId ? " cast-item--open" : "")} data-testid="lore-item" data-id={e.id} onClick={() => choose(e.id)}>
                    <span className="cast-name">
                      {e.pinned ? (
                        <span className="lore-pin" title="Pinned" aria-label="Pinned">
                          <Icon name="pin" size={12} />{" "}
                        </span>
                      ) : null}
                      {e.title || "Untitled"}
                    </span>
                    {e.category === "map" && e.mapKind ? <span className="muted cast-tagline">{MAP_KIND_LABELS[e.mapKind as MapKind] ?? ""}</span> : null}
                    {e.displayDate ? <span className="muted cast-tagline">{e.displayDate}</span> : null}
                  </button>
                </li>
              ))}
            </ul>
          </aside>
          <section className="cast-profile">
            {open ? (
              <EntryEditor key={open.id} folderName={folderName} e={open} targets={targets} onOpen={openEntry} onGone={() => setOpenId(null)} onCity={(a) => setCity(a)} />
            ) : (
              <p className="muted">Choose an entry, or make a new one.</p>
            )}
          </section>
        </div>
      )}
    </div>
  );
}

function LorePicture({ folderName, path }: { folderName: string; path: string }) {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    readProjectImage(folderName, path).then((u) => live && setUrl(u), () => undefined);
    return () => {
      live = false;
    };
  }, [folderName, path]);
  return url ? <img className="lore-picture" src={url} alt="" data-testid="lore-picture" data-path={path} /> : null;
}

function EntryEditor({ folderName, e, targets, onOpen, onGone, onCity }: { folderName: string; e: LoreEntry; targets: StoryTarget[]; onOpen: (id: string) => void; onGone: () => void; onCity: (address: string) => void }) {
  const state = useLore((s) => s.saveState[e.id] ?? "saved");
  const collections = useLore((s) => s.collections).filter((c) => c.category === e.category);
  const set = (patch: Partial<LoreEntry>) => updateEntry(e.id, (x) => ({ ...x, ...patch }));
  const [aliases, setAliases] = useState((e.aliases ?? []).join(", "));
  const isMap = e.category === "map";
  return (
    <div className="cast-card lore-entry" data-testid="lore-entry" data-tour-id="lore-entry-editor" data-id={e.id} data-state={state}>
      <div className="cast-card-head">
        <div className="cast-head-fields">
          <input className="cast-name-input" value={e.title} placeholder="Title" onChange={(ev) => set({ title: ev.target.value })} data-testid="lore-title" />
          <label>
            Also known as{" "}
            <input value={aliases} placeholder="Separate with commas" data-testid="lore-aliases" onChange={(ev) => {
              setAliases(ev.target.value);
              set({ aliases: ev.target.value.split(",").map((a) => a.trim()).filter(Boolean) });
            }} />
          </label>
        </div>
        <div className="cast-card-tools">
          <span className="muted" data-testid="lore-save-state">{state === "saving" ? "saving" : state === "error" ? "not saved" : "saved"}</span>
          <label><input type="checkbox" checked={!!e.pinned} onChange={(ev) => set({ pinned: ev.target.checked })} data-testid="lore-pinned" /> Pinned</label>
          {collections.length ? (
            <select value={e.collection ?? ""} data-testid="lore-move-collection" onChange={(ev) => set({ collection: ev.target.value || null })}>
              <option value="">No collection</option>
              {collections.map((c) => <option key={c.id} value={c.id}>{c.name}</option>)}
            </select>
          ) : null}
          <button type="button" className="btn btn--danger" data-testid="lore-delete" onClick={() => void removeEntry(e.id).then(onGone)}>Delete</button>
        </div>
      </div>
      {isMap && e.mapKind === "painted" ? (
        <Suspense fallback={<p className="muted">Loading the map…</p>}>
          <PaintedMapEditor folderName={folderName} entryId={e.id} title={e.title} onPreview={(png) => storeMapPreview(folderName, e.id, png)} />
        </Suspense>
      ) : null}
      {isMap && e.mapKind === "interactive" ? (
        <Suspense fallback={<p className="muted">Loading the map…</p>}>
          <WorldMapEditor folderName={folderName} entryId={e.id} onCity={onCity} onPreview={(png) => storeMapPreview(folderName, e.id, png)} onPicture={(png) => saveMapPicture(folderName, e, png)} />
        </Suspense>
      ) : null}
      {e.images.length && !(isMap && e.mapKind === "painted") ? (
        <div className="cast-pictures">{e.images.map((p) => <LorePicture key={p} folderName={folderName} path={p} />)}</div>
      ) : null}
      {e.category === "history" ? (
        <div className="cast-fields">
          <label>Date as shown<input value={e.displayDate ?? ""} onChange={(ev) => set({ displayDate: ev.target.value || null })} data-testid="lore-display-date" /></label>
          <label>Year<input type="number" value={typeof e.dateStart === "number" ? e.dateStart : ""} onChange={(ev) => set({ dateStart: ev.target.value === "" ? null : Number(ev.target.value) })} data-testid="lore-year" /></label>
          <TimelineChoice e={e} />
          <label>What the chronicles say<textarea rows={2} value={e.claimedAccount ?? ""} onChange={(ev) => set({ claimedAccount: ev.target.value || null })} /></label>
          <label>What really happened<textarea rows={2} value={e.actualAccount ?? ""} onChange={(ev) => set({ actualAccount: ev.target.value || null })} /></label>
        </div>
      ) : null}
      {e.fields.length || e.facts?.length ? (
        <div className="cast-fields">
          {e.fields.map((f) => (
            <label key={f.key}>{f.label}<input value={f.value} onChange={(ev) => updateEntry(e.id, (x) => ({ ...x, fields: x.fields.map((y) => (y.key === f.key ? { ...y, value: ev.target.value } : y)) }))} /></label>
          ))}
          {(e.facts ?? []).map((f) => (
            <label key={f.key}>{f.label}<input value={f.value} onChange={(ev) => updateEntry(e.id, (x) => ({ ...x, facts: (x.facts ?? []).map((y) => (y.key === f.key ? { ...y, value: ev.target.value } : y)) }))} /></label>
          ))}
        </div>
      ) : null}
      {!isMap ? (
        <StoryEditor value={e.body} selfId={e.id} targets={targets} onChange={(body) => set({ body })} onOpenEntry={onOpen} testid="lore-body" />
      ) : null}
      <LinkPicker selfId={e.id} targets={targets} onOpen={onOpen} from={e.category} />
      <label>Notes<textarea rows={5} value={e.notes} onChange={(ev) => set({ notes: ev.target.value })} data-testid="lore-notes" /></label>
    </div>
  );
}

function TimelineChoice({ e }: { e: LoreEntry }) {
  const doc = useLore((s) => s.timeline);
  if (doc.timelines.length < 2) return null;
  return (
    <label>
      Timeline
      <select value={e.timelineId ?? "main"} onChange={(ev) => updateEntry(e.id, (x) => ({ ...x, timelineId: ev.target.value }))} data-testid="lore-timeline">
        {doc.timelines.map((t) => <option key={t.id} value={t.id}>{t.name}</option>)}
      </select>
    </label>
  );
}

/** Finding an entry to open by name; Enter takes the first, or makes a new entry of the words. */
function LinkPicker({ selfId, targets, onOpen, from }: { selfId: string; targets: StoryTarget[]; onOpen: (id: string) => void; from: LoreCategory }) {
  const [q, setQ] = useState<string | null>(null);
  if (q === null) return <button type="button" className="btn btn--ghost" data-testid="lore-link-picker" onClick={() => setQ("")}>Find an entry…</button>;
  const matches = pickerMatches(targets, q, selfId).slice(0, 8);
  const createFrom = async () => {
    const st = useLore.getState();
    const { entry, notice } = entryFromName(q.trim(), from, st.entries.filter((x) => x.category === (from === "map" ? "custom" : from)).length);
    if (await addEntry(entry)) {
      notify.success(notice.title, notice.body);
      onOpen(entry.id);
    }
  };
  return (
    <div className="lore-picker">
      <input autoFocus value={q} placeholder="Search entries to link…" data-testid="lore-picker-input" onChange={(ev) => setQ(ev.target.value)} onKeyDown={(ev) => {
        if (ev.key === "Escape") setQ(null);
        if (ev.key === "Enter") {
          if (matches[0]) onOpen(matches[0].id);
          else if (q.trim()) void createFrom();
          setQ(null);
        }
      }} />
      {targets.length <= 1 ? <p className="muted">No other entries yet.</p> : null}
      <ul>
        {matches.map((t) => <li key={t.id}><button type="button" className="btn btn--ghost" onClick={() => onOpen(t.id)}>{t.title || "Untitled"}</button></li>)}
        {!matches.length && q.trim() ? <li><button type="button" className="btn btn--ghost" onClick={() => void createFrom()}>+ Create “{q.trim()}”</button></li> : null}
      </ul>
    </div>
  );
}

const FORMATS = [
  { id: "pdf", label: "PDF book", text: "A small book with a cover, a contents page with page numbers, and a page for each entry." },
  { id: "docx", label: "Word document", text: "An editable document with a contents list, and each entry's title as a Heading 1." },
  { id: "wiki", label: "Wiki (zip)", text: "Unzip it and open index.html to read your wiki." },
] as const;

function ExportDialog({ onClose }: { onClose: () => void }) {
  const [format, setFormat] = useState<(typeof FORMATS)[number]["id"]>("wiki");
  const [order, setOrder] = useState<HistoryOrder>(() => readChoice(KEYS.loreExportHistoryOrder, HISTORY_ORDERS, "listed"));
  const [name, setName] = useState("Lore");
  const run = async () => {
    const ext = format === "wiki" ? "zip" : format;
    const fileName = exportFileName(name, "Lore");
    const { askSavePath } = await import("../../bridge/dialog");
    const path = await askSavePath(`${fileName}.${ext}`, ext, FORMATS.find((f) => f.id === format)!.label).catch(() => null);
    if (!path) return;
    writeKey(KEYS.loreExportHistoryOrder, order);
    await flushPendingSaves();
    const st = useLore.getState();
    const parts = loreSections(st.entries, st.hub, st.sections, st.timeline, order);
    try {
      const bytes = format === "wiki" ? await zipWiki(loreWiki(fileName, parts, st.timeline)) : format === "docx" ? await loreDocx(fileName, parts, st.timeline) : await lorePdf(fileName, parts, st.timeline);
      await writeExportFile(path, bytes);
      notify.success("Lore exported", FORMATS.find((f) => f.id === format)!.text);
      onClose();
    } catch (e) {
      notify.error("Couldn't export the lore", e);
    }
  };
  return (
    <div className="lore-export" data-testid="lore-export-dialog">
      {FORMATS.map((f) => (
        <label key={f.id}><input type="radio" checked={format === f.id} onChange={() => setFormat(f.id)} /> {f.label} <span className="muted">{f.text}</span></label>
      ))}
      <label>History entries{" "}
        <select value={order} onChange={(e) => setOrder(e.target.value as HistoryOrder)}>
          <option value="listed">As listed</option>
          <option value="oldest">Oldest first</option>
          <option value="worlds">By world</option>
        </select>
      </label>
      <label>Name <input value={name} onChange={(e) => setName(e.target.value)} data-testid="lore-export-name" /></label>
      <span className="cast-new">
        <button type="button" className="btn btn--primary" onClick={() => void run()} data-testid="lore-export-run">Export</button>
        <button type="button" className="btn" onClick={onClose}>Cancel</button>
      </span>
    </div>
  );
}

