// The timer pop-over: writing sprints with a length and a word goal.
import { useEffect, useRef, useState } from "react";
import { useKeepInWindow } from "../../shared/keepInWindow";
import { useShallow } from "zustand/react/shallow";
import { SPRINT_GOALS, SPRINT_MINUTES, elapsedOf, formatSprintTime, lastSprintChoice, useSprint } from "./sprint";

/** The sprint's clock text (time left, or time so far in an open session), redrawn every second; null when idle. */
export function useSprintClock(): string | null {
  // Only what the clock shows: word changes during a sprint must not redraw it.
  const s = useSprint(useShallow((x) => ({ status: x.status, durationMs: x.durationMs, accumulatedMs: x.accumulatedMs, runStartedAt: x.runStartedAt })));
  const [, setTick] = useState(0);
  useEffect(() => {
    if (s.status !== "running") return;
    const t = setInterval(() => setTick((n) => n + 1), 1000);
    return () => clearInterval(t);
  }, [s.status]);
  if (s.status === "idle") return null;
  const elapsed = elapsedOf(s, Date.now());
  return formatSprintTime(s.durationMs > 0 ? s.durationMs - elapsed : elapsed);
}

/** The clock as a label of its own, so its ticking redraws nothing else. */
export function SprintClock({ className, fallback }: { className?: string; fallback?: string }) {
  const clock = useSprintClock();
  if (clock === null) return fallback ? <>{fallback}</> : null;
  return <span className={className}>{clock}</span>;
}

export function SprintTimer({ onClose }: { onClose: () => void }) {
  const s = useSprint();
  const clock = useSprintClock();
  const [choice, setChoice] = useState(lastSprintChoice);
  const box = useRef<HTMLDivElement>(null);
  useKeepInWindow(box);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  return (
    <div ref={box} className="ws-panel ws-popover" data-testid="sprint-timer" role="dialog" aria-label="Writing sprint">
      <h2>Writing sprint</h2>
      {s.status === "idle" ? (
        <>
          <div className="ws-row" role="group" aria-label="Length">
            {SPRINT_MINUTES.map((m) => (
              <button
                key={m}
                type="button"
                className={"btn ws-small ws-choice" + (choice.minutes === m ? " selected" : "")}
                data-testid="sprint-minutes"
                data-value={m}
                onClick={() => setChoice({ ...choice, minutes: m })}
              >
                {m === 0 ? "Open" : `${m} min`}
              </button>
            ))}
          </div>
          <div className="ws-row" role="group" aria-label="Word goal">
            {SPRINT_GOALS.map((g) => (
              <button
                key={g}
                type="button"
                className={"btn ws-small ws-choice" + (choice.goalWords === g ? " selected" : "")}
                data-testid="sprint-goal"
                data-value={g}
                onClick={() => setChoice({ ...choice, goalWords: g })}
              >
                {g === 0 ? "No goal" : `${g.toLocaleString("en-US")} words`}
              </button>
            ))}
          </div>
          <button type="button" className="btn btn--primary" data-testid="sprint-start" onClick={() => s.start(choice.minutes, choice.goalWords)}>
            Start
          </button>
        </>
      ) : (
        <>
          <div className="ws-row">
            <strong data-testid="sprint-clock">{clock}</strong>
            <span className="muted" data-testid="sprint-words">
              {s.words.toLocaleString("en-US")} {s.words === 1 ? "word" : "words"}
              {s.goalWords > 0 ? ` of ${s.goalWords.toLocaleString("en-US")}` : ""}
            </span>
          </div>
          <div className="ws-row">
            {s.status === "running" ? (
              <button type="button" className="btn" data-testid="sprint-pause" onClick={() => s.pause()}>
                Pause
              </button>
            ) : (
              <button type="button" className="btn" data-testid="sprint-resume" onClick={() => s.resume()}>
                Resume
              </button>
            )}
            <button type="button" className="btn" data-testid="sprint-stop" onClick={() => s.stop()}>
              End session
            </button>
          </div>
        </>
      )}
    </div>
  );
}
