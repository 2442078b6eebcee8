import { readWritingGoals } from "../../stores/prefs";
import { Icon } from "../../shared/icons";
import { lazy, Suspense, useState } from "react";
import { DAY_COUNTS_AT, lastSevenDays, readDailyWords, streakOf, dateKey } from "./writingStats";

// The panel behind the chip loads when it is first opened, not with the home screen.
const YourWriting = lazy(() => import("./YourWriting").then((m) => ({ default: m.YourWriting })));

/** The streak, today's words and seven small bars. */
export function StatsChip() {
  const days = readDailyWords();
  const now = new Date();
  const streak = streakOf(days, now);
  const today = days[dateKey(now)] ?? 0;
  const week = lastSevenDays(days, now);
  const max = Math.max(100, ...week.map((d) => d.words));
  const target = readWritingGoals().dailyTarget;
  const weekWords = week.reduce((a, d) => a + d.words, 0);
  const tip = [
    `Today: ${today.toLocaleString("en-US")} words`,
    `Streak: ${streak} ${streak === 1 ? "day" : "days"}` + (today < DAY_COUNTS_AT ? ` (write ${DAY_COUNTS_AT} words today to keep it)` : ""),
    `This week: ${weekWords.toLocaleString("en-US")} words`,
    ...(target > 0 ? [`Today ${today.toLocaleString("en-US")} of ${target.toLocaleString("en-US")}`] : []),
  ].join("\n");
  const [open, setOpen] = useState(false);
  return (
    <>
    <button type="button" className="stats-chip" title={tip} data-testid="stats-chip" onClick={() => setOpen(true)}>
      <span className="stats-streak">
        <Icon name="flame" size={13} /> {streak}
      </span>
      <span className="stats-today">
        {today.toLocaleString("en-US")}
        {target > 0 ? ` / ${target.toLocaleString("en-US")}` : ""}
        {target > 0 && today >= target ? " ✓" : ""}
      </span>
      <span className="stats-bars" aria-hidden="true">
        {week.map((d) => (
          <span key={d.date} style={{ height: `${Math.max(2, Math.round((d.words / max) * 18))}px` }} />
        ))}
      </span>
    </button>
    {open ? (
      <Suspense fallback={null}>
        <YourWriting onClose={() => setOpen(false)} />
      </Suspense>
    ) : null}
    </>
  );
}
