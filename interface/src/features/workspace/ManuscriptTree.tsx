// The sidebar: chapters with their scenes (drag to reorder, rename in place) and the book's pages.
// A long book draws only the rows in view (treeWindow.ts).
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import {
  DndContext,
  KeyboardSensor,
  PointerSensor,
  closestCenter,
  useSensor,
  useSensors,
  type DragEndEvent,
} from "@dnd-kit/core";
import { SortableContext, sortableKeyboardCoordinates, useSortable, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { PAGE_TITLES, type ChapterNode, type PageName, type WorkspaceSelection } from "../../stores/bookStructure";
import { rowAt, rowTop, treePlan, treeRows, type RowSizes } from "./treeWindow";

export interface TreeActions {
  select: (sel: WorkspaceSelection) => void;
  /** Enter on an item: open it and put the cursor in its text. */
  open: (sel: WorkspaceSelection) => void;
  renameChapter: (chapterId: string, title: string) => void;
  renameScene: (sceneId: string, title: string) => void;
  addChapter: () => void;
  addScene: (chapterId: string) => void;
  deleteChapter: (chapterId: string) => void;
  deleteScene: (sceneId: string) => void;
  moveChapter: (chapterId: string, toIndex: number) => void;
  moveScene: (sceneId: string, toChapterId: string, toIndex: number) => void;
}

function InlineTitle({ title, editing, onDone }: { title: string; editing: boolean; onDone: (t: string | null) => void }) {
  const [value, setValue] = useState(title);
  // Enter or Escape ends the edit once; the blur that follows must not rename again.
  const ended = useRef(false);
  const end = (t: string | null) => {
    if (ended.current) return;
    ended.current = true;
    onDone(t);
  };
  if (!editing) return <span className="ws-tree-title">{title || "Untitled"}</span>;
  return (
    <input
      className="ws-tree-input"
      data-testid="tree-rename-input"
      autoFocus
      value={value}
      onChange={(e) => setValue(e.target.value)}
      onClick={(e) => e.stopPropagation()}
      onPointerDown={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") end(value.trim() || title);
        else if (e.key === "Escape") end(null);
      }}
      onBlur={() => end(value.trim() || title)}
    />
  );
}

function Sortable({
  id,
  className,
  children,
  testid,
  data,
  onEnter,
  current,
  selected,
  expanded,
}: {
  id: string;
  className: string;
  children: ReactNode;
  testid: string;
  data: Record<string, string>;
  onEnter: () => void;
  /** The one item the Tab key reaches; the arrow keys move among the rest. */
  current: boolean;
  selected: boolean;
  expanded?: boolean;
}) {
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({ id });
  return (
    <li
      ref={setNodeRef}
      className={className + (isDragging ? " ws-dragging" : "")}
      style={{ transform: CSS.Transform.toString(transform), transition }}
      data-testid={testid}
      {...Object.fromEntries(Object.entries(data).map(([k, v]) => [`data-${k}`, v]))}
      {...attributes}
      {...listeners}
      tabIndex={current ? 0 : -1}
      aria-selected={selected}
      aria-expanded={expanded}
      data-tree-id={id}
      onKeyDown={(e) => {
        // Enter opens the item; Space picks it up to move it with the arrow keys.
        if (e.key === "Enter" && e.target === e.currentTarget) {
          e.preventDefault();
          onEnter();
          return;
        }
        listeners?.onKeyDown?.(e);
      }}
      role="treeitem"
    >
      {children}
    </li>
  );
}

const isActiveScene = (sel: WorkspaceSelection, id: string) => sel.kind === "scene" && sel.sceneId === id;
const isActiveChapter = (sel: WorkspaceSelection, id: string) => sel.kind === "chapter" && sel.chapterId === id;

// The pages the guided tour points to.
const PAGE_TOUR_IDS: Partial<Record<PageName, string>> = { outline: "sidebar-outline", characters: "sidebar-characters", lore: "sidebar-lore" };

// Row heights until the drawn rows are measured (jsdom measures nothing), and how many rows
// beyond the view are drawn on each side so a scroll or an arrow key rarely meets a gap.
const ROW_GUESS: RowSizes = { chapter: 28, scene: 28 };
const MARGIN_ROWS = 20;

export const ManuscriptTree = memo(function ManuscriptTree({
  chapters,
  selection,
  pages,
  sceneWord,
  actions,
  outlineSections,
  onOutlineSection,
}: {
  chapters: ChapterNode[];
  selection: WorkspaceSelection;
  pages: PageName[];
  sceneWord: string;
  actions: TreeActions;
  /** A non-fiction outline's sections, listed under its page. */
  outlineSections?: string[];
  onOutlineSection?: (index: number) => void;
}) {
  const [editing, setEditing] = useState<string | null>(null);
  const [cursor, setCursor] = useState<string | null>(null);
  const [dragged, setDragged] = useState<string | null>(null);
  const dragging = useRef(false);
  const navRef = useRef<HTMLElement>(null);
  const listRef = useRef<HTMLUListElement>(null);
  const rows = useMemo(() => treeRows(chapters), [chapters]);
  const order = rows.ids;
  const activeId = selection.kind === "scene" ? `s:${selection.sceneId}` : selection.kind === "chapter" ? `c:${selection.chapterId}` : null;
  const current = cursor && rows.index.has(cursor) ? cursor : activeId && rows.index.has(activeId) ? activeId : order[0];

  // Only the rows in view (and a margin) are drawn; the scrolling sidebar says which those are.
  const [sizes, setSizes] = useState<RowSizes>(ROW_GUESS);
  // The first guess covers the window, so the first measure rarely draws the tree again.
  const [view, setView] = useState<[number, number]>(() => [0, Math.ceil((window.innerHeight || 0) / ROW_GUESS.scene) + MARGIN_ROWS]);
  const scroller = () => navRef.current?.parentElement ?? null;
  const measureView = useCallback(() => {
    const box = scroller();
    const list = listRef.current;
    if (!box || !list) return;
    const above = box.getBoundingClientRect().top - list.getBoundingClientRect().top;
    const height = box.clientHeight || window.innerHeight;
    const from = Math.max(0, rowAt(rows, sizes, Math.max(0, above)) - MARGIN_ROWS);
    const to = rowAt(rows, sizes, Math.max(0, above + height)) + MARGIN_ROWS;
    // Rows drawn a little beyond the margin are kept: drawing again costs more than they do.
    setView((v) => (v[0] <= from && v[1] >= to && v[0] >= from - MARGIN_ROWS && v[1] <= to + MARGIN_ROWS ? v : [from, to]));
  }, [rows, sizes]);
  useLayoutEffect(() => {
    const box = scroller();
    if (!box) return;
    measureView();
    box.addEventListener("scroll", measureView, { passive: true });
    window.addEventListener("resize", measureView);
    const seen = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measureView);
    seen?.observe(box);
    return () => {
      box.removeEventListener("scroll", measureView);
      window.removeEventListener("resize", measureView);
      seen?.disconnect();
    };
  }, [measureView]);
  // The drawn rows give the true heights (a rename field may be taller, so it is not asked).
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const height = (selector: string) => {
      for (const el of Array.from(list.querySelectorAll<HTMLElement>(selector)).slice(0, 4)) {
        if (!el.querySelector("input") && el.offsetHeight > 0) return el.offsetHeight;
      }
      return 0;
    };
    const chapter = height(".ws-tree-row--chapter");
    const scene = height(".ws-tree-scene > .ws-tree-row");
    setSizes((s) => ((chapter || s.chapter) === s.chapter && (scene || s.scene) === s.scene ? s : { chapter: chapter || s.chapter, scene: scene || s.scene }));
  });
  const kept = [current, editing, dragged].flatMap((id) => (id && rows.index.has(id) ? [rows.index.get(id)!] : []));
  const plan = treePlan(rows, sizes, view[0], view[1], kept);

  const itemElement = (id: string) =>
    Array.from(navRef.current?.querySelectorAll<HTMLElement>("[data-tree-id]") ?? []).find((el) => el.dataset.treeId === id) ?? null;
  // An item the keys moved to that was not drawn yet gets the focus once it is.
  const focusNext = useRef<string | null>(null);
  useLayoutEffect(() => {
    if (!focusNext.current) return;
    const el = itemElement(focusNext.current);
    if (!el) return;
    focusNext.current = null;
    el.focus();
  });

  // What is open is visible in the tree, however it was opened (a search match, the last position).
  useEffect(() => {
    const row = activeId ? rows.index.get(activeId) : undefined;
    const box = scroller();
    const list = listRef.current;
    if (row === undefined || !box || !list || !box.clientHeight) return;
    const listTop = list.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop;
    const top = listTop + rowTop(rows, sizes, row);
    const bottom = listTop + rowTop(rows, sizes, row + 1);
    if (top < box.scrollTop) box.scrollTop = top;
    else if (bottom > box.scrollTop + box.clientHeight) box.scrollTop = bottom - box.clientHeight;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [activeId]);

  const onTreeKey = (e: KeyboardEvent<HTMLUListElement>) => {
    if (dragging.current) return;
    const item = e.target as HTMLElement;
    // Keys typed in the rename field or on a row's buttons are theirs.
    const id = item.dataset?.treeId;
    if (!id) return;
    const i = rows.index.get(id) ?? -1;
    let next: string | undefined;
    switch (e.key) {
      case "ArrowDown":
        next = order[i + 1];
        break;
      case "ArrowUp":
        next = order[i - 1];
        break;
      case "Home":
        next = order[0];
        break;
      case "End":
        next = order[order.length - 1];
        break;
      case "ArrowRight":
        if (id.startsWith("c:")) next = chapters.find((c) => `c:${c.id}` === id)?.scenes[0] && order[i + 1];
        break;
      case "ArrowLeft":
        if (id.startsWith("s:")) next = `c:${chapters.find((c) => c.scenes.some((x) => `s:${x.id}` === id))?.id}`;
        break;
      case "F2":
        setEditing(id);
        break;
      default:
        return;
    }
    e.preventDefault();
    e.stopPropagation();
    if (!next) return;
    setCursor(next);
    const el = itemElement(next);
    if (el) el.focus();
    else focusNext.current = next;
  };
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 6 } }),
    useSensor(KeyboardSensor, {
      coordinateGetter: sortableKeyboardCoordinates,
      keyboardCodes: { start: ["Space"], cancel: ["Escape"], end: ["Space", "Enter"] },
    }),
  );

  const onDragEnd = (e: DragEndEvent) => {
    const a = String(e.active.id);
    const o = e.over ? String(e.over.id) : null;
    if (!o || a === o) return;
    const chapterOfScene = (sid: string) => chapters.find((c) => c.scenes.some((s) => s.id === sid));
    if (a.startsWith("c:")) {
      const target = o.startsWith("c:") ? o.slice(2) : chapterOfScene(o.slice(2))?.id;
      const to = chapters.findIndex((c) => c.id === target);
      if (to >= 0) actions.moveChapter(a.slice(2), to);
      return;
    }
    const sceneId = a.slice(2);
    if (o.startsWith("c:")) {
      const c = chapters.find((x) => x.id === o.slice(2));
      if (c && !c.scenes.some((s) => s.id === sceneId)) actions.moveScene(sceneId, c.id, c.scenes.length);
      return;
    }
    const target = chapterOfScene(o.slice(2));
    if (!target) return;
    const to = target.scenes.findIndex((s) => s.id === o.slice(2));
    actions.moveScene(sceneId, target.id, to);
  };

  const finish = (kind: "chapter" | "scene", id: string) => (t: string | null) => {
    setEditing(null);
    if (t === null) return;
    if (kind === "chapter") actions.renameChapter(id, t);
    else actions.renameScene(id, t);
  };
  const gap = (key: string, height: number) => <li key={key} className="ws-tree-gap" role="none" aria-hidden="true" style={{ height }} />;

  return (
    <nav className="ws-tree" data-testid="manuscript-tree" aria-label="Manuscript" ref={navRef}>
      <div className="ws-tree-head">
        <span className="ws-tree-label">Manuscript</span>
        <button type="button" className="btn btn--ghost ws-small" data-testid="tree-add-chapter" onClick={actions.addChapter} title="Add a chapter">
          + Chapter
        </button>
      </div>
      <DndContext
        sensors={sensors}
        collisionDetection={closestCenter}
        onDragStart={(e) => {
          dragging.current = true;
          setDragged(String(e.active.id));
        }}
        onDragCancel={() => {
          dragging.current = false;
          setDragged(null);
        }}
        onDragEnd={(e) => {
          dragging.current = false;
          setDragged(null);
          onDragEnd(e);
        }}
      >
        <SortableContext items={rows.chapterRows.map((r) => order[r])} strategy={verticalListSortingStrategy}>
          <ul
            className="ws-tree-chapters"
            data-tour-id="sidebar-chapters"
            role="tree"
            aria-label="Chapters"
            ref={listRef}
            onKeyDown={onTreeKey}
            onFocus={(e) => {
              const id = (e.target as HTMLElement).dataset?.treeId;
              if (id) setCursor(id);
            }}
          >
            {plan.chapters.flatMap(({ chapter, before, scenes }) => {
              const c = chapters[chapter];
              const drawn = (
                <Sortable key={c.id} id={`c:${c.id}`} className="ws-tree-chapter" testid="tree-chapter" data={{ chapter: c.id }} current={current === `c:${c.id}`} selected={isActiveChapter(selection, c.id)} expanded onEnter={() => actions.open({ kind: "chapter", chapterId: c.id, sceneIds: c.scenes.map((s) => s.id) })}>
                  <div
                    className={"ws-tree-row ws-tree-row--chapter" + (isActiveChapter(selection, c.id) ? " active" : "")}
                    onClick={() => actions.select({ kind: "chapter", chapterId: c.id, sceneIds: c.scenes.map((s) => s.id) })}
                    onDoubleClick={() => setEditing(`c:${c.id}`)}
                  >
                    <InlineTitle key={`${c.title}-${editing === `c:${c.id}`}`} title={c.title} editing={editing === `c:${c.id}`} onDone={finish("chapter", c.id)} />
                    <span className="ws-tree-tools">
                      <button type="button" className="ws-icon" title="Rename" data-testid="tree-rename" onClick={(e) => (e.stopPropagation(), setEditing(`c:${c.id}`))}>
                        ✎
                      </button>
                      <button type="button" className="ws-icon" title={`Add a ${sceneWord.toLowerCase()}`} data-testid="tree-add-scene" onClick={(e) => (e.stopPropagation(), actions.addScene(c.id))}>
                        +
                      </button>
                      <button type="button" className="ws-icon" title="Delete chapter" data-testid="tree-delete" onClick={(e) => (e.stopPropagation(), actions.deleteChapter(c.id))}>
                        ×
                      </button>
                    </span>
                  </div>
                  <SortableContext items={c.scenes.map((s) => `s:${s.id}`)} strategy={verticalListSortingStrategy}>
                    <ul className="ws-tree-scenes" role="group">
                      {scenes.map((part, k) => {
                        if ("gap" in part) return gap(`gap-${k}`, part.gap);
                        const s = c.scenes[part.scene];
                        return (
                          <Sortable key={s.id} id={`s:${s.id}`} className="ws-tree-scene" testid="tree-scene" data={{ scene: s.id, chapter: c.id }} current={current === `s:${s.id}`} selected={isActiveScene(selection, s.id)} onEnter={() => actions.open({ kind: "scene", chapterId: c.id, sceneId: s.id })}>
                            <div
                              className={"ws-tree-row" + (isActiveScene(selection, s.id) ? " active" : "")}
                              onClick={() => actions.select({ kind: "scene", chapterId: c.id, sceneId: s.id })}
                              onDoubleClick={() => setEditing(`s:${s.id}`)}
                            >
                              <InlineTitle key={`${s.title}-${editing === `s:${s.id}`}`} title={s.title} editing={editing === `s:${s.id}`} onDone={finish("scene", s.id)} />
                              <span className="ws-tree-tools">
                                <button type="button" className="ws-icon" title="Rename" data-testid="tree-rename" onClick={(e) => (e.stopPropagation(), setEditing(`s:${s.id}`))}>
                                  ✎
                                </button>
                                <button type="button" className="ws-icon" title={`Delete ${sceneWord.toLowerCase()}`} data-testid="tree-delete" onClick={(e) => (e.stopPropagation(), actions.deleteScene(s.id))}>
                                  ×
                                </button>
                              </span>
                            </div>
                          </Sortable>
                        );
                      })}
                    </ul>
                  </SortableContext>
                </Sortable>
              );
              return before > 0 ? [gap(`before-${c.id}`, before), drawn] : [drawn];
            })}
            {plan.after > 0 ? gap("after", plan.after) : null}
          </ul>
        </SortableContext>
      </DndContext>
      <div className="ws-tree-label ws-tree-pages-label">Pages</div>
      <ul className="ws-tree-pages">
        {pages.map((p) => (
          <li key={p}>
            <button
              type="button"
              className={"ws-tree-row ws-tree-page" + (selection.kind === "page" && selection.page === p ? " active" : "")}
              data-testid={`tree-page-${p}`}
              data-tour-id={PAGE_TOUR_IDS[p]}
              onClick={() => actions.select({ kind: "page", page: p })}
            >
              {PAGE_TITLES[p]}
            </button>
            {p === "outline" && outlineSections?.length ? (
              <ul className="ws-tree-outline" data-testid="tree-outline-sections">
                {outlineSections.map((title, i) => (
                  <li key={i}>
                    <button type="button" className="ws-tree-row ws-tree-outline-section" data-testid="tree-outline-section" onClick={() => onOutlineSection?.(i)}>
                      {title || "Untitled"}
                    </button>
                  </li>
                ))}
              </ul>
            ) : null}
          </li>
        ))}
      </ul>
    </nav>
  );
});
