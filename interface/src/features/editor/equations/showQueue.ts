// When formulas in the page are typeset and drawn. Those in view (or near it) go first; the rest
// follow in page order, a few at a time, so a long chapter's formulas never queue in front of
// the ones being read and the typesetters never wait for work. Drawing is batched per frame
// within a time budget, so the page is laid out once per frame rather than once per formula,
// and no task runs long.

/**
 * Time for drawing formulas in one task or frame: each frame also lays out and paints the page
 * (some 30 ms for a long section), so more per frame means fewer frames, within 50 ms a frame.
 */
const BUDGET_MS = 16;
/**
 * Formulas out of view given to the typesetters at once: enough to keep them busy while a few
 * wait on the store, few enough that one coming into view is not held up long.
 */
const AHEAD = 32;

interface Waiting {
  el: Element;
  start: () => Promise<unknown>;
}

const waiting = new Map<Element, Waiting>();
const pageOrder: Waiting[] = [];
let ahead = 0;

const seen: IntersectionObserver | null =
  typeof IntersectionObserver === "function"
    ? new IntersectionObserver(
        (entries) => {
          for (const e of entries) if (e.isIntersecting) begin(e.target);
          // What is in view is known now: the rest may follow.
          feed();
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

function feed() {
  while (ahead < AHEAD && pageOrder.length) {
    const w = pageOrder.shift()!;
    const p = begin(w.el);
    if (!p) continue;
    ahead++;
    void p.finally(() => {
      ahead--;
      feed();
    });
  }
}

/**
 * Typesets a formula's element when it comes near the view, or after those in view, in page
 * order. Without a way to tell what is in view, at once.
 */
export function whenNear(el: Element, start: () => Promise<unknown>): void {
  if (!seen) {
    void start();
    return;
  }
  const w = { el, start };
  waiting.set(el, w);
  pageOrder.push(w);
  seen.observe(el);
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
 * Draws in the next frame with others (in order): formulas that come back one by one are laid
 * out, and watched for changes, once per frame rather than once each.
 */
export function paint(fn: () => void): void {
  paints.push(fn);
  scheduleFrame();
}

/** Draws now while this task has drawn little (a page being built), else as paint does. */
export function paintNow(fn: () => void): void {
  const now = performance.now();
  if (taskStart < 0) {
    taskStart = now;
    queueMicrotask(() => (taskStart = -1));
  }
  if (!paints.length && now - taskStart < BUDGET_MS) fn();
  else paint(fn);
}
