// The save cadence of one open selection: a change (re)starts a 1500 ms timer; when it fires, or on
// flush, the scenes are built from the document at that moment and written. Writes never overlap
// and run in order; a failed write keeps the changes pending so the next change (or flush) retries.

/** "unreadable": a scene of the selection was refused and nothing will be saved over it. */
export type SaveState = "loading" | "saved" | "unsaved" | "saving" | "error" | "unreadable";

export const SAVE_DELAY_MS = 1500;

// Real-window tests that must see a change still pending on a slow machine lengthen the pause.
let testDelay: number | null = null;
export function setTestSaveDelay(ms: number | null): void {
  testDelay = ms;
}

export interface SaverOptions<T> {
  /** Takes what to write from the document now; null when there is nothing to write. */
  build: () => T | null;
  write: (what: T) => Promise<unknown>;
  onState: (state: SaveState) => void;
  onSaved?: (what: T) => void;
  onError?: (err: unknown) => void;
  delay?: number;
}

export class Saver<T> {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private version = 0;
  private savedVersion = 0;
  private failed = false;
  private chain: Promise<void> = Promise.resolve();
  private disposed = false;

  constructor(private readonly opts: SaverOptions<T>) {}

  get pending(): boolean {
    return this.version !== this.savedVersion;
  }

  /** The document changed. */
  changed(): void {
    if (this.disposed) return;
    this.version++;
    this.opts.onState("unsaved");
    this.clearTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.flush();
    }, testDelay ?? this.opts.delay ?? SAVE_DELAY_MS);
  }

  /** Drops the pending changes (a caller writes them itself). */
  cancel(): void {
    this.clearTimer();
    this.savedVersion = this.version;
    this.failed = false;
    if (!this.disposed) this.opts.onState("saved");
  }

  /**
   * Writes the pending changes now. The document is taken at once (so the editor may go right
   * after), the write waits for any write before it. Resolves true when nothing is left unsaved.
   */
  flush(): Promise<boolean> {
    this.clearTimer();
    if (!this.pending) return this.chain.then(() => !this.failed);
    const v = this.version;
    let what: T | null;
    try {
      what = this.opts.build();
    } catch (e) {
      this.failed = true;
      this.opts.onError?.(e);
      if (!this.disposed) this.opts.onState("error");
      return Promise.resolve(false);
    }
    if (what === null) {
      this.savedVersion = v;
      return this.chain.then(() => true);
    }
    const payload = what;
    const run = this.chain.then(async () => {
      if (!this.disposed) this.opts.onState("saving");
      try {
        await this.opts.write(payload);
        if (v > this.savedVersion) this.savedVersion = v;
        this.failed = false;
        this.opts.onSaved?.(payload);
        if (!this.disposed) this.opts.onState(this.pending ? "unsaved" : "saved");
      } catch (e) {
        this.failed = true;
        this.opts.onError?.(e);
        if (!this.disposed) this.opts.onState("error");
      }
    });
    this.chain = run;
    return run.then(() => !this.failed && v <= this.savedVersion);
  }

  /** Stops reporting states; a write under way still completes. */
  dispose(): void {
    this.disposed = true;
    this.clearTimer();
  }

  private clearTimer() {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
