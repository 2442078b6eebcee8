import { useEffect, useMemo, useState } from "react";
import logoWhite from "../../assets/vernaco-logo-white.png";
import logoBlue from "../../assets/vernaco-logo-blue.png";
import { useLibrary, buildShelf, type ShelfItem } from "../../stores/library";
import { useNavigation } from "../../stores/navigation";
import { useSettings } from "../../stores/settings";
import { logoFor, resolveTheme } from "../../app/theme";
import { Icon } from "../../app/icons";
import { notify } from "../../stores/notices";
import { readManifest, type ProjectSummary } from "../../bridge/commands";
import { cachedCover, loadCover } from "./covers";

const formatCount = (n: number) => n.toLocaleString("en-US");

function Cover({ book }: { book: ProjectSummary }) {
  const file = book.coverImage?.kind === "uploaded" ? book.coverImage.path : null;
  const [url, setUrl] = useState<string | null>(() => (file ? (cachedCover(book.folderName, file) ?? null) : null));
  useEffect(() => {
    if (!file) return;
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
  return <div className="tile-cover">{book.title || "Untitled"}</div>;
}

function BookTile({ book, onArchive }: { book: ProjectSummary; onArchive: (b: ProjectSummary) => void }) {
  const go = useNavigation((s) => s.go);
  const openDetails = async () => {
    try {
      const manifest = await readManifest(book.folderName);
      go({ name: "edit", folderName: book.folderName, manifest });
    } catch (e) {
      notify.error("Couldn't open the book details", e);
    }
  };
  const goal = book.wordGoal && book.wordGoal > 0 ? Math.min(1, book.wordCount / book.wordGoal) : null;
  return (
    <div className="tile" data-testid="book-tile" data-folder={book.folderName}>
      <button type="button" className="tile" onClick={() => go({ name: "writing", folderName: book.folderName })} aria-label={`Open ${book.title || "Untitled"}`}>
        <Cover book={book} />
        <span className="tile-title">{book.title || "Untitled"}</span>
        <span className="tile-meta">{formatCount(book.wordCount)} words</span>
      </button>
      {goal !== null ? (
        <div className="progress" title="Word goal progress">
          <div style={{ width: `${Math.round(goal * 100)}%` }} />
        </div>
      ) : null}
      <div className="tile-actions">
        <button type="button" className="btn btn--ghost" onClick={() => void openDetails()}>
          Edit book details
        </button>
        <button type="button" className="btn btn--ghost" onClick={() => onArchive(book)}>
          Move to the archive
        </button>
      </div>
    </div>
  );
}

function StackTile({ item }: { item: Extract<ShelfItem, { kind: "stack" }> }) {
  const [open, setOpen] = useState(false);
  const go = useNavigation((s) => s.go);
  return (
    <div className="tile tile--stack" data-testid="stack-tile">
      <button type="button" className="tile" onClick={() => setOpen(!open)}>
        <Cover book={item.top} />
        <span className="tile-title">{item.stack.name || item.top.title || "Untitled"}</span>
        <span className="tile-meta">{item.books.length} books</span>
      </button>
      {open ? (
        <ul className="stack-books">
          {item.books.map((b) => (
            <li key={b.id}>
              <button type="button" className="btn btn--ghost" onClick={() => go({ name: "writing", folderName: b.folderName })}>
                Open {b.title || "Untitled"}
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}

function ArchiveBox({ archived }: { archived: ProjectSummary[] }) {
  const [open, setOpen] = useState(false);
  const setArchived = useLibrary((s) => s.setArchived);
  const go = useNavigation((s) => s.go);
  return (
    <div className="archive-box" data-testid="archive-box">
      <button type="button" className="btn" onClick={() => setOpen(!open)}>
        <Icon name="archive" /> Archive ({archived.length})
      </button>
      {open ? (
        <div className="dialog archive-list">
          {archived.length === 0 ? <p className="muted">The archive is empty.</p> : null}
          {archived.map((b) => (
            <div className="list-row" key={b.id}>
              <span className="grow">{b.title || "Untitled"}</span>
              <button type="button" className="btn" title="Open this book without taking it out of the archive" onClick={() => go({ name: "writing", folderName: b.folderName })}>
                Open
              </button>
              <button
                type="button"
                className="btn"
                title="Put this book back on your shelf"
                onClick={() => {
                  void setArchived(b.id, false);
                  notify.success(`Restored "${b.title || "Untitled"}"`, "It is back on your shelf.");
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

export function HomeScreen() {
  const { projects, stacks, loaded, error, refresh, setArchived } = useLibrary();
  const go = useNavigation((s) => s.go);
  const homeButtons = useSettings((s) => s.homeButtons);
  const theme = useSettings((s) => s.theme);
  const [coversOpen, setCoversOpen] = useState(false);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  const shelf = useMemo(() => buildShelf(projects, stacks), [projects, stacks]);
  const archived = useMemo(() => projects.filter((p) => p.archived), [projects]);
  const logo = logoFor(resolveTheme(theme)) === "blue" ? logoBlue : logoWhite;

  const archive = (b: ProjectSummary) => {
    void setArchived(b.id, true);
    notify.undo(`Archived "${b.title || "Untitled"}"`, "It is in the archive, still safe. Open the archive to restore it.", () => void setArchived(b.id, false));
  };

  const button = (icon: string, label: string, onClick: () => void, testid: string) => (
    <button type="button" className="btn" onClick={onClick} title={homeButtons === "icons" ? label : undefined} aria-label={label} data-testid={testid}>
      <Icon name={icon} />
      <span className="btn-label">{label}</span>
    </button>
  );

  return (
    <div className="page" data-testid="screen-home">
      <header className="home-header" data-window-drag>
        <img className="home-logo" src={logo} alt="" draggable={false} />
        <span className="home-word">Vernaco</span>
        <nav className="home-buttons" data-mode={homeButtons}>
          {button("covers", "Covers", () => setCoversOpen(!coversOpen), "home-covers")}
          {button("share", "Shared file", () => notify.info("Shared file", "This feature is not available in this version of Vernaco."), "home-shared")}
          {button("check", "To-Do", () => go({ name: "todos" }), "home-todos")}
          {button("notes", "Notes", () => go({ name: "notes" }), "home-notes")}
          {button("cloud", "Sign in", () => go({ name: "settings", section: "cloud" }), "home-cloud")}
          {button("settings", "Settings", () => go({ name: "settings" }), "home-settings")}
        </nav>
      </header>
      {coversOpen ? (
        <div className="dialog covers-menu" role="menu">
          <button type="button" className="btn btn--ghost" role="menuitem" onClick={() => go({ name: "covers", kind: "ebook" })}>
            New eBook cover
          </button>
          <button type="button" className="btn btn--ghost" role="menuitem" onClick={() => go({ name: "covers", kind: "paperback" })}>
            New paperback cover
          </button>
        </div>
      ) : null}
      <div className="home-main">
        <div className="home-corner">
          <ArchiveBox archived={archived} />
        </div>
        {error ? (
          <div className="home-error" role="alert" data-testid="home-error">
            Couldn't load books: {error}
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
        <div className="shelf" data-testid="shelf">
          {!loaded
            ? [0, 1, 2, 3].map((i) => (
                <div className="tile tile--placeholder" key={i} aria-hidden="true">
                  <div className="tile-cover" />
                </div>
              ))
            : shelf.map((item) =>
                item.kind === "book" ? <BookTile key={item.book.id} book={item.book} onArchive={archive} /> : <StackTile key={item.stack.id} item={item} />,
              )}
          <button type="button" className="tile tile--new" onClick={() => go({ name: "create" })} data-testid="create-book">
            <div className="tile-cover">
              <Icon name="plus" size={28} />
            </div>
            <span className="tile-title">Create New Book</span>
          </button>
        </div>
      </div>
    </div>
  );
}
