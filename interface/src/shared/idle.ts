// Work the first screen does not draw waits until the page has settled: the launch splash is gone
// and the event loop has had a quiet spell. WebKitGTK has no requestIdleCallback, so the spell is
// timed: a short timer that fires on time several times in a row means nothing else is running.
// Once the page has settled, later jobs run on the next turn of the loop.
//
// `afterFirstPaint` is for the start itself: the page paints nothing while a task runs, so work
// that would hold the first frame back waits until that frame is drawn.

const TICK_MS = 50;
const LATE_MS = 15;
const QUIET_TICKS = 3;
/** However busy the page stays, a job waits no longer than this. */
export const IDLE_AT_MOST_MS = 8000;

type Job = () => void | (() => void);

let settled = false;
let waiting: (() => void)[] = [];
let watching = false;

function splashShown(): boolean {
  return typeof document !== "undefined" && document.getElementById("splash") !== null;
}

function settle() {
  settled = true;
  watching = false;
  const now = waiting;
  waiting = [];
  for (const run of now) run();
}

function watch() {
  if (watching) return;
  watching = true;
  const start = Date.now();
  let quiet = 0;
  const next = () => {
    const due = Date.now() + TICK_MS;
    setTimeout(() => {
      const now = Date.now();
      if (now - start >= IDLE_AT_MOST_MS) return settle();
      quiet = !splashShown() && now - due <= LATE_MS ? quiet + 1 : 0;
      if (quiet >= QUIET_TICKS) return settle();
      next();
    }, TICK_MS);
  };
  next();
}

/**
 * Runs `job` once the page is idle. Returns a function that cancels a job not yet run, or, when the
 * job has run and returned a function of its own (a stop), calls that.
 */
export function whenIdle(job: Job): () => void {
  let cancelled = false;
  let stop: (() => void) | undefined;
  const run = () => {
    if (cancelled) return;
    const r = job();
    if (typeof r === "function") stop = r;
  };
  if (settled) setTimeout(run, 0);
  else {
    waiting.push(run);
    watch();
  }
  return () => {
    cancelled = true;
    stop?.();
    stop = undefined;
  };
}

/** Whether the page has settled since it loaded (jobs given now run on the next turn). */
export function pageSettled(): boolean {
  return settled;
}

/** A hidden page draws no frames: then the job waits no longer than this. */
export const FIRST_PAINT_AT_MOST_MS = 100;

/**
 * Runs `job` once, right after the next frame has been drawn, or after `limitMs` without one (a
 * hidden page draws none).
 */
export function afterFirstPaint(job: () => void, limitMs = FIRST_PAINT_AT_MOST_MS): void {
  let ran = false;
  const run = () => {
    if (ran) return;
    ran = true;
    clearTimeout(limit);
    job();
  };
  const limit = setTimeout(run, limitMs);
  // A task queued from the frame's callback runs after that frame is painted.
  requestAnimationFrame(() => setTimeout(run, 0));
}
