// Undo and redo of a cover design: the stored document as text after each change, the newest
// last, at most MAX_UNDO of them.

export const MAX_UNDO = 60;

export class DesignHistory {
  private undoStack: string[] = [];
  private redoStack: string[] = [];
  private restoring = false;

  /**
   * `snapshot` gives the design as stored now; `restore` puts one back. What happens while one
   * is put back is no change of the author's and is not remembered.
   */
  constructor(private readonly snapshot: () => string, private readonly restore: (s: string) => Promise<void>) {}

  /** Starts again from the design as it is now, with nothing to undo or redo. */
  reset(): void {
    this.undoStack = [this.snapshot()];
    this.redoStack = [];
  }

  /** Remembers the design as it is now; false (nothing remembered) while one is being put back. */
  record(): boolean {
    if (this.restoring) return false;
    this.undoStack.push(this.snapshot());
    if (this.undoStack.length > MAX_UNDO) this.undoStack.splice(0, this.undoStack.length - MAX_UNDO);
    this.redoStack = [];
    return true;
  }

  get depth(): number {
    return this.undoStack.length;
  }

  get canUndo(): boolean {
    return this.undoStack.length > 1;
  }

  get canRedo(): boolean {
    return this.redoStack.length > 0;
  }

  /** Puts back the design before the last change; false when there is none. */
  async undo(): Promise<boolean> {
    if (this.undoStack.length < 2) return false;
    this.redoStack.push(this.undoStack.pop()!);
    await this.putBack(this.undoStack[this.undoStack.length - 1]);
    return true;
  }

  /** Puts back the change last undone; false when there is none. */
  async redo(): Promise<boolean> {
    const s = this.redoStack.pop();
    if (!s) return false;
    this.undoStack.push(s);
    await this.putBack(s);
    return true;
  }

  private async putBack(s: string): Promise<void> {
    this.restoring = true;
    try {
      await this.restore(s);
    } finally {
      this.restoring = false;
    }
  }
}
