// Exports that write a file over a long time (an audiobook, a video) register how to stop them
// here; closing the window stops them all first, so no half-written file is left behind.
import { CallbackSet } from "./callbackSet";

export type Stop = () => Promise<unknown> | unknown;

const running = new CallbackSet();

/** Adds a running export's stop; returns a function that removes it once the export ends. */
export function registerRunningExport(stop: Stop): () => void {
  return running.add(stop);
}

/** Stops every running export at once and waits for all; a failing stop does not hold the others. */
export async function stopRunningExports(): Promise<void> {
  await running.runAll();
}

export function runningExportCount(): number {
  return running.size;
}
