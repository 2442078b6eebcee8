// The characters page of a fiction book: the cast list beside a profile, and the relationship map.
import { Suspense, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { preloadable } from "../../shared/preloadable";
import { registerPendingSave } from "../../shared/pendingSaves";
import {
  CAST_ORDERS,
  CHARACTER_TEMPLATES,
  OVERVIEW_PLACEHOLDER,
  PROFILE_SECTIONS,
  ROLES,
  ROLE_LABELS,
  castView,
  readCharacterTemplate,
  templateFromCharacter,
  type CastOrder,
  type CharacterTemplate,
  type Character,
  type Role,
} from "./characterModel";
import { addPicture, createCharacter, flushCast, flushCharacter, loadCast, makeLocal, moveCharacter, removeCharacter, updateCharacter, useCast } from "./castStore";
import { docFromText, plainText, anyText } from "../../shared/proseText";
import type { ChapterNode } from "../../stores/bookStructure";
import { takeWantedCharacter } from "./openNext";
import { exportFileName } from "../../shared/exportFileName";
import { castFile, type CastFormat } from "./castExport";
import { writeExportFile } from "../../bridge/commands";
import { flushPendingSaves } from "../../shared/pendingSaves";
import { notify } from "../../stores/notices";
import { Picture, readFile } from "./Picture";
import { useCustomTemplates } from "../templates/useCustomTemplates";
import "../../shared/entryPage.css";
import "./characters.css";

// Fetched ahead while the list shows, and then drawn on its first render.
const map = preloadable(() => import("./RelationshipMap"));
const RelationshipMap = map.Component;
// The map's code (and React Flow's) is fetched while the list is shown, so the first switch to
// the map does not wait for it.
const MAP_PRELOAD_MS = 300;

const ORDER_LABELS: Record<CastOrder, string> = { custom: "Custom order", role: "By role", name: "By name" };

export default function CharactersPage({ folderName, chapters }: { folderName: string; chapters: ChapterNode[] }) {
  const loaded = useCast((s) => s.loaded && s.folderName === folderName);
  const cast = useCast((s) => s.cast);
  const [query, setQuery] = useState("");
  const [role, setRole] = useState<Role | "all">("all");
  const [order, setOrder] = useState<CastOrder>("custom");
  const [openId, setOpenId] = useState<string | null>(null);
  const [view, setView] = useState<"cast" | "map">("cast");
  const [exporting, setExporting] = useState(false);
  const templates = useCustomTemplates("characters", readCharacterTemplate);
  const loadTemplates = templates.load;
  useEffect(() => loadTemplates(), [loadTemplates]);

  useEffect(() => {
    void loadCast(folderName);
  }, [folderName]);
  useEffect(() => {
    const t = setTimeout(map.preload, MAP_PRELOAD_MS);
    return () => clearTimeout(t);
  }, []);
  // Taken once the page is on screen: a render that is thrown away must not use it up.
  useEffect(() => {
    const id = takeWantedCharacter();
    if (id) setOpenId(id);
  }, []);
  useEffect(() => registerPendingSave(async () => {
    if (!(await flushCast())) throw new Error("A character could not be saved.");
  }), []);
  useEffect(() => () => void flushCast(), []);

  const shown = useMemo(() => castView(cast, { query, role, order }), [cast, query, role, order]);
  const open = cast.find((c) => c.id === openId) ?? null;

  // Another character's profile opens at its top, its name in view, wherever the last one was read.
  const profileBox = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    if (profileBox.current) profileBox.current.scrollTop = 0;
  }, [openId]);
  const choose = (id: string) => {
    if (openId && openId !== id) void flushCharacter(openId);
    setOpenId(id);
  };

  return (
    <div className="cast-page" data-testid="characters-page" data-state={loaded ? "ready" : "loading"} data-count={cast.length}>
      <div className="cast-tabs">
        <button type="button" className={"btn" + (view === "cast" ? " btn--primary" : "")} data-testid="cast-tab-list" onClick={() => setView("cast")}>
          Characters
        </button>
        <button type="button" className={"btn" + (view === "map" ? " btn--primary" : "")} data-testid="cast-tab-map" onClick={() => setView("map")}>
          Relationship map
        </button>
        <button
          type="button"
          className="btn btn--ghost"
          data-testid="cast-export"
          aria-expanded={exporting}
          title="Save the cast as a PDF book, a Word document or a wiki, with their relationships"
          onClick={() => setExporting((x) => !x)}
        >
          Export
        </button>
      </div>
      {exporting ? <CastExportDialog onClose={() => setExporting(false)} /> : null}
      {view === "map" ? (
        <Suspense fallback={<p className="muted">Loading the map…</p>}>
          <RelationshipMap cast={cast} chapters={chapters} onOpen={(id) => { choose(id); setView("cast"); }} />
        </Suspense>
      ) : (
        <div className="cast-body">
          <aside className="cast-list">
            <div className="cast-list-tools">
              <input type="search" placeholder="Search characters…" value={query} onChange={(e) => setQuery(e.target.value)} data-testid="cast-search" />
              <select value={role} onChange={(e) => setRole(e.target.value as Role | "all")} data-testid="cast-role-filter">
                <option value="all">Every role</option>
                {ROLES.map((r) => (
                  <option key={r} value={r}>{ROLE_LABELS[r]}</option>
                ))}
              </select>
              <select value={order} onChange={(e) => setOrder(e.target.value as CastOrder)} data-testid="cast-order">
                {CAST_ORDERS.map((o) => (
                  <option key={o} value={o}>{ORDER_LABELS[o]}</option>
                ))}
              </select>
              <NewCharacter templates={templates} onMade={(c) => choose(c.id)} />
            </div>
            {loaded && cast.length === 0 ? <p className="muted" data-testid="cast-empty">No characters yet.</p> : null}
            <ul>
              {shown.map((c, i) => (
                <li key={c.id}>
                  <button
                    type="button"
                    className={"cast-item" + (c.id === openId ? " cast-item--open" : "")}
                    data-testid="cast-item"
                    data-tour-id="character-card"
                    data-id={c.id}
                    data-shared={c.shared ? "true" : undefined}
                    onClick={() => choose(c.id)}
                  >
                    <span className="cast-name">{c.name || "Unnamed"}</span>
                    {c.shared ? <span className="cast-badge" title="This character comes from the series">Series</span> : null}
                    {c.tagline ? <span className="muted cast-tagline">{c.tagline}</span> : null}
                  </button>
                  {order === "custom" && !query && role === "all" ? (
                    <span className="cast-move">
                      <button type="button" className="btn btn--ghost" title="Move up" disabled={i === 0} onClick={() => void moveCharacter(c.id, i - 1)}>↑</button>
                      <button type="button" className="btn btn--ghost" title="Move down" disabled={i === shown.length - 1} onClick={() => void moveCharacter(c.id, i + 1)}>↓</button>
                    </span>
                  ) : null}
                </li>
              ))}
            </ul>
          </aside>
          <section className="cast-profile" ref={profileBox}>
            {open ? <Profile key={open.id} folderName={folderName} c={open} onGone={() => setOpenId(null)} onKeepShape={(name) => templates.save(templateFromCharacter(name, open))} /> : <p className="muted">Choose a character, or make a new one.</p>}
          </section>
        </div>
      )}
    </div>
  );
}

type Templates = ReturnType<typeof useCustomTemplates<CharacterTemplate>>;

function NewCharacter({ templates, onMade }: { templates: Templates; onMade: (c: Character) => void }) {
  const [template, setTemplate] = useState("");
  const own = templates.items ?? [];
  const ownChosen = own.find((t) => t.id === template) ?? null;
  return (
    <span className="cast-new">
      <select value={template} onChange={(e) => setTemplate(e.target.value)} data-testid="cast-template" title="Template">
        <option value="">Blank</option>
        {CHARACTER_TEMPLATES.map((t) => (
          <option key={t.id} value={t.id}>{t.name}</option>
        ))}
        {own.length ? (
          <optgroup label="Your own templates">
            {own.map((t) => (
              <option key={t.id} value={t.id} data-testid="cast-own-template" title={t.summary}>{t.name}</option>
            ))}
          </optgroup>
        ) : null}
      </select>
      {ownChosen ? (
        <button type="button" className="btn btn--ghost btn--danger" title="Delete this template of your own" data-testid="cast-template-delete" onClick={() => {
          setTemplate("");
          void templates.remove(ownChosen);
        }}>
          ×
        </button>
      ) : null}
      <button
        type="button"
        className="btn btn--primary"
        data-testid="cast-new"
        onClick={async () => {
          const c = await createCharacter(ownChosen ? { template: ownChosen } : { templateId: template || undefined });
          if (c) onMade(c);
        }}
      >
        New character
      </button>
    </span>
  );
}

/** Keeps the open character's shape (role, sections, facts, own sections) as a template of one's own. */
function KeepShape({ onKeep }: { onKeep: (name: string) => Promise<boolean> }) {
  const [naming, setNaming] = useState(false);
  const [name, setName] = useState("");
  if (!naming) {
    return (
      <button type="button" className="btn" data-testid="character-keep-shape" title="Your own template: new characters can start with this one's role, sections and facts" onClick={() => setNaming(true)}>
        Save as template
      </button>
    );
  }
  return (
    <span className="row">
      <input autoFocus placeholder="Template name" aria-label="Template name" value={name} onChange={(e) => setName(e.target.value)} data-testid="character-template-name" />
      <button type="button" className="btn" disabled={!name.trim()} data-testid="character-template-save" onClick={() => void onKeep(name).then((ok) => {
        if (!ok) return;
        setName("");
        setNaming(false);
      })}>
        Save
      </button>
      <button type="button" className="btn btn--ghost" onClick={() => setNaming(false)}>
        Cancel
      </button>
    </span>
  );
}

const list = (s: string) => s.split(",").map((x) => x.trim()).filter(Boolean);

function Profile({ folderName, c, onGone, onKeepShape }: { folderName: string; c: Character; onGone: () => void; onKeepShape: (name: string) => Promise<boolean> }) {
  const state = useCast((s) => s.saveState[c.id] ?? "saved");
  const set = (patch: Partial<Character>) => updateCharacter(c.id, (x) => ({ ...x, ...patch }));
  const setField = (key: string, value: string) => updateCharacter(c.id, (x) => ({ ...x, fields: x.fields.map((f) => (f.key === key ? { ...f, value } : f)) }));
  const setFact = (key: string, value: string) => updateCharacter(c.id, (x) => ({ ...x, facts: x.facts.map((f) => (f.key === key ? { ...f, value } : f)) }));
  const toggleSection = (id: string) =>
    updateCharacter(c.id, (x) => ({ ...x, sectionState: x.sectionState.map((s) => (s.id === id ? { ...s, hidden: !s.hidden } : s)) }));
  const overview = plainText(c.body);
  const hidden = new Set(c.sectionState.filter((s) => s.hidden).map((s) => s.id));

  return (
    <div className="cast-card" data-testid="character-profile" data-tour-id="character-editor-summary" data-id={c.id} data-state={state}>
      <div className="cast-card-head">
        <div className="cast-portrait">
          <Picture folderName={folderName} path={c.portraitPath} className="cast-portrait-img" testid="character-portrait" />
          <label className="btn btn--ghost">
            {c.portraitPath ? "Change portrait" : "Add portrait"}
            <input type="file" accept="image/*" hidden data-testid="character-portrait-file" onChange={async (e) => {
              const f = await readFile(e.target.files?.[0]);
              if (f) await addPicture(c.id, f, true);
            }} />
          </label>
        </div>
        <div className="cast-head-fields">
          <input className="cast-name-input" value={c.name} onChange={(e) => set({ name: e.target.value })} placeholder="Name" data-testid="character-name" />
          <input value={c.tagline} onChange={(e) => set({ tagline: e.target.value })} placeholder="Tagline" data-testid="character-tagline" />
          <label>
            Role{" "}
            <select value={c.role ?? ""} onChange={(e) => set({ role: (e.target.value || null) as Role | null })} data-testid="character-role">
              <option value="">None</option>
              {ROLES.map((r) => (
                <option key={r} value={r}>{ROLE_LABELS[r]}</option>
              ))}
            </select>
          </label>
          <ListInput label="Aliases" value={c.aliases} onChange={(aliases) => set({ aliases })} testid="character-aliases" />
          <ListInput label="Tags" value={c.tags} onChange={(tags) => set({ tags })} testid="character-tags" />
        </div>
        <div className="cast-card-tools">
          <span className="muted" data-testid="character-save-state">{state === "saving" ? "saving" : state === "error" ? "not saved" : "saved"}</span>
          {c.shared ? (
            <button type="button" className="btn" data-testid="character-make-local" onClick={() => void makeLocal(c.id)}>
              Give this book its own version
            </button>
          ) : null}
          <KeepShape onKeep={onKeepShape} />
          <button type="button" className="btn btn--danger" data-testid="character-delete" onClick={() => void removeCharacter(c.id).then(onGone)}>
            Delete
          </button>
        </div>
      </div>
      {c.shared ? <p className="muted" data-testid="character-shared-note">This character is shared with the other books of the series.</p> : null}
      <div className="cast-facts">
        {c.facts.map((f) => (
          <label key={f.key}>
            {f.label}
            <input value={f.value} onChange={(e) => setFact(f.key, e.target.value)} data-testid="character-fact" data-key={f.key} />
          </label>
        ))}
      </div>
      <h3>Overview</h3>
      {overview === null ? (
        <div className="cast-readonly" data-testid="character-overview-readonly">
          <p className="muted">This text has formatting this screen can't edit; it is kept as it is.</p>
          <p>{anyText(c.body)}</p>
        </div>
      ) : (
        <textarea rows={5} placeholder={OVERVIEW_PLACEHOLDER} value={overview} onChange={(e) => set({ body: docFromText(e.target.value) })} data-testid="character-overview" />
      )}
      {PROFILE_SECTIONS.map((s) => (
        <section key={s.id} className="cast-section" data-testid="character-section" data-section={s.id}>
          <h3>
            <button type="button" className="btn btn--ghost" onClick={() => toggleSection(s.id)} aria-expanded={!hidden.has(s.id)}>
              {hidden.has(s.id) ? "▸" : "▾"} {s.title}
            </button>
          </h3>
          {hidden.has(s.id) ? null : (
            <div className="cast-fields">
              {c.fields
                .filter((f) => f.section === s.id)
                .map((f) => (
                  <label key={f.key}>
                    {f.label}
                    <input value={f.value} onChange={(e) => setField(f.key, e.target.value)} data-testid="character-field" data-key={f.key} />
                  </label>
                ))}
            </div>
          )}
        </section>
      ))}
      {c.customSections.map((s) => {
        const t = plainText(s.body);
        return (
          <section key={s.id} className="cast-section" data-testid="character-custom-section">
            <input value={s.title} placeholder="Section title" onChange={(e) => updateCharacter(c.id, (x) => ({ ...x, customSections: x.customSections.map((y) => (y.id === s.id ? { ...y, title: e.target.value } : y)) }))} />
            {t === null ? (
              <p>{anyText(s.body)}</p>
            ) : (
              <textarea rows={3} placeholder="Write here…" value={t} onChange={(e) => updateCharacter(c.id, (x) => ({ ...x, customSections: x.customSections.map((y) => (y.id === s.id ? { ...y, body: docFromText(e.target.value) } : y)) }))} />
            )}
          </section>
        );
      })}
      <button type="button" className="btn btn--ghost" data-testid="character-add-section" onClick={() => updateCharacter(c.id, (x) => ({ ...x, customSections: [...x.customSections, { id: crypto.randomUUID(), title: "New section", body: null }] }))}>
        + Add a section
      </button>
      <h3>Pictures</h3>
      <div className="cast-pictures">
        {c.images.map((p) => (
          <Picture key={p} folderName={folderName} path={p} className="cast-picture" testid="character-picture" />
        ))}
        <label className="btn btn--ghost">
          Add a picture
          <input type="file" accept="image/*" hidden data-testid="character-picture-file" onChange={async (e) => {
            const f = await readFile(e.target.files?.[0]);
            if (f) await addPicture(c.id, f, false);
          }} />
        </label>
      </div>
    </div>
  );
}

function ListInput({ label, value, onChange, testid }: { label: string; value: string[]; onChange: (v: string[]) => void; testid: string }) {
  const [text, setText] = useState(value.join(", "));
  return (
    <label>
      {label}{" "}
      <input value={text} placeholder="Separate with commas" onChange={(e) => { setText(e.target.value); onChange(list(e.target.value)); }} data-testid={testid} />
    </label>
  );
}

/** Saves the cast as a wiki in a zip, with their relationships. */
const CAST_FORMATS: readonly { id: CastFormat; label: string; text: string; ext: string }[] = [
  { id: "pdf", label: "PDF book", text: "A small book with a cover, a contents page with page numbers, and a page for each entry.", ext: "pdf" },
  { id: "docx", label: "Word document", text: "An editable document with a contents list, and each entry's title as a Heading 1.", ext: "docx" },
  { id: "wiki", label: "Wiki (zip)", text: "Unzip it and open index.html to read your wiki.", ext: "zip" },
];

function CastExportDialog({ onClose }: { onClose: () => void }) {
  const [format, setFormat] = useState<CastFormat>("pdf");
  const [name, setName] = useState("Cast");
  const [busy, setBusy] = useState(false);
  const run = async () => {
    const f = CAST_FORMATS.find((x) => x.id === format)!;
    const fileName = exportFileName(name, "Cast");
    const { askSavePath } = await import("../../bridge/dialog");
    const path = await askSavePath(`${fileName}.${f.ext}`, f.ext, f.label).catch(() => null);
    if (!path) return;
    setBusy(true);
    await flushPendingSaves();
    const { cast, relationships } = useCast.getState();
    try {
      await writeExportFile(path, await castFile(format, fileName, cast, relationships));
      notify.success("Cast exported", f.text);
      onClose();
    } catch (e) {
      notify.error("Couldn't export the cast", e);
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="lore-export cast-export" data-testid="cast-export-dialog" role="group" aria-label="Export the cast">
      {CAST_FORMATS.map((f) => (
        <label key={f.id}>
          <input type="radio" name="cast-export-format" checked={format === f.id} onChange={() => setFormat(f.id)} data-testid="cast-export-format" data-format={f.id} /> {f.label}{" "}
          <span className="muted">{f.text}</span>
        </label>
      ))}
      <label>
        Name <input value={name} onChange={(e) => setName(e.target.value)} data-testid="cast-export-name" />
      </label>
      <span className="cast-new">
        <button type="button" className="btn btn--primary" disabled={busy} onClick={() => void run()} data-testid="cast-export-run">
          Export
        </button>
        <button type="button" className="btn" onClick={onClose}>
          Cancel
        </button>
      </span>
    </div>
  );
}
