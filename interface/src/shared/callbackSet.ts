// A set of callbacks that screens add while they need them and that one caller runs all at once
// (pending saves before a save or close, running exports before a close).

export type Callback = () => Promise<unknown> | unknown;

export class CallbackSet {
  private entries = new Set<{ run: Callback }>();

  /** Adds a callback; returns the function that removes it again (the same one may be added twice). */
  add(run: Callback): () => void {
    const entry = { run };
    this.entries.add(entry);
    return () => {
      this.entries.delete(entry);
    };
  }

  /** Runs every callback at once and waits for all; one that throws or rejects does not stop the others. */
  runAll(): Promise<PromiseSettledResult<unknown>[]> {
    return Promise.allSettled(
      [...this.entries].map((e) => {
        try {
          return Promise.resolve(e.run());
        } catch (err) {
          return Promise.reject(err);
        }
      }),
    );
  }

  get size(): number {
    return this.entries.size;
  }
}
