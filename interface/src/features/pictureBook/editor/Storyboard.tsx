// The storyboard: sections and their scenes as columns of page cards with each page's beat;
// cards dragged onto a scene join it, sections and scenes are added, renamed and deleted, and
// deleted pages are listed to be brought back.
import { useState } from "react";
import { notify } from "../../../stores/notices";
import { plural } from "../../../shared/plural";
import { deletionsOf, firstWords } from "../document/deleted";
import { addScene, addSection, deleteScene, deleteSection, isRefused, movePageToScene, renameScene, renameSection } from "../document/storyboard";
import type { Ed } from "./context";
import { bringBack, deleteWithNotice } from "./deletions";
import { PageView } from "./PageView";

const CARD_MIME = "application/x-vernaco-board-page";

export function Storyboard({ ed, open }: { ed: Ed; open(index: number): void }) {
  const { doc } = ed;
  const refusedOr = (r: ReturnType<typeof deleteScene>) => {
    if (isRefused(r)) notify.warning(r.refused, r.why);
    else deleteWithNotice(ed, r);
  };
  return (
    <div className="pb-board" data-testid="pb-storyboard" data-tour-id="pb-storyboard">
      {doc.sections.map((s) => (
        <section key={s.id} className="pb-board-section" data-testid="pb-board-section" data-id={s.id}>
          <header className="pb-board-head">
            <input className="pb-board-title" value={s.title} readOnly={ed.readOnly} aria-label="Section title" onChange={(e) => ed.change(renameSection(ed.current(), s.id, e.target.value))} />
            {ed.readOnly ? null : (
              <button type="button" className="btn btn--small" title="Delete this section and its pages" onClick={() => refusedOr(deleteSection(ed.current(), s.id))}>
                Delete
              </button>
            )}
          </header>
          <div className="pb-board-scenes">
            {s.scenes.map((c) => {
              const pages = doc.pages.map((p, i) => ({ p, i })).filter((x) => x.p.sceneId === c.id);
              return (
                <div
                  key={c.id}
                  className="pb-board-scene"
                  data-testid="pb-board-scene"
                  data-id={c.id}
                  onDragOver={(e) => e.dataTransfer.types.includes(CARD_MIME) && !ed.readOnly && e.preventDefault()}
                  onDrop={(e) => {
                    const from = Number(e.dataTransfer.getData(CARD_MIME));
                    if (Number.isInteger(from) && !ed.readOnly) ed.change(movePageToScene(ed.current(), from, c.id), false);
                  }}
                >
                  <header className="pb-board-head">
                    <input className="pb-board-title" value={c.title} readOnly={ed.readOnly} aria-label="Scene title" onChange={(e) => ed.change(renameScene(ed.current(), c.id, e.target.value))} />
                    <span className="muted">{pages.length}</span>
                    {ed.readOnly ? null : (
                      <button type="button" className="btn btn--small" title="Delete this scene and its pages" onClick={() => refusedOr(deleteScene(ed.current(), c.id))}>
                        ×
                      </button>
                    )}
                  </header>
                  {pages.map(({ p, i }) => (
                    <div key={p.id} className="pb-board-card" data-testid="pb-board-card" draggable={!ed.readOnly} onDragStart={(e) => e.dataTransfer.setData(CARD_MIME, String(i))} onDoubleClick={() => open(i)}>
                      <PageView page={p} format={doc.format} folderName={ed.folderName} thumb />
                      <span className="pb-board-beat">
                        {i + 1}. {p.beat || <em className="muted">No beat yet</em>}
                      </span>
                    </div>
                  ))}
                </div>
              );
            })}
            {ed.readOnly ? null : (
              <button type="button" className="btn btn--small" data-testid="pb-add-scene" onClick={() => ed.change(addScene(ed.current(), s.id), false)}>
                + Scene
              </button>
            )}
          </div>
        </section>
      ))}
      {ed.readOnly ? null : (
        <button type="button" className="btn" data-testid="pb-add-section" onClick={() => ed.change(addSection(ed.current()), false)}>
          + Section
        </button>
      )}
      <DeletedList ed={ed} />
    </div>
  );
}

const when = (iso: string) => {
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? "" : d.toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
};

/** The pages deleted from this book, newest first, each deletion with "Bring back". */
function DeletedList({ ed }: { ed: Ed }) {
  const [open, setOpen] = useState(false);
  const doc = ed.doc;
  const list = deletionsOf(ed.doc);
  if (!list.length) return null;
  return (
    <section className="pb-board-section pb-board-deleted" data-testid="pb-deleted">
      <button type="button" className="btn btn--small" data-testid="pb-deleted-toggle" aria-expanded={open} onClick={() => setOpen((v) => !v)}>
        Deleted pages ({list.length})
      </button>
      {open ? (
        <ul className="pb-deleted-list">
          {list.map((d) => {
            const first = d.pages[0]?.page;
            const words = first ? firstWords(first) : "";
            return (
            <li key={d.id} data-testid="pb-deleted-entry">
              {first ? (
                <span className="pb-deleted-thumb" data-testid="pb-deleted-thumb">
                  <PageView page={first} format={doc.format} folderName={ed.folderName} thumb />
                </span>
              ) : null}
              <span className="pb-deleted-text">
                <strong>{d.title}</strong> <span className="muted">{plural(d.pages.length, "page", "pages")}{d.deletedAt ? `, deleted ${when(d.deletedAt)}` : ""}</span>
                <span className="pb-deleted-words" data-testid="pb-deleted-words">{words ? `“${words}”` : "No words on this page"}</span>
              </span>
              {ed.readOnly ? null : (
                <button type="button" className="btn btn--small" data-testid="pb-deleted-restore" onClick={() => bringBack(ed, d.id)}>
                  Bring back
                </button>
              )}
            </li>
            );
          })}
        </ul>
      ) : null}
    </section>
  );
}
