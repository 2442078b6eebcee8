// The research page of a non-fiction book: its sources, each written 800 ms after its last change.
import { useEffect, useMemo, useRef, useState } from "react";
import { deleteResearchEntry, importResearchImageBytes, listResearchEntries, writeResearchEntry, type BookManifest } from "../../bridge/commands";
import { extensionOf } from "../characters/castStore";
import { Picture, readFile } from "../characters/Picture";
import { registerPendingSave } from "../../shared/pendingSaves";
import { notify } from "../../stores/notices";
import { DelayedWrite, type WriteState } from "../../shared/delayedWrite";
import { SOURCE_LABELS, SOURCE_TYPES, deletedNotice, newResearchEntry, normaliseResearch, researchShared, researchView, type ResearchEntry, type SourceType } from "./researchModel";
import "../../shared/entryPage.css";

export const SOURCE_SAVE_MS = 800;

export default function ResearchPage({ folderName, manifest }: { folderName: string; manifest: BookManifest }) {
  const [list, setList] = useState<ResearchEntry[] | null>(null);
  const [openId, setOpenId] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  const [state, setState] = useState<WriteState>("saved");
  const shared = researchShared(manifest);
  const listRef = useRef(list);
  listRef.current = list;
  const writer = useRef<{ id: string; w: DelayedWrite<ResearchEntry> } | null>(null);

  const reload = () =>
    listResearchEntries(folderName).then(
      (l) => setList(l.map(normaliseResearch).filter((e): e is ResearchEntry => e !== null)),
      () => setList([]),
    );
  useEffect(() => {
    void reload();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [folderName]);

  const flush = () => writer.current?.w.flush() ?? Promise.resolve(true);
  useEffect(() => registerPendingSave(async () => {
    if (!(await flush())) throw new Error("A source could not be saved.");
  }), []);
  useEffect(() => () => void flush(), []);

  const writerFor = (id: string) => {
    if (writer.current?.id !== id) {
      void writer.current?.w.flush();
      writer.current = {
        id,
        w: new DelayedWrite<ResearchEntry>(SOURCE_SAVE_MS, (e) => writeResearchEntry(folderName, e), (s, err) => {
          setState(s);
          if (s === "error") notify.error("Couldn't save the source", err);
        }),
      };
    }
    return writer.current.w;
  };

  const open = list?.find((e) => e.id === openId) ?? null;
  const shown = useMemo(() => researchView(list ?? [], query), [list, query]);

  const choose = (id: string) => {
    void flush();
    setOpenId(id);
    setState("saved");
  };
  const create = async () => {
    await flush();
    const e = newResearchEntry();
    try {
      await writeResearchEntry(folderName, e);
    } catch (err) {
      notify.error("Couldn't add the source", err);
      return;
    }
    setList((l) => [e, ...(l ?? [])]);
    setOpenId(e.id);
  };
  const change = (patch: Partial<ResearchEntry>) => {
    if (!open) return;
    const next = { ...open, ...patch };
    setList((l) => (l ?? []).map((e) => (e.id === next.id ? next : e)));
    writerFor(next.id).change(next);
  };
  /** Stores a picture beside the source's record and adds it to the source at once. */
  const addPicture = async (entry: ResearchEntry, file: { name: string; bytes: Uint8Array }) => {
    let path: string;
    try {
      path = await importResearchImageBytes(folderName, entry.id, extensionOf(file.name), file.bytes);
    } catch (err) {
      notify.error("Couldn't add the picture", err);
      return;
    }
    // The source as it is now: typing may have gone on while the picture was stored.
    const cur = listRef.current?.find((e) => e.id === entry.id);
    if (!cur) return;
    const next = { ...cur, images: [...cur.images, path] };
    setList((l) => (l ?? []).map((e) => (e.id === next.id ? next : e)));
    const w = writerFor(entry.id);
    w.change(next);
    await w.flush();
  };
  const removePicture = (path: string) => {
    if (open) change({ images: open.images.filter((p) => p !== path) });
  };
  const remove = async (e: ResearchEntry) => {
    await flush();
    try {
      await deleteResearchEntry(folderName, e.id);
    } catch (err) {
      notify.error("Couldn't delete the source", err);
      return;
    }
    if (writer.current?.id === e.id) {
      writer.current.w.drop();
      writer.current = null;
    }
    setList((l) => (l ?? []).filter((x) => x.id !== e.id));
    setOpenId(null);
    const n = deletedNotice(e, shared);
    notify.undo(n.title, n.body, () =>
      void writeResearchEntry(folderName, e).then(reload, (err) => notify.error("Couldn't bring the source back", err)),
    );
  };

  return (
    <div className="cast-page" data-testid="research-page" data-state={list ? "ready" : "loading"} data-count={list?.length ?? 0}>
      {shared ? (
        <p className="muted" data-testid="research-shared-note">
          These sources are shared with every linked book in the series: changes and deletions show in each of them.
        </p>
      ) : null}
      <div className="cast-body">
        <aside className="cast-list">
          <div className="cast-list-tools">
            <input type="search" placeholder="Search sources…" value={query} onChange={(e) => setQuery(e.target.value)} data-testid="research-search" />
            <button type="button" className="btn btn--primary" onClick={() => void create()} data-testid="research-new">
              New source
            </button>
          </div>
          {list && list.length === 0 ? <p className="muted" data-testid="research-empty">No sources yet.</p> : null}
          <ul>
            {shown.map((e) => (
              <li key={e.id}>
                <button type="button" className={"cast-item" + (e.id === openId ? " cast-item--open" : "")} data-testid="research-item" data-id={e.id} onClick={() => choose(e.id)}>
                  <span className="cast-name">{e.title || "Untitled"}</span>
                  <span className="muted cast-tagline">{SOURCE_LABELS[e.sourceType]}{e.revaro ? ` · ${e.revaro}` : ""}</span>
                </button>
              </li>
            ))}
          </ul>
        </aside>
        <section className="cast-profile">
          {open ? (
            <div className="cast-card" key={open.id} data-testid="research-entry" data-id={open.id} data-state={state}>
              <div className="cast-card-head">
                <div className="cast-head-fields">
                  <input className="cast-name-input" value={open.title} placeholder="Title" onChange={(e) => change({ title: e.target.value })} data-testid="research-title" />
                  <label>
                    Kind{" "}
                    <select value={open.sourceType} onChange={(e) => change({ sourceType: e.target.value as SourceType })} data-testid="research-type">
                      {SOURCE_TYPES.map((t) => (
                        <option key={t} value={t}>{SOURCE_LABELS[t]}</option>
                      ))}
                    </select>
                  </label>
                </div>
                <div className="cast-card-tools">
                  <span className="muted" data-testid="research-save-state">{state === "saving" ? "saving" : state === "error" ? "not saved" : "saved"}</span>
                  <button type="button" className="btn btn--danger" onClick={() => void remove(open)} data-testid="research-delete">
                    Delete
                  </button>
                </div>
              </div>
              <div className="cast-fields">
                <label>Author<input value={open.revaro} onChange={(e) => change({ revaro: e.target.value })} data-testid="research-author" /></label>
                <label>Address (URL)<input value={open.url} onChange={(e) => change({ url: e.target.value })} data-testid="research-url" /></label>
                <label>Published<input value={open.publicationDate} onChange={(e) => change({ publicationDate: e.target.value })} data-testid="research-date" /></label>
                <label>Tags<input defaultValue={open.tags.join(", ")} placeholder="Separate with commas" onChange={(e) => change({ tags: e.target.value.split(",").map((t) => t.trim()).filter(Boolean) })} data-testid="research-tags" /></label>
              </div>
              <label>Citation<textarea rows={2} value={open.citation} onChange={(e) => change({ citation: e.target.value })} data-testid="research-citation" /></label>
              <label>Notes<textarea rows={8} value={open.notes} onChange={(e) => change({ notes: e.target.value })} data-testid="research-notes" /></label>
              <h3>Pictures</h3>
              <div className="cast-pictures" data-testid="research-pictures">
                {open.images.map((p) => (
                  <span key={p} className="cast-picture-wrap">
                    <Picture folderName={folderName} path={p} className="cast-picture" testid="research-picture" />
                    <button type="button" className="btn btn--ghost" title="Remove this picture from the source" aria-label="Remove this picture" onClick={() => removePicture(p)}>
                      ×
                    </button>
                  </span>
                ))}
                <label className="btn btn--ghost">
                  Add a picture
                  <input type="file" accept="image/*" hidden data-testid="research-picture-file" onChange={async (e) => {
                    const f = await readFile(e.target.files?.[0]);
                    e.target.value = "";
                    if (f) await addPicture(open, f);
                  }} />
                </label>
              </div>
            </div>
          ) : (
            <p className="muted">Choose a source, or add a new one.</p>
          )}
        </section>
      </div>
    </div>
  );
}
