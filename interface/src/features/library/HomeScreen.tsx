import { useEffect, useMemo, useRef, useState } from "react";
import { useModal } from "../../shared/modal";
import { openBookFromShelf } from "../../shared/bookMotion";
import logoWhite from "../../assets/vernaco-logo-white.png";
import logoBlue from "../../assets/vernaco-logo-blue.png";
import { useLibrary, buildShelf, type ShelfItem } from "../../stores/library";
import { useNavigation } from "../../stores/navigation";
import { useSettings } from "../../stores/settings";
import { logoFor, resolveTheme } from "../../shared/theme";
import { Icon } from "../../shared/icons";
import { notify, useNotices } from "../../stores/notices";
import { cloudStatus, readManifest, type LibraryStack, type ProjectSummary } from "../../bridge/commands";
import { cachedCover, loadCover } from "./covers";
import { byTitle, itemBooks, itemKey, moveItem, orderAfterTakeOut, reorderStack, stackOnto, takeOut } from "./shelfOps";
import { StatsChip } from "../stats/StatsChip";
import { BackupReminder } from "./BackupReminder";
import { TodoCard } from "../todos/TodoCard";
import { DELETED_FADE_MS, takeJustDeleted } from "./deletion";
import { whenIdle } from "../../shared/idle";
import { libraryRootHint } from "./rootHint";
import "./home.css";

const formatCount = (n: number) => n.toLocaleString("en-US");
const titleOf = (b: ProjectSummary) => b.title || "Untitled";
const DRAG_START_PX = 5;

// Only plain colours from a manifest reach a style.
const isHexColour = (v: unknown): v is string => typeof v === "string" && /^#[0-9a-f]{3,8}$/i.test(v);

function Cover({ book }: { book: ProjectSummary }) {
  const file = book.coverImage?.kind === "uploaded" ? book.coverImage.path : null;
  const [url, setUrl] = useState<string | null>(() => (file ? (cachedCover(book.folderName, file) ?? null) : null));
  useEffect(() => {
    if (!file) {
      setUrl(null);
      return;
    }
    let live = true;
    void loadCover(book.folderName, file).then((u) => live && setUrl(u));
    return () => {
      live = false;
    };
  }, [book.folderName, file]);
  if (url) {
    return (
      <div className="tile-cover tile-cover--img">
        <img src={url} alt="" draggable={false} />
      </div>
    );
  }
  // Generated cover: the book's stored colours (chosen in its details), else a gradient from its id.
  const seed = book.coverImage?.generatedSeed as { gradientFrom?: unknown; gradientTo?: unknown } | null | undefined;
  let h = 0;
  for (const c of book.id) h = (h * 31 + c.charCodeAt(0)) % 360;
  const background =
    isHexColour(seed?.gradientFrom) && isHexColour(seed?.gradientTo)
      ? `linear-gradient(150deg, ${seed.gradientFrom}, ${seed.gradientTo})`
      : `linear-gradient(150deg, hsl(${h} 55% 42%), hsl(${(h + 50) % 360} 45% 22%))`;
  return (
    <div className="tile-cover" style={{ background }}>
      {titleOf(book)}
    </div>
  );
}

async function openDetails(book: ProjectSummary) {
  try {
    const manifest = await readManifest(book.folderName);
    useNavigation.getState().go({ name: "edit", folderName: book.folderName, manifest });
  } catch (e) {
    notify.error("Couldn't open the book details", e);
  }
}

/** Changes stacks and order together, with an undo that restores both. */
async function changeShelf(stacks: LibraryStack[], order: ProjectSummary[] | null, title: string, body?: string) {
  const lib = useLibrary.getState();
  const before = { stacks: lib.stacks, order: lib.projects.filter((p) => !p.archived) };
  await lib.setStacks(stacks);
  if (order) await lib.reorder(order);
  notify.undo(title, body, () => {
    void (async () => {
      await useLibrary.getState().setStacks(before.stacks);
      await useLibrary.getState().reorder(before.order);
    })();
  });
}

function offerWholeSeries(stack: LibraryStack, shelf: ShelfItem[], projects: ProjectSummary[]) {
  const inStack = projects.filter((p) => !p.archived && stack.books.includes(p.id));
  const counts = new Map<string, number>();
  for (const b of inStack) if (b.seriesId) counts.set(b.seriesId, (counts.get(b.seriesId) ?? 0) + 1);
  for (const [series, n] of counts) {
    if (n < 2) continue;
    const more = shelf.filter((i) => i.kind === "book" && i.book.seriesId === series && !stack.books.includes(i.book.id)).map((i) => itemBooks(i)[0]);
    if (!more.length) continue;
    useNotices.getState().push({
      kind: "info",
      title: "Stack the whole series?",
      body: more.length === 1 ? "One more book from this series is on your shelf." : `${more.length} more books from this series are on your shelf.`,
      centered: false,
      duration: 12_000,
      action: {
        label: "Add them",
        run: () => {
          const lib = useLibrary.getState();
          const current = lib.stacks.find((s) => s.id === stack.id) ?? stack;
          const next = lib.stacks.map((s) => (s.id === current.id ? { ...current, books: [...current.books, ...[...more].sort(byTitle).map((b) => b.id)] } : s));
          void changeShelf(next, null, "Stacked the series");
        },
      },
    });
    return;
  }
}

function StackDialog({ item, onClose }: { item: Extract<ShelfItem, { kind: "stack" }>; onClose: () => void }) {
  const go = useNavigation((s) => s.go);
  const stacks = useLibrary((s) => s.stacks);
  const [name, setName] = useState(item.stack.name);
  const save = (next: LibraryStack[]) => void useLibrary.getState().setStacks(next);
  const saveName = () => {
    if (name !== item.stack.name) save(stacks.map((s) => (s.id === item.stack.id ? { ...s, name } : s)));
  };
  // Swaps two shown books; members not shown (archived) stay in the stack behind them.
  const swap = (i: number, j: number) => {
    if (i < 0 || j < 0 || i >= item.books.length || j >= item.books.length) return;
    const chosen = item.books.map((b) => b.id);
    [chosen[i], chosen[j]] = [chosen[j], chosen[i]];
    save(stacks.map((s) => (s.id === item.stack.id ? reorderStack(s, chosen) : s)));
  };
  const box = useRef<HTMLDivElement>(null);
  // Closing by key keeps a name typed but not yet left.
  useModal(box, () => {
    saveName();
    onClose();
  });
  return (
    <div className="overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div ref={box} className="dialog" role="dialog" aria-modal="true" aria-label="Stack" data-testid="stack-dialog" style={{ width: 480 }}>
        <div className="dialog-head">
          <input
            aria-label="Stack name"
            placeholder="Name this stack"
            value={name}
            onChange={(e) => setName(e.target.value)}
            onBlur={saveName}
          />
          <button type="button" className="btn btn--ghost" aria-label="Close" title="Close" onClick={onClose}>
            ×
          </button>
        </div>
        {item.books.map((b, i) => (
          <div className="list-row" key={b.id}>
            <span className="grow">{titleOf(b)}</span>
            <button type="button" className="btn btn--ghost" disabled={i === 0} onClick={() => swap(i - 1, i)} aria-label="Move up">
              ↑
            </button>
            <button type="button" className="btn btn--ghost" disabled={i === item.books.length - 1} onClick={() => swap(i, i + 1)} aria-label="Move down">
              ↓
            </button>
            <button type="button" className="btn" onClick={() => go({ name: "writing", folderName: b.folderName })}>
              Open
            </button>
            <button type="button" className="btn" onClick={() => void openDetails(b)}>
              Edit book details
            </button>
            <button
              type="button"
              className="btn"
              onClick={() => {
                const projects = useLibrary.getState().projects.filter((p) => !p.archived);
                const next = takeOut(stacks, item.stack.id, b.id);
                const order = orderAfterTakeOut(projects, item.books.map((x) => x.id), b.id);
                void changeShelf(next, order, `Took “${titleOf(b)}” out of the stack`);
                if (next.length < stacks.length) onClose();
              }}
            >
              Take out
            </button>
          </div>
        ))}
        <div className="dialog-actions">
          <button type="button" className="btn" onClick={() => go({ name: "create", merge: item.books.map((b) => b.folderName) })}>
            Merge into a new book
          </button>
          <button
            type="button"
            className="btn"
            onClick={() => {
              void changeShelf(
                stacks.filter((s) => s.id !== item.stack.id),
                null,
                "Unstacked",
              );
              onClose();
            }}
          >
            Unstack
          </button>
        </div>
      </div>
    </div>
  );
}

/** Escape closes a small pop-up while it is open. */
function useEscape(open: boolean, close: () => void) {
  const closeRef = useRef(close);
  closeRef.current = close;
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && closeRef.current();
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open]);
}

function ArchiveBox({ archived, dropping, onPickedDrop }: { archived: ProjectSummary[]; dropping: boolean; onPickedDrop: (() => void) | null }) {
  const [open, setOpen] = useState(false);
  useEscape(open, () => setOpen(false));
  const setArchived = useLibrary((s) => s.setArchived);
  const go = useNavigation((s) => s.go);
  return (
    <div className={`archive-box${dropping ? " archive-box--drop" : ""}`} data-testid="archive-box" data-archive-drop>
      <button type="button" className="btn" onClick={() => (onPickedDrop ? onPickedDrop() : setOpen(!open))}>
        <Icon name="archive" /> Archive ({archived.length})
      </button>
      {open ? (
        <div className="dialog archive-list">
          {archived.length === 0 ? <p className="muted">The archive is empty.</p> : null}
          {archived.map((b) => (
            <div className="list-row" key={b.id}>
              <span className="grow">{titleOf(b)}</span>
              <button type="button" className="btn" title="Open this book without taking it out of the archive" onClick={() => go({ name: "writing", folderName: b.folderName })}>
                Open
              </button>
              <button
                type="button"
                className="btn"
                title="Put this book back on your shelf"
                onClick={() => {
                  void setArchived(b.id, false);
                  notify.success(`Restored "${titleOf(b)}"`, "It is back on your shelf.");
                }}
              >
                Restore
              </button>
            </div>
          ))}
        </div>
      ) : null}
    </div>
  );
}

function archiveItem(item: ShelfItem) {
  const books = itemBooks(item);
  const lib = useLibrary.getState();
  for (const b of books) void lib.setArchived(b.id, true);
  const undo = () => {
    for (const b of books) void useLibrary.getState().setArchived(b.id, false);
  };
  if (books.length === 1) notify.undo(`Archived "${titleOf(books[0])}"`, "It is in the archive, still safe. Open the archive to restore it.", undo);
  else notify.undo(`Archived ${books.length} books`, "They are in the archive, still safe, and stack again when restored.", undo);
}

/** Stacks shelf item `from` onto item `to`, then offers the rest of a series. */
function stackItems(shelf: ShelfItem[], stacks: LibraryStack[], from: number, to: number) {
  const r = stackOnto(shelf, stacks, shelf[from], shelf[to]);
  void (async () => {
    await useLibrary.getState().setStacks(r.stacks);
    await useLibrary.getState().reorder(r.order);
    const joined = r.stacks.find((s) => itemBooks(shelf[to]).every((b) => s.books.includes(b.id)));
    const lib = useLibrary.getState();
    if (joined) offerWholeSeries(joined, buildShelf(lib.projects, lib.stacks), lib.projects);
  })();
}

interface Drag {
  key: string;
  mode: "move" | "stack";
  startX: number;
  startY: number;
  active: boolean;
  over: string | null;
}

export function HomeScreen() {
  const { projects, stacks, loaded, error, refresh, reorder } = useLibrary();
  const go = useNavigation((s) => s.go);
  const homeButtons = useSettings((s) => s.homeButtons);
  const statsDisplay = useSettings((s) => s.statsDisplay);
  const theme = useSettings((s) => s.theme);
  const [openingShared, setOpeningShared] = useState(false);
  const [signedIn, setSignedIn] = useState(false);
  const [openStack, setOpenStack] = useState<string | null>(null);
  // The item whose stacking handle was pressed without a drag: the next tile chosen is its target.
  const [picking, setPicking] = useState<string | null>(null);
  useEscape(picking !== null, () => setPicking(null));
  const [drag, setDrag] = useState<Drag | null>(null);
  const dragRef = useRef<Drag | null>(null);
  dragRef.current = drag;
  const dragEndedAt = useRef(0);

  const [fading, setFading] = useState<string | null>(null);
  useEffect(() => {
    // A book deleted just now is still in the last list: it fades first, then the list is read again.
    const gone = takeJustDeleted();
    const timers: ReturnType<typeof setTimeout>[] = [];
    if (gone) {
      timers.push(setTimeout(() => setFading(gone), DELETED_FADE_MS));
      timers.push(setTimeout(() => void refresh(), DELETED_FADE_MS + 250));
    } else void refresh();
    let live = true;
    // The status goes out to the cloud: asked once the shelf is drawn and the page is quiet.
    const stopStatus = whenIdle(() => {
      cloudStatus()
        .then((s) => live && setSignedIn(!!(s as { signedIn?: boolean } | null)?.signedIn))
        .catch(() => {});
    });
    return () => {
      live = false;
      stopStatus();
      timers.forEach(clearTimeout);
    };
  }, [refresh]);

  // Every uploaded cover is asked for once the list is in, also of books hidden in a stack or the archive.
  useEffect(() => {
    for (const p of projects) if (p.coverImage?.kind === "uploaded" && p.coverImage.path) void loadCover(p.folderName, p.coverImage.path);
  }, [projects]);

  const shelf = useMemo(() => buildShelf(projects, stacks), [projects, stacks]);
  const archived = useMemo(() => projects.filter((p) => p.archived), [projects]);
  const logo = logoFor(resolveTheme(theme)) === "blue" ? logoBlue : logoWhite;

  // Pointer dragging: 5 px of movement starts it; the drop target is found under the pointer.
  useEffect(() => {
    if (!drag) return;
    const targetAt = (x: number, y: number): string | null => {
      const el = document.elementFromPoint(x, y);
      if (el?.closest("[data-archive-drop]")) return "archive";
      return el?.closest<HTMLElement>("[data-shelf-key]")?.dataset.shelfKey ?? null;
    };
    const onMove = (e: PointerEvent) => {
      const d = dragRef.current;
      if (!d) return;
      const active = d.active || Math.hypot(e.clientX - d.startX, e.clientY - d.startY) >= DRAG_START_PX;
      setDrag({ ...d, active, over: active ? targetAt(e.clientX, e.clientY) : null });
    };
    const onUp = (e: PointerEvent) => {
      const d = dragRef.current;
      setDrag(null);
      if (!d?.active) return;
      dragEndedAt.current = Date.now();
      const over = targetAt(e.clientX, e.clientY);
      const from = shelf.findIndex((i) => itemKey(i) === d.key);
      if (from < 0 || !over || over === d.key) return;
      if (over === "archive") return archiveItem(shelf[from]);
      const to = shelf.findIndex((i) => itemKey(i) === over);
      if (to < 0) return;
      if (d.mode === "stack") {
        stackItems(shelf, stacks, from, to);
      } else {
        void reorder(moveItem(shelf, from, to));
      }
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    return () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
    };
  }, [drag !== null, shelf, stacks, reorder]);

  const startDrag = (e: React.PointerEvent, key: string, mode: Drag["mode"]) => {
    if (e.button !== 0) return;
    setDrag({ key, mode, startX: e.clientX, startY: e.clientY, active: false, over: null });
  };

  const onTileKey = (e: React.KeyboardEvent, index: number) => {
    if (!e.altKey || (e.key !== "ArrowLeft" && e.key !== "ArrowRight")) return;
    e.preventDefault();
    const to = e.key === "ArrowLeft" ? index - 1 : index + 1;
    if (to < 0 || to >= shelf.length) return;
    void reorder(moveItem(shelf, index, to));
  };

  // Icons alone (always, or in a narrow window when mixed) show their label as a tooltip.
  const button = (icon: string, label: string, onClick: () => void, testid: string, tourId?: string) => (
    <button type="button" className="btn" onClick={onClick} title={homeButtons === "text" ? undefined : label} aria-label={label} data-testid={testid} data-tour-id={tourId}>
      <Icon name={icon} />
      <span className="btn-label">{label}</span>
    </button>
  );

  // The click that ends a drag does not open the book.
  const open = (fn: () => void) => () => {
    if (Date.now() - dragEndedAt.current < 300) return;
    fn();
  };

  const pickingItem = picking !== null ? shelf.find((i) => itemKey(i) === picking) : undefined;
  const stackItem = shelf.find((i): i is Extract<ShelfItem, { kind: "stack" }> => i.kind === "stack" && i.stack.id === openStack);

  return (
    <div className="page" data-testid="screen-home">
      <header className="home-header" data-window-drag>
        <img className="home-logo" src={logo} alt="" draggable={false} />
        {statsDisplay === "header" ? <StatsChip /> : null}
        <span className="home-word">Vernaco</span>
        <nav className="home-buttons" data-mode={homeButtons}>
          {button("covers", "Covers", () => go({ name: "covers" }), "home-covers")}
          {button(
            "share",
            openingShared ? "Opening…" : "Shared file",
            () => {
              if (openingShared) return;
              setOpeningShared(true);
              // The opener (and the open book it may reload) loads on first use, not with the shelf.
              void import("../exchange/openFile")
                .then((m) => m.openSharedFile("Couldn't open that file"))
                .catch((e: unknown) => notify.error("Couldn't open that file", e))
                .finally(() => setOpeningShared(false));
            },
            "home-shared",
          )}
          {button("check", "To-Do", () => go({ name: "todos" }), "home-todos", "home-todo-button")}
          {button("notes", "Notes", () => go({ name: "notes" }), "home-notes")}
          {button("cloud", signedIn ? "Cloud" : "Sign in", () => go({ name: "settings", section: "cloud" }), "home-cloud")}
          {button("settings", "Settings", () => go({ name: "settings" }), "home-settings", "home-settings-button")}
        </nav>
      </header>
      <div className="home-main">
        <div className="home-corner">
          <ArchiveBox
            archived={archived}
            dropping={drag?.over === "archive" || pickingItem !== undefined}
            onPickedDrop={
              pickingItem
                ? () => {
                    setPicking(null);
                    archiveItem(pickingItem);
                  }
                : null
            }
          />
          {statsDisplay === "corner" ? <StatsChip /> : null}
          <BackupReminder bookCount={projects.length} />
          <TodoCard />
        </div>
        {error ? (
          <div className="home-error" role="alert" data-testid="home-error">
            Couldn't load books: {error}
          </div>
        ) : null}
        {error ? (
          <p className="home-error-hint" data-testid="home-error-hint">
            {libraryRootHint(error)}
          </p>
        ) : null}
        {pickingItem ? (
          <div className="home-hint" role="status" data-testid="stack-picking">
            Choose the book or stack to put “{pickingItem.kind === "stack" ? pickingItem.stack.name || titleOf(pickingItem.top) : titleOf(pickingItem.book)}” with, or the archive box. Esc cancels.
          </div>
        ) : null}
        {loaded && shelf.length === 0 ? (
          <div className="shelf-empty" data-testid="shelf-empty">
            <h2>Your shelf is empty</h2>
            <p>
              {archived.length > 0
                ? "Your books are in the archive. Open it to bring one back."
                : "Every book you write lives here, with its cover, its progress and its word goal."}
            </p>
          </div>
        ) : null}
        <div className="shelf" data-testid="shelf" data-tour-id="home-book-grid">
          {!loaded
            ? [0, 1, 2, 3].map((i) => (
                <div className="tile tile--placeholder" key={i} aria-hidden="true">
                  <div className="tile-cover" />
                </div>
              ))
            : shelf.map((item, index) => {
                const key = itemKey(item);
                const top = item.kind === "book" ? item.book : item.top;
                const goal = item.kind === "book" && item.book.wordGoal && item.book.wordGoal > 0 ? Math.min(1, item.book.wordCount / item.book.wordGoal) : null;
                const cls = ["tile", item.kind === "stack" ? "tile--stack" : "", drag?.active && drag.key === key ? "tile--dragging" : "", drag?.active && drag.over === key ? "tile--over" : "", fading === top.folderName ? "tile--fading" : "", picking === key ? "tile--picking" : ""].join(" ");
                return (
                  <div
                    key={key}
                    className={cls}
                    data-shelf-key={key}
                    data-testid={item.kind === "book" ? "book-tile" : "stack-tile"}
                    data-folder={top.folderName}
                    onPointerDown={(e) => startDrag(e, key, "move")}
                  >
                    <button
                      type="button"
                      className="tile"
                      onKeyDown={(e) => onTileKey(e, index)}
                      onClick={open(() => {
                        if (picking !== null) {
                          const from = shelf.findIndex((i) => itemKey(i) === picking);
                          setPicking(null);
                          if (from >= 0) {
                            if (picking !== key) stackItems(shelf, stacks, from, index);
                            return;
                          }
                        }
                        if (item.kind === "book") {
                          const folderName = item.book.folderName;
                          openBookFromShelf(folderName, () => go({ name: "writing", folderName }));
                        }
                        else setOpenStack(item.stack.id);
                      })}
                      aria-label={item.kind === "book" ? `Open ${titleOf(item.book)}` : `Open the stack ${item.stack.name || titleOf(item.top)}`}
                    >
                      <Cover book={top} />
                      <span className="tile-title">{item.kind === "stack" ? item.stack.name || titleOf(item.top) : titleOf(item.book)}</span>
                      <span className="tile-meta">{item.kind === "stack" ? `${item.books.length} books` : `${formatCount(item.book.wordCount)} words`}</span>
                    </button>
                    {goal !== null ? (
                      <div className="progress" title="Word goal progress">
                        <div style={{ width: `${Math.round(goal * 100)}%` }} />
                      </div>
                    ) : null}
                    <div className="tile-actions">
                      {item.kind === "book" ? (
                        <>
                          <button type="button" className="btn btn--ghost" onClick={() => void openDetails(item.book)}>
                            Edit book details
                          </button>
                          <button type="button" className="btn btn--ghost" onClick={() => archiveItem(item)}>
                            Move to the archive
                          </button>
                        </>
                      ) : null}
                      <button
                        type="button"
                        className="btn btn--ghost stack-handle"
                        title="Drag onto another book to stack them, or press and then choose the book"
                        aria-label="Stack"
                        aria-pressed={picking === key}
                        data-testid="stack-handle"
                        onPointerDown={(e) => {
                          e.stopPropagation();
                          startDrag(e, key, "stack");
                        }}
                        onClick={open(() => setPicking(picking === key ? null : key))}
                      >
                        <Icon name="stack" size={14} />
                      </button>
                    </div>
                  </div>
                );
              })}
          <button type="button" className="tile tile--new" onClick={() => go({ name: "create" })} data-testid="create-book" data-tour-id="home-create-book">
            <div className="tile-cover">
              <Icon name="plus" size={28} />
            </div>
            <span className="tile-title">Create New Book</span>
          </button>
        </div>
      </div>
      {stackItem ? <StackDialog item={stackItem} onClose={() => setOpenStack(null)} /> : null}
    </div>
  );
}
