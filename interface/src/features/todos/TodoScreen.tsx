// The library's to-do screen: every to-do (view "all") or the to-dos by board (view "boards"),
// the filters, adding, ticking and deleting with undo, boards with their order, and the chooser
// of what the home screen's small reminder shows.
import { useEffect, useMemo, useRef, useState } from "react";
import {
  deleteTodo,
  deleteTodoBoard,
  listProjects,
  listTodoBoards,
  listTodos,
  writeTodo,
  writeTodoBoard,
  type ProjectSummary,
  type TodoBoard,
  type TodoItem,
} from "../../bridge/commands";
import { useNavigation } from "../../stores/navigation";
import { notify } from "../../stores/notices";
import { readTodoCard, readTodoView, writeTodoCard, writeTodoView, type TodoCardChoice } from "../../stores/prefs";
import { newUuid } from "../../shared/ids";
import {
  FILTER_LABELS,
  cardSourceLabel,
  isOverdue,
  localDate,
  newTodo,
  normaliseTodo,
  passes,
  reorderBoards,
  showDate,
  shownSummary,
  sortBoards,
  sortTodos,
  todoWord,
  type TodoFilter,
} from "./todoModel";
import "./todos.css";

/** Writes a to-do with the time of the change as its `updatedAt` in memory (the back end stamps its own). */
const touched = (t: TodoItem): TodoItem => ({ ...t, updatedAt: new Date().toISOString() });

/** Runs one write; a failure is shown under TITLE and answered with false. */
async function attempt(title: string, write: () => Promise<unknown>): Promise<boolean> {
  try {
    await write();
    return true;
  } catch (e) {
    notify.error(title, e);
    return false;
  }
}

export default function TodoScreen() {
  const goHome = useNavigation((s) => s.goHome);
  const [todos, setTodosState] = useState<TodoItem[] | null>(null);
  const todosRef = useRef<TodoItem[]>([]);
  const setTodos = (l: TodoItem[]) => {
    todosRef.current = l;
    setTodosState(l);
  };
  const [boards, setBoardsState] = useState<TodoBoard[]>([]);
  const boardsRef = useRef<TodoBoard[]>([]);
  const setBoards = (l: TodoBoard[]) => {
    boardsRef.current = l;
    setBoardsState(l);
  };
  const [books, setBooks] = useState<ProjectSummary[]>([]);
  const [view, setView] = useState(readTodoView);
  const [filter, setFilter] = useState<TodoFilter>("all");
  const [boardFilter, setBoardFilter] = useState<string>("");
  const [chooser, setChooser] = useState(false);
  const [card, setCard] = useState<TodoCardChoice>(readTodoCard);
  const [form, setForm] = useState({ title: "", dueDate: "", boardId: "", summary: "", priority: "", showOnHome: false });
  const [editing, setEditing] = useState<string | null>(null);
  const today = localDate(new Date());

  useEffect(() => {
    let live = true;
    Promise.all([listTodos(), listTodoBoards().catch(() => [] as TodoBoard[]), listProjects().catch(() => [] as ProjectSummary[])]).then(
      ([t, b, p]) => {
        if (!live) return;
        setTodos(t.map(normaliseTodo).filter((x): x is TodoItem => x !== null));
        setBoards(sortBoards(b));
        setBooks(p);
      },
      (e) => {
        if (!live) return;
        setTodos([]);
        notify.error("Couldn't load the to-dos", e);
      },
    );
    return () => {
      live = false;
    };
  }, []);

  const save = async (t: TodoItem) => {
    const next = touched(t);
    setTodos(todosRef.current.map((x) => (x.id === t.id ? next : x)));
    await attempt("Couldn't save the to-do", () => writeTodo(next));
  };

  const add = async () => {
    const t = newTodo({
      title: form.title,
      dueDate: form.dueDate || null,
      boardId: form.boardId || null,
      summary: form.summary,
      priority: form.priority === "high" || form.priority === "low" ? form.priority : null,
      showOnHome: form.showOnHome,
    });
    if (!t) return;
    if (!(await attempt("Couldn't add the to-do", () => writeTodo(t)))) return;
    setTodos([...todosRef.current, t]);
    setForm({ ...form, title: "", summary: "" });
  };

  const remove = async (t: TodoItem) => {
    if (!(await attempt("Couldn't delete the to-do", () => deleteTodo(t.id)))) return;
    setTodos(todosRef.current.filter((x) => x.id !== t.id));
    notify.undo("To-do deleted", `"${t.title || "Untitled"}" was removed.`, () => {
      writeTodo(t).then(
        () => setTodos([...todosRef.current, t]),
        (e) => notify.error("Couldn't undo", e),
      );
    });
  };

  const addBoard = async (name: string, bookFolder: string | null) => {
    const n = name.trim();
    if (!n) return;
    const b: TodoBoard = { id: newUuid(), name: n, bookFolder, createdAt: new Date().toISOString(), order: boardsRef.current.length };
    if (!(await attempt("Couldn't add the board", () => writeTodoBoard(b)))) return;
    setBoards([...boardsRef.current, b]);
  };

  const moveBoard = (id: string, by: number) => {
    const list = [...boardsRef.current];
    const i = list.findIndex((b) => b.id === id);
    const j = i + by;
    if (i < 0 || j < 0 || j >= list.length) return;
    [list[i], list[j]] = [list[j], list[i]];
    const { boards: next, changed } = reorderBoards(list);
    setBoards(next);
    for (const b of changed) void writeTodoBoard(b).catch((e) => notify.error("Couldn't save the board", e));
  };

  const removeBoard = async (b: TodoBoard) => {
    const on = todosRef.current.filter((t) => t.boardId === b.id);
    for (const t of on) await save({ ...t, boardId: null });
    if (!(await attempt("Couldn't delete the board", () => deleteTodoBoard(b.id)))) return;
    setBoards(boardsRef.current.filter((x) => x.id !== b.id));
    notify.undo("Board deleted", `"${b.name}" was removed; its ${on.length} ${todoWord(on.length)} now have no board.`, () => {
      void (async () => {
        if (!(await attempt("Couldn't undo", () => writeTodoBoard(b)))) return;
        setBoards(sortBoards([...boardsRef.current, b]));
        for (const t of on) {
          const now = todosRef.current.find((x) => x.id === t.id);
          if (now) await save({ ...now, boardId: b.id });
        }
      })();
    });
  };

  const setCardChoice = (c: TodoCardChoice) => {
    setCard(c);
    writeTodoCard(c);
  };

  const boardName = (id: string | null) => boards.find((b) => b.id === id)?.name ?? "";
  const shown = useMemo(
    () => sortTodos((todos ?? []).filter((t) => passes(t, filter, today) && (boardFilter === "" || (boardFilter === "none" ? t.boardId === null : t.boardId === boardFilter)))),
    [todos, filter, today, boardFilter],
  );

  const row = (t: TodoItem) => {
    const overdue = isOverdue(t, today);
    const subDone = t.subtasks.filter((s) => s.done).length;
    return (
      <li key={t.id} className={"todo-row" + (t.done ? " todo-row--done" : "")} data-testid="todo-row" data-id={t.id} data-overdue={overdue ? "true" : "false"}>
        <input type="checkbox" checked={t.done} data-testid="todo-done" onChange={(e) => void save({ ...t, done: e.target.checked })} aria-label="Done" />
        <div className="todo-main">
          {editing === t.id ? (
            <input
              autoFocus
              defaultValue={t.title}
              data-testid="todo-title-input"
              onBlur={(e) => {
                setEditing(null);
                const title = e.target.value.trim();
                if (title && title !== t.title) void save({ ...t, title });
              }}
              onKeyDown={(e) => e.key === "Enter" && (e.target as HTMLInputElement).blur()}
            />
          ) : (
            <button type="button" className="todo-title" data-testid="todo-title" onClick={() => setEditing(t.id)}>
              {t.priority === "high" ? "⚑ " : ""}
              {t.title || "Untitled"}
            </button>
          )}
          <span className="todo-meta">
            {t.showOnHome ? <span className="todo-chip">Home</span> : null}
            {view === "all" && t.boardId ? <span className="todo-chip">{boardName(t.boardId)}</span> : null}
            {t.subtasks.length ? <span>{`${subDone}/${t.subtasks.length}`}</span> : null}
            {t.dueDate ? <span className={overdue ? "todo-overdue" : ""}>{(overdue ? "Overdue: " : "") + showDate(t.dueDate)}</span> : null}
          </span>
          {t.summary ? <div className="muted todo-summary">{shownSummary(t.summary)}</div> : null}
        </div>
        <select value={t.boardId ?? ""} data-testid="todo-board" onChange={(e) => void save({ ...t, boardId: e.target.value || null })} aria-label="Board">
          <option value="">No board</option>
          {boards.map((b) => (
            <option key={b.id} value={b.id}>
              {b.name}
            </option>
          ))}
        </select>
        <button type="button" className="btn btn--ghost btn--danger" data-testid="todo-delete" onClick={() => void remove(t)} title="Delete">
          ×
        </button>
      </li>
    );
  };

  return (
    <div className="page" data-testid="screen-todos" data-state={todos === null ? "loading" : "ready"}>
      <header className="page-header" data-window-drag>
        <button type="button" className="btn btn--ghost" onClick={goHome} data-testid="go-home">
          ← Home
        </button>
        <h1>To-Do</h1>
        <div className="row" style={{ marginLeft: "auto" }}>
          {(["all", "boards"] as const).map((v) => (
            <button key={v} type="button" className={"btn" + (view === v ? " btn--primary" : "")} data-testid={`todo-view-${v}`} onClick={() => (setView(v), writeTodoView(v))}>
              {v === "all" ? "All" : "Boards"}
            </button>
          ))}
          <button type="button" className="btn" data-testid="todo-card-button" onClick={() => setChooser((o) => !o)}>
            Home reminder: {cardSourceLabel(card)}
          </button>
        </div>
      </header>
      {chooser ? (
        <div className="dialog todo-chooser" data-testid="todo-card-chooser">
          <label className="check">
            <input type="checkbox" data-testid="todo-card-everything" checked={card.everything} onChange={(e) => setCardChoice({ ...card, everything: e.target.checked })} /> Everything
          </label>
          <label className="check">
            <input type="checkbox" data-testid="todo-card-due" disabled={card.everything} checked={card.due} onChange={(e) => setCardChoice({ ...card, due: e.target.checked })} /> Due and overdue
          </label>
          <label className="check">
            <input type="checkbox" data-testid="todo-card-pinned" disabled={card.everything} checked={card.pinned} onChange={(e) => setCardChoice({ ...card, pinned: e.target.checked })} /> Ones I pin to home
          </label>
          {boards.map((b) => (
            <label key={b.id} className="check">
              <input
                type="checkbox"
                disabled={card.everything}
                checked={card.boards.includes(b.id)}
                onChange={(e) => setCardChoice({ ...card, boards: e.target.checked ? [...card.boards, b.id] : card.boards.filter((x) => x !== b.id) })}
              />{" "}
              {b.name}
            </label>
          ))}
          <p className="muted">Tick none to turn the reminder off.</p>
        </div>
      ) : null}
      <div className="page-body todo-body">
        <form
          className="todo-form"
          onSubmit={(e) => {
            e.preventDefault();
            void add();
          }}
        >
          <input placeholder="Add a to-do…" value={form.title} data-testid="todo-new-title" onChange={(e) => setForm({ ...form, title: e.target.value })} />
          <input type="date" value={form.dueDate} data-testid="todo-new-date" onChange={(e) => setForm({ ...form, dueDate: e.target.value })} />
          <select value={form.boardId} data-testid="todo-new-board" onChange={(e) => setForm({ ...form, boardId: e.target.value })}>
            <option value="">No board</option>
            {boards.map((b) => (
              <option key={b.id} value={b.id}>
                {b.name}
              </option>
            ))}
          </select>
          <select value={form.priority} data-testid="todo-new-priority" onChange={(e) => setForm({ ...form, priority: e.target.value })}>
            <option value="">Normal</option>
            <option value="high">High priority</option>
            <option value="low">Low priority</option>
          </select>
          <label className="check" title="Show this one in the small reminder on the home screen">
            <input type="checkbox" checked={form.showOnHome} onChange={(e) => setForm({ ...form, showOnHome: e.target.checked })} /> Home
          </label>
          <input placeholder="Summary" value={form.summary} data-testid="todo-new-summary" onChange={(e) => setForm({ ...form, summary: e.target.value })} />
          <button type="submit" className="btn btn--primary" data-testid="todo-add">
            Add
          </button>
        </form>
        <div className="row">
          {(Object.keys(FILTER_LABELS) as TodoFilter[]).map((f) => (
            <button key={f} type="button" className={"choice" + (filter === f ? " choice--on" : "")} aria-pressed={filter === f} data-testid={`todo-filter-${f}`} onClick={() => setFilter(f)}>
              {FILTER_LABELS[f]}
            </button>
          ))}
          <select value={boardFilter} data-testid="todo-board-filter" onChange={(e) => setBoardFilter(e.target.value)}>
            <option value="">Every board</option>
            <option value="none">No board</option>
            {boards.map((b) => (
              <option key={b.id} value={b.id}>
                {b.name}
              </option>
            ))}
          </select>
        </div>
        {view === "all" ? (
          <ul className="todo-list" data-testid="todo-list">
            {shown.map(row)}
          </ul>
        ) : (
          <div className="todo-boards" data-testid="todo-boards">
            {boards.map((b, i) => (
              <section key={b.id} className="todo-board" data-testid="todo-board-section" data-id={b.id}>
                <header className="row">
                  <strong>{b.name}</strong>
                  {b.bookFolder ? <span className="muted">{books.find((p) => p.folderName === b.bookFolder)?.title ?? ""}</span> : null}
                  <button type="button" className="btn btn--ghost" disabled={i === 0} onClick={() => moveBoard(b.id, -1)} title="Move up">
                    ↑
                  </button>
                  <button type="button" className="btn btn--ghost" disabled={i === boards.length - 1} onClick={() => moveBoard(b.id, 1)} title="Move down">
                    ↓
                  </button>
                  <button type="button" className="btn btn--ghost btn--danger" data-testid="todo-board-delete" onClick={() => void removeBoard(b)}>
                    Delete board
                  </button>
                </header>
                <ul className="todo-list">{shown.filter((t) => t.boardId === b.id).map(row)}</ul>
              </section>
            ))}
            <section className="todo-board">
              <header>
                <strong>No board</strong>
              </header>
              <ul className="todo-list">{shown.filter((t) => t.boardId === null || !boards.some((b) => b.id === t.boardId)).map(row)}</ul>
            </section>
            <NewBoard books={books} onAdd={(n, f) => void addBoard(n, f)} />
          </div>
        )}
      </div>
    </div>
  );
}

function NewBoard({ books, onAdd }: { books: ProjectSummary[]; onAdd: (name: string, bookFolder: string | null) => void }) {
  const [name, setName] = useState("");
  const [book, setBook] = useState("");
  return (
    <form
      className="row"
      onSubmit={(e) => {
        e.preventDefault();
        onAdd(name, book || null);
        setName("");
      }}
    >
      <input placeholder="New board" value={name} data-testid="todo-new-board-name" onChange={(e) => setName(e.target.value)} />
      <select value={book} onChange={(e) => setBook(e.target.value)} data-testid="todo-new-board-book">
        <option value="">No book</option>
        {books.map((p) => (
          <option key={p.folderName} value={p.folderName}>
            {p.title || "Untitled"}
          </option>
        ))}
      </select>
      <button type="submit" className="btn" data-testid="todo-new-board-add">
        Add board
      </button>
    </form>
  );
}

