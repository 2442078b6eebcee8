// Undo and redo over whole documents: up to 100 earlier states, and edits less than 500 ms
// apart (typing, dragging) count as one step.
export const HISTORY_LIMIT = 100;
export const GROUP_MS = 500;

export class History<T> {
  private past: T[] = [];
  private future: T[] = [];
  private lastAt = -Infinity;

  /** Records that `before` was replaced at `now` (ms); a quick follow-up joins the last step. */
  record(before: T, now: number): void {
    if (now - this.lastAt >= GROUP_MS || this.past.length === 0) {
      this.past.push(before);
      if (this.past.length > HISTORY_LIMIT) this.past.shift();
    }
    this.lastAt = now;
    this.future = [];
  }

  /** Ends the current step, so the next edit starts a new one however soon it comes. */
  seal(): void {
    this.lastAt = -Infinity;
  }

  undo(current: T): T | null {
    const prev = this.past.pop();
    if (prev === undefined) return null;
    this.future.push(current);
    this.seal();
    return prev;
  }

  redo(current: T): T | null {
    const next = this.future.pop();
    if (next === undefined) return null;
    this.past.push(current);
    this.seal();
    return next;
  }

  get canUndo(): boolean {
    return this.past.length > 0;
  }
  get canRedo(): boolean {
    return this.future.length > 0;
  }
  get depth(): number {
    return this.past.length;
  }
}
