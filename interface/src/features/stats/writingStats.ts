// Words written per day, the writing streak and one-time celebrations, kept in
// local storage. Editors call `recordWordChange` whenever a scene's count changes.
import { isRecord, readJson, readKey, writeJson, writeKey } from "../../shared/storage";
import { notify } from "../../stores/notices";

export const DAILY_WORDS_KEY = "tamsu:daily-words";
export const STREAK_CELEBRATED_KEY = "tamsu:streak-celebrated";
export const MILESTONE_PREFIX = "tamsu:milestone:";

export const DAY_COUNTS_AT = 50;
export const IGNORE_CHANGE_OVER = 1500;
const KEEP_DAYS = 400;
const KEEP_CELEBRATIONS = 20;
const STREAK_MARKS = [7, 30, 100, 365];

export type DailyWords = Record<string, number>;

export function dateKey(d: Date): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

function addDays(d: Date, n: number): Date {
  const x = new Date(d.getFullYear(), d.getMonth(), d.getDate());
  x.setDate(x.getDate() + n);
  return x;
}

const DATE_RE = /^\d{4}-\d{2}-\d{2}$/;

export function readDailyWords(): DailyWords {
  return readJson<DailyWords>(DAILY_WORDS_KEY, {}, (v) => {
    if (!isRecord(v)) return undefined;
    const out: DailyWords = {};
    for (const [k, n] of Object.entries(v)) if (DATE_RE.test(k) && typeof n === "number" && Number.isFinite(n) && n >= 0) out[k] = n;
    return out;
  });
}

function writeDailyWords(days: DailyWords) {
  const keys = Object.keys(days).sort();
  const kept: DailyWords = {};
  for (const k of keys.slice(-KEEP_DAYS)) kept[k] = days[k];
  writeJson(DAILY_WORDS_KEY, kept);
}

/** Consecutive days of at least 50 words ending today, or ending yesterday while today is short. */
export function streakOf(days: DailyWords, today: Date = new Date()): number {
  let d = (days[dateKey(today)] ?? 0) >= DAY_COUNTS_AT ? today : addDays(today, -1);
  let n = 0;
  while ((days[dateKey(d)] ?? 0) >= DAY_COUNTS_AT) {
    n++;
    d = addDays(d, -1);
  }
  return n;
}

/** The last seven days, oldest first. */
export function lastSevenDays(days: DailyWords, today: Date = new Date()): { date: string; words: number }[] {
  return [6, 5, 4, 3, 2, 1, 0].map((back) => {
    const k = dateKey(addDays(today, -back));
    return { date: k, words: days[k] ?? 0 };
  });
}

function celebrateStreak(streak: number, today: string) {
  if (!STREAK_MARKS.includes(streak)) return;
  const mark = `${streak}@${today}`;
  const shown = readJson<string[]>(STREAK_CELEBRATED_KEY, [], (v) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : undefined));
  if (shown.some((s) => s.endsWith(`@${today}`))) return;
  writeJson(STREAK_CELEBRATED_KEY, [...shown, mark].slice(-KEEP_CELEBRATIONS));
  notify.success(`${streak}-day writing streak`, streak >= 30 ? "A real habit now. Keep it going." : "A full week of writing. Nicely done.");
}

/**
 * Adds a scene's change of word count to today's words. A single change of more
 * than 1500 words (a paste, an import) is ignored; the day never goes below 0.
 */
export function recordWordChange(delta: number, now: Date = new Date()): void {
  if (!Number.isFinite(delta) || delta === 0 || Math.abs(delta) > IGNORE_CHANGE_OVER) return;
  const days = readDailyWords();
  const k = dateKey(now);
  const before = days[k] ?? 0;
  const after = Math.max(0, before + Math.round(delta));
  days[k] = after;
  writeDailyWords(days);
  if (before < DAY_COUNTS_AT && after >= DAY_COUNTS_AT) celebrateStreak(streakOf(days, now), k);
}

const WORD_MARKS: [number, string, string][] = [
  [10_000, "10,000 words", "You're properly underway."],
  [50_000, "50,000 words", "That's a novel taking shape."],
  [100_000, "100,000 words", "Epic territory. Well done."],
];

function once(key: string, show: () => void) {
  const k = MILESTONE_PREFIX + key;
  if (readKey(k) === "1") return;
  writeKey(k, "1");
  show();
}

/** Celebrates a book's word goal and word-count marks once each, when crossed. */
export function checkBookMilestones(bookId: string, before: number, after: number, wordGoal: number | null | undefined): void {
  if (after <= before) return;
  if (wordGoal && wordGoal > 0 && before < wordGoal && after >= wordGoal) {
    once(`goal:${bookId}:${wordGoal}`, () => notify.success("Word goal reached!"));
  }
  for (const [mark, title, body] of WORD_MARKS) {
    if (before < mark && after >= mark) once(`words:${bookId}:${mark}`, () => notify.success(title, body));
  }
}
