// Book goals with a finish date, as "Your writing" shows them.

function midnight(d: Date): number {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

/** Whole days from today's midnight to the date's midnight ("YYYY-MM-DD", local). */
export function daysLeft(date: string, today: Date = new Date()): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!m) return null;
  const target = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return Math.round((midnight(target) - midnight(today)) / 86_400_000);
}

export function goalLine(words: number, goal: number, date: string | undefined, today: Date = new Date()): string {
  if (words >= goal) return "Goal reached.";
  if (!date) return "";
  const left = daysLeft(date, today);
  if (left === null) return "";
  if (left <= 0) return "That date has passed.";
  return `About ${Math.ceil((goal - words) / left).toLocaleString("en-US")} words a day to get there.`;
}

/** The daily target as typed: steps of 50 in the field, stored rounded and never below 0. */
export function normaliseTarget(v: string): number {
  const n = Number(v);
  return v.trim() === "" || !Number.isFinite(n) ? 0 : Math.max(0, Math.round(n));
}
