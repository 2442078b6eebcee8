// The book's word goal in the workspace header: a button or a progress bar, and its panel.
import { useEffect, useRef, useState } from "react";
import { useKeepInWindow } from "../../shared/keepInWindow";

export const GOAL_CHOICES = [30_000, 50_000, 80_000, 100_000];
export const GOAL_MAX = 2_000_000;

const n = (v: number) => v.toLocaleString("en-US");

/** A custom goal as typed: whole words from 1 to 2,000,000, else null. */
export function parseGoal(text: string): number | null {
  const t = text.replace(/[,\s]/g, "");
  if (!/^\d+$/.test(t)) return null;
  const v = Number(t);
  return v > 0 && v <= GOAL_MAX ? v : null;
}

export function WordGoal({ words, goal, onChange }: { words: number; goal: number | null; onChange: (goal: number | null) => void }) {
  const [open, setOpen] = useState(false);
  const has = goal !== null && goal > 0;
  const [picked, setPicked] = useState<number | "custom">(50_000);
  const [custom, setCustom] = useState("");
  const panel = useRef<HTMLDivElement>(null);
  useKeepInWindow(panel, open);
  // The panel opens on the goal as it is now.
  const toggle = () => {
    if (!open) {
      setPicked(has && GOAL_CHOICES.includes(goal) ? goal : has ? "custom" : 50_000);
      setCustom(has && !GOAL_CHOICES.includes(goal) ? String(goal) : "");
    }
    setOpen(!open);
  };
  const value = picked === "custom" ? parseGoal(custom) : picked;
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && setOpen(false);
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open]);
  const pct = has ? Math.round((words / goal) * 100) : 0;
  return (
    <div className="ws-goal" style={{ position: "relative" }}>
      <button
        type="button"
        className="btn"
        data-testid="word-goal"
        title={has ? `${n(words)} of ${n(goal)} words. Click to change the goal.` : undefined}
        onClick={toggle}
      >
        {has ? (
          <>
            <span className="ws-goal-bar" aria-hidden="true">
              <span style={{ width: `${Math.min(100, pct)}%` }} />
            </span>{" "}
            {words >= goal ? "Goal reached" : `${pct}%`}
          </>
        ) : (
          "Set word goal"
        )}
      </button>
      {open ? (
        <div ref={panel} className="ws-panel ws-popover" data-testid="word-goal-panel" role="dialog" aria-label="Word goal for this book">
          <h2>Word goal for this book</h2>
          <div className="ws-row">
            {GOAL_CHOICES.map((g) => (
              <button key={g} type="button" className={"btn ws-small ws-choice" + (picked === g ? " selected" : "")} data-value={g} onClick={() => setPicked(g)}>
                {n(g)}
              </button>
            ))}
            <button type="button" className={"btn ws-small ws-choice" + (picked === "custom" ? " selected" : "")} data-value="custom" onClick={() => setPicked("custom")}>
              Custom
            </button>
          </div>
          {picked === "custom" ? (
            <input data-testid="word-goal-custom" inputMode="numeric" value={custom} onChange={(e) => setCustom(e.target.value)} placeholder="Words" autoFocus />
          ) : null}
          <div className="ws-row">
            <button
              type="button"
              className="btn btn--primary"
              data-testid="word-goal-save"
              disabled={value === null}
              onClick={() => {
                if (value === null) return;
                onChange(value);
                setOpen(false);
              }}
            >
              Save goal
            </button>
            {has ? (
              <button
                type="button"
                className="btn"
                data-testid="word-goal-clear"
                onClick={() => {
                  onChange(null);
                  setOpen(false);
                }}
              >
                Clear
              </button>
            ) : null}
          </div>
        </div>
      ) : null}
    </div>
  );
}
