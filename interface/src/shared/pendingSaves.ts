// Every editor that saves after a pause registers a flush here; saving by key,
// closing, installing an update and exporting flush them all first.

export type Flush = () => Promise<unknown> | unknown;

const pending = new Set<{ flush: Flush }>();

/** Adds a flush function; returns a function that removes it again. */
export function registerPendingSave(flush: Flush): () => void {
  const entry = { flush };
  pending.add(entry);
  return () => {
    pending.delete(entry);
  };
}

/**
 * Runs every registered flush at once and waits for all of them. Resolves with
 * the failures (empty when every flush succeeded), so callers never report a
 * failed save as saved.
 */
export async function flushPendingSaves(): Promise<unknown[]> {
  const runs = [...pending].map((e) => {
    try {
      return Promise.resolve(e.flush());
    } catch (err) {
      return Promise.reject(err);
    }
  });
  const results = await Promise.allSettled(runs);
  return results.filter((r): r is PromiseRejectedResult => r.status === "rejected").map((r) => r.reason);
}

export function pendingSaveCount(): number {
  return pending.size;
}
