// Every editor that saves after a pause registers a flush here; saving by key,
// closing, installing an update and exporting flush them all first.
import { CallbackSet } from "./callbackSet";

export type Flush = () => Promise<unknown> | unknown;

const pending = new CallbackSet();

/** Adds a flush function; returns a function that removes it again. */
export function registerPendingSave(flush: Flush): () => void {
  return pending.add(flush);
}

/**
 * Runs every registered flush at once and waits for all of them. Resolves with
 * the failures (empty when every flush succeeded), so callers never report a
 * failed save as saved.
 */
export async function flushPendingSaves(): Promise<unknown[]> {
  const results = await pending.runAll();
  return results.filter((r): r is PromiseRejectedResult => r.status === "rejected").map((r) => r.reason);
}

export function pendingSaveCount(): number {
  return pending.size;
}
