// One record written a pause after its last change. Writes of one record never overlap and run in
// order; a failed write is not tried again until the record changes (or is flushed) again.
import { registerPendingSave } from "./pendingSaves";

export type WriteState = "saving" | "saved" | "error";

export class DelayedWrite<T> {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private waiting: T | null = null;
  private chain: Promise<boolean> = Promise.resolve(true);
  private failure: unknown = null;

  constructor(
    private readonly delayMs: number,
    private readonly write: (value: T) => Promise<unknown>,
    private readonly onState: (s: WriteState, error?: unknown) => void = () => {},
  ) {}

  /** The newest value; written once `delayMs` pass without another. */
  change(value: T): void {
    this.waiting = value;
    this.onState("saving");
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.flush();
    }, this.delayMs);
  }

  get pending(): boolean {
    return this.waiting !== null;
  }

  /** Writes the waiting value now; resolves true when everything given so far is stored. */
  flush(): Promise<boolean> {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    const value = this.waiting;
    this.waiting = null;
    if (value === null) return this.chain;
    this.chain = this.chain.then(async () => {
      try {
        await this.write(value);
        if (this.waiting === null) this.onState("saved");
        return true;
      } catch (e) {
        this.failure = e;
        this.onState("error", e);
        return false;
      }
    });
    return this.chain;
  }

  /**
   * Takes part in saving by key and closing: their flush writes what waits, and fails with the
   * write's own error. Returns the function that leaves again.
   */
  registerFlush(): () => void {
    return registerPendingSave(async () => {
      if (!(await this.flush())) throw this.failure;
    });
  }

  /** Forgets a waiting value (the record is gone). */
  drop(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.waiting = null;
  }
}
