import { useMemo, useRef, useState } from "react";
import { useModal } from "../../shared/modal";
import { readWritingGoals, writeWritingGoals } from "../../stores/prefs";
import { useLibrary } from "../../stores/library";
import { DAY_COUNTS_AT, dateKey, readDailyWords } from "./writingStats";
import { goalLine, normaliseTarget } from "./goals";

type Range = "week" | "month" | "year";

function periodDays(range: Range, page: number, today: Date): Date[] {
  const out: Date[] = [];
  if (range === "week") {
    const start = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 6 + page * 7);
    for (let i = 0; i < 7; i++) out.push(new Date(start.getFullYear(), start.getMonth(), start.getDate() + i));
  } else if (range === "month") {
    const first = new Date(today.getFullYear(), today.getMonth() + page, 1);
    for (let d = new Date(first); d.getMonth() === first.getMonth(); d.setDate(d.getDate() + 1)) out.push(new Date(d));
  } else {
    const year = today.getFullYear() + page;
    for (let d = new Date(year, 0, 1); d.getFullYear() === year; d.setDate(d.getDate() + 1)) out.push(new Date(d));
  }
  return out;
}

export function YourWriting({ onClose }: { onClose: () => void }) {
  const [range, setRange] = useState<Range>("week");
  const [page, setPage] = useState(0);
  const [goals, setGoals] = useState(readWritingGoals);
  const box = useRef<HTMLDivElement>(null);
  useModal(box, onClose);
  const projects = useLibrary((s) => s.projects);
  const days = useMemo(readDailyWords, []);
  const today = new Date();
  const period = periodDays(range, page, today).map((d) => ({ key: dateKey(d), words: days[dateKey(d)] ?? 0 }));
  const max = Math.max(100, ...period.map((p) => p.words));
  const best = period.reduce((a, p) => (p.words > a.words ? p : a), { key: "", words: 0 });
  const todayWords = days[dateKey(today)] ?? 0;
  const save = (g: typeof goals) => {
    setGoals(g);
    writeWritingGoals(g);
  };
  return (
    <div className="overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div ref={box} className="dialog" role="dialog" aria-label="Your writing" data-testid="your-writing" style={{ width: 640 }}>
        <div className="dialog-head">
          <h2>Your writing</h2>
          <button type="button" className="btn btn--ghost" aria-label="Close" title="Close" onClick={onClose}>
            ×
          </button>
        </div>
        <div className="row">
          {(["week", "month", "year"] as Range[]).map((r) => (
            <button key={r} type="button" className="choice" aria-pressed={range === r} onClick={() => (setRange(r), setPage(0))}>
              {r[0].toUpperCase() + r.slice(1)}
            </button>
          ))}
          <button type="button" className="btn btn--ghost" onClick={() => setPage(page - 1)}>
            Earlier
          </button>
          <button type="button" className="btn btn--ghost" disabled={page >= 0} onClick={() => setPage(page + 1)}>
            Later
          </button>
        </div>
        <div className="writing-bars" aria-hidden="true">
          {period.map((p) => (
            <span key={p.key} title={`${p.key}: ${p.words}`} style={{ height: `${Math.max(2, Math.round((p.words / max) * 80))}px` }} />
          ))}
        </div>
        <p className="muted">
          {best.words > 0 ? `Best day: ${best.key}, ${best.words.toLocaleString("en-US")} words. ` : ""}A day counts once {DAY_COUNTS_AT} words are written.
        </p>
        <label className="field">
          Words a day I am aiming for
          <input
            type="number"
            min={0}
            step={50}
            value={goals.dailyTarget || ""}
            onChange={(e) => save({ ...goals, dailyTarget: normaliseTarget(e.target.value) })}
          />
        </label>
        {goals.dailyTarget > 0 ? (
          <p>
            Today: {todayWords.toLocaleString("en-US")} of {goals.dailyTarget.toLocaleString("en-US")}
          </p>
        ) : null}
        <h3>Book goals</h3>
        {projects
          .filter((b) => b.wordGoal && b.wordGoal > 0)
          .map((b) => (
            <div className="list-row" key={b.id}>
              <div className="grow">
                <div>{b.title || "Untitled"}</div>
                <div className="muted">
                  {b.wordCount.toLocaleString("en-US")} of {b.wordGoal!.toLocaleString("en-US")} words. {goalLine(b.wordCount, b.wordGoal!, goals.deadlines[b.folderName], today)}
                </div>
              </div>
              <label className="muted">
                Finish by…{" "}
                <input
                  type="date"
                  min={dateKey(today)}
                  value={goals.deadlines[b.folderName] ?? ""}
                  onChange={(e) => {
                    const deadlines = { ...goals.deadlines };
                    if (e.target.value) deadlines[b.folderName] = e.target.value;
                    else delete deadlines[b.folderName];
                    save({ ...goals, deadlines });
                  }}
                />
              </label>
            </div>
          ))}
      </div>
    </div>
  );
}
