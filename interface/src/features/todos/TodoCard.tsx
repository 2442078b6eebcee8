// The home screen's small to-do reminder: open to-dos from the chosen sources, at most four rows.
// With no source chosen it shows nothing and reads nothing.
import { useEffect, useState } from "react";
import { listTodos, writeTodo, type TodoItem } from "../../bridge/commands";
import { useNavigation } from "../../stores/navigation";
import { notify } from "../../stores/notices";
import { readTodoCard } from "../../stores/prefs";
import { cardTodos, hasCardSource, isOverdue, localDate, normaliseTodo } from "./todoModel";
import "./todos.css";

export const CARD_ROWS = 4;

export function TodoCard() {
  const [choice] = useState(readTodoCard);
  const [todos, setTodos] = useState<TodoItem[] | null>(null);
  const go = useNavigation((s) => s.go);
  const on = hasCardSource(choice);
  useEffect(() => {
    if (!on) return;
    let live = true;
    listTodos().then(
      (l) => live && setTodos(l.map(normaliseTodo).filter((t): t is TodoItem => t !== null)),
      () => live && setTodos([]),
    );
    return () => {
      live = false;
    };
  }, [on]);
  if (!on || todos === null) return null;
  const today = localDate(new Date());
  const shown = cardTodos(todos, choice, today);
  const tick = async (t: TodoItem) => {
    const next = { ...t, done: true, updatedAt: new Date().toISOString() };
    setTodos(todos.map((x) => (x.id === t.id ? next : x)));
    try {
      await writeTodo(next);
    } catch (e) {
      notify.error("Couldn't save the to-do", e);
    }
  };
  return (
    <div className="todo-card" data-testid="home-todo-card" data-count={shown.length}>
      <div className="todo-card-head">
        <strong>To do</strong> <span className="muted">{shown.length}</span>
      </div>
      <ul>
        {shown.slice(0, CARD_ROWS).map((t) => (
          <li key={t.id} data-testid="home-todo-row" data-overdue={isOverdue(t, today) ? "true" : "false"} className={isOverdue(t, today) ? "todo-overdue" : ""}>
            <label className="check">
              <input type="checkbox" checked={false} onChange={() => void tick(t)} data-testid="home-todo-done" />
              {t.title || "Untitled"}
            </label>
          </li>
        ))}
      </ul>
      {shown.length > CARD_ROWS ? (
        <button type="button" className="btn btn--ghost" data-testid="home-todo-more" onClick={() => go({ name: "todos" })}>
          +{shown.length - CARD_ROWS} more
        </button>
      ) : null}
    </div>
  );
}
