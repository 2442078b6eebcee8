// When formulas in the page are typeset and drawn. Those in view (or near it) go first; the rest
// follow in page order, a few at a time, so a long chapter's formulas never queue in front of
// the ones being read and the typesetters never wait for work. Drawing is batched per frame
// within a time budget, so the page is laid out once per frame rather than once per formula,
// and no task runs long; the pictures of a batch are parsed in one go, and formulas far from
// the view wait a moment to be drawn together, so fewer frames repaint the page.

/**
 * Time for drawing formulas in one task or frame. Each frame then lays out and paints what was
 * drawn, which on a busy machine costs several times the drawing itself, so the drawing keeps
 * to a small share of a frame.
 */
const BUDGET_MS = 8;
/**
 * Formulas out of view given to the typesetters at once: enough to keep them busy while a few
 * wait on the store, few enough that one coming into view is not held up long.
 */
const AHEAD = 32;

/** Starts typesetting a formula; near says whether it is in view or close to it. */
type Start = (near: boolean) => Promise<unknown>;

interface Waiting {
  el: Element;
  start: Start;
}

const waiting = new Map<Element, Waiting>();
const pageOrder: Waiting[] = [];
let ahead = 0;

const seen: IntersectionObserver | null =
  typeof IntersectionObserver === "function"
    ? new IntersectionObserver(
        (entries) => {
          for (const e of entries) if (e.isIntersecting) begin(e.target, true);
          // What is in view is known now: the rest may follow.
          feed();
        },
        { rootMargin: "800px 0px" },
      )
    : null;

function begin(el: Element, near: boolean): Promise<unknown> | null {
  const w = waiting.get(el);
  if (!w) return null;
  waiting.delete(el);
  seen?.unobserve(el);
  return w.start(near);
}

function feed() {
  while (ahead < AHEAD && pageOrder.length) {
    const w = pageOrder.shift()!;
    const p = begin(w.el, false);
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
export function whenNear(el: Element, start: Start): void {
  if (!seen) {
    void start(true);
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

/** SVG markup to put in an element, parsed together with the others drawn in the same go. */
export interface Placing {
  el: Element;
  markup: string;
}

/** Changes to the page; what it returns is put in place with the others of its frame. */
export type Drawing = () => Placing | void;

/** Formulas parsed in one go: one parse of several pictures costs less than one each. */
const PARSE_AT_ONCE = 8;

/**
 * Puts each markup in its element. Each is parsed in a template of its own within the one
 * parse, so a picture that does not close cannot swallow the next; should the count not
 * come out right, each is set on its own.
 */
export function place(items: readonly Placing[]): void {
  if (!items.length) return;
  if (items.length === 1) {
    items[0].el.innerHTML = items[0].markup;
    return;
  }
  const holder = document.createElement("template");
  holder.innerHTML = items.map((i) => `<template>${i.markup}</template>`).join("");
  const parts = holder.content.children;
  if (parts.length !== items.length) {
    for (const i of items) i.el.innerHTML = i.markup;
    return;
  }
  items.forEach((i, k) => i.el.replaceChildren((parts[k] as HTMLTemplateElement).content));
}

const paints: Drawing[] = [];
let frameScheduled = false;

function flush() {
  frameScheduled = false;
  const start = performance.now();
  const placing: Placing[] = [];
  let n = 0;
  while (paints.length && performance.now() - start < BUDGET_MS) {
    const p = paints.shift()!();
    n++;
    if (!p) continue;
    placing.push(p);
    if (placing.length >= PARSE_AT_ONCE) place(placing.splice(0));
  }
  place(placing);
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
export function paint(fn: Drawing): void {
  paints.push(fn);
  scheduleFrame();
}

// Formulas far from the view are drawn together now and then rather than as each comes back:
// every frame that changes the page costs a repaint, which takes the cores the typesetters need.
const later: Drawing[] = [];
let laterTimer: ReturnType<typeof setTimeout> | undefined;
/** How long a formula far from the view may wait to be drawn with others. */
const LATER_MS = 200;
/** Formulas far from the view drawn together at the latest. */
const LATER_MOST = 48;

function drawLater() {
  clearTimeout(laterTimer);
  laterTimer = undefined;
  paints.push(...later.splice(0));
  scheduleFrame();
}

/** Draws a formula far from the view with others, a moment later (in order). */
export function paintSoon(fn: Drawing): void {
  later.push(fn);
  if (later.length >= LATER_MOST) drawLater();
  else laterTimer ??= setTimeout(drawLater, LATER_MS);
}
