// When formulas in the page are typeset and drawn. Those in view (or near it) go first; the rest
// follow a few at a time while the page is idle, so a long chapter's formulas never queue in
// front of the ones being read. Drawing is batched per frame within a time budget, so the page
// is laid out once per frame rather than once per formula, and no task runs long.

/** Time for drawing formulas in one task or frame. */
const BUDGET_MS = 8;
/** Formulas out of view being typeset at once: enough to keep the typesetters busy. */
const AHEAD = 12;

interface Waiting {
  el: Element;
  start: () => Promise<unknown>;
}

const waiting = new Map<Element, Waiting>();
const idleOrder: Waiting[] = [];
let ahead = 0;
let idleScheduled = false;

const seen: IntersectionObserver | null =
  typeof IntersectionObserver === "function"
    ? new IntersectionObserver(
        (entries) => {
          for (const e of entries) if (e.isIntersecting) begin(e.target);
        },
        { rootMargin: "800px 0px" },
      )
    : null;

function begin(el: Element): Promise<unknown> | null {
  const w = waiting.get(el);
  if (!w) return null;
  waiting.delete(el);
  seen?.unobserve(el);
  return w.start();
}

const idle = (fn: () => void) => {
  const ric = (globalThis as { requestIdleCallback?: (f: () => void, o?: { timeout: number }) => number }).requestIdleCallback;
  if (ric) ric(fn, { timeout: 200 });
  else setTimeout(fn, 16);
};

function runIdle() {
  idleScheduled = false;
  while (ahead < AHEAD && idleOrder.length) {
    const w = idleOrder.shift()!;
    const p = begin(w.el);
    if (!p) continue;
    ahead++;
    void p.finally(() => {
      ahead--;
      scheduleIdle();
    });
  }
}

function scheduleIdle() {
  if (idleScheduled || !idleOrder.length || ahead >= AHEAD) return;
  idleScheduled = true;
  idle(runIdle);
}

/**
 * Typesets a formula's element when it comes near the view, or later while the page is idle.
 * Without a way to tell what is in view, at once.
 */
export function whenNear(el: Element, start: () => Promise<unknown>): void {
  if (!seen) {
    void start();
    return;
  }
  const w = { el, start };
  waiting.set(el, w);
  idleOrder.push(w);
  seen.observe(el);
  scheduleIdle();
}

/** A formula's element leaving the page: nothing more is typeset for it. */
export function forget(el: Element): void {
  waiting.delete(el);
  seen?.unobserve(el);
}

// ---- drawing -----------------------------------------------------------------------

const paints: (() => void)[] = [];
let frameScheduled = false;
let taskStart = -1;

function flush() {
  frameScheduled = false;
  const start = performance.now();
  while (paints.length && performance.now() - start < BUDGET_MS) paints.shift()!();
  if (paints.length) scheduleFrame();
}

function scheduleFrame() {
  if (frameScheduled) return;
  frameScheduled = true;
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(flush);
  else setTimeout(flush, 0);
}

/**
 * Draws now while this task has drawn little, else in the next frame with others (in order).
 */
export function paint(fn: () => void): void {
  const now = performance.now();
  if (taskStart < 0) {
    taskStart = now;
    queueMicrotask(() => (taskStart = -1));
  }
  if (!paints.length && now - taskStart < BUDGET_MS) fn();
  else {
    paints.push(fn);
    scheduleFrame();
  }
}
