// Gives the page a turn between slices of long work. A message posted to itself runs as the next
// task with no minimum wait, where a chain of zero-delay timers is held back 4 ms a time.
import { afterFirstPaint } from "./idle";

let channel: MessageChannel | null = null;
const waiting: (() => void)[] = [];

export function yieldToPage(): Promise<void> {
  if (typeof MessageChannel === "undefined") return new Promise((r) => setTimeout(r, 0));
  if (!channel) {
    channel = new MessageChannel();
    channel.port1.onmessage = () => waiting.shift()?.();
    // Under Node (the unit tests) an open port would keep the process alive.
    (channel.port1 as { unref?: () => void }).unref?.();
  }
  return new Promise((resolve) => {
    waiting.push(resolve);
    channel!.port2.postMessage(0);
  });
}

/**
 * Resolves in a task after the page's next paint, so what was just put on the page is laid out
 * and painted before the work that follows; after `fallbackMs` when no frame comes (a hidden window).
 */
export function afterPaint(fallbackMs = 100): Promise<void> {
  if (typeof requestAnimationFrame !== "function") return yieldToPage();
  return new Promise((resolve) => afterFirstPaint(resolve, fallbackMs));
}

/** A check to call between pieces of long work: it gives the page a turn once about `sliceMs` of work has gone by since the last. */
export function pacer(sliceMs = 8): () => Promise<void> {
  let last = performance.now();
  return async () => {
    if (performance.now() - last < sliceMs) return;
    await yieldToPage();
    last = performance.now();
  };
}

/** Runs the steps of a generator to its result, giving the page a turn between them whenever a slice of time is used up. */
export async function inTurns<T>(steps: Generator<unknown, T, void>, sliceMs = 8): Promise<T> {
  const pace = pacer(sliceMs);
  for (let r = steps.next(); ; r = steps.next()) {
    if (r.done) return r.value;
    await pace();
  }
}

/** Runs the steps of a generator to its result at once. */
export function atOnce<T>(steps: Generator<unknown, T, void>): T {
  for (let r = steps.next(); ; r = steps.next()) if (r.done) return r.value;
}
