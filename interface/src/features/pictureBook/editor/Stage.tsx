// The stage: the open page large, its pictures and boxes picked and dragged (or resized by the
// corner), pictures dropped where they should go, "T" to place a text box, and the context menu.
import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from "react";
import { notify } from "../../../stores/notices";
import { addPicture, dropPictures } from "../document/edits";
import { PAGE_FRAME, keepInside } from "../document/geometry";
import { itemOf, type ItemRef } from "../document/items";
import type { Frame } from "../document/types";
import type { Ed } from "./context";
import { PageView, type Mark } from "./PageView";
import { importPictures } from "./pictures";
import type { ItemActions } from "./itemActions";

interface Props {
  ed: Ed;
  sentence: number | null;
  marks?: Record<string, Mark[]>;
  actions: ItemActions;
  placing: boolean;
  setPlacing(on: boolean): void;
}

const frameOf = (ed: Ed, ref: ItemRef): Frame | null => {
  const held = itemOf(ed.doc.pages[ed.index], ref);
  return held ? (held.kind === "picture" ? held.picture.frame : held.box.frame) : null;
};

/** The page's size in pixels: as large as the stage's content box allows at the page's shape. */
export function fitPage(width: number, height: number, ratio: number): { width: number; height: number } {
  return { width: Math.min(width, height * ratio), height: Math.min(height, width / ratio) };
}

/**
 * The page sized in pixels from the stage, followed as the stage resizes. Sized by percentages
 * down to the page instead, the engine lays out and repaints the whole stage whenever anything
 * else in the window changes (a key in the inspector, the save state).
 */
function useFittedPage(host: RefObject<HTMLDivElement | null>, ratio: number) {
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  useLayoutEffect(() => {
    const el = host.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const seen = new ResizeObserver(([entry]) => {
      const r = entry.contentRect;
      if (r.width <= 0 || r.height <= 0) return;
      const next = fitPage(r.width, r.height, ratio);
      setSize((was) => (was && was.width === next.width && was.height === next.height ? was : next));
    });
    seen.observe(el);
    return () => seen.disconnect();
  }, [host, ratio]);
  return size;
}

export function Stage({ ed, sentence, marks, actions, placing, setPlacing }: Props) {
  const host = useRef<HTMLDivElement>(null);
  const fitted = useFittedPage(host, ed.doc.format.widthIn / ed.doc.format.heightIn);
  const [menu, setMenu] = useState<{ x: number; y: number; at: { x: number; y: number } } | null>(null);
  const [draw, setDraw] = useState<Frame | null>(null);
  const page = ed.doc.pages[ed.index];

  const pointAt = (clientX: number, clientY: number) => {
    const r = host.current!.querySelector(".pb-page")!.getBoundingClientRect();
    return { x: ((clientX - r.left) / r.width) * 100, y: ((clientY - r.top) / r.height) * 100 };
  };

  // Dragging an item moves it; from its lower-right corner it resizes it.
  const onItemDown = (item: ItemRef, e: ReactPointerEvent) => {
    if (e.button !== 0 || placing) return;
    ed.select(item);
    if (ed.readOnly) return;
    const start = frameOf(ed, item);
    if (!start) return;
    const target = e.currentTarget as HTMLElement;
    const rect = target.getBoundingClientRect();
    const resize = e.clientX > rect.right - 14 && e.clientY > rect.bottom - 14;
    const from = pointAt(e.clientX, e.clientY);
    let moved = false;
    const move = (ev: PointerEvent) => {
      const p = pointAt(ev.clientX, ev.clientY);
      const dx = p.x - from.x;
      const dy = p.y - from.y;
      if (!moved && Math.abs(dx) < 0.3 && Math.abs(dy) < 0.3) return;
      moved = true;
      const next = resize
        ? { ...start, w: Math.max(2, start.w + dx), h: Math.max(2, start.h + dy) }
        : keepInside({ ...start, x: start.x + dx, y: start.y + dy }, { x: -start.w + 2, y: -start.h + 2, w: 100 + 2 * start.w - 4, h: 100 + 2 * start.h - 4 });
      actions.setFrame(item, next);
    };
    const up = (ev: PointerEvent) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      // Let go over another page of the strip: the item goes there.
      const thumb = document.elementFromPoint(ev.clientX, ev.clientY)?.closest<HTMLElement>("[data-testid=pb-thumb]");
      const to = thumb ? Number(thumb.dataset.index) : NaN;
      if (moved && Number.isInteger(to) && to !== ed.index) {
        actions.setFrame(item, start);
        actions.moveTo(item, to, ev.ctrlKey || ev.altKey || ev.metaKey);
      }
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  // "T": a click places a box where the text starts; a drag draws it.
  const onStageDown = (e: ReactPointerEvent) => {
    if (!placing || e.button !== 0) return;
    e.preventDefault();
    const from = pointAt(e.clientX, e.clientY);
    let last = from;
    const move = (ev: PointerEvent) => {
      last = pointAt(ev.clientX, ev.clientY);
      setDraw({ x: Math.min(from.x, last.x), y: Math.min(from.y, last.y), w: Math.abs(last.x - from.x), h: Math.abs(last.y - from.y) });
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      setDraw(null);
      setPlacing(false);
      const w = Math.abs(last.x - from.x);
      const h = Math.abs(last.y - from.y);
      const frame = w > 3 && h > 3 ? { x: Math.min(from.x, last.x), y: Math.min(from.y, last.y), w, h } : keepInside({ x: from.x, y: from.y, w: 70, h: 20 }, PAGE_FRAME);
      actions.addBox(frame);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  const onDrop = async (e: React.DragEvent) => {
    if (ed.readOnly) return;
    const files = [...e.dataTransfer.files];
    if (files.length === 0) return;
    e.preventDefault();
    const at = pointAt(e.clientX, e.clientY);
    const index = ed.index;
    try {
      const pics = await importPictures(ed.folderName, files);
      if (pics.length === 1) {
        const hasPictures = !!ed.doc.pages[index]?.image;
        ed.change(addPicture(ed.current(), index, pics[0], hasPictures ? at : undefined), false);
      } else if (pics.length > 1) ed.change(dropPictures(ed.current(), ed.scope, index, pics), false);
    } catch (err) {
      notify.error("The picture could not be added", err);
    }
  };

  useEffect(() => {
    if (!menu) return;
    const close = () => setMenu(null);
    window.addEventListener("pointerdown", close);
    return () => window.removeEventListener("pointerdown", close);
  }, [menu]);

  if (!page) return null;
  const entry = (label: string, run: () => void, off = false) => (
    <button
      type="button"
      className="pb-menu-item"
      data-testid={`pb-menu-${label.toLowerCase().replace(/[^a-z]+/g, "-")}`}
      disabled={off}
      onPointerDown={(e) => e.stopPropagation()}
      onClick={() => {
        setMenu(null);
        run();
      }}
    >
      {label}
    </button>
  );
  return (
    <div
      className={"pb-stage" + (placing ? " pb-stage--placing" : "")}
      data-testid="pb-stage"
      data-tour-id="pb-canvas"
      data-index={ed.index}
      ref={host}
      tabIndex={0}
      onPointerDown={(e) => {
        if (placing) onStageDown(e);
        else if (e.target === e.currentTarget || (e.target as HTMLElement).classList.contains("pb-page")) ed.select(null);
      }}
      onDragOver={(e) => {
        if (e.dataTransfer.types.includes("Files")) e.preventDefault();
      }}
      onDrop={(e) => void onDrop(e)}
      onContextMenu={(e) => {
        e.preventDefault();
        setMenu({ x: e.clientX, y: e.clientY, at: pointAt(e.clientX, e.clientY) });
      }}
    >
      <div className={"pb-stage-page" + (fitted ? " pb-stage-page--fitted" : "")} style={fitted ?? { aspectRatio: `${ed.doc.format.widthIn} / ${ed.doc.format.heightIn}` }}>
        <PageView page={page} format={ed.doc.format} folderName={ed.folderName} selected={ed.selected} sentence={sentence} onItemDown={onItemDown} marks={marks} size={fitted} />
        {draw ? <div className="pb-draw" style={{ left: `${draw.x}%`, top: `${draw.y}%`, width: `${draw.w}%`, height: `${draw.h}%` }} /> : null}
      </div>
      {placing ? <p className="pb-hint muted">Click where the text should start, or drag to draw its box. Esc cancels.</p> : null}
      {menu ? (
        <div className="pb-menu" data-testid="pb-context-menu" style={{ left: menu.x, top: menu.y }} onPointerDown={(e) => e.stopPropagation()}>
          {entry("Cut", actions.cut, !ed.selected || ed.readOnly)}
          {entry("Copy", actions.copy, !ed.selected)}
          {entry("Duplicate", actions.duplicate, !ed.selected || ed.readOnly)}
          {entry("Delete", actions.remove, !ed.selected || ed.readOnly)}
          {entry("Paste here", () => actions.paste(menu.at), !actions.canPaste() || ed.readOnly)}
          {entry("Add picture here", () => actions.choosePictures(menu.at), ed.readOnly)}
          {entry("Add text here", () => actions.addBox(keepInside({ x: menu.at.x - 35, y: menu.at.y - 10, w: 70, h: 20 }, PAGE_FRAME)), ed.readOnly)}
          {entry("Undo", ed.undo, ed.readOnly)}
          {entry("Redo", ed.redo, ed.readOnly)}
        </div>
      ) : null}
    </div>
  );
}

