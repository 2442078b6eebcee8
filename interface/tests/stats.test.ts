import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { checkBookMilestones, dateKey, readDailyWords, recordWordChange, streakOf } from "../src/features/stats/writingStats";
import { useNotices } from "../src/stores/notices";

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  useNotices.getState().clear();
});
afterEach(() => {
  useNotices.getState().clear();
  vi.useRealTimers();
});

const day = (y: number, m: number, d: number) => new Date(y, m - 1, d, 12);
const titles = () => useNotices.getState().notices.map((n) => n.title);

describe("daily words", () => {
  it("adds changes to today's entry, never below 0, ignoring big pastes", () => {
    const now = day(2026, 3, 10);
    recordWordChange(120, now);
    recordWordChange(-20, now);
    recordWordChange(2000, now);
    expect(readDailyWords()[dateKey(now)]).toBe(100);
    recordWordChange(-500, now);
    expect(readDailyWords()[dateKey(now)]).toBe(0);
  });

  it("typing 2,000 words in small changes counts them all", () => {
    const now = day(2026, 3, 10);
    for (let i = 0; i < 200; i++) recordWordChange(10, now);
    expect(readDailyWords()["2026-03-10"]).toBe(2000);
  });

  it("keeps only the 400 newest days", () => {
    const old: Record<string, number> = {};
    for (let i = 0; i < 420; i++) old[dateKey(new Date(2024, 0, 1 + i))] = 1;
    localStorage.setItem("tamsu:daily-words", JSON.stringify(old));
    recordWordChange(5, day(2026, 3, 10));
    const kept = Object.keys(readDailyWords()).sort();
    expect(kept).toHaveLength(400);
    expect(kept.at(-1)).toBe("2026-03-10");
  });

  it("counts a streak ending today, or yesterday while today is short", () => {
    const days = { "2026-03-08": 60, "2026-03-09": 50, "2026-03-10": 10 };
    expect(streakOf(days, day(2026, 3, 10))).toBe(2);
    expect(streakOf({ ...days, "2026-03-10": 80 }, day(2026, 3, 10))).toBe(3);
    expect(streakOf({ "2026-03-07": 100 }, day(2026, 3, 10))).toBe(0);
  });

  it("celebrates a 7-day streak once, when today reaches 50 words", () => {
    const days: Record<string, number> = {};
    for (let i = 4; i <= 9; i++) days[`2026-03-0${i}`] = 100;
    localStorage.setItem("tamsu:daily-words", JSON.stringify(days));
    const now = day(2026, 3, 10);
    recordWordChange(30, now);
    expect(titles()).toEqual([]);
    recordWordChange(30, now);
    expect(titles()).toEqual(["7-day writing streak"]);
    expect(JSON.parse(localStorage.getItem("tamsu:streak-celebrated")!)).toEqual(["7@2026-03-10"]);
    recordWordChange(-40, now);
    recordWordChange(40, now);
    expect(titles()).toEqual(["7-day writing streak"]);
  });
});

describe("book milestones", () => {
  it("shows the goal and word marks once per book", () => {
    checkBookMilestones("b1", 9_990, 10_010, 10_000);
    expect(titles()).toEqual(["Word goal reached!", "10,000 words"]);
    checkBookMilestones("b1", 9_990, 10_010, 10_000);
    expect(titles()).toHaveLength(2);
    expect(localStorage.getItem("tamsu:milestone:goal:b1:10000")).toBe("1");
    expect(localStorage.getItem("tamsu:milestone:words:b1:10000")).toBe("1");
    checkBookMilestones("b2", 49_000, 50_500, null);
    expect(titles().at(-1)).toBe("50,000 words");
  });
});

import { installBackupTimers, useBackups, DEFAULT_BACKUP_PREFS } from "../src/stores/backups";
import { installFakeShell, jsonReply, removeFakeShell } from "./fakeShell";

describe("backup timers", () => {
  afterEach(removeFakeShell);

  it.each([
    ["no destination: no backup command is ever sent", null, 30, 0],
    ["interval 0: only the run 45 s after start", "/backups", 0, 1],
    ["every 15 minutes", "/backups", 15, 3],
  ])("%s", async (_, destination, intervalMinutes, expectedRuns) => {
    const prefs = { ...DEFAULT_BACKUP_PREFS, destination, intervalMinutes, cloudAuto: false };
    const shell = installFakeShell((r) => (r.cmd === "get_backup_state" ? jsonReply({ prefs, lastRuns: {} }) : jsonReply([])));
    useBackups.setState({ running: false });
    const stop = installBackupTimers();
    await vi.advanceTimersByTimeAsync(31 * 60_000);
    stop();
    expect(shell.received.filter((r) => r.cmd === "run_backup_all")).toHaveLength(expectedRuns);
    for (const r of shell.received.filter((x) => x.cmd === "run_backup_all")) expect(r.json).toEqual({ onlyIfChanged: true });
  });
});

import { daysLeft, goalLine, normaliseTarget } from "../src/features/stats/goals";

describe("book goals", () => {
  const today = new Date(2026, 2, 10, 15, 30);
  it("counts whole days between midnights", () => {
    expect(daysLeft("2026-03-11", today)).toBe(1);
    expect(daysLeft("2026-03-10", today)).toBe(0);
    expect(daysLeft("nope", today)).toBeNull();
  });
  it.each([
    [10_000, 10_000, "2026-03-20", "Goal reached."],
    [1_000, 2_000, "2026-03-13", "About 334 words a day to get there."],
    [1_000, 2_000, "2026-03-10", "That date has passed."],
    [1_000, 2_000, "2026-03-01", "That date has passed."],
    [1_000, 2_000, undefined, ""],
  ])("%d of %d by %s", (w, g, d, text) => expect(goalLine(w, g, d, today)).toBe(text));
  it.each([["", 0], ["-50", 0], ["149.6", 150], ["abc", 0]])("target %s stores %d", (v, n) => expect(normaliseTarget(v)).toBe(n));
});
