// Exports that write a file over a long time (an audiobook, a video) register how to stop them
// here; closing the window stops them all first, so no half-written file is left behind.

export type Stop = () => Promise<unknown> | unknown;

const running = new Set<{ stop: Stop }>();

/** Adds a running export's stop; returns a function that removes it once the export ends. */
export function registerRunningExport(stop: Stop): () => void {
  const entry = { stop };
  running.add(entry);
  return () => {
    running.delete(entry);
  };
}

/** Stops every running export at once and waits for all; a failing stop does not hold the others. */
export async function stopRunningExports(): Promise<void> {
  const runs = [...running].map((e) => {
    try {
      return Promise.resolve(e.stop());
    } catch (err) {
      return Promise.reject(err);
    }
  });
  await Promise.allSettled(runs);
}

export function runningExportCount(): number {
  return running.size;
}
