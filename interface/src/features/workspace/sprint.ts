// Writing sprints ("Timer"): a length, an optional word goal and the notices on the way.
import { create } from "zustand";
import { notify } from "../../stores/notices";
import { readWritingSessionPrefs, writeWritingSessionPrefs } from "../../stores/prefs";

export const SPRINT_MINUTES = [15, 25, 30, 45, 60, 0] as const;
export const SPRINT_GOALS = [250, 500, 1000, 2000, 0] as const;

export type SprintStatus = "idle" | "running" | "paused";

/** Hours:minutes:seconds, or minutes:seconds under an hour; each part two digits. */
export function formatSprintTime(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const p = (n: number) => String(n).padStart(2, "0");
  return h > 0 ? `${p(h)}:${p(m)}:${p(s)}` : `${p(m)}:${p(s)}`;
}

const plural = (n: number, one: string, many: string) => `${n.toLocaleString("en-US")} ${n === 1 ? one : many}`;

interface SprintState {
  status: SprintStatus;
  durationMs: number;
  goalWords: number;
  words: number;
  accumulatedMs: number;
  runStartedAt: number | null;
  /** One-time notices already shown in this run. */
  said: string[];
  start: (minutes: number, goalWords: number, now?: number) => void;
  pause: (now?: number) => void;
  resume: (now?: number) => void;
  stop: (now?: number) => void;
  addWords: (delta: number) => void;
  tick: (now?: number) => void;
}

export function elapsedOf(s: Pick<SprintState, "accumulatedMs" | "runStartedAt" | "status">, now: number): number {
  return s.accumulatedMs + (s.status === "running" && s.runStartedAt !== null ? Math.max(0, now - s.runStartedAt) : 0);
}

function anotherRound() {
  const s = useSprint.getState();
  return { label: "Another round", run: () => useSprint.getState().start(s.durationMs / 60_000, s.goalWords) };
}

export const useSprint = create<SprintState>((set, get) => ({
  status: "idle",
  durationMs: 30 * 60_000,
  goalWords: 0,
  words: 0,
  accumulatedMs: 0,
  runStartedAt: null,
  said: [],
  start: (minutes, goalWords, now = Date.now()) => {
    writeWritingSessionPrefs({ minutes, goalWords });
    set({ status: "running", durationMs: minutes * 60_000, goalWords, words: 0, accumulatedMs: 0, runStartedAt: now, said: [] });
    const length = minutes > 0 ? plural(minutes, "minute", "minutes") : "Open session";
    notify.info("Writing session started", goalWords > 0 ? `${length} · goal ${plural(goalWords, "word", "words")}` : length);
  },
  pause: (now = Date.now()) => {
    const s = get();
    if (s.status !== "running") return;
    set({ status: "paused", accumulatedMs: elapsedOf(s, now), runStartedAt: null });
  },
  resume: (now = Date.now()) => {
    if (get().status !== "paused") return;
    set({ status: "running", runStartedAt: now });
  },
  stop: (now = Date.now()) => {
    const s = get();
    if (s.status === "idle") return;
    const elapsed = elapsedOf(s, now);
    set({ status: "idle", accumulatedMs: 0, runStartedAt: null });
    notify.info("Session ended", `${formatSprintTime(elapsed)} · ${plural(s.words, "word", "words")}`);
  },
  addWords: (delta) => {
    const s = get();
    // Words written while paused are not part of the session.
    if (s.status !== "running" || !Number.isFinite(delta) || delta === 0) return;
    const words = Math.max(0, s.words + delta);
    const said = [...s.said];
    set({ words });
    if (s.goalWords > 0) {
      if (words >= s.goalWords / 2 && !said.includes("half")) {
        said.push("half");
        if (words < s.goalWords) notify.success("Halfway there", `${plural(words, "word", "words")} of ${s.goalWords.toLocaleString("en-US")}`);
      }
      if (words >= s.goalWords && !said.includes("goal")) {
        said.push("goal");
        notify.centered("Milestone reached!", `${plural(words, "word", "words")} in ${formatSprintTime(elapsedOf(s, Date.now()))}`, anotherRound());
      }
      set({ said });
    }
  },
  tick: (now = Date.now()) => {
    const s = get();
    if (s.status !== "running" || s.durationMs <= 0) return;
    const left = s.durationMs - elapsedOf(s, now);
    const said = [...s.said];
    if (left <= 0) {
      set({ status: "idle", accumulatedMs: 0, runStartedAt: null });
      notify.centered(
        "Time's up — nice session!",
        `${plural(Math.round(s.durationMs / 60_000), "minute", "minutes")} · ${plural(s.words, "word", "words")}`,
        anotherRound(),
      );
      return;
    }
    if (s.durationMs >= 15 * 60_000 && left <= 5 * 60_000 && left > 60_000 && !said.includes("five")) {
      said.push("five");
      notify.info("5 minutes left", "Start working toward a stopping point.");
    }
    if (s.durationMs >= 3 * 60_000 && left <= 60_000 && !said.includes("one")) {
      said.push("one", "five");
      notify.info("One minute left", "Finish the sentence you're on.");
    }
    if (said.length !== s.said.length) set({ said });
  },
}));

/** The last length and goal chosen, limited to the offered choices. */
export function lastSprintChoice(): { minutes: number; goalWords: number } {
  const p = readWritingSessionPrefs();
  return {
    minutes: (SPRINT_MINUTES as readonly number[]).includes(p.minutes) ? p.minutes : 30,
    goalWords: (SPRINT_GOALS as readonly number[]).includes(p.goalWords) ? p.goalWords : 0,
  };
}

let ticking: ReturnType<typeof setInterval> | null = null;

/** Checks the remaining time every second while the workspace is open. */
export function installSprintTicker(): () => void {
  if (ticking === null) ticking = setInterval(() => useSprint.getState().tick(), 1000);
  return () => {
    if (ticking !== null) clearInterval(ticking);
    ticking = null;
  };
}
