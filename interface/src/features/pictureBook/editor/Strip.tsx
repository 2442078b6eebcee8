// The strip of page thumbnails in the navigation's scope: pick a page, drag thumbnails to reorder
// (a page dropped by another scene's page joins that scene), drop picture files onto a page, add,
// duplicate and delete pages.
import { memo, useEffect, useRef, useState } from "react";
import { notify } from "../../../stores/notices";
import { addPicture, dropPictures } from "../document/edits";
import { addPage, addPageToScene, deletePage, duplicatePage, movePage } from "../document/storyboard";
import { deleteWithNotice } from "./deletions";
import type { Format, Page } from "../document/types";
import type { Ed } from "./context";
import { PageView } from "./PageView";
import { importPictures } from "./pictures";

const PAGE_MIME = "application/x-vernaco-page";

const Thumb = memo(function Thumb({ page, index, format, folderName }: { page: Page; index: number; format: Format; folderName: string }) {
  return (
    <div className="pb-thumb-face">
      <PageView page={page} format={format} folderName={folderName} thumb />
      <span className="pb-thumb-number">{index + 1}</span>
    </div>
  );
});

/** How long the open page must rest before its thumbnail catches up with it. */
export const THUMB_PAUSE_MS = 300;

/**
 * The open page as its thumbnail shows it: while the page keeps changing (typing, dragging) the
 * thumbnail waits for a pause, so each key or move redraws the stage alone. Another page shows
 * at once.
 */
function useRestingPage(page: Page | undefined): Page | undefined {
  const [resting, setResting] = useState(page);
  useEffect(() => {
    if (resting === page) return;
    const t = setTimeout(() => setResting(page), THUMB_PAUSE_MS);
    return () => clearTimeout(t);
  }, [page, resting]);
  return resting && page && resting.id === page.id ? resting : page;
}

export function Strip({ ed, readingPage }: { ed: Ed; readingPage: number | null }) {
  const [over, setOver] = useState<number | null>(null);
  const open = useRestingPage(ed.doc.pages[ed.index]);
  const strip = useRef<HTMLDivElement>(null);
  const emptyScene = ed.addTo && !ed.doc.pages.some((p) => p.sceneId === ed.addTo) ? ed.doc.sections.flatMap((s) => s.scenes).find((c) => c.id === ed.addTo)?.title ?? null : null;
  // The strip follows the open page (and so the reading).
  useEffect(() => {
    const el = strip.current?.querySelector<HTMLElement>(".pb-thumb--current");
    el?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [ed.index]);
  const dropFiles = async (files: File[], at: number) => {
    try {
      const pics = await importPictures(ed.folderName, files);
      if (pics.length === 1) ed.change(addPicture(ed.current(), at, pics[0]), false);
      else if (pics.length > 1) ed.change(dropPictures(ed.current(), ed.scope, at, pics), false);
      ed.go(at);
    } catch (err) {
      notify.error("The picture could not be added", err);
    }
  };
  return (
    <div className="pb-strip" data-testid="pb-strip" data-tour-id="pb-filmstrip" ref={strip}>
      {ed.scope.map((i) => {
        const page = ed.doc.pages[i];
        return (
          <div
            key={page.id}
            className={"pb-thumb" + (i === ed.index ? " pb-thumb--current" : "") + (over === i ? " pb-thumb--over" : "") + (readingPage === i ? " pb-thumb--reading" : "")}
            data-testid="pb-thumb"
            data-index={i}
            data-page-id={page.id}
            draggable={!ed.readOnly}
            onClick={() => ed.go(i)}
            onDragStart={(e) => {
              e.dataTransfer.setData(PAGE_MIME, String(i));
              e.dataTransfer.effectAllowed = "move";
            }}
            onDragOver={(e) => {
              if (ed.readOnly) return;
              if (e.dataTransfer.types.includes(PAGE_MIME) || e.dataTransfer.types.includes("Files")) {
                e.preventDefault();
                setOver(i);
              }
            }}
            onDragLeave={() => setOver((o) => (o === i ? null : o))}
            onDrop={(e) => {
              setOver(null);
              if (ed.readOnly) return;
              e.preventDefault();
              const files = [...e.dataTransfer.files];
              if (files.length) return void dropFiles(files, i);
              const from = Number(e.dataTransfer.getData(PAGE_MIME));
              if (!Number.isInteger(from) || from === i) return;
              ed.change(movePage(ed.current(), from, i), false);
              ed.go(i);
            }}
          >
            <Thumb page={i === ed.index && open ? open : page} index={i} format={ed.doc.format} folderName={ed.folderName} />
            {ed.readOnly || ed.doc.pages.length <= 1 ? null : (
              <button
                type="button"
                className="pb-thumb-delete"
                data-testid="pb-delete-page"
                title="Delete this page"
                onClick={(e) => {
                  e.stopPropagation();
                  deleteWithNotice(ed, deletePage(ed.current(), i));
                }}
              >
                ×
              </button>
            )}
          </div>
        );
      })}
      {ed.readOnly ? null : (
        <div className="pb-strip-tools" data-tour-id="pb-toolbar-center">
          <button
            type="button"
            className="btn"
            data-testid="pb-add-page"
            data-scene={ed.addTo ?? undefined}
            onClick={() => {
              // A chosen scene takes the page, even an empty one; else it follows the open page.
              const now = ed.current();
              const layout = now.pages[ed.index]?.layout;
              const r = ed.addTo && now.pages[ed.index]?.sceneId !== ed.addTo ? addPageToScene(now, ed.addTo, layout) : addPage(now, ed.index, layout);
              ed.change(r.doc, false);
              ed.go(r.index);
            }}
          >
            + Add page
          </button>
          {emptyScene ? (
            <span className="muted" data-testid="pb-empty-scene">
              {emptyScene} has no pages yet: “+ Add page” adds its first.
            </span>
          ) : null}
          <button
            type="button"
            className="btn"
            data-testid="pb-duplicate-page"
            onClick={() => {
              const r = duplicatePage(ed.current(), ed.index);
              ed.change(r.doc, false);
              ed.go(r.index);
            }}
          >
            Duplicate
          </button>
        </div>
      )}
    </div>
  );
}
